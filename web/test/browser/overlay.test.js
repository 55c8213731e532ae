import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_browser_env } from '../support/harness.js';

let env;
before(async () => {
  env = await start_browser_env();
});
after(() => env?.close());

// The overlay window as the shell creates it, on the page's virtual clock so that animation
// frames and timers run only when the test advances time.
async function open_overlay({ scale = 1 } = {}) {
  const win = await env.open({ path: '/overlay.html', clock: true, size: { width: 138, height: 42 }, scale });
  await win.until(() => window.__fake.listeners.length === 3);
  return win;
}

function pills(win) {
  return win.page.evaluate(() => {
    const look = (id) => {
      const element = document.getElementById(id);
      return { shown: getComputedStyle(element).display !== 'none', error: element.classList.contains('error') };
    };
    return { wave: look('waveform-container'), spinner: look('processing-indicator') };
  });
}

function glow(win) {
  return win.page.evaluate(() => {
    const style = document.getElementById('waveform-container').style;
    return { border: style.getPropertyValue('--border-glow'), inner: style.getPropertyValue('--inner-glow') };
  });
}

const logged = (win, text) => win.console_lines.filter((line) => line.text.includes(text)).length;

describe('overlay page', () => {
  test('listens to its three events for any window and raises no policy violation', async () => {
    const win = await open_overlay();
    const events = await win.page.evaluate(() => window.__fake.listeners.map((l) => [l.event, l.target.kind]));
    assert.deepEqual(events.sort(), [
      ['audio-level', 'Any'],
      ['dictation-error-flash', 'Any'],
      ['pipeline-state-changed', 'Any'],
    ]);
    assert.equal(await pills(win).then((p) => p.wave.shown || p.spinner.shown), false);
    assert.deepEqual(await win.violations(), []);
  });

  test('recording draws on a backing store scaled by the pixel ratio, with a glow that follows the level', async () => {
    const win = await open_overlay({ scale: 1.5 });
    await win.fire('pipeline-state-changed', 'Recording');
    await win.advance(50);
    assert.deepEqual(await pills(win), { wave: { shown: true, error: false }, spinner: { shown: false, error: false } });
    const size = await win.page.evaluate(() => {
      const canvas = document.getElementById('waveform-canvas');
      const box = canvas.getBoundingClientRect();
      return [box.width, box.height, canvas.width, canvas.height];
    });
    assert.deepEqual(size, [130, 34, 195, 51]);

    // Loud speech for a few frames drives the glow to its top.
    for (let i = 0; i < 6; i++) {
      await win.fire('audio-level', { rms: 0.02, peak: 0.05 });
      await win.advance(16);
    }
    const loud = await glow(win);
    assert.match(loud.border, /^\d\.\d{3}$/);
    assert.ok(Number(loud.border) > 0.95, `border glow ${loud.border}`);
    assert.ok(Number(loud.inner) > 0.28, `inner glow ${loud.inner}`);

    // Level events stop: within a couple of seconds the glow settles back near silence.
    await win.advance(3000);
    const quiet = await glow(win);
    assert.ok(Number(quiet.border) < 0.6, `border glow ${quiet.border}`);

    await win.fire('pipeline-state-changed', 'Idle');
    await win.advance(16);
    assert.deepEqual(await glow(win), { border: '', inner: '' });
    assert.equal((await pills(win)).wave.shown, false);
  });

  test('each frame blurs once: the five layers reach the shown canvas in one shadowed copy', async () => {
    const win = await open_overlay();
    // Every drawing call from here on, with the canvas it draws on and the shadow it casts.
    await win.page.evaluate(() => {
      window.__draws = [];
      const proto = CanvasRenderingContext2D.prototype;
      for (const name of ['stroke', 'fill', 'drawImage', 'clearRect', 'fillRect', 'strokeRect']) {
        const original = proto[name];
        proto[name] = function (...args) {
          const shown = this.canvas.id === 'waveform-canvas';
          window.__draws.push({ name, shown, shadow: this.shadowBlur > 0 && this.shadowColor !== 'rgba(0, 0, 0, 0)' });
          return original.apply(this, args);
        };
      }
    });
    await win.fire('pipeline-state-changed', 'Recording');
    for (let i = 0; i < 10; i++) {
      await win.fire('audio-level', { rms: 0.01, peak: 0.03 });
      await win.advance(16);
    }
    const draws = await win.page.evaluate(() => window.__draws);
    const frames = draws.filter((d) => d.shown && d.name === 'clearRect').length;
    assert.ok(frames >= 5, `${frames} frames drawn`);
    const count = (pick) => draws.filter(pick).length;
    assert.deepEqual(
      {
        shadowed: count((d) => d.shadow),
        shadowed_copies_to_shown: count((d) => d.shadow && d.shown && d.name === 'drawImage'),
        strokes: count((d) => d.name === 'stroke'),
      },
      { shadowed: frames, shadowed_copies_to_shown: frames, strokes: 5 * frames },
    );
  });

  test('an event with a negative or non-numeric rms is ignored entirely', async () => {
    const win = await open_overlay();
    await win.fire('audio-level', { rms: -0.1, peak: 0.5 });
    await win.fire('audio-level', { rms: 'loud' });
    await win.fire('audio-level', { rms: 0.005 });
    await win.settle();
    // The sampled log line belongs to the first accepted event, so the two refused ones
    // were not counted.
    const lines = win.console_lines.filter((l) => l.text.startsWith('[overlay] audio-level:'));
    assert.equal(lines.length, 1);
    assert.match(lines[0].text, /^\[overlay\] audio-level: rms=0\.00500, peak=0\.00000, targetRms=0\.500, targetPeak=0\.000, /);
  });

  test('processing shows the spinner until the 35 s safety net, which a new recording cancels', async () => {
    const win = await open_overlay();
    await win.fire('pipeline-state-changed', 'Processing');
    await win.advance(34000);
    assert.equal((await pills(win)).spinner.shown, true);
    await win.advance(1100);
    assert.equal((await pills(win)).spinner.shown, false);
    assert.equal(logged(win, 'processing safety-net: 35s elapsed'), 1);

    await win.fire('pipeline-state-changed', 'Processing');
    await win.advance(10000);
    await win.fire('pipeline-state-changed', 'Recording');
    await win.advance(40000);
    assert.deepEqual(await pills(win), { wave: { shown: true, error: false }, spinner: { shown: false, error: false } });
    assert.equal(logged(win, 'processing safety-net'), 1);
  });

  test('the error flash turns the shown pill red until a state other than recording or processing', async () => {
    const cases = [
      { name: 'flash while processing, then idle', then: 'Idle', wave: { shown: false, error: false }, spinner: { shown: false, error: false } },
      { name: 'flash while processing, then recording', then: 'Recording', wave: { shown: true, error: true }, spinner: { shown: false, error: true } },
      { name: 'an unknown state acts as idle', then: 'Stopping', wave: { shown: false, error: false }, spinner: { shown: false, error: false } },
    ];
    for (const row of cases) {
      const win = await open_overlay();
      await win.fire('pipeline-state-changed', 'Processing');
      await win.fire('dictation-error-flash');
      await win.settle();
      assert.deepEqual(await pills(win), { wave: { shown: false, error: true }, spinner: { shown: true, error: true } }, row.name);
      await win.fire('pipeline-state-changed', row.then);
      await win.advance(50);
      assert.deepEqual(await pills(win), { wave: row.wave, spinner: row.spinner }, row.name);
    }
  });

  test('a hidden document stops the frame loop and showing it again while recording restarts it', async () => {
    const win = await open_overlay();
    await win.fire('pipeline-state-changed', 'Recording');
    await win.advance(100);
    const set_hidden = (hidden) =>
      win.page.evaluate((h) => {
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
        document.dispatchEvent(new Event('visibilitychange'));
      }, hidden);
    await set_hidden(true);
    assert.equal(logged(win, 'visibilitychange: hidden, cancelled animation'), 1);
    // No frames run while hidden: the glow is not rewritten.
    await win.page.evaluate(() => document.getElementById('waveform-container').style.setProperty('--border-glow', 'x'));
    await win.advance(200);
    assert.equal((await glow(win)).border, 'x');
    await set_hidden(false);
    assert.equal(logged(win, 'visibilitychange: visible, restarting animation'), 1);
    await win.advance(200);
    assert.match((await glow(win)).border, /^0\.\d{3}$/);
  });
});
