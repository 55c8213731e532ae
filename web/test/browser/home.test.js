// The browser's time zone comes from the environment it is started with: a fixed one with an
// offset of -3 hours makes local and UTC days differ.
process.env.TZ = 'America/Sao_Paulo';
process.env.LANG = 'en_US.UTF-8';

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_browser_env } from '../support/harness.js';
import { main_window_replies, settings_record } from '../support/replies.js';
import { open_signed_in, saved_records } from '../support/views_page.js';

let env;
before(async () => {
  env = await start_browser_env();
});
after(() => env?.close());

// The page's clock starts at 2030-05-15 09:00 local time (a Wednesday).
const tricky_text = '<b>Tom</b> & "Jerry"';
const history = {
  entries: [
    { id: '1', timestamp: '2030-05-15T11:30:00Z', text: tricky_text, llm_corrected: true, word_count: 2 },
    { id: '2', timestamp: '2030-05-15T03:05:00Z', text: 'just after midnight', llm_corrected: false, word_count: 1 },
    { id: '3', timestamp: '2030-05-15T02:55:00Z', text: 'just before midnight', llm_corrected: false, word_count: 0 },
    { id: '4', timestamp: '2030-05-13T15:00:00Z', text: 'two days ago', llm_corrected: false, word_count: 3 },
  ],
};

// Dictation `number` of a full history, ten minutes after the one before it: entries 1000..1,
// newest first, cover about a week.
const entry_at = (number) => ({
  id: String(number),
  timestamp: new Date(Date.parse('2030-05-15T11:00:00Z') - (2000 - number) * 600_000).toISOString(),
  text: `dictation ${number}`,
  llm_corrected: number % 2 === 0,
  word_count: 2,
});
const history_up_to = (newest) => Array.from({ length: 1000 }, (_, i) => entry_at(newest - i));
const drawn_texts = () => [...document.querySelectorAll('#history-list .history-entry .entry-text')].map((node) => node.textContent);

// Scrolls the view to its end until the list has drawn every entry of a full history. The
// view scrolls smoothly for users; here each step jumps, so a busy machine does not spend the
// wait on scrolling animations.
async function scroll_to_the_end(win) {
  await win.until(
    () => {
      const content = document.getElementById('content');
      content.scrollTo({ top: content.scrollHeight, behavior: 'instant' });
      return document.querySelectorAll('#history-list .history-entry').length === 1000;
    },
    undefined,
    { timeout: 60_000 },
  );
}

function history_groups() {
  return [...document.querySelectorAll('#history-list .date-group')].map((group) => ({
    label: group.querySelector('.date-group-label').textContent,
    entries: [...group.querySelectorAll('.history-entry')].map((entry) => ({
      time: entry.querySelector('.entry-time').textContent,
      text: entry.querySelector('.entry-text').textContent,
      meta: entry.querySelector('.entry-meta')?.textContent ?? null,
      copy: entry.querySelector('.entry-copy-btn').getAttribute('data-text'),
    })),
  }));
}

