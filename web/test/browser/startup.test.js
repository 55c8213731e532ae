import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_browser_env } from '../support/harness.js';
import { main_window_replies } from '../support/replies.js';

let env;
before(async () => {
  env = await start_browser_env();
});
after(() => env?.close());

const ready = () => window.__fake.emitted.some((e) => e.event === 'frontend-ready');

describe('start-up', () => {
  test('a signed-in start-up initialises before the shell shows, then emits frontend-ready once the loading screen fades', async () => {
    const win = await env.open({ replies: main_window_replies({ signed_in: true }) });
    await win.until(ready);
    const [event] = await win.emitted();
    assert.equal(event.event, 'frontend-ready');
    assert.equal(event.payload ?? null, null);
    assert.deepEqual(event.page, { loading_screen: 'fading', app: 'flex', login_screen: 'none' });
    const order = (await win.calls()).map((c) => c.command).filter((c) => !c.startsWith('plugin:event'));
    assert.deepEqual(order.slice(0, 5), ['get_platform', 'plugin:app|version', 'get_settings', 'validate_session', 'sync_settings']);
    assert.equal(await win.text('#app-version'), 'v0.1.47');
    assert.deepEqual(await win.violations(), []);
  });

  test('event handlers are registered in order before the session is validated', async () => {
    const win = await env.open({ replies: main_window_replies({ signed_in: false }) });
    await win.until(ready);
    const calls = await win.calls();
    const listened = calls.filter((c) => c.command === 'plugin:event|listen').map((c) => c.args.event);
    assert.deepEqual(listened, [
      'auth-error',
      'credential-failed',
      'permission-error',
      'dictation-error',
      'network-status-changed',
      'session-expired',
      'session-warning',
      'auth-state-changed',
    ]);
    for (const call of calls.filter((c) => c.command === 'plugin:event|listen')) {
      assert.deepEqual(call.args.target, { kind: 'Any' });
    }
    const index = (name) => calls.findIndex((c) => c.command === name || c.args?.event === name);
    assert.ok(index('auth-state-changed') < index('validate_session'));
    const [event] = await win.emitted();
    assert.deepEqual(event.page, { loading_screen: 'fading', app: 'none', login_screen: 'flex' });
  });
});
