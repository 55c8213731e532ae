import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_browser_env } from '../support/harness.js';
import { with_home_elements } from '../support/main_window.js';
import { main_window_replies } from '../support/replies.js';

let env;
before(async () => {
  env = await start_browser_env({ transform: with_home_elements });
});
after(() => env?.close());

const ready = () => window.__fake.emitted.some((e) => e.event === 'frontend-ready');

async function open_signed_out(replies = {}, options = {}) {
  const win = await env.open({ replies: { ...main_window_replies({ signed_in: false }), ...replies }, ...options });
  await win.until(ready);
  return win;
}

function shown(win, id) {
  return win.page.evaluate((i) => {
    const element = document.getElementById(i);
    return element !== null && getComputedStyle(element).display !== 'none';
  }, id);
}

function screen_state(win) {
  return win.page.evaluate(() => {
    const display = (id) => getComputedStyle(document.getElementById(id)).display;
    const text = (id) => document.getElementById(id).textContent;
    return {
      login: display('login-screen'),
      app: display('app'),
      error: display('login-error') === 'none' ? null : text('login-error'),
      submit: text('login-submit'),
      submit_disabled: document.getElementById('login-submit').disabled,
      google: document.querySelector('#login-google-btn [data-i18n]').textContent,
      google_disabled: document.getElementById('login-google-btn').disabled,
    };
  });
}

async function fill(win, email, password) {
  await win.page.fill('#login-email', email);
  await win.page.fill('#login-password', password);
}

const account_calls = async (win) =>
  (await win.calls()).filter((c) => ['sign_in_with_email', 'sign_up_with_email', 'reset_password'].includes(c.command));

const signed_in_state = { is_signed_in: true, email: 'ana@example.com', onboarding_completed: true };

describe('e-mail sign-in and sign-up', () => {
  test('signing in sends the trimmed e-mail and the password as typed, then shows the application', async () => {
    const win = await open_signed_out({ sign_in_with_email: { value: signed_in_state } });
    assert.deepEqual(await screen_state(win), {
      login: 'flex',
      app: 'none',
      error: null,
      submit: 'Sign in',
      submit_disabled: false,
      google: 'Continue with Google',
      google_disabled: false,
    });
    await fill(win, '  ana@example.com ', 'secret ');
    await win.click('#login-submit');
    await win.until(() => getComputedStyle(document.getElementById('app')).display === 'flex');
    const [call] = await account_calls(win);
    assert.deepEqual(call, { command: 'sign_in_with_email', args: { email: 'ana@example.com', password: 'secret ' } });
    assert.equal((await win.calls('sync_settings')).length, 1);
    assert.equal((await screen_state(win)).login, 'none');
  });

  test('while the command runs the form is busy; a failure shows its text unchanged and frees the form', async () => {
    const win = await open_signed_out({ sign_in_with_email: { hold: true } });
    await fill(win, 'ana@example.com', 'wrong');
    await win.click('#login-submit');
    await win.until(() => window.__fake.held.length === 1);
    const busy = await screen_state(win);
    assert.deepEqual([busy.submit, busy.submit_disabled, busy.google_disabled], ['Signing in...', true, true]);
    await win.release('sign_in_with_email', { error: 'Invalid login credentials <b>' });
    await win.until(() => document.getElementById('login-submit').disabled === false);
    const after_failure = await screen_state(win);
    assert.equal(after_failure.error, 'Invalid login credentials <b>');
    assert.deepEqual([after_failure.submit, after_failure.google_disabled, after_failure.app], ['Sign in', false, 'none']);
  });

  test('a reply that is not signed in shows nothing and frees the form', async () => {
    const win = await open_signed_out({ sign_in_with_email: { value: { is_signed_in: false, email: null, onboarding_completed: false } } });
    await fill(win, 'ana@example.com', 'pw');
    await win.click('#login-submit');
    await win.until(() => window.__fake.calls.some((c) => c.command === 'sign_in_with_email'));
    await win.settle();
    const state = await screen_state(win);
    assert.deepEqual([state.error, state.submit_disabled, state.login], [null, false, 'flex']);
  });

  test('empty fields after trimming are refused before any command', async () => {
    const win = await open_signed_out();
    // The browser's own checks would stop a real submission first; the page's check is what
    // remains when they are passed.
    await win.page.evaluate(() => {
      document.getElementById('login-email').value = 'ana@example.com';
      document.getElementById('login-form').dispatchEvent(new Event('submit', { cancelable: true }));
    });
    assert.equal((await screen_state(win)).error, 'Please enter your email and password.');
    await win.page.fill('#login-email', '   ');
    await win.page.fill('#login-password', 'pw');
    await win.click('#login-submit');
    await win.settle();
    assert.deepEqual(await account_calls(win), []);
  });

  test('create-account mode: texts, a confirmation step, and back to sign-in', async () => {
    const win = await open_signed_out({ sign_up_with_email: { value: { needs_confirmation: true, auth_state: null } } });
    await win.click('#login-toggle-btn');
    const texts = () =>
      win.page.evaluate(() => ({
        submit: document.getElementById('login-submit').textContent,
        toggle_text: document.getElementById('login-toggle-text').textContent,
        toggle: document.getElementById('login-toggle-btn').textContent,
        placeholder: document.getElementById('login-password').placeholder,
        autocomplete: document.getElementById('login-password').autocomplete,
      }));
    assert.deepEqual(await texts(), {
      submit: 'Create account',
      toggle_text: 'Already have an account?',
      toggle: 'Sign in',
      placeholder: 'Create a password',
      autocomplete: 'new-password',
    });
    await fill(win, ' new@example.com ', 'pw');
    await win.click('#login-submit');
    await win.until(() => getComputedStyle(document.getElementById('login-confirmation')).display === 'flex');
    assert.deepEqual((await account_calls(win))[0].args, { email: 'new@example.com', password: 'pw' });
    assert.equal(await win.text('#login-confirmation-email'), 'new@example.com');
    assert.equal(await shown(win, 'login-form-container'), false);
    await win.click('#login-back-btn');
    assert.equal(await shown(win, 'login-form-container'), true);
    assert.equal(await shown(win, 'login-confirmation'), false);
    assert.deepEqual(await texts(), {
      submit: 'Sign in',
      toggle_text: "Don't have an account?",
      toggle: 'Create account',
      placeholder: 'Password',
      autocomplete: 'current-password',
    });
  });

  test('a sign-up that signs in at once shows the application', async () => {
    const win = await open_signed_out({ sign_up_with_email: { value: { needs_confirmation: false, auth_state: signed_in_state } } });
    await win.click('#login-toggle-btn');
    await fill(win, 'new@example.com', 'pw');
    await win.click('#login-submit');
    await win.until(() => getComputedStyle(document.getElementById('app')).display === 'flex');
  });
});