describe('home view', () => {
  test('history is grouped by local day, shown literally and copied exactly', async () => {
    const win = await open_signed_in(env, { clock: true, replies: { get_history: { value: history } } });
    await win.until(() => document.querySelector('#history-list .date-group'));
    assert.deepEqual(await win.page.evaluate(history_groups), [
      {
        label: 'Today',
        entries: [
          { time: '8:30 AM', text: tricky_text, meta: 'LLM2 words', copy: tricky_text },
          { time: '12:05 AM', text: 'just after midnight', meta: '1 word', copy: 'just after midnight' },
        ],
      },
      {
        label: 'Yesterday',
        entries: [{ time: '11:55 PM', text: 'just before midnight', meta: null, copy: 'just before midnight' }],
      },
      {
        label: 'Monday, May 13',
        entries: [{ time: '12:00 PM', text: 'two days ago', meta: '3 words', copy: 'two days ago' }],
      },
    ]);
    assert.equal(await win.exists('#history-list b'), false);

    await win.page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await win.click('.history-entry .entry-copy-btn');
    await win.until(() => document.querySelector('.entry-copy-btn.copied'));
    assert.equal(await win.page.evaluate(() => navigator.clipboard.readText()), tricky_text);
    await win.advance(1500);
    assert.equal(await win.exists('.entry-copy-btn.copied'), false);
    // What the views draw (inline styles, drawings, escaped texts) stays within the policy; the
    // remote font sheet is the frame's business.
    const local_violations = (await win.violations()).filter((v) => !v.blocked.startsWith('https://'));
    assert.deepEqual(local_violations, []);
  });

  test('an empty history names the stored hotkey, escaped', async () => {
    const win = await open_signed_in(env, { settings: { hotkey: 'Alt+<X>' } });
    await win.until(() => document.querySelector('.history-empty kbd')?.textContent === 'Alt+<X>');
    assert.equal(await win.page.evaluate(() => document.querySelectorAll('#history-list > *').length), 1);
  });

  test('figures: compact count and rounded average; a usage failure keeps them', async () => {
    const win = await open_signed_in(env, {
      replies: { get_usage: { value: { usage: { dictation_count: 10250, words_dictated: 51250 } } } },
    });
    assert.equal(await win.text('#stat-dictations'), '10.3K');
    assert.equal(await win.text('#stat-avg-words'), '5');

    const failing = await open_signed_in(env, {
      replies: { get_usage: { error: 'Not signed in' }, get_history: { value: history } },
    });
    assert.equal(await failing.text('#stat-dictations'), '0');
    assert.equal(await failing.text('#stat-avg-words'), '0');
    assert.equal(await failing.exists('#history-list .history-entry'), true);
    assert.ok(
      failing.console_lines.some((line) => line.type === 'error' && line.text.startsWith('Failed to load usage stats:')),
    );
  });

  test('a completed dictation reloads the list, then the figures 1500 ms later', async () => {
    const win = await open_signed_in(env, { clock: true });
    await win.set_reply('get_history', { value: history });
    await win.set_reply('get_usage', { value: { usage: { dictation_count: 2, words_dictated: 15 } } });
    const usage_calls = (await win.calls('get_usage')).length;
    await win.fire('dictation-completed', { id: 'ignored' });
    await win.until(() => document.querySelectorAll('.history-entry').length === 4);
    await win.advance(1400);
    assert.equal((await win.calls('get_usage')).length, usage_calls);
    await win.advance(100);
    await win.until(() => document.getElementById('stat-avg-words').textContent === '8');
  });

  test('a refresh changes only the entries that changed, and the list ends as a fresh one would', async () => {
    const entry = (id, timestamp, text = `dictation ${id}`, extra = {}) => ({
      id,
      timestamp,
      text,
      llm_corrected: false,
      word_count: 2,
      ...extra,
    });
    const a = entry('a', '2030-05-15T11:00:00Z');
    const b = entry('b', '2030-05-15T10:00:00Z');
    const c = entry('c', '2030-05-14T20:00:00Z');
    const d = entry('d', '2030-05-13T20:00:00Z');
    const fresh = entry('e', '2030-05-15T11:30:00Z');
    const rows = [
      { name: 'a new dictation on top, the oldest gone', before: [a, b, c, d], after: [fresh, a, b, c], kept: ['a', 'b', 'c'] },
      { name: 'an entry changed in place', before: [a, b, c], after: [a, { ...b, text: 'edited' }, c], kept: ['a', 'c'] },
      { name: 'an entry removed from the middle', before: [a, b, c, d], after: [a, c, d], kept: ['a', 'c', 'd'] },
      { name: 'the last of a day removed', before: [a, c, d], after: [a, d], kept: ['a', 'd'] },
      { name: 'an entry without an id', before: [{ ...a, id: null }, b], after: [fresh, { ...a, id: null }, b], kept: ['a', 'b'] },
      { name: 'two entries with one id', before: [a, { ...b, id: 'a' }], after: [fresh, a, { ...b, id: 'a' }], kept: ['a', 'b'] },
      { name: 'the list emptied', before: [a, b], after: [], kept: [] },
      { name: 'a first entry in an empty list', before: [], after: [a], kept: [] },
      { name: 'an update with the same entries', before: [a, b, c], after: [a, b, c], kept: ['a', 'b', 'c'] },
    ];
    // The dictation text names the entry, so the test can tell which nodes lived through.
    const mark_entries = () =>
      document.querySelectorAll('#history-list .history-entry').forEach((node) => {
        node.__was = node.querySelector('.entry-text').textContent.replace('dictation ', '');
      });
    const kept_entries = () =>
      [...document.querySelectorAll('#history-list .history-entry')].filter((node) => node.__was).map((node) => node.__was);
    const win = await open_signed_in(env, { clock: true });
    const show = async (entries) => {
      await win.set_reply('get_history', { value: { entries } });
      await win.fire('dictation-completed', { id: 'ignored' });
      await win.settle();
      return win.page.evaluate(() => document.getElementById('history-list').innerHTML);
    };
    for (const row of rows) {
      await show(row.before);
      await win.page.evaluate(mark_entries);
      const shown = await show(row.after);
      const kept = await win.page.evaluate(kept_entries);
      // An empty list forgets every node, so the next list is drawn from nothing.
      await show([]);
      assert.equal(shown, await show(row.after), row.name);
      assert.deepEqual(kept, row.kept, row.name);
    }
  });

  test('the day headings follow the clock across midnight while the entries stay', async () => {
    const entries = [
      { id: '1', timestamp: '2030-05-15T11:30:00Z', text: 'this morning', llm_corrected: false, word_count: 2 },
      { id: '2', timestamp: '2030-05-14T12:00:00Z', text: 'yesterday', llm_corrected: false, word_count: 1 },
    ];
    const win = await open_signed_in(env, { clock: true, replies: { get_history: { value: { entries } } } });
    await win.until(() => document.querySelectorAll('.history-entry').length === 2);
    await win.page.evaluate(() => document.querySelectorAll('.history-entry').forEach((node) => (node.__kept = true)));
    // 09:00 local plus 15 hours is after midnight.
    await win.advance(15 * 3600 * 1000);
    await win.fire('dictation-completed', { id: 'ignored' });
    await win.until(() => document.querySelector('.date-group-label').textContent === 'Yesterday');
    assert.deepEqual(await win.page.evaluate(history_groups), [
      { label: 'Yesterday', entries: [{ time: '8:30 AM', text: 'this morning', meta: '2 words', copy: 'this morning' }] },
      { label: 'Tuesday, May 14', entries: [{ time: '9:00 AM', text: 'yesterday', meta: '1 word', copy: 'yesterday' }] },
    ]);
    assert.equal(await win.page.evaluate(() => [...document.querySelectorAll('.history-entry')].every((node) => node.__kept)), true);
  });

  test('a full history draws its newest entries first and the rest as the list is scrolled to its end', async () => {
    const entries = history_up_to(1000);
    const win = await open_signed_in(env, { replies: { get_history: { value: { entries } } } });
    await win.until(() => document.querySelector('#history-list .history-entry'));
    assert.deepEqual(await win.page.evaluate(drawn_texts), entries.slice(0, 50).map((entry) => entry.text));

    await scroll_to_the_end(win);
    assert.deepEqual(await win.page.evaluate(drawn_texts), entries.map((entry) => entry.text));
    // Days drawn in parts still have one heading each, as a list drawn at once would.
    const days = await win.page.evaluate((all) => {
      const key = (timestamp) => new Date(timestamp).toDateString();
      return {
        headings: [...document.querySelectorAll('.date-group-label')].map((node) => node.textContent),
        expected: new Set(all.map((entry) => key(entry.timestamp))).size,
      };
    }, entries);
    assert.equal(days.headings.length, days.expected, days.headings.join(' | '));
    assert.equal(new Set(days.headings).size, days.headings.length, days.headings.join(' | '));
  });

  test('tabbing from the last drawn entry reaches the next one', async () => {
    const entries = history_up_to(1000);
    const win = await open_signed_in(env, { replies: { get_history: { value: { entries } } } });
    await win.until(() => document.querySelectorAll('#history-list .entry-copy-btn').length === 50);
    await win.page.evaluate(() => [...document.querySelectorAll('#history-list .entry-copy-btn')].at(-1).focus());
    await win.page.keyboard.press('Tab');
    assert.equal(await win.page.evaluate(() => document.activeElement.getAttribute('data-text')), entries[50].text);
    await win.page.keyboard.press('Shift+Tab');
    assert.equal(await win.page.evaluate(() => document.activeElement.getAttribute('data-text')), entries[49].text);
  });

  test('a thousand-entry list gets one entry of nodes per dictation, however many dictations', async () => {
    const win = await open_signed_in(env, { clock: true, replies: { get_history: { value: { entries: history_up_to(1000) } } } });
    await win.until(() => document.querySelector('#history-list .history-entry'));
    // Every entry drawn, as for a user who scrolled to the end: refreshes keep them drawn.
    await scroll_to_the_end(win);
    const counts = () => {
      const list = document.getElementById('history-list');
      return { nodes: list.getElementsByTagName('*').length, groups: list.querySelectorAll('.date-group').length };
    };
    const at_start = await win.page.evaluate(counts);
    await win.page.evaluate(() => {
      window.__mutated = { added: 0, removed: 0 };
      new MutationObserver((records) => {
        for (const record of records) {
          window.__mutated.added += record.addedNodes.length;
          window.__mutated.removed += record.removedNodes.length;
        }
      }).observe(document.getElementById('history-list'), { childList: true, subtree: true });
    });
    const dictations = 5;
    for (let newest = 1001; newest <= 1000 + dictations; newest += 1) {
      await win.set_reply('get_history', { value: { entries: history_up_to(newest) } });
      await win.fire('dictation-completed', { id: String(newest) });
      await win.until((text) => document.querySelector('.entry-text').textContent === text, `dictation ${newest}`);
    }
    const mutated = await win.page.evaluate(() => window.__mutated);
    // One entry in and one out per dictation; a new day's group now and then.
    assert.ok(mutated.added <= dictations + 2, `added ${mutated.added} nodes`);
    assert.ok(mutated.removed <= dictations + 2, `removed ${mutated.removed} nodes`);
    const at_end = await win.page.evaluate(counts);
    assert.ok(Math.abs(at_end.nodes - at_start.nodes) <= 4, `${at_start.nodes} nodes at the start, ${at_end.nodes} at the end`);
    assert.equal((await win.page.evaluate(drawn_texts)).length, 1000);
  });

  test('the styles card shows only for finished set-ups with default styles', async () => {
    const rows = [
      ['defaults', { styles_config: { selections: [{ category: 'personal_messages', selected_style: 'casual' }] } }, 'block'],
      ['empty list', { styles_config: { selections: [] } }, 'block'],
      ['changed style', { styles_config: { selections: [{ category: 'email', selected_style: 'casual' }] } }, 'none'],
      ['unknown category', { styles_config: { selections: [{ category: 'games', selected_style: 'formal' }] } }, 'none'],
      ['tutorial pending', { tutorial_completed: false }, 'none'],
    ];
    for (const [name, settings, display] of rows) {
      const win = await open_signed_in(env, { settings });
      await win.until(() => window.__fake.calls.filter((c) => c.command === 'get_settings').length >= 4);
      const shown = await win.page.evaluate(() => getComputedStyle(document.getElementById('styles-card')).display);
      assert.equal(shown, display, name);
      if (display === 'block') {
        await win.click('#styles-card-btn');
        await win.until(() => document.getElementById('view-styles').classList.contains('active'));
      }
    }
  });

  test('recording granted permissions keeps what was stored after the check read the settings', async () => {
    // Start-up waits for the check, so the window is not ready before it ends.
    const win = await env.open({
      replies: main_window_replies({ settings: { permissions_setup_completed: false }, get_permission_status: { hold: true } }),
    });
    await win.until(() => window.__fake.held.some((h) => h.command === 'get_permission_status'));
    // Stored meanwhile by another part of the page.
    await win.set_reply('get_settings', { value: settings_record({ permissions_setup_completed: false, hotkey: 'Alt+J' }) });
    await win.release('get_permission_status', {
      value: { microphone: true, accessibility: true, input_monitoring: true, platform: 'linux' },
    });
    await win.until(() => window.__fake.calls.some((c) => c.command === 'save_settings'));
    const [record] = await saved_records(win);
    assert.equal(record.permissions_setup_completed, true);
    assert.equal(record.hotkey, 'Alt+J');
  });

  test('granted permissions are recorded; missing ones show the banner, which opens settings', async () => {
    const granted = await open_signed_in(env, { settings: { permissions_setup_completed: false } });
    await granted.until(() => window.__fake.calls.some((c) => c.command === 'save_settings'));
    const [record] = await saved_records(granted);
    assert.equal(record.permissions_setup_completed, true);
    assert.equal(record.hotkey, 'CmdOrCtrl+Shift+Space');

    const missing = await open_signed_in(env, {
      settings: { permissions_setup_completed: false },
      replies: { get_permission_status: { value: { microphone: false, accessibility: true, input_monitoring: true, platform: 'linux' } } },
    });
    await missing.until(() => getComputedStyle(document.getElementById('permissions-banner')).display !== 'none');
    assert.deepEqual(await saved_records(missing), []);
    await missing.click('#permissions-banner-btn');
    await missing.until(() => document.querySelector('#view-settings .settings-tab.active'));
    assert.equal(
      await missing.page.evaluate(() => getComputedStyle(document.getElementById('permissions-banner')).display),
      'none',
    );
  });
});
