// The texts a user of this desktop reads: a combination names the keys of this keyboard, and
// advice points to this desktop's settings rather than another system's.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_browser_env } from '../support/harness.js';
import { open_main_window } from '../support/main_window.js';
import { open_signed_in, open_view } from '../support/views_page.js';

let env;
before(async () => {
  env = await start_browser_env();
});
after(() => env?.close());

// Words of another system's keyboard or settings.
const foreign = /CmdOrCtrl|\bCmd\b|System Settings|Spotlight|Character Viewer/;
const page_text = (win) => win.page.evaluate(() => document.body.innerText);

async function open_help(win, action) {
  await win.click('#help-btn');
  await win.page.dispatchEvent(`.help-popover-item[data-action="${action}"]`, 'click');
}

describe('combinations and advice', () => {
  test('the stored combination is shown with Ctrl wherever it is named', async () => {
    const win = await open_signed_in(env, { settings: { hotkey: 'CmdOrCtrl+Shift+Space' } });
    const shown = await win.page.evaluate(() => ({
      hero: document.querySelector('.hero-desc kbd')?.textContent,
      empty_history: document.querySelector('.history-empty kbd')?.textContent,
    }));
    assert.deepEqual(shown, { hero: 'Ctrl+Shift+Space', empty_history: 'Ctrl+Shift+Space' });
    assert.doesNotMatch(await page_text(win), foreign);

    await open_help(win, 'tutorial');
    await win.until(() => document.getElementById('tutorial-textarea') !== null);
    await win.click('#tutorial-textarea');
    await win.until(() => document.querySelector('.tutorial-status--idle') !== null);
    const tutorial = await win.page.evaluate(() => {
      const cap = document.querySelector('.tutorial-key-cap');
      const label = cap.querySelector('.tutorial-key-label');
      return {
        speak: document.querySelector('#tutorial-tryit-subtitle kbd').textContent,
        status: document.querySelector('.tutorial-status-text').textContent,
        cap: label.textContent,
        // The cap holds its label whole.
        label_inside: label.getBoundingClientRect().left >= cap.getBoundingClientRect().left && label.getBoundingClientRect().right <= cap.getBoundingClientRect().right,
      };
    });
    assert.deepEqual(tutorial, { speak: 'Ctrl+Shift+Space', status: 'Press and hold Ctrl+Shift+Space to start', cap: 'Space', label_inside: true });
    assert.doesNotMatch(await page_text(win), foreign);

    await open_help(win, 'shortcuts');
    await win.until(() => document.getElementById('help-hotkey-badge') !== null);
    assert.deepEqual(await win.page.evaluate(() => [document.getElementById('help-hotkey-badge').textContent, document.getElementById('help-hotkey-value').textContent]), [
      'Ctrl+Shift+Space',
      'Ctrl+Shift+Space',
    ]);
  });

  test('the hotkey editor names this keyboard and this desktop', async () => {
    const win = await open_signed_in(env, { settings: { hotkey: 'CmdOrCtrl+Shift+Space' } });
    await open_view(win, 'settings', '#sm-hotkey-change');
    assert.equal(await win.text('#sm-hotkey-display'), 'Ctrl+Shift+Space');
    await win.click('#sm-hotkey-change');
    assert.deepEqual(await win.page.evaluate(() => [...document.querySelectorAll('.sm-hotkey-tip')].map((t) => t.textContent)), [
      'Safe combos: Ctrl+Shift+Letter or Alt+Letter',
      'Avoid system shortcuts like Ctrl+C, V, Z, Q',
    ]);
    await win.click('.sm-hotkey-suggestion[data-combo="CmdOrCtrl+Shift+D"]');
    assert.equal(await win.text('#sm-hotkey-display'), 'Ctrl+Shift+D');
    // The warnings of the two combinations that clash with the desktop's input methods.
    for (const [keys, warning] of [
      [['Control', 'Space'], 'May conflict with switching the input method'],
      [['Control', 'Shift', 'Space'], 'May conflict with input method shortcuts'],
    ]) {
      await win.click('#sm-hotkey-record');
      for (const key of keys.slice(0, -1)) await win.page.keyboard.down(key);
      await win.page.keyboard.press(keys.at(-1));
      for (const key of keys.slice(0, -1)) await win.page.keyboard.up(key);
      assert.equal(await win.text('#sm-hotkey-feedback'), warning);
    }
    assert.doesNotMatch(await page_text(win), foreign);
  });

  test("the microphone step points to this desktop's sound settings", async () => {
    const win = await open_main_window(env, {
      settings: { onboarding_completed: false, tutorial_completed: false },
      get_permission_status: { value: { microphone: false, accessibility: true, input_monitoring: true, platform: 'linux' } },
      check_microphone_permission: { value: false },
    });
    await win.click('#onboarding-next');
    await win.until(() => document.querySelector('.ob-perm-help') !== null);
    assert.equal(
      await win.text('.ob-perm-help'),
      "If the prompt doesn't appear, open Settings > Sound > Input, choose your microphone and check that it is not muted.",
    );
    assert.doesNotMatch(await page_text(win), foreign);
  });
});

describe('language names and Spanish texts', () => {
  test('the interface languages carry their accents; Spanish leads back to the sign-in', async () => {
    const signed_in = await open_signed_in(env, { settings: { app_language: 'es' } });
    await open_view(signed_in, 'settings', '#sm-app-language');
    assert.deepEqual(await signed_in.page.evaluate(() => [...document.querySelectorAll('#sm-app-language option')].map((o) => o.textContent)), [
      'Português',
      'English',
      'Español',
    ]);

    const signed_out = await open_main_window(env, { signed_in: false, settings: { app_language: 'es' } });
    await signed_out.click('#login-forgot-btn');
    assert.equal(await signed_out.text('#login-forgot-back'), 'Volver al inicio de sesión');
  });
});
