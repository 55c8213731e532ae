import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_browser_env } from '../support/harness.js';
import { open_main_window, with_home_elements } from '../support/main_window.js';
import { settings_record } from '../support/replies.js';

let env;
before(async () => {
  env = await start_browser_env({ transform: with_home_elements });
});
after(() => env?.close());

const no_microphone = { value: { microphone: false, accessibility: true, input_monitoring: true, platform: 'linux' } };
const DEFAULT_SELECTIONS = [
  { category: 'personal_messages', selected_style: 'casual' },
  { category: 'work_messages', selected_style: 'formal' },
  { category: 'email', selected_style: 'formal' },
  { category: 'code_editor', selected_style: 'formal' },
  { category: 'ai_chat', selected_style: 'formal' },
  { category: 'other', selected_style: 'formal' },
];

function open_new_user({ settings = {}, locale = 'es-MX', ...replies } = {}) {
  return open_main_window(env, {
    settings: { onboarding_completed: false, tutorial_completed: false, languages: ['en'], ...settings },
    get_system_locale: { value: locale },
    get_permission_status: no_microphone,
    check_microphone_permission: { value: false },
    reinit_audio: { value: null },
    open_microphone_settings: { value: null },
    ...replies,
  });
}

const saved = async (win) => (await win.calls('save_settings')).map((c) => c.args.settings);

function wizard(win) {
  return win.page.evaluate(() => {
    const display = (id) => getComputedStyle(document.getElementById(id)).display;
    return {
      overlay: display('onboarding-overlay'),
      banner: display('onboarding-banner'),
      back: getComputedStyle(document.getElementById('onboarding-prev')).visibility,
      next: display('onboarding-next'),
      dots: [...document.querySelectorAll('#onboarding-dots .ob-dot')].map((d) => d.classList.contains('active')),
      chips: [...document.querySelectorAll('.ob-lang-chip.active')].map((c) => c.dataset.lang),
      mic_step: document.querySelector('.ob-perm-step') !== null,
    };
  });
}

