import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_browser_env } from '../support/harness.js';

let env;
before(async () => {
  env = await start_browser_env();
});
after(() => env?.close());

async function open_devlog() {
  const win = await env.open({ path: '/devlog.html', clock: true, size: { width: 900, height: 600 } });
  await win.until(() => document.getElementById('status-line')?.textContent.startsWith('Listener active'));
  return win;
}

function entry(level, message, target = 'parlavo_lib::pipeline::orchestrator') {
  return { timestamp: '12:00:00.123', level, target, message };
}

function batch(count, level = 'INFO') {
  return Array.from({ length: count }, (_, i) => entry(level, `message ${i}`));
}

// Delivers a batch as the native side would, to the window labelled "devlog".
function send(win, entries) {
  return win.page.evaluate(
    (payload) => window.__PARLAVO_IPC__.__deliver(JSON.stringify({ event: 'devlog-entry', target: 'devlog', payload })),
    entries,
  );
}

function rows(win) {
  return win.page.evaluate(() =>
    [...document.querySelectorAll('.log-entry')].map((row) => ({
      level: row.dataset.level,
      hidden: row.classList.contains('hidden'),
      marks: [...row.querySelectorAll('.log-msg mark')].map((m) => m.textContent),
      message_html: row.querySelector('.log-msg').innerHTML,
      target: row.querySelector('.log-target').textContent,
    })),
  );
}

const visible = async (win) => (await rows(win)).filter((r) => !r.hidden);

async function search(win, text) {
  await win.page.fill('#search', text);
  await win.advance(150);
}

