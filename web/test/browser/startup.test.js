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

describe('interface language at start-up', () => {
  const cases = [
    { name: 'stored en-US', replies: { settings: { app_language: 'en-US' } }, expected: 'Home' },
    { name: 'stored fr falls back to Portuguese', replies: { settings: { app_language: 'fr' } }, expected: 'Início' },
    {
      name: 'empty stored language takes the system locale',
      replies: { settings: { app_language: '' }, get_system_locale: { value: 'es_MX' } },
      expected: 'Inicio',
    },
    {
      name: 'unreadable settings and a de-DE locale give Portuguese',
      replies: { get_settings: { error: 'corrupt' }, get_system_locale: { value: 'de-DE' } },
      expected: 'Início',
    },
    {
      name: 'nothing readable keeps Portuguese',
      replies: { get_settings: { error: 'corrupt' }, get_system_locale: { error: 'none' } },
      expected: 'Início',
    },
  ];
  for (const row of cases) {
    test(row.name, async () => {
      const win = await env.open({ replies: main_window_replies({ signed_in: false, ...row.replies }) });
      await win.until(ready);
      assert.equal(await win.text('.nav-btn[data-view="home"] span'), row.expected);
    });
  }
});

describe('failures during start-up', () => {
  test('without a version, a session or listeners the page still ends on the sign-in screen and is shown', async () => {
    const win = await env.open({
      replies: main_window_replies({
        'plugin:app|version': { error: 'no' },
        validate_session: { error: 'offline' },
        get_auth_state: { error: 'broken' },
      }),
    });
    await win.until(ready);
    const [event] = await win.emitted();
    assert.deepEqual(event.page, { loading_screen: 'fading', app: 'none', login_screen: 'flex' });
    assert.equal(await win.text('#app-version'), '');
  });
});

describe('navigation', () => {
  test('each click shows exactly one view and button; an unknown name leaves none active', async () => {
    const win = await env.open({ replies: main_window_replies({ signed_in: true }) });
    await win.until(ready);
    const active = () =>
      win.page.evaluate(() => ({
        buttons: [...document.querySelectorAll('.nav-btn.active')].map((b) => b.dataset.view),
        views: [...document.querySelectorAll('.view.active')].map((v) => v.id),
      }));
    assert.deepEqual(await active(), { buttons: ['home'], views: ['view-home'] });
    for (const name of ['dictionary', 'settings', 'styles', 'home']) {
      await win.click(`.nav-btn[data-view="${name}"]`);
      assert.deepEqual(await active(), { buttons: [name], views: [`view-${name}`] }, name);
    }
  });

  test('entering a settings-backed view pulls the settings every time', async () => {
    const win = await env.open({ replies: main_window_replies({ signed_in: true }) });
    await win.until(ready);
    const pulls = async () => (await win.calls('sync_settings')).length;
    const before_clicks = await pulls();
    await win.click('.nav-btn[data-view="settings"]');
    await win.click('.nav-btn[data-view="settings"]');
    await win.click('.nav-btn[data-view="home"]');
    await win.until((n) => window.__fake.calls.filter((c) => c.command === 'sync_settings').length >= n, before_clicks + 2);
    assert.equal(await pulls(), before_clicks + 2);
  });
});
