import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  WAVE_LAYERS,
  advance_envelopes,
  current_targets,
  drawing_size,
  glow_strengths,
  layer_look,
  level_targets,
  wave_y,
} from '../../src/lib/waveform.js';

const close = (actual, expected, what) =>
  assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual} is not ${expected}`);

describe('level targets', () => {
  const cases = [
    { name: 'quiet speech is amplified', payload: { rms: 0.005, peak: 0.01 }, rms: 0.5, peak: 0.6 },
    { name: 'loud speech saturates', payload: { rms: 0.01, peak: 0.02 }, rms: 1, peak: 1 },
    { name: 'far above full scale still 1', payload: { rms: 0.9, peak: 0.9 }, rms: 1, peak: 1 },
    { name: 'missing peak counts as silence', payload: { rms: 0.002 }, rms: 0.2, peak: 0 },
    { name: 'silence', payload: { rms: 0, peak: 0 }, rms: 0, peak: 0 },
  ];
  for (const row of cases) {
    test(row.name, () => {
      const targets = level_targets(row.payload);
      close(targets.rms, row.rms, 'rms');
      close(targets.peak, row.peak, 'peak');
    });
  }

  const ignored = [
    { name: 'negative rms', payload: { rms: -0.1, peak: 0.5 } },
    { name: 'infinite rms', payload: { rms: Infinity, peak: 0.5 } },
    { name: 'not a number', payload: { rms: NaN } },
    { name: 'rms as text', payload: { rms: '0.5' } },
    { name: 'rms missing', payload: { peak: 0.5 } },
    { name: 'no payload', payload: null },
  ];
  for (const row of ignored) {
    test(`ignored: ${row.name}`, () => assert.equal(level_targets(row.payload), null));
  }
});

describe('envelopes', () => {
  test('rise quickly from silence', () => {
    let envelopes = { rms: 0, peak: 0 };
    const expected = [
      { rms: 0.7, peak: 0.85 },
      { rms: 0.91, peak: 0.9775 },
    ];
    for (const step of expected) {
      envelopes = advance_envelopes(envelopes, { rms: 1, peak: 1 });
      close(envelopes.rms, step.rms, 'rms');
      close(envelopes.peak, step.peak, 'peak');
    }
  });

  test('fall slowly to silence', () => {
    const envelopes = advance_envelopes({ rms: 1, peak: 1 }, { rms: 0, peak: 0 });
    close(envelopes.rms, 0.93, 'rms');
    close(envelopes.peak, 0.96, 'peak');
  });

  test('a level older than 200 ms counts as silence', () => {
    const loud = { rms: 1, peak: 1 };
    assert.deepEqual(current_targets(loud, 200), loud);
    assert.deepEqual(current_targets(loud, 250), { rms: 0, peak: 0 });
    const envelopes = advance_envelopes(loud, current_targets(loud, 250));
    close(envelopes.rms, 0.93, 'rms');
    close(envelopes.peak, 0.96, 'peak');
  });
});

describe('drawing', () => {
  test('a side measuring 0 falls back', () => {
    assert.deepEqual(drawing_size(0, 0), { width: 200, height: 48 });
    assert.deepEqual(drawing_size(130, 0), { width: 130, height: 48 });
    assert.deepEqual(drawing_size(130, 34), { width: 130, height: 34 });
  });

  test('every layer meets the midline at both ends of the pill', () => {
    for (const [index, layer] of WAVE_LAYERS.entries()) {
      for (const seconds of [0, 0.37, 12.5]) {
        close(wave_y(0, 130, 34, seconds, layer, 1), 17, `layer ${index + 1} at x=0`);
        close(wave_y(130, 130, 34, seconds, layer, 1), 17, `layer ${index + 1} at x=130`);
      }
    }
  });

  test('the excursion grows with the amplitude and stays inside the pill', () => {
    const layer = WAVE_LAYERS[0];
    const offset = (amplitude) => Math.abs(wave_y(30, 130, 34, 0.2, layer, amplitude) - 17);
    assert.ok(offset(1) > offset(0.08));
    for (let x = 0; x <= 130; x += 1) {
      const y = wave_y(x, 130, 34, 0.2, layer, 1);
      assert.ok(y >= 0 && y <= 34, `y=${y} at x=${x}`);
    }
  });

  test('silent layers keep their base amplitude and alpha; loud ones reach full', () => {
    const layer = WAVE_LAYERS[2];
    const quiet = layer_look(layer, { rms: 0, peak: 0 });
    close(quiet.amplitude, 0.08, 'quiet amplitude');
    close(quiet.alpha, layer.base_alpha, 'quiet alpha');
    const loud = layer_look(layer, { rms: 1, peak: 1 });
    close(loud.amplitude, 1, 'loud amplitude');
    close(loud.alpha, layer.base_alpha + (1 - layer.base_alpha) * 0.4, 'loud alpha');
    // The top layer follows the peak alone.
    close(layer_look(WAVE_LAYERS[4], { rms: 1, peak: 0 }).amplitude, 0.08, 'peak-only layer');
  });

  test('the glow follows the louder envelope', () => {
    assert.deepEqual(glow_strengths({ rms: 0, peak: 0 }), { ring: 0.5, inner: 0.1 });
    assert.deepEqual(glow_strengths({ rms: 0.2, peak: 1 }), { ring: 1, inner: 0.30000000000000004 });
  });
});
