import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_browser_env } from '../support/harness.js';
import { main_window_replies } from '../support/replies.js';

let env;
before(async () => {
  env = await start_browser_env();
});
after(() => env?.close());

const update = { rid: 7, currentVersion: '0.1.47', version: '0.2.0', date: null, body: null };

async function signed_in(replies = {}) {
  const win = await env.open({ replies: main_window_replies({ signed_in: true, ...replies }), clock: true });
  await win.until(() => window.__fake.emitted.some((e) => e.event === 'frontend-ready'));
  return win;
}

const checks = async (win) => (await win.calls('plugin:updater|check')).length;
const logged = async (win) => (await win.calls('log_from_frontend')).map((c) => c.args.message);
const focus = (win) => win.page.evaluate(() => window.dispatchEvent(new Event('focus')));

describe('update checks', () => {
  test('first focus checks at once, the 5 s timer again; focus checks are spaced by 30 minutes', async () => {
    const win = await signed_in();
    await focus(win);
    await win.settle();
    assert.equal(await checks(win), 1);
    await win.advance(5000);
    assert.equal(await checks(win), 2);
    assert.deepEqual((await logged(win)).slice(0, 5), [
      '[updater] focus check...',
      '[updater] calling check()...',
      '[updater] no update available (already on latest)',
      '[updater] starting initial check...',
      '[updater] calling check()...',
    ]);
    await win.advance(29 * 60 * 1000);
    await focus(win);
    await win.settle();
    assert.equal(await checks(win), 2);
    await win.advance(60 * 1000);
    await focus(win);
    await win.settle();
    assert.equal(await checks(win), 3);
  });

  test('signing out and in again keeps one set of timers', async () => {
    const win = await signed_in();
    await win.advance(5000);
    await win.set_reply('get_auth_state', { value: { is_signed_in: false, email: null, onboarding_completed: false } });
    await win.fire('session-expired', { reason: 'token_expired' });
    await win.until(() => getComputedStyle(document.getElementById('login-screen')).display === 'flex');
    const signed_in_again = { is_signed_in: true, email: 'ana@example.com', onboarding_completed: true };
    await win.set_reply('get_auth_state', { value: signed_in_again });
    await win.fire('auth-state-changed', signed_in_again);
    await win.until(() => getComputedStyle(document.getElementById('app')).display === 'flex');
    await win.settle();
    const syncs = (await win.calls('sync_settings')).length;
    assert.equal(syncs, 2, 'the second sign-in initialises again');
    await win.advance(4 * 60 * 60 * 1000);
    const started = (await logged(win)).filter((m) => m === '[updater] starting initial check...');
    const periodic = (await logged(win)).filter((m) => m === '[updater] periodic check...');
    assert.deepEqual([started.length, periodic.length], [1, 1]);
  });

  test('a failed check is only logged', async () => {
    const win = await signed_in({ 'plugin:updater|check': { error: 'manifest unreachable' } });
    await win.advance(5000);
    assert.ok((await logged(win)).includes('[updater] check failed: manifest unreachable'));
    assert.equal(await win.exists('#update-toast'), false);
  });

  test('with the notice shown, the timers log but do not check; closing it lets them check again', async () => {
    const win = await signed_in({ 'plugin:updater|check': { value: update } });
    await win.advance(5000);
    assert.equal(await win.text('#update-toast .permission-toast-msg'), 'Version 0.2.0 available');
    assert.equal(await win.text('#update-toast-btn'), 'Update now');
    assert.equal(await win.page.evaluate(() => document.getElementById('update-toast').className), 'permission-toast update-toast');
    await win.advance(4 * 60 * 60 * 1000);
    assert.equal(await checks(win), 1);
    assert.equal((await logged(win)).at(-1), '[updater] periodic check...');
    await win.click('#update-toast-close');
    assert.equal(await win.exists('#update-toast'), false);
    await win.advance(4 * 60 * 60 * 1000);
    assert.equal(await checks(win), 2);
  });

  test('a version with markup is shown as text', async () => {
    const win = await signed_in({ 'plugin:updater|check': { value: { ...update, version: '<img src=x>' } } });
    await win.advance(5000);
    assert.equal(await win.text('#update-toast .permission-toast-msg'), 'Version <img src=x> available');
    assert.equal(await win.exists('#update-toast img'), false);
  });
});

