// A sign-out the user did not ask for lands on the sign-in screen with its reason in view:
// whatever was open over the signed-in views (a help dialog, the onboarding wizard, the
// tutorial) is closed, and its polls of the native side stop.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { start_browser_env } from '../support/harness.js';
import { open_main_window } from '../support/main_window.js';

let env;
before(async () => {
  env = await start_browser_env();
});
after(() => env?.close());

const no_microphone = { value: { microphone: false, accessibility: true, input_monitoring: true, platform: 'linux' } };
const signed_out = { value: { is_signed_in: false, email: null, onboarding_completed: false } };

async function open_help(win, action) {
  await win.click('#help-btn');
  await win.page.dispatchEvent(`.help-popover-item[data-action="${action}"]`, 'click');
}

// Each way of having something open, with the command it keeps polling.
const overlays = {
  'microphone dialog': {
    replies: { list_audio_devices: { value: [] }, get_audio_level: { value: 0.2 } },
    async open(win) {
      await open_help(win, 'microphones');
      await win.until(() => document.getElementById('help-mic-level-bar') !== null);
    },
    poll: 'get_audio_level',
  },
  'onboarding wizard': {
    settings: { onboarding_completed: false, tutorial_completed: false },
    replies: { get_permission_status: no_microphone, check_microphone_permission: { value: false }, open_microphone_settings: { value: null } },
    async open(win) {
      await win.click('#onboarding-next');
      await win.until(() => document.getElementById('perm-mic-grant') !== null);
    },
    poll: 'check_microphone_permission',
  },
  'settings microphone check': {
    replies: { get_permission_status: no_microphone, request_microphone_permission: { value: false }, check_microphone_permission: { value: false }, open_microphone_settings: { value: null } },
    async open(win) {
      await win.click('.nav-btn[data-view="settings"]');
      await win.click('.sm-perm-fix');
    },
    poll: 'check_microphone_permission',
  },
  tutorial: {
    async open(win) {
      await open_help(win, 'tutorial');
      await win.until(() => document.getElementById('tutorial-textarea') !== null);
      await win.click('#tutorial-textarea');
    },
    poll: 'get_pipeline_state',
  },
};

const cases = [
  { event: 'session-expired', payload: { reason: 'expired' }, message: 'Your session has expired. Please sign in again.', overlay: 'microphone dialog' },
  { event: 'auth-error', payload: { message: 'Refresh token refused' }, message: 'Refresh token refused', overlay: 'onboarding wizard' },
  { event: 'credential-failed', payload: null, message: 'Connection lost. Please sign in again.', overlay: 'tutorial' },
  { event: 'session-expired', payload: { reason: 'expired' }, message: 'Your session has expired. Please sign in again.', overlay: 'tutorial' },
  { event: 'credential-failed', payload: null, message: 'Connection lost. Please sign in again.', overlay: 'settings microphone check' },
];

test('a forced sign-out closes what was open, stops its polls and shows its reason', async () => {
  for (const row of cases) {
    const name = `${row.event} over the ${row.overlay}`;
    const overlay = overlays[row.overlay];
    const win = await open_main_window(env, { settings: overlay.settings ?? {}, ...(overlay.replies ?? {}) });
    await overlay.open(win);
    await win.advance(2000);
    assert.ok((await win.calls(overlay.poll)).length > 0, `${name}: the poll ran before`);

    await win.set_reply('get_auth_state', signed_out);
    await win.fire(row.event, row.payload);
    await win.until(() => getComputedStyle(document.getElementById('login-error')).display !== 'none');
    const screen = await win.page.evaluate(() => {
      const error = document.getElementById('login-error');
      const box = error.getBoundingClientRect();
      const on_top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      const shown = (id) => {
        const element = document.getElementById(id);
        return element !== null && getComputedStyle(element).display !== 'none';
      };
      return {
        message: error.textContent,
        message_on_top: error.contains(on_top),
        help_dialog: shown('help-modal-overlay'),
        wizard: shown('onboarding-overlay'),
        tutorial: shown('tutorial-container'),
        sign_in_inert: document.getElementById('login-screen').closest('[inert]') !== null,
      };
    });
    assert.deepEqual(
      screen,
      { message: row.message, message_on_top: true, help_dialog: false, wizard: false, tutorial: false, sign_in_inert: false },
      name,
    );
    const polls = (await win.calls(overlay.poll)).length;
    await win.advance(5000);
    assert.equal((await win.calls(overlay.poll)).length, polls, `${name}: the poll stopped`);
  }
});
