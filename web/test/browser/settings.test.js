import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_browser_env } from '../support/harness.js';
import { open_signed_in, open_view, saved_records } from '../support/views_page.js';

let env;
before(async () => {
  env = await start_browser_env();
});
after(() => env?.close());

async function save_count(win, count) {
  await win.until((n) => window.__fake.calls.filter((c) => c.command === 'save_settings').length === n, count);
}

async function last_saved(win) {
  return (await saved_records(win)).at(-1);
}

async function open_tab(win, tab, drawn_selector) {
  await win.click(`.settings-tab[data-stab="${tab}"]`);
  await win.until((s) => document.querySelector(s) !== null, drawn_selector);
}

describe('settings view, general tab', () => {
  test('languages: unknown codes show bare and are dropped by a save; none checked saves nothing', async () => {
    const win = await open_signed_in(env, { settings: { languages: ['it', 'pt-BR'] } });
    await open_view(win, 'settings', '#sm-languages-display');
    assert.equal(await win.text('#sm-languages-display'), 'it, Portuguese (BR)');
    await win.click('#sm-languages-change');
    await win.click('#sm-languages-editor input[value="pt-BR"]');
    await win.click('#sm-languages-save');
    await win.settle();
    assert.deepEqual(await saved_records(win), []);
    await win.click('#sm-languages-editor input[value="ja"]');
    await win.click('#sm-languages-editor input[value="en"]');
    await win.click('#sm-languages-save');
    await save_count(win, 1);
    assert.deepEqual((await last_saved(win)).languages, ['en', 'ja']);
    assert.equal(await win.text('#sm-languages-display'), 'English, Japanese');
  });

  test('toggles save the whole record with the new state', async () => {
    const win = await open_signed_in(env, { settings: { llm_enabled: true, single_speaker_mode: false } });
    await open_view(win, 'settings', '#sm-llm-toggle');
    await win.click('#sm-llm-toggle');
    await save_count(win, 1);
    await win.click('#sm-single-speaker-toggle');
    await save_count(win, 2);
    const record = await last_saved(win);
    assert.equal(record.llm_enabled, false);
    assert.equal(record.single_speaker_mode, true);
    assert.equal(record.hotkey, 'CmdOrCtrl+Shift+Space');
  });

  test('choosing the interface language saves it and redraws the page in it', async () => {
    const win = await open_signed_in(env, { settings: { app_language: 'pt' } });
    await open_view(win, 'settings', '#sm-app-language');
    const portuguese_title = await win.text('.sm-tab-title');
    await win.page.selectOption('#sm-app-language', 'en');
    await save_count(win, 1);
    assert.equal((await last_saved(win)).app_language, 'en');
    await win.until(() => document.querySelector('.sm-tab-title')?.textContent === 'General');
    assert.notEqual(portuguese_title, 'General');
    assert.equal(await win.text('.nav-btn[data-view="home"] span'), 'Home');
  });

  test('a missing microphone offers a fix that polls until it is granted', async () => {
    const win = await open_signed_in(env, {
      clock: true,
      replies: {
        get_permission_status: { value: { microphone: false, accessibility: true, input_monitoring: true, platform: 'linux' } },
        request_microphone_permission: { value: false },
        check_microphone_permission: { sequence: [{ value: false }, { value: false }, { value: true }] },
        open_microphone_settings: { value: null },
        reinit_audio: { value: null },
      },
    });
    await open_view(win, 'settings', '.sm-perm-fix');
    assert.equal(await win.exists('.sm-perm-icon.missing'), true);
    await win.click('.sm-perm-fix');
    await win.until(() => window.__fake.calls.some((c) => c.command === 'open_microphone_settings'));
    await win.set_reply('get_permission_status', { value: { microphone: true, accessibility: true, input_monitoring: true, platform: 'linux' } });
    await win.advance(2000);
    assert.equal((await win.calls('reinit_audio')).length, 0);
    await win.advance(2000);
    await win.until(() => document.querySelector('.sm-perm-icon.granted'));
    assert.equal((await win.calls('reinit_audio')).length, 1);
    await win.advance(10000);
    assert.equal((await win.calls('check_microphone_permission')).length, 3);
  });
});

