import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  LOG_LEVELS,
  arrival_search_text,
  displayed_search_text,
  highlight_segments,
  row_visible,
  short_target,
  toggle_all_levels,
  toggle_level,
  trim_count,
} from '../../src/lib/devlog_filter.js';

const all = () => new Set(LOG_LEVELS);
const own = { timestamp: '10:11:12.345', level: 'INFO', target: 'parlavo_lib::pipeline', message: 'Hello World' };

describe('targets and searched texts', () => {
  test('only the program prefix at the start is dropped', () => {
    assert.equal(short_target('parlavo_lib::pipeline::orchestrator'), 'pipeline::orchestrator');
    assert.equal(short_target('hyper::client'), 'hyper::client');
    assert.equal(short_target('x::parlavo_lib::y'), 'x::parlavo_lib::y');
  });

  test('a new row is searched with its full target, a refiltered one with what it shows', () => {
    assert.ok(row_visible('INFO', all(), 'parlavo_lib', arrival_search_text(own)));
    assert.ok(!row_visible('INFO', all(), 'parlavo_lib', displayed_search_text(own)));
    assert.equal(displayed_search_text(own), '10:11:12.345INFO[pipeline]Hello World');
  });

  const cases = [
    { name: 'empty search shows every shown level', level: 'INFO', search: '', visible: true },
    { name: 'level filter wins over a match', level: 'INFO', shown: ['ERROR'], search: 'hello', visible: false },
    { name: 'case does not matter', level: 'INFO', search: 'WORLD', visible: true },
    { name: 'the level is part of the text', level: 'INFO', search: 'info', visible: true },
    { name: 'a point matches only a point', level: 'INFO', search: 'a.b', text: 'axb', visible: false },
    { name: 'a literal point matches', level: 'INFO', search: 'a.b', text: 'x a.b y', visible: true },
    { name: 'unknown level is never shown', level: 'NOTICE', search: '', visible: false },
  ];
  for (const row of cases) {
    test(row.name, () => {
      const shown = row.shown ? new Set(row.shown) : all();
      const text = row.text ?? arrival_search_text({ ...own, level: row.level });
      assert.equal(row_visible(row.level, shown, row.search, text), row.visible);
    });
  }
});

describe('highlighting', () => {
  const cases = [
    { name: 'no search', message: 'abc', search: '', want: [['abc', false]] },
    {
      name: 'every occurrence, letters as written',
      message: 'Info and INFO',
      search: 'info',
      want: [['Info', true], [' and ', false], ['INFO', true]],
    },
    { name: 'pattern characters are literal', message: 'a.b axb', search: 'a.b', want: [['a.b', true], [' axb', false]] },
    {
      name: 'brackets and stars are literal',
      message: 'x[1]* y',
      search: '[1]*',
      want: [['x', false], ['[1]*', true], [' y', false]],
    },
    {
      name: 'markup stays text',
      message: '<b>bold</b>',
      search: 'bold',
      want: [['<b>', false], ['bold', true], ['</b>', false]],
    },
    { name: 'no match', message: 'abc', search: 'z', want: [['abc', false]] },
  ];
  for (const row of cases) {
    test(row.name, () => {
      const got = highlight_segments(row.message, row.search).map(({ text, marked }) => [text, marked]);
      assert.deepEqual(got, row.want);
    });
  }
});

describe('trimming', () => {
  const cases = [
    { name: 'below the cap', count: 4998, batch: 2, children: 4998, trim: 0 },
    { name: 'one over the cap drops a whole step', count: 4999, batch: 2, children: 4999, trim: 1000 },
    { name: 'one step only, even far over the cap', count: 5000, batch: 1500, children: 5000, trim: 1000 },
    { name: 'never more than the list holds', count: 5200, batch: 10, children: 300, trim: 300 },
  ];
  for (const row of cases) {
    test(row.name, () => assert.equal(trim_count(row.count, row.batch, row.children), row.trim));
  }
});

describe('level buttons', () => {
  test('ALL hides everything when all are shown, else shows everything', () => {
    assert.equal(toggle_all_levels(all()).size, 0);
    assert.deepEqual([...toggle_all_levels(new Set(['WARN']))], LOG_LEVELS);
    assert.deepEqual([...toggle_all_levels(new Set())], LOG_LEVELS);
  });

  test('a level button flips its level only', () => {
    const without_info = toggle_level(all(), 'INFO');
    assert.ok(!without_info.has('INFO') && without_info.size === 4);
    assert.ok(toggle_level(without_info, 'INFO').has('INFO'));
  });
});
