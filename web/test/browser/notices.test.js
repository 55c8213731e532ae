import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_browser_env } from '../support/harness.js';
import { main_window_replies } from '../support/replies.js';

let env;
before(async () => {
  env = await start_browser_env();
});
after(() => env?.close());

async function started(replies = {}) {
  const win = await env.open({ replies: main_window_replies({ signed_in: false, ...replies }), clock: true });
  await win.until(() => window.__fake.emitted.some((e) => e.event === 'frontend-ready'));
  return win;
}

const card_of = (id) => {
  const element = document.getElementById(id);
  return element ? { kind: element.className, message: element.querySelector('.permission-toast-msg').textContent } : null;
};

describe('dictation errors', () => {
  test('the message and kind follow the code; a later error replaces the card and lasts its own 5 s', async () => {
    const win = await started();
    await win.fire('dictation-error', 'offline');
    assert.deepEqual(await win.page.evaluate(card_of, 'injection-error-toast'), {
      kind: 'offline-toast',
      message: 'You are offline. Check your internet connection and try again.',
    });
    await win.advance(3000);
    await win.fire('dictation-error', 'Injection failed: no target <b>');
    assert.deepEqual(await win.page.evaluate(card_of, 'injection-error-toast'), {
      kind: 'permission-toast',
      message: 'Text transcribed but could not be pasted. Try clicking the target app first.',
    });
    assert.equal(await win.page.evaluate(() => document.querySelectorAll('#injection-error-toast').length), 1);
    await win.advance(2500);
    assert.ok(await win.exists('#injection-error-toast'), 'the first card timer leaves the second card');
    await win.advance(2500);
    assert.equal(await win.exists('#injection-error-toast'), false);
  });

  test('each code has its message', async () => {
    const win = await started();
    const cases = [
      ['connection_lost', 'offline-toast', 'Connection lost during dictation. Check your internet and try again.'],
      ['transcription_error', 'permission-toast', 'Transcription failed. Check your connection and try again.'],
      ['processing_timeout', 'permission-toast', 'Dictation processing took too long and was cancelled. Please try again.'],
    ];
    for (const [code, kind, message] of cases) {
      await win.fire('dictation-error', code);
      assert.deepEqual(await win.page.evaluate(card_of, 'injection-error-toast'), { kind, message }, code);
    }
    await win.click('#injection-toast-close');
    assert.equal(await win.exists('#injection-error-toast'), false);
  });
});

describe('offline banner', () => {
  test('follows the network events: one banner however many offline events', async () => {
    const win = await started();
    await win.fire('network-status-changed', { online: true });
    assert.equal(await win.exists('#offline-banner'), false);
    await win.fire('network-status-changed', { online: false });
    await win.fire('network-status-changed', { online: false });
    assert.equal(await win.page.evaluate(() => document.querySelectorAll('#offline-banner').length), 1);
    assert.equal(await win.page.evaluate(() => getComputedStyle(document.getElementById('offline-banner')).zIndex), '10000');
    await win.fire('network-status-changed', { online: true });
    assert.equal(await win.exists('#offline-banner'), false);
  });
});

describe('microphone permission', () => {
  test('a granted request opens no settings and the first check 2 s later removes the card', async () => {
    const win = await started({
      request_microphone_permission: { value: true },
      check_microphone_permission: { value: true },
      reinit_audio: { value: null },
    });
    await win.fire('permission-error', { type: 'microphone' });
    await win.fire('permission-error', { type: 'microphone' });
    assert.equal(await win.page.evaluate(() => document.querySelectorAll('#permission-toast').length), 1);
    assert.equal(await win.text('#permission-toast-grant'), 'Grant access');
    await win.click('#permission-toast-grant');
    await win.settle();
    assert.equal((await win.calls('open_microphone_settings')).length, 0);
    await win.advance(1900);
    assert.ok(await win.exists('#permission-toast'));
    await win.advance(200);
    await win.until(() => !document.getElementById('permission-toast'));
    assert.equal((await win.calls('reinit_audio')).length, 1);
  });

  test('never granted: settings open, checks stop 60 s after the click, the card stays', async () => {
    const win = await started({
      request_microphone_permission: { error: 'no device' },
      open_microphone_settings: { error: 'no handler' },
      check_microphone_permission: { value: false },
    });
    await win.fire('permission-error', { type: 'microphone' });
    await win.click('#permission-toast-grant');
    await win.settle();
    assert.equal((await win.calls('open_microphone_settings')).length, 1);
    await win.advance(60000);
    const checks = (await win.calls('check_microphone_permission')).length;
    assert.ok(checks >= 29 && checks <= 30, `checks: ${checks}`);
    await win.advance(10000);
    assert.equal((await win.calls('check_microphone_permission')).length, checks);
    assert.ok(await win.exists('#permission-toast'));
  });

  test('a failed check ends the poll and keeps the card', async () => {
    const win = await started({
      request_microphone_permission: { value: true },
      check_microphone_permission: { error: 'gone' },
    });
    await win.fire('permission-error', { type: 'microphone' });
    await win.click('#permission-toast-grant');
    await win.advance(10000);
    assert.equal((await win.calls('check_microphone_permission')).length, 1);
    assert.ok(await win.exists('#permission-toast'));
  });
});

