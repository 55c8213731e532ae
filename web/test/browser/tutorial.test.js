import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_browser_env } from '../support/harness.js';
import { open_main_window, with_home_elements } from '../support/main_window.js';

let env;
before(async () => {
  env = await start_browser_env({ transform: with_home_elements });
});
after(() => env?.close());

const open_main = (options) => open_main_window(env, options);

const tracked = async (win) => (await win.calls('track_event')).map((c) => [c.args.eventName, c.args.properties]);
const subscriptions = (win) =>
  win.page.evaluate(() =>
    window.__fake.listeners.map((l) => l.event).filter((e) => e === 'dictation-completed' || e === 'dictation-empty'),
  );

function view(win) {
  return win.page.evaluate(() => ({
    hero: getComputedStyle(document.getElementById('hero-card')).display !== 'none',
    container: getComputedStyle(document.getElementById('tutorial-container')).display !== 'none',
    launcher: document.getElementById('tutorial-start-btn') !== null,
    try_it: document.getElementById('tutorial-textarea') !== null,
    success: document.getElementById('tutorial-done-btn') !== null,
    status: document.getElementById('tutorial-status')?.className ?? null,
  }));
}

async function poll(win, state) {
  await win.set_reply('get_pipeline_state', { value: state });
  await win.advance(200);
  await win.settle();
  return (await view(win)).status;
}

const STEP_0 = ['onboarding_step_completed', { step_number: 0, step_name: 'launcher_click' }];
const STEP_2 = ['onboarding_step_completed', { step_number: 2, step_name: 'first_dictation' }];

// The home view keeps its own "dictation-completed" listener (it refreshes the history);
// the tutorial's come and go on top of it.
const HOME_LISTENERS = ['dictation-completed'];

