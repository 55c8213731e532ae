import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_browser_env } from '../support/harness.js';
import { open_signed_in, open_view, saved_records } from '../support/views_page.js';

let env;
before(async () => {
  env = await start_browser_env();
});
after(() => env?.close());

function recorder_state() {
  const display = document.getElementById('sm-keycap-display');
  const feedback = document.getElementById('sm-hotkey-feedback');
  return {
    stored: document.getElementById('sm-hotkey-display').textContent,
    keycaps: [...display.querySelectorAll('.sm-keycap')].map(
      (k) => `${k.textContent}${k.classList.contains('active') ? '!' : ''}`,
    ),
    feedback: feedback.classList.contains('visible') ? feedback.textContent : null,
    level: ['success', 'warning', 'error'].find((l) => feedback.classList.contains(l)) ?? null,
    glow: [...display.classList].find((c) => c.startsWith('glow-')) ?? null,
    recording: display.classList.contains('recording'),
  };
}

async function open_recorder(options = {}) {
  const win = await open_signed_in(env, { settings: { hotkey: 'F9+Alt' }, ...options });
  await open_view(win, 'settings', '#sm-hotkey-change');
  await win.click('#sm-hotkey-change');
  return win;
}

// Presses the keys in order (modifiers held down), then releases them.
async function record(win, keys) {
  await win.click('#sm-hotkey-record');
  const keyboard = win.page.keyboard;
  for (const key of keys.slice(0, -1)) await keyboard.down(key);
  await keyboard.press(keys.at(-1));
  for (const key of keys.slice(0, -1).reverse()) await keyboard.up(key);
}

describe('hotkey recorder', () => {
  test('recorded combinations are checked, stored when accepted, refused otherwise', async () => {
    const rows = [
      ['a key alone', ['d'], null, ['D'], 'Add a modifier key (Ctrl, Shift, or Alt)', 'error'],
      ['a function key alone', ['F9'], null, ['F9'], 'Add a modifier key (Ctrl, Shift, or Alt)', 'error'],
      ['control shift d', ['Control', 'Shift', 'd'], 'CmdOrCtrl+Shift+D', ['Ctrl', 'Shift', 'D'], 'Shortcut saved!', 'success'],
      ['shift control d', ['Shift', 'Control', 'd'], 'CmdOrCtrl+Shift+D', ['Ctrl', 'Shift', 'D'], 'Shortcut saved!', 'success'],
      ['windows key', ['Meta', 'd'], 'CmdOrCtrl+D', ['Ctrl', 'D'], 'Shortcut saved!', 'success'],
      ['copy', ['Control', 'c'], null, ['Ctrl', 'C'], 'Reserved for Copy', 'error'],
      ['switch app', ['Alt', 'Tab'], null, ['Alt', 'Tab'], 'Reserved for Switch App', 'error'],
      ['spotlight', ['Control', 'Space'], 'CmdOrCtrl+Space', ['Ctrl', '␣'], 'May conflict with switching the input method', 'warning'],
      ['alt space', ['Alt', 'Space'], 'Alt+Space', ['Alt', '␣'], 'Shortcut saved!', 'success'],
    ];
    for (const [name, keys, stored, keycaps, feedback, level] of rows) {
      const win = await open_recorder();
      await record(win, keys);
      const state = await win.page.evaluate(recorder_state);
      assert.deepEqual(state, {
        // The row names Control as the key caps do.
        stored: (stored ?? 'F9+Alt').replace('CmdOrCtrl', 'Ctrl'), keycaps, feedback, level, glow: `glow-${level}`, recording: false,
      }, name);
      if (stored) {
        await win.until(() => window.__fake.calls.some((c) => c.command === 'save_settings'));
        assert.equal((await saved_records(win))[0].hotkey, stored, name);
      } else {
        await win.settle();
        assert.deepEqual(await saved_records(win), [], name);
      }
    }
  });

  test('held keys show as active keycaps; releasing all brings back the lone "?"', async () => {
    const win = await open_recorder();
    await win.click('#sm-hotkey-record');
    assert.deepEqual((await win.page.evaluate(recorder_state)).keycaps, ['?']);
    assert.equal(await win.text('#sm-hotkey-record'), 'Press Escape to cancel');
    await win.page.keyboard.down('Control');
    await win.page.keyboard.down('Shift');
    assert.deepEqual((await win.page.evaluate(recorder_state)).keycaps, ['Ctrl!', 'Shift!', '?']);
    await win.page.keyboard.up('Control');
    assert.deepEqual((await win.page.evaluate(recorder_state)).keycaps, ['Shift!', '?']);
    await win.page.keyboard.up('Shift');
    assert.deepEqual((await win.page.evaluate(recorder_state)).keycaps, ['?']);
  });

  test('Escape restores the stored keycaps and saves nothing', async () => {
    const win = await open_recorder();
    await win.click('#sm-hotkey-record');
    await win.page.keyboard.down('Control');
    await win.page.keyboard.press('Escape');
    await win.page.keyboard.up('Control');
    const state = await win.page.evaluate(recorder_state);
    assert.deepEqual(state.keycaps, ['F9', 'Alt']);
    assert.equal(state.feedback, null);
    assert.equal(state.recording, false);
    assert.equal(await win.text('#sm-hotkey-record'), 'Record');
    // The listeners are gone: a later key press does not record anything.
    await win.page.keyboard.press('d');
    await win.settle();
    assert.deepEqual(await saved_records(win), []);
  });

  test('feedback and glow disappear 3000 ms after the latest result', async () => {
    const win = await open_recorder({ clock: true });
    await win.click('.sm-hotkey-suggestion[data-combo="Alt+Space"]');
    await win.advance(2000);
    await win.click('.sm-hotkey-suggestion[data-combo="CmdOrCtrl+Shift+J"]');
    await win.advance(2000);
    let state = await win.page.evaluate(recorder_state);
    assert.equal(state.feedback, 'Shortcut saved!');
    assert.equal(state.stored, 'Ctrl+Shift+J');
    await win.advance(1000);
    state = await win.page.evaluate(recorder_state);
    assert.equal(state.feedback, null);
    assert.equal(state.glow, null);
    assert.deepEqual((await saved_records(win)).map((r) => r.hotkey), ['Alt+Space', 'CmdOrCtrl+Shift+J']);
  });
});