describe('password reset', () => {
  test('the reset view takes the typed e-mail, and a sent link shows the reset-sent view', async () => {
    const win = await open_signed_out({ reset_password: { value: null } }, { clock: true });
    await win.click('#login-forgot-btn');
    assert.equal(await win.page.inputValue('#login-forgot-email'), '');
    await win.click('#login-forgot-back');
    await win.page.fill('#login-email', 'ana@example.com');
    await win.click('#login-forgot-btn');
    assert.equal(await win.page.inputValue('#login-forgot-email'), 'ana@example.com');
    await win.page.fill('#login-forgot-email', ' ana@example.com ');
    await win.click('#login-forgot-submit');
    await win.until(() => getComputedStyle(document.getElementById('login-reset-sent')).display === 'flex');
    assert.deepEqual((await account_calls(win))[0].args, { email: 'ana@example.com' });
    assert.equal(await win.text('#login-reset-sent-email'), 'ana@example.com');
    assert.equal(await win.text('#login-forgot-submit'), 'Send reset link');
    assert.equal(await win.page.evaluate(() => document.getElementById('login-forgot-submit').disabled), true);
    await win.advance(3000);
    assert.equal(await win.page.evaluate(() => document.getElementById('login-forgot-submit').disabled), false);
    await win.click('#login-reset-sent-back');
    assert.equal(await shown(win, 'login-form-container'), true);
  });

  test('a failed request names the rate limit only when the text says so in lower case', async () => {
    const cases = [
      { error: 'Config error: email rate limit exceeded', text: 'Please wait a few minutes before requesting another reset link.' },
      { error: 'Config error: Rate Limit exceeded', text: 'Authentication failed. Please try again.' },
    ];
    for (const row of cases) {
      const win = await open_signed_out({ reset_password: { error: row.error } }, { clock: true });
      await win.click('#login-forgot-btn');
      await win.page.fill('#login-forgot-email', 'ana@example.com');
      await win.click('#login-forgot-submit');
      await win.until(() => getComputedStyle(document.getElementById('login-forgot-error')).display !== 'none');
      assert.equal(await win.text('#login-forgot-error'), row.text);
      assert.equal(await shown(win, 'login-forgot'), true);
      await win.advance(2900);
      assert.equal(await win.page.evaluate(() => document.getElementById('login-forgot-submit').disabled), true);
      await win.advance(100);
      assert.equal(await win.page.evaluate(() => document.getElementById('login-forgot-submit').disabled), false);
    }
  });
});