describe('first-dictation tutorial', () => {
  test('offered by a launcher once onboarding is done; nothing when it is completed', async () => {
    const pending = await open_main({ settings: { tutorial_completed: false, onboarding_completed: true } });
    assert.deepEqual(await view(pending), { hero: false, container: true, launcher: true, try_it: false, success: false, status: null });
    assert.deepEqual((await subscriptions(pending)).sort(), [...HOME_LISTENERS, 'dictation-completed', 'dictation-empty'].sort());

    const done = await open_main({ settings: { tutorial_completed: true, onboarding_completed: true } });
    assert.deepEqual(await view(done), { hero: true, container: false, launcher: false, try_it: false, success: false, status: null });
    assert.deepEqual(await subscriptions(done), HOME_LISTENERS);
  });

  test('a first dictation made anywhere completes a pending tutorial without showing anything', async () => {
    const win = await open_main({
      settings: { tutorial_completed: false, onboarding_completed: false },
      get_permission_status: { value: { microphone: false, accessibility: true, input_monitoring: true, platform: 'linux' } },
    });
    assert.equal((await view(win)).launcher, false);
    await win.fire('dictation-completed', { text: 'hello' });
    await win.until(() => window.__fake.calls.some((c) => c.command === 'save_settings' && c.args.settings.tutorial_completed));
    assert.deepEqual(await tracked(win), [['onboarding_completed', {}]]);
    assert.deepEqual(await subscriptions(win), HOME_LISTENERS);
  });

  test('a whole run: launcher, first click, the dictation followed by polling, and success', async () => {
    const win = await open_main({ settings: { tutorial_completed: false, onboarding_completed: true } });
    await win.click('#tutorial-start-btn');
    await win.until(() => document.getElementById('tutorial-textarea') !== null);
    assert.deepEqual(await tracked(win), [STEP_0]);
    assert.equal((await view(win)).status, 'tutorial-status tutorial-status--click');
    await win.advance(1000);
    assert.equal((await win.calls('get_pipeline_state')).length, 0, 'nothing is polled before the first click');

    await win.click('#tutorial-textarea');
    assert.equal(await win.page.evaluate(() => document.getElementById('tutorial-textarea').readOnly), false);
    assert.equal(await win.text('.tutorial-key-label'), 'Space');
    assert.match(await win.text('#tutorial-tryit-subtitle'), /\bCtrl\+Shift\+Space/);
    assert.match(await win.text('.tutorial-status-text'), /\bCtrl\+Shift\+Space/);

    assert.equal(await poll(win, 'Idle'), 'tutorial-status tutorial-status--idle');
    assert.equal(await poll(win, 'Recording'), 'tutorial-status tutorial-status--recording');
    assert.equal(await win.page.evaluate(() => document.getElementById('tutorial-textarea').classList.contains('tutorial-textarea--recording')), true);
    assert.equal(await poll(win, 'Processing'), 'tutorial-status tutorial-status--processing');
    assert.equal(await poll(win, 'Idle'), 'tutorial-status tutorial-status--processing', 'waiting for the text');

    await win.fire('dictation-completed', { text: 'I said <b>this</b>' });
    await win.settle();
    assert.equal(await win.page.evaluate(() => document.getElementById('tutorial-textarea').value), 'I said <b>this</b>');
    await win.advance(1400);
    assert.equal((await view(win)).success, false);
    await win.advance(100);
    assert.equal((await view(win)).success, true);
    assert.equal(await win.text('.tutorial-quote'), 'I said <b>this</b>');
    assert.deepEqual(await tracked(win), [STEP_0, STEP_2]);

    await win.click('#tutorial-done-btn');
    await win.until(() => window.__fake.calls.some((c) => c.command === 'save_settings' && c.args.settings.tutorial_completed));
    assert.deepEqual((await tracked(win)).at(-1), ['onboarding_completed', {}]);
    assert.deepEqual(await view(win), { hero: true, container: false, launcher: false, try_it: false, success: false, status: null });
    assert.deepEqual(await subscriptions(win), HOME_LISTENERS);
  });

  test('an empty dictation ends the wait; a failed one is released by the busy timer', async () => {
    const win = await open_main({ settings: { tutorial_completed: false, onboarding_completed: true } });
    await win.click('#tutorial-start-btn');
    await win.until(() => document.getElementById('tutorial-textarea') !== null);
    await win.click('#tutorial-textarea');
    await poll(win, 'Processing');
    assert.equal(await poll(win, 'Idle'), 'tutorial-status tutorial-status--processing');
    await win.fire('dictation-empty');
    assert.equal(await poll(win, 'Idle'), 'tutorial-status tutorial-status--idle');

    await poll(win, 'Processing');
    assert.equal(await poll(win, 'Idle'), 'tutorial-status tutorial-status--processing');
    await win.advance(5000);
    assert.equal(await poll(win, 'Idle'), 'tutorial-status tutorial-status--idle');
  });

  test('the hint shows 30 s after the first click and stays', async () => {
    const win = await open_main({ settings: { tutorial_completed: false, onboarding_completed: true } });
    await win.click('#tutorial-start-btn');
    await win.until(() => document.getElementById('tutorial-textarea') !== null);
    await win.click('#tutorial-textarea');
    const hint = () => win.page.evaluate(() => getComputedStyle(document.getElementById('tutorial-fallback')).display !== 'none');
    await win.advance(29900);
    assert.equal(await hint(), false);
    await win.advance(200);
    assert.equal(await hint(), true);
    await win.advance(10000);
    assert.equal(await hint(), true);
  });

  test('skipping a first run records the completion', async () => {
    const win = await open_main({ settings: { tutorial_completed: false, onboarding_completed: true } });
    await win.click('#tutorial-start-btn');
    await win.until(() => document.getElementById('tutorial-tryit-skip') !== null);
    await win.click('#tutorial-tryit-skip');
    await win.until(() => window.__fake.calls.some((c) => c.command === 'save_settings' && c.args.settings.tutorial_completed));
    assert.equal((await view(win)).hero, true);
  });
});
