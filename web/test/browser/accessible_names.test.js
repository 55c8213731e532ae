// Every control of the main window has a name that a screen reader reads: on each screen as a
// user reaches it, and for the switches, selects and remove buttons, the name it should have.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { reachable_controls, unnamed_controls } from '../support/accessibility.js';
import { catalogue, devices, dictionary, history, open_help } from '../support/accessibility_screens.js';
import { start_browser_env } from '../support/harness.js';
import { open_main_window } from '../support/main_window.js';
import { open_signed_in, open_view } from '../support/views_page.js';

let env;
before(async () => {
  env = await start_browser_env();
});
after(() => env?.close());

describe('names', () => {
  // Each screen as a user reaches it; every control on it must have a name.
  const screens = [
    {
      name: 'sign-in screen',
      open: () => open_main_window(env, { signed_in: false }),
    },
    {
      name: 'home with a history entry',
      open: () => open_signed_in(env, { replies: { get_history: { value: history } } }),
    },
    {
      name: 'styles',
      open: async () => {
        const win = await open_signed_in(env, { replies: { get_style_categories: { value: catalogue } } });
        await open_view(win, 'styles', '.style-card');
        return win;
      },
    },
    {
      name: 'dictionary with the correction modal open',
      open: async () => {
        const win = await open_signed_in(env, { settings: { dictionary } });
        await open_view(win, 'dictionary', '.dict-entry-remove');
        await win.click('#dict-add-new');
        await win.click('.dict-toggle-switch');
        return win;
      },
    },
    ...['general', 'system', 'vibe-coding'].map((tab) => ({
      name: `settings, ${tab} tab`,
      open: async () => {
        const win = await open_signed_in(env, { settings: { vibe_coding: { enabled: true } } });
        await open_view(win, 'settings', '#settings-tab-content .sm-tab-title');
        await win.click(`.settings-tab[data-stab="${tab}"]`);
        if (tab === 'general') await win.click('#sm-hotkey-change');
        return win;
      },
    })),
    ...['shortcuts', 'microphones', 'languages', 'support'].map((action) => ({
      name: `help dialog ${action}`,
      open: async () => {
        const win = await open_signed_in(env, { replies: { list_audio_devices: { value: devices }, get_audio_level: { value: 0 } } });
        await open_help(win, action);
        return win;
      },
    })),
    {
      name: 'onboarding wizard',
      open: () =>
        open_main_window(env, {
          settings: { onboarding_completed: false, tutorial_completed: false },
          get_permission_status: { value: { microphone: false, accessibility: true, input_monitoring: true, platform: 'linux' } },
          check_microphone_permission: { value: false },
        }),
    },
  ];

  test('every control on every screen has a name a screen reader reads', async () => {
    for (const screen of screens) {
      const win = await screen.open();
      assert.deepEqual(await unnamed_controls(win.page), [], screen.name);
    }
  });

  test('switches, selects and remove buttons are named by their visible label or what they act on', async () => {
    const win = await open_signed_in(env, { settings: { dictionary } });
    await open_view(win, 'dictionary', '.dict-entry-remove');
    await win.click('#dict-add-new');
    const names = async () => Object.fromEntries((await reachable_controls(win.page)).map((c) => [c.id, c.name]));
    assert.equal((await names())['#dict-modal-correction'], 'Correct a misspelling');
    await win.page.keyboard.press('Escape');
    await win.until(() => getComputedStyle(document.getElementById('dict-modal-overlay')).display === 'none');
    assert.deepEqual(
      (await reachable_controls(win.page)).filter((c) => c.id.includes('dict-entry-remove')).map((c) => c.name),
      ['Remove Parlavo', 'Remove Rizoz'],
    );

    await open_view(win, 'settings', '#sm-llm-toggle');
    await win.click('#sm-hotkey-change');
    const general = await names();
    const labelled = await win.page.evaluate(() =>
      [...document.querySelectorAll('#settings-tab-content .sm-row')]
        .filter((row) => row.querySelector('input[type="checkbox"], select'))
        .map((row) => [`#${row.querySelector('input, select').id}`, row.querySelector('.sm-row-label').textContent]),
    );
    assert.deepEqual(labelled.map(([id]) => id), ['#sm-llm-toggle', '#sm-single-speaker-toggle', '#sm-app-language']);
    for (const [id, label] of labelled) assert.equal(general[id], label, id);
    assert.equal(general['#sm-hotkey-preset'], 'Keyboard shortcut');

    await open_help(win, 'languages');
    assert.equal((await names())['#help-modal-close'], 'Close');
  });
});
