// The main window without a mouse and through a screen reader: every control is reached by
// the keyboard, dialogs keep the focus while they are open, and the page says which language
// its texts are in. The names of the controls: accessible_names.test.js.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { catalogue, history, open_help } from '../support/accessibility_screens.js';
import { start_browser_env } from '../support/harness.js';
import { open_main_window } from '../support/main_window.js';
import { open_signed_in, open_view, saved_records } from '../support/views_page.js';

let env;
before(async () => {
  env = await start_browser_env();
});
after(() => env?.close());


const focused = (win) => win.page.evaluate(() => document.activeElement?.id || document.activeElement?.className || null);

// Presses Tab until `selector` has the focus; fails after `limit` presses.
async function tab_to(win, selector, limit = 40) {
  for (let i = 0; i < limit; i++) {
    if (await win.page.evaluate((s) => document.activeElement?.matches(s) === true, selector)) return;
    await win.page.keyboard.press('Tab');
  }
  assert.fail(`Tab never reached ${selector}; focus is on ${await focused(win)}`);
}

// Presses Tab and Shift+Tab `count` times each and gives where focus went outside `selector`.
async function escapes_from(win, selector, count = 12) {
  const outside = [];
  for (const key of ['Tab', 'Shift+Tab']) {
    for (let i = 0; i < count; i++) {
      await win.page.keyboard.press(key);
      const inside = await win.page.evaluate((s) => document.querySelector(s)?.contains(document.activeElement) === true, selector);
      if (!inside) outside.push(`${key} -> ${await focused(win)}`);
    }
  }
  return outside;
}

describe('keyboard', () => {
  test('a writing style is chosen with Enter and with Space, and the focus stays on it', async () => {
    const win = await open_signed_in(env, { replies: { get_style_categories: { value: catalogue } } });
    await open_view(win, 'styles', '.style-card');
    await win.page.focus('.style-tab');
    await tab_to(win, '.style-card[data-style-id="very_casual"]');
    await win.page.keyboard.press('Enter');
    await win.until(() => window.__fake.calls.some((c) => c.command === 'save_settings'));
    assert.deepEqual((await saved_records(win))[0].styles_config.selections, [{ category: 'email', selected_style: 'very_casual' }]);
    assert.equal(await win.page.evaluate(() => document.activeElement.dataset.styleId), 'very_casual');
    assert.equal(await win.page.getAttribute('.style-card[data-style-id="very_casual"]', 'aria-pressed'), 'true');

    await win.page.keyboard.press('Shift+Tab');
    await win.page.keyboard.press('Space');
    await win.until(() => window.__fake.calls.filter((c) => c.command === 'save_settings').length === 2);
    assert.equal((await saved_records(win))[1].styles_config.selections[0].selected_style, 'formal');
    assert.equal(await win.page.getAttribute('.style-card[data-style-id="very_casual"]', 'aria-pressed'), 'false');
  });

  test('a history copy button shows when it has the keyboard focus', async () => {
    const win = await open_signed_in(env, { replies: { get_history: { value: history } } });
    await win.until(() => document.querySelector('.entry-copy-btn') !== null);
    await win.page.focus('.nav-btn[data-view="settings"]');
    await tab_to(win, '.entry-copy-btn');
    await win.until(() => getComputedStyle(document.querySelector('.entry-copy-btn')).opacity === '1');
  });
});

describe('focus in dialogs', () => {
  test('a help dialog takes the focus, keeps it, and gives it back to the help button', async () => {
    const win = await open_signed_in(env);
    await open_help(win, 'support');
    assert.equal(await win.page.evaluate(() => document.querySelector('.help-modal').contains(document.activeElement)), true);
    assert.deepEqual(await escapes_from(win, '.help-modal'), []);
    await win.page.keyboard.press('Escape');
    await win.until(() => document.getElementById('help-modal-overlay') === null);
    assert.equal(await focused(win), 'help-btn');
  });

  test('the dictionary modal keeps the focus until it closes', async () => {
    const win = await open_signed_in(env);
    await open_view(win, 'dictionary', '#dict-add-new');
    await win.page.focus('#dict-add-new');
    await win.page.keyboard.press('Enter');
    await win.until(() => document.activeElement?.id === 'dict-modal-word');
    assert.deepEqual(await escapes_from(win, '.dict-modal'), []);
    await win.page.focus('#dict-modal-word');
    await win.page.keyboard.press('Escape');
    assert.equal(await focused(win), 'dict-add-new');
    await win.page.keyboard.press('Tab');
    assert.notEqual(await focused(win), 'dict-modal-correction', 'the closed modal is out of the way');
  });

  test('the onboarding wizard keeps the focus while it is shown', async () => {
    const win = await open_main_window(env, {
      settings: { onboarding_completed: false, tutorial_completed: false },
      get_permission_status: { value: { microphone: false, accessibility: true, input_monitoring: true, platform: 'linux' } },
      check_microphone_permission: { value: false },
    });
    assert.equal(await win.page.evaluate(() => document.activeElement?.classList.contains('ob-lang-chip')), true);
    assert.deepEqual(await escapes_from(win, '.ob-modal'), []);
    // The step changes under the focus; it still stays in the wizard.
    await win.click('#onboarding-next');
    await win.until(() => document.getElementById('perm-mic-grant') !== null);
    assert.deepEqual(await escapes_from(win, '.ob-modal', 6), []);
  });
});

describe('language of the page', () => {
  test('the page names the interface language in use, also after a change', async () => {
    const win = await open_signed_in(env, { settings: { app_language: 'pt' } });
    const lang = () => win.page.evaluate(() => document.documentElement.lang);
    assert.equal(await lang(), 'pt-BR');
    await open_view(win, 'settings', '#sm-app-language');
    for (const [choice, expected] of [
      ['es', 'es'],
      ['en', 'en'],
    ]) {
      await win.page.selectOption('#sm-app-language', choice);
      await win.until((e) => document.documentElement.lang === e, expected);
    }
  });
});