describe('settings view, other tabs', () => {
  test('system switches store their field; the tab survives leaving the view', async () => {
    const win = await open_signed_in(env, {
      settings: { system_settings: { launch_at_login: true, show_bar: true, show_in_dock: true, sound_effects: false, mute_music: false } },
    });
    await open_view(win, 'settings', '.settings-tab');
    await open_tab(win, 'system', '#ss-launch');
    await win.click('#ss-launch');
    await win.click('#ss-sound');
    await save_count(win, 2);
    assert.deepEqual((await last_saved(win)).system_settings, {
      launch_at_login: false, show_bar: true, show_in_dock: true, sound_effects: true, mute_music: false,
    });
    await win.click('.nav-btn[data-view="home"]');
    await open_view(win, 'settings', '.settings-tab.active[data-stab="system"]');
  });

  test('vibe coding: disabling dims the features; conventions update the example', async () => {
    const win = await open_signed_in(env, {
      settings: { vibe_coding: { enabled: true, variable_recognition: true, file_tagging: false, naming_convention: 'auto' } },
    });
    await open_view(win, 'settings', '.settings-tab');
    await open_tab(win, 'vibe-coding', '#vc-enabled');
    await win.click('.vibe-convention-card[data-convention="snake_case"]');
    assert.equal(await win.text('#vc-example-var'), 'get_user_profile');
    await win.click('#vc-enabled');
    await save_count(win, 2);
    const style = await win.page.evaluate(() => {
      const s = getComputedStyle(document.getElementById('vc-features'));
      return [s.opacity, s.pointerEvents];
    });
    assert.deepEqual(style, ['0.45', 'none']);
    assert.deepEqual((await last_saved(win)).vibe_coding, {
      enabled: false, variable_recognition: true, file_tagging: false, naming_convention: 'snake_case',
    });
    assert.deepEqual(
      await win.page.evaluate(() => [...document.querySelectorAll('.vibe-convention-card.selected')].map((c) => c.dataset.convention)),
      ['snake_case'],
    );
  });

  test('account: initials, profile save and its error, failed and successful sign-out', async () => {
    const win = await open_signed_in(env, {
      replies: {
        get_profile: { value: { email: 'maria@example.com', first_name: '', last_name: null, avatar_url: null } },
        update_profile: { sequence: [{ error: 'Config error: HTTP 500' }, { value: null }] },
        sign_out: { sequence: [{ error: 'offline' }, { value: null }] },
      },
    });
    await open_view(win, 'settings', '.settings-tab');
    await open_tab(win, 'account', '#acct-save');
    assert.equal(await win.text('.sm-avatar-placeholder'), 'M');
    await win.page.fill('#acct-first', '  <Ana>  ');
    await win.click('#acct-save');
    await win.until(() => document.getElementById('acct-status').textContent !== '');
    assert.equal(await win.text('#acct-status'), 'Error: Config error: HTTP 500');
    assert.equal(await win.page.evaluate(() => document.getElementById('acct-status').className), 'sm-status error');
    await win.click('#acct-save');
    await win.until(() => document.getElementById('acct-status').textContent === 'Saved');
    const [, second] = await win.calls('update_profile');
    assert.deepEqual(second.args, { firstName: '<Ana>', lastName: '' });

    await win.click('#acct-signout');
    await win.until(() => window.__fake.calls.filter((c) => c.command === 'sign_out').length === 1);
    await win.settle();
    assert.equal(await win.exists('#acct-signout'), true);
    assert.ok(win.console_lines.some((l) => l.text.startsWith('Sign out failed:')));
    await win.click('#acct-signout');
    await win.until(() => getComputedStyle(document.getElementById('login-screen')).display !== 'none');
  });

  test('a broken avatar address falls back to the initials', async () => {
    const win = await open_signed_in(env, {
      replies: {
        get_profile: { value: { email: 'x@example.com', first_name: 'ana', last_name: 'souza', avatar_url: '/missing.png' } },
      },
    });
    await open_view(win, 'settings', '.settings-tab');
    await open_tab(win, 'account', '#sm-account-avatar');
    await win.until(() => document.querySelector('.sm-avatar-placeholder')?.textContent === 'AS');
    assert.equal(await win.exists('.sm-avatar-img'), false);
  });
});