describe('onboarding wizard', () => {
  test('a completed onboarding shows neither the wizard nor the banner', async () => {
    const win = await open_new_user({ settings: { onboarding_completed: true } });
    const state = await wizard(win);
    assert.deepEqual([state.overlay, state.banner], ['none', 'none']);
  });

  test('a machine with a microphone finishes at once with the languages of the system', async () => {
    const win = await open_new_user({
      locale: 'pt-BR',
      get_permission_status: { value: { microphone: true, accessibility: true, input_monitoring: true, platform: 'linux' } },
    });
    assert.equal((await wizard(win)).overlay, 'none');
    const [record] = await saved(win);
    assert.deepEqual(record.languages, ['pt-BR', 'en']);
    assert.deepEqual(record.styles_config, { selections: DEFAULT_SELECTIONS });
    assert.equal(record.onboarding_completed, true);
    assert.equal(record.permissions_setup_completed, true);
    assert.equal(record.hotkey, 'CmdOrCtrl+Shift+Space', 'the rest of the record goes back as it was');
  });

  test('without a microphone the wizard opens at the languages, and the last language stays chosen', async () => {
    const cases = [
      { name: 'default list on a Mexican system', languages: ['en'], chips: ['en', 'es'] },
      { name: 'a chosen pair', languages: ['en', 'fr'], chips: ['en', 'fr'] },
      { name: 'a language the chips do not offer', languages: ['it'], chips: [] },
    ];
    for (const row of cases) {
      const win = await open_new_user({ settings: { languages: row.languages } });
      const state = await wizard(win);
      assert.deepEqual(
        [state.overlay, state.banner !== 'none', state.back, state.next !== 'none', state.dots, state.chips],
        ['flex', true, 'hidden', true, [true, false], row.chips],
        row.name,
      );
    }
    const win = await open_new_user();
    await win.click('.ob-lang-chip[data-lang="es"]');
    await win.click('.ob-lang-chip[data-lang="en"]');
    assert.deepEqual((await wizard(win)).chips, ['en']);
    await win.click('.ob-lang-chip[data-lang="de"]');
    assert.deepEqual((await wizard(win)).chips, ['en', 'de']);
  });

  test('continue saves the languages and shows the microphone step; granting finishes 800 ms later', async () => {
    const win = await open_new_user({ request_microphone_permission: { value: true } });
    await win.click('.ob-lang-chip[data-lang="de"]');
    await win.click('#onboarding-next');
    await win.until(() => document.querySelector('.ob-perm-step') !== null);
    assert.deepEqual((await saved(win)).map((r) => r.languages), [['es', 'en', 'de']]);
    const step = await wizard(win);
    assert.deepEqual([step.back, step.next, step.dots], ['visible', 'none', [false, true]]);
    assert.equal(await win.text('.ob-cat-step-label'), 'Permission 1 of 1');

    await win.click('#perm-mic-grant');
    await win.until(() => document.querySelector('#perm-mic-status .ob-perm-granted-msg') !== null);
    assert.equal((await win.calls('reinit_audio')).length, 1);
    assert.equal(await win.page.evaluate(() => document.getElementById('perm-mic-continue').classList.contains('pulse')), true);
    await win.advance(700);
    assert.equal((await wizard(win)).overlay, 'flex');
    await win.advance(100);
    await win.until(() => getComputedStyle(document.getElementById('onboarding-overlay')).display === 'none');
    const records = await saved(win);
    assert.equal(records.length, 2);
    assert.deepEqual(records[1].languages, ['es', 'en', 'de']);
    assert.equal(records[1].onboarding_completed, true);
    assert.equal(records[1].permissions_setup_completed, true);
    assert.equal((await wizard(win)).banner, 'none');
  });

  test('a refused request opens the system settings, frees the button, and polling finds the microphone', async () => {
    const win = await open_new_user({ request_microphone_permission: { value: false } });
    await win.click('#onboarding-next');
    await win.until(() => document.getElementById('perm-mic-grant') !== null);
    await win.click('#perm-mic-grant');
    await win.until(() => window.__fake.calls.some((c) => c.command === 'open_microphone_settings'));
    await win.settle();
    assert.deepEqual(
      await win.page.evaluate(() => [document.getElementById('perm-mic-grant').disabled, document.getElementById('perm-mic-grant').textContent]),
      [false, 'Allow Microphone'],
    );
    await win.advance(2000);
    assert.ok((await win.calls('check_microphone_permission')).length >= 1);
    await win.set_reply('check_microphone_permission', { value: true });
    await win.advance(2000);
    await win.until(() => document.querySelector('#perm-mic-status .ob-perm-granted-msg') !== null);
    await win.advance(800);
    await win.until(() => getComputedStyle(document.getElementById('onboarding-overlay')).display === 'none');
    assert.equal((await saved(win)).at(-1).onboarding_completed, true);
    // Polling stopped with the wizard.
    const checks = (await win.calls('check_microphone_permission')).length;
    await win.advance(6000);
    assert.equal((await win.calls('check_microphone_permission')).length, checks);
  });

  test('skip in the corner saves the languages and default styles without the microphone', async () => {
    const win = await open_new_user();
    await win.click('#onboarding-skip');
    await win.until(() => getComputedStyle(document.getElementById('onboarding-overlay')).display === 'none');
    const [record] = await saved(win);
    assert.deepEqual(record.languages, ['es', 'en']);
    assert.deepEqual(record.styles_config.selections, DEFAULT_SELECTIONS);
    assert.equal(record.permissions_setup_completed, false);
    assert.equal(record.onboarding_completed, true);
  });

  test('back from the microphone step and continue again saves the languages twice', async () => {
    const win = await open_new_user();
    await win.click('#onboarding-next');
    await win.until(() => document.querySelector('.ob-perm-step') !== null);
    await win.click('#onboarding-prev');
    assert.equal((await wizard(win)).mic_step, false);
    await win.click('#onboarding-next');
    await win.until(() => document.querySelector('.ob-perm-step') !== null);
    assert.equal((await saved(win)).length, 2);
    assert.equal(await win.exists('#perm-mic-grant'), true);
  });

  test('the languages are saved after a save of the settings view still on its way, over what it stored', async () => {
    const win = await open_new_user({ save_settings: { hold: true } });
    // The settings view saves a new shortcut behind the wizard.
    await win.page.evaluate(() => document.querySelector('.nav-btn[data-view="settings"]').click());
    await win.until(() => document.querySelector('.sm-hotkey-suggestion') !== null);
    await win.page.evaluate(() => document.querySelector('.sm-hotkey-suggestion[data-combo="Alt+Space"]').click());
    await win.until(() => window.__fake.held.some((h) => h.command === 'save_settings'));
    const reads = (await win.calls('get_settings')).length;

    await win.click('.ob-lang-chip[data-lang="de"]');
    await win.click('#onboarding-next');
    await win.settle();
    assert.equal((await win.calls('get_settings')).length, reads, 'the stored record is read once the save has landed');
    await win.set_reply('get_settings', { value: settings_record({ onboarding_completed: false, languages: ['en'], hotkey: 'Alt+Space' }) });
    await win.release('save_settings', { value: null });
    await win.until(() => window.__fake.held.some((h) => h.command === 'save_settings'));
    await win.release('save_settings', { value: null });
    const records = await saved(win);
    assert.equal(records[0].hotkey, 'Alt+Space');
    assert.deepEqual(records[1].languages, ['es', 'en', 'de']);
    assert.equal(records[1].hotkey, 'Alt+Space');
  });

  test('a failed save at the end still closes the wizard', async () => {
    const win = await open_new_user({ save_settings: { error: 'disk full' } });
    await win.click('#onboarding-skip');
    await win.until(() => getComputedStyle(document.getElementById('onboarding-overlay')).display === 'none');
    assert.ok(win.console_lines.some((l) => l.type === 'error' && l.text.startsWith('Failed to save onboarding:')));
  });
});