describe('developer-log page', () => {
  test('its inline script runs under the page policy and reports the bridge', async () => {
    const win = await open_devlog();
    assert.equal(
      await win.text('.ipc-check'),
      'IPC check: webkit.messageHandlers.parlavo=object | __PARLAVO_IPC__=object',
    );
    assert.deepEqual(await win.violations(), []);
    // Uncaught errors land at the top of the list.
    await win.page.evaluate(() =>
      window.dispatchEvent(new ErrorEvent('error', { message: 'Uncaught Error: boom', filename: 'http://x/app.js', lineno: 7 })),
    );
    assert.equal(await win.text('#log-container > :first-child'), 'JS ERROR: Uncaught Error: boom at http://x/app.js:7');
  });

  test('rows show the short target and the message as text, and the status counts batches', async () => {
    const win = await open_devlog();
    await send(win, [entry('INFO', '<b>bold</b> text'), entry('WARN', 'plain', 'hyper::client')]);
    const shown = await rows(win);
    assert.deepEqual(
      shown.map((r) => [r.level, r.target, r.message_html]),
      [
        ['INFO', '[pipeline::orchestrator]', '&lt;b&gt;bold&lt;/b&gt; text'],
        ['WARN', '[hyper::client]', 'plain'],
      ],
    );
    assert.equal(await win.text('#status-line'), 'Last batch: 2 entries | Total: 2');
    await search(win, 'bold');
    assert.deepEqual((await rows(win))[0].marks, ['bold']);
    assert.equal(await win.page.evaluate(() => document.querySelectorAll('.log-msg b').length), 0);
  });

  test('the list is trimmed by one step of 1000 children when a batch passes 5000 entries', async () => {
    const cases = [
      { name: 'one over the cap', before: 4999, batch: 2, left: 4001 },
      { name: 'far over the cap trims one step only', before: 5000, batch: 1500, left: 5500 },
    ];
    for (const row of cases) {
      const win = await open_devlog();
      await win.click('#clear-btn');
      await send(win, batch(row.before));
      await send(win, batch(row.batch, 'DEBUG'));
      const count = await win.page.evaluate(() => document.getElementById('log-container').children.length);
      assert.equal(count, row.left, row.name);
      assert.equal(
        await win.text('#status-line'),
        `Last batch: ${row.batch} entries | Total: ${row.before + row.batch}`,
        row.name,
      );
      // The newest entries stay: the last row is the batch's last.
      assert.equal(await win.text('.log-entry:last-child .log-msg'), `message ${row.batch - 1}`, row.name);
    }
  });

  test('a search is literal and case-insensitive, and marks matches only inside messages', async () => {
    const win = await open_devlog();
    await send(win, [entry('INFO', 'Info about a.b'), entry('WARN', 'axb only'), entry('ERROR', 'nothing')]);
    await search(win, 'info');
    assert.deepEqual(
      (await rows(win)).map((r) => [r.level, r.hidden, r.marks]),
      [
        ['INFO', false, ['Info']],
        ['WARN', true, []],
        ['ERROR', true, []],
      ],
    );
    await search(win, 'a.b');
    assert.deepEqual((await visible(win)).map((r) => r.marks), [['a.b']]);
    await search(win, '  ');
    assert.equal((await visible(win)).length, 3);
    assert.deepEqual((await rows(win)).map((r) => r.marks), [[], [], []]);
  });

  test('new rows match the full target, refiltered rows only what they show', async () => {
    const win = await open_devlog();
    await search(win, 'parlavo_lib');
    await send(win, [entry('INFO', 'own'), entry('INFO', 'other', 'hyper::client')]);
    assert.deepEqual((await visible(win)).map((r) => r.target), ['[pipeline::orchestrator]']);
    await win.click('.filter[data-level="DEBUG"]');
    assert.deepEqual(await visible(win), []);
  });

  test('level filters and ALL', async () => {
    const win = await open_devlog();
    await send(win, [entry('ERROR', 'disk full'), entry('INFO', 'started'), entry('TRACE', 'disk probe')]);
    const active = () =>
      win.page.evaluate(() => [...document.querySelectorAll('.filter.active')].map((b) => b.dataset.level));
    await win.click('.filter[data-level="INFO"]');
    assert.deepEqual((await visible(win)).map((r) => r.level), ['ERROR', 'TRACE']);
    assert.deepEqual(await active(), ['ERROR', 'WARN', 'DEBUG', 'TRACE']);
    await win.click('.filter[data-level="ALL"]');
    assert.equal((await visible(win)).length, 3);
    assert.deepEqual(await active(), ['ALL', 'ERROR', 'WARN', 'INFO', 'DEBUG', 'TRACE']);
    await win.click('.filter[data-level="ALL"]');
    assert.deepEqual(await visible(win), []);
    assert.deepEqual(await active(), []);
    await search(win, 'disk');
    await win.click('.filter[data-level="ALL"]');
    assert.deepEqual((await visible(win)).map((r) => r.level), ['ERROR', 'TRACE']);
  });

  test('scrolling up lets go of auto-scroll; later batches leave the view where it is', async () => {
    const win = await open_devlog();
    await send(win, batch(200));
    const scroll = () =>
      win.page.evaluate(() => {
        const list = document.getElementById('log-container');
        return { top: list.scrollTop, bottom: list.scrollHeight - list.clientHeight };
      });
    let position = await scroll();
    assert.equal(position.top, position.bottom);
    await win.page.evaluate(() => {
      const list = document.getElementById('log-container');
      list.scrollTop -= 40;
    });
    await win.until(() => !document.getElementById('auto-scroll-btn').classList.contains('active'));
    const held = (await scroll()).top;
    await send(win, batch(50));
    position = await scroll();
    assert.equal(position.top, held);
    assert.ok(position.bottom > held);
    await win.click('#auto-scroll-btn');
    position = await scroll();
    assert.equal(position.top, position.bottom);
  });

  test('with auto-scroll the newest row is in view above the status line', async () => {
    const win = await open_devlog();
    await send(win, batch(200));
    await win.until(() => document.querySelector('.log-entry:last-child .log-msg')?.textContent === 'message 199');
    const layout = await win.page.evaluate(() => {
      const newest = document.querySelector('.log-entry:last-child').getBoundingClientRect();
      return { newest_bottom: newest.bottom, status_top: document.getElementById('status-line').getBoundingClientRect().top };
    });
    assert.ok(layout.newest_bottom <= layout.status_top, JSON.stringify(layout));
  });

  test('clear empties the list and its count but keeps filters and search', async () => {
    const win = await open_devlog();
    await send(win, [entry('INFO', 'one')]);
    await win.click('.filter[data-level="INFO"]');
    await search(win, 'one');
    await win.click('#clear-btn');
    assert.equal(await win.page.evaluate(() => document.getElementById('log-container').children.length), 0);
    await send(win, [entry('INFO', 'one'), entry('WARN', 'one more')]);
    assert.equal(await win.text('#status-line'), 'Last batch: 2 entries | Total: 2');
    assert.deepEqual((await visible(win)).map((r) => [r.level, r.marks]), [['WARN', ['one']]]);
  });
});