describe('installing an update', () => {
  async function with_notice(replies) {
    const win = await signed_in({ 'plugin:updater|check': { value: update }, ...replies });
    await win.advance(5000);
    return win;
  }

  const progress = (win, message, index) =>
    win.fire('updater://download-progress', { channel: win.channel, index, message });

  test('shows the percentages of the download, then installing, then restarts', async () => {
    const win = await with_notice({
      'plugin:updater|download_and_install': { hold: true },
      'plugin:process|restart': { value: null },
    });
    await win.click('#update-toast-btn');
    await win.until(() => window.__fake.held.length > 0);
    assert.equal(await win.text('#update-toast-btn'), 'Downloading...');
    assert.equal(await win.page.evaluate(() => document.getElementById('update-toast-btn').disabled), true);
    const [download] = await win.calls('plugin:updater|download_and_install');
    assert.equal(download.args.rid, 7);
    win.channel = download.args.onEvent;
    const shown = [];
    await progress(win, { event: 'Started', data: { contentLength: 1000 } }, 0);
    for (const [i, chunk] of [333, 333, 334].entries()) {
      await progress(win, { event: 'Progress', data: { chunkLength: chunk } }, i + 1);
      shown.push(await win.text('#update-toast-btn'));
    }
    await win.fire('updater://download-progress', { channel: 'someone-else', index: 0, message: { event: 'Finished' } });
    assert.equal(await win.text('#update-toast-btn'), '100%');
    await progress(win, { event: 'Finished' }, 4);
    assert.deepEqual(shown, ['33%', '67%', '100%']);
    assert.equal(await win.text('#update-toast-btn'), 'Installing...');
    assert.equal((await win.calls('plugin:process|restart')).length, 0);
    await win.release('plugin:updater|download_and_install', { value: null });
    await win.until(() => window.__fake.calls.some((c) => c.command === 'plugin:process|restart'));
    assert.equal((await win.calls('plugin:updater|check')).length, 2, 'the download uses a fresh handle');
  });

  test('without a content length only the texts change', async () => {
    const win = await with_notice({ 'plugin:updater|download_and_install': { hold: true } });
    await win.click('#update-toast-btn');
    await win.until(() => window.__fake.held.length > 0);
    win.channel = (await win.calls('plugin:updater|download_and_install'))[0].args.onEvent;
    await progress(win, { event: 'Started', data: { contentLength: null } }, 0);
    await progress(win, { event: 'Progress', data: { chunkLength: 500 } }, 1);
    assert.equal(await win.text('#update-toast-btn'), 'Downloading...');
    await progress(win, { event: 'Finished' }, 2);
    assert.equal(await win.text('#update-toast-btn'), 'Installing...');
  });

  test('a re-check that finds nothing puts the button back without downloading', async () => {
    const win = await with_notice({});
    await win.set_reply('plugin:updater|check', { value: null });
    await win.click('#update-toast-btn');
    await win.until(() => document.getElementById('update-toast-btn').textContent === 'Update now');
    assert.equal(await win.page.evaluate(() => document.getElementById('update-toast-btn').disabled), false);
    assert.equal((await win.calls('plugin:updater|download_and_install')).length, 0);
    assert.ok((await logged(win)).includes('[updater] re-check found no update — manifest may have changed'));
  });

  test('a failed download offers a retry, and a retry starts again', async () => {
    const win = await with_notice({ 'plugin:updater|download_and_install': { error: 'signature mismatch' } });
    await win.click('#update-toast-btn');
    await win.until(() => document.getElementById('update-toast-btn').textContent === 'Retry');
    assert.ok((await logged(win)).includes('[updater] download/install failed: signature mismatch'));
    await win.set_reply('plugin:updater|download_and_install', { value: null });
    await win.set_reply('plugin:process|restart', { value: null });
    await win.click('#update-toast-btn');
    await win.until(() => window.__fake.calls.some((c) => c.command === 'plugin:process|restart'));
  });
});
