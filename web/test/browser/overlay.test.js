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

// How strong the pill's ring is drawn: the opacity of the shown canvas at the top edge, 20 page
// pixels from the left, where no wave reaches (the waves are pinned to the midline near the ends).
function ring(win) {
  return win.page.evaluate(() => {
    const canvas = document.getElementById('waveform-canvas');
    const x = Math.round(20 * (canvas.width / canvas.getBoundingClientRect().width));
    return canvas.getContext('2d').getImageData(x, 0, 1, 1).data[3] / 255;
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

    // Loud speech for a few frames drives the ring to its top; the glow is the canvas's own,
    // with no blurred page shadow under it to repaint at every frame.
    for (let i = 0; i < 6; i++) {
      await win.fire('audio-level', { rms: 0.02, peak: 0.05 });
      await win.advance(16);
    }
    assert.ok((await ring(win)) > 0.95, `loud ring ${await ring(win)}`);
    const shadow = await win.page.evaluate(() => getComputedStyle(document.getElementById('waveform-container')).boxShadow);
    assert.equal(shadow, 'none');

    // Level events stop: within a couple of seconds the ring settles back near silence.
    await win.advance(3000);
    const quiet = await ring(win);
    assert.ok(quiet > 0.45 && quiet < 0.6, `quiet ring ${quiet}`);

    // A new recording starts from the resting ring, not from the last one drawn.
    for (let i = 0; i < 6; i++) {
      await win.fire('audio-level', { rms: 0.02, peak: 0.05 });
      await win.advance(16);
    }
    await win.fire('pipeline-state-changed', 'Idle');
    await win.advance(16);
    assert.equal((await pills(win)).wave.shown, false);
    await win.fire('pipeline-state-changed', 'Recording');
    await win.fire('audio-level', { rms: 0.02, peak: 0.05 });
    await win.advance(40);
    const resting = await ring(win);
    assert.ok(resting > 0.65 && resting < 0.8, `resting ring ${resting}`);
  });

  test('each frame blurs once: the five layers reach the shown canvas in one shadowed copy', async () => {
    const win = await open_overlay();
    await win.fire('pipeline-state-changed', 'Recording');
    await win.advance(50);
    // Every drawing call of the running loop, with the canvas it draws on and the shadow it casts.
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

  test('while the recording pill flashes an error its canvas leaves out the orange ring for the red one', async () => {
    const win = await open_overlay();
    await win.fire('pipeline-state-changed', 'Recording');
    await win.advance(100);
    assert.ok((await ring(win)) > 0.45);
    await win.fire('dictation-error-flash');
    await win.advance(50);
    assert.equal(await ring(win), 0);
    const shadow = await win.page.evaluate(() => getComputedStyle(document.getElementById('waveform-container')).boxShadow);
    assert.match(shadow, /^rgba\(239, 68, 68, [\d.]+\) 0px 0px 0px [\d.]+px inset/);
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
    // No frames run while hidden: a mark put on the canvas stays.
    const mark = () => win.page.evaluate(() => document.getElementById('waveform-canvas').getContext('2d').getImageData(0, 0, 1, 1).data[1]);
    await win.page.evaluate(() => {
      const context = document.getElementById('waveform-canvas').getContext('2d');
      context.fillStyle = 'rgb(0, 255, 0)';
      context.fillRect(0, 0, 1000, 1000);
    });
    await win.advance(200);
    assert.equal(await mark(), 255);
    await set_hidden(false);
    assert.equal(logged(win, 'visibilitychange: visible, restarting animation'), 1);
    await win.advance(200);
    assert.notEqual(await mark(), 255);
  });
});