describe('account events', () => {
  const cases = [
    { name: 'auth-error with a message', event: 'auth-error', payload: { error: 'x', message: 'Authentication timed out. Please try again.' }, shown: 'Authentication timed out. Please try again.' },
    { name: 'auth-error without a message', event: 'auth-error', payload: { error: 'x', message: '' }, shown: 'Authentication failed. Please try again.' },
    { name: 'credential-failed', event: 'credential-failed', payload: { error: 'x' }, shown: 'Connection lost. Please sign in again.' },
    { name: 'session-expired by inactivity', event: 'session-expired', payload: { reason: 'refresh_failures_exhausted' }, shown: 'You were signed out due to inactivity.' },
    { name: 'session-expired otherwise', event: 'session-expired', payload: { reason: 'invalid_refresh_token' }, shown: 'Your session has expired. Please sign in again.' },
  ];
  for (const row of cases) {
    test(`${row.name} signs out and shows the sign-in screen with its message`, async () => {
      const win = await started({ signed_in: true, sign_out: { error: 'offline' } });
      await win.page.evaluate(() => {
        window.__shown_errors = [];
        const error_box = document.getElementById('login-error');
        if (!error_box) return;
        new MutationObserver(() => window.__shown_errors.push(error_box.textContent)).observe(error_box, {
          childList: true,
          characterData: true,
          subtree: true,
        });
      });
      await win.fire(row.event, row.payload);
      await win.until(() => getComputedStyle(document.getElementById('login-screen')).display !== 'none');
      assert.equal((await win.calls('sign_out')).length, 1);
      assert.equal(await win.page.evaluate(() => getComputedStyle(document.getElementById('app')).display), 'none');
      if (await win.exists('#login-error')) {
        await win.until((shown) => document.getElementById('login-error').textContent === shown, row.shown);
      }
    });
  }

  test('session-warning writes the console warning only', async () => {
    const win = await started();
    await win.fire('session-warning', { consecutive_failures: 3 });
    assert.ok(
      win.console_lines.some(
        (l) => l.type === 'warning' && l.text === '[session-warning] Background token refresh failing (3 consecutive failures)',
      ),
    );
    assert.equal((await win.calls('sign_out')).length, 0);
  });
});

describe('unreadable settings', () => {
  test('a settings file the program cannot read is told at start, and the card closes', async () => {
    for (const signed_in of [false, true]) {
      const win = await env.open({
        replies: main_window_replies({
          signed_in,
          get_settings: { error: 'Config error: Failed to open store: Failed to read settings.json: Is a directory' },
        }),
        clock: true,
      });
      await win.until(() => window.__fake.emitted.some((e) => e.event === 'frontend-ready'));
      assert.deepEqual(await win.page.evaluate(card_of, 'settings-unreadable-toast'), {
        kind: 'permission-toast',
        message:
          'Your settings file could not be read. Parlavo is using the default settings, and changes cannot be saved until the file is fixed.',
      }, `signed in: ${signed_in}`);
      await win.click('#settings-unreadable-close');
      assert.equal(await win.exists('#settings-unreadable-toast'), false);
    }
    const readable = await started();
    assert.equal(await readable.exists('#settings-unreadable-toast'), false);
  });
});