describe('browser sign-in and account events', () => {
  test('the Google button waits for the browser; a failed start shows the error and frees it', async () => {
    const win = await open_signed_out({ sign_in_with_google_poll: { error: 'No browser could be opened' } });
    await win.click('#login-google-btn');
    await win.until(() => document.getElementById('login-error').textContent !== '');
    const state = await screen_state(win);
    assert.deepEqual([state.error, state.google, state.google_disabled, state.submit_disabled], [
      'No browser could be opened',
      'Continue with Google',
      false,
      false,
    ]);
  });

  test('an auth-error while waiting frees the Google button and shows its message', async () => {
    const win = await open_signed_out({ sign_in_with_google_poll: { value: null } });
    await win.click('#login-google-btn');
    await win.until(() => window.__fake.calls.some((c) => c.command === 'sign_in_with_google_poll'));
    const waiting = await screen_state(win);
    assert.deepEqual([waiting.google, waiting.google_disabled, waiting.submit_disabled], ['Waiting for browser...', true, true]);
    await win.fire('auth-error', { message: 'Sign-in timed out' });
    await win.until(() => document.getElementById('login-error').textContent === 'Sign-in timed out');
    const freed = await screen_state(win);
    assert.deepEqual([freed.google, freed.google_disabled, freed.submit_disabled], ['Continue with Google', false, false]);
  });

  test('auth-state-changed signed in initialises once and shows the application', async () => {
    const win = await open_signed_out({ sign_in_with_google_poll: { value: null } });
    await win.click('#login-google-btn');
    await win.set_reply('get_auth_state', { value: signed_in_state });
    await win.fire('auth-state-changed', signed_in_state);
    await win.fire('auth-state-changed', signed_in_state);
    await win.until(() => getComputedStyle(document.getElementById('app')).display === 'flex');
    await win.settle();
    assert.equal((await win.calls('sync_settings')).length, 1);
    assert.equal((await screen_state(win)).google_disabled, false);
  });

  test('a forced sign-out keeps its message when the account event that follows it arrives', async () => {
    const win = await env.open({ replies: main_window_replies({ signed_in: true }) });
    await win.until(ready);
    await win.set_reply('get_auth_state', { value: { is_signed_in: false, email: null, onboarding_completed: false } });
    await win.fire('session-expired', { reason: 'token_expired' });
    await win.until(() => document.getElementById('login-error').textContent !== '');
    await win.fire('auth-state-changed', { is_signed_in: false });
    await win.until(() => window.__fake.calls.filter((c) => c.command === 'get_auth_state').length >= 1);
    await win.settle();
    const state = await screen_state(win);
    assert.deepEqual([state.login, state.app, state.error], ['flex', 'none', 'Your session has expired. Please sign in again.']);
  });

  test('an account event that finds the session gone returns to an empty sign-in screen', async () => {
    const win = await env.open({ replies: main_window_replies({ signed_in: true }) });
    await win.until(ready);
    // Left over from an earlier visit to the screen: a sub-view, typed fields and an error.
    await win.page.evaluate(() => {
      document.getElementById('login-email').value = 'old@example.com';
      document.getElementById('login-password').value = 'old';
      document.getElementById('login-forgot-btn').click();
    });
    await win.set_reply('get_auth_state', { error: 'unreachable' });
    await win.fire('auth-state-changed', null);
    await win.until(() => getComputedStyle(document.getElementById('login-screen')).display === 'flex');
    assert.equal(await shown(win, 'login-form-container'), true);
    assert.equal(await shown(win, 'login-forgot'), false);
    assert.deepEqual(
      await win.page.evaluate(() => [document.getElementById('login-email').value, document.getElementById('login-password').value]),
      ['', ''],
    );
    assert.equal((await screen_state(win)).error, null);
    // A new sign-in initialises the views again.
    await win.set_reply('get_auth_state', { value: signed_in_state });
    await win.fire('auth-state-changed', signed_in_state);
    await win.until(() => getComputedStyle(document.getElementById('app')).display === 'flex');
    assert.equal((await win.calls('sync_settings')).length, 2);
  });
});
