import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { map_pipeline_state, tutorial_key_label } from '../../src/lib/tutorial_state.js';

// Feeds poll replies one after another the way the try-it screen does and records what the
// status shows after each, and whether the element was rebuilt.
function run(replies, start = { mode: 'idle', busy: false }) {
  let state = start;
  return replies.map((reply) => {
    const step = map_pipeline_state(reply, state);
    state = { mode: step.mode, busy: step.busy };
    return step;
  });
}

describe('state mapping', () => {
  test('a whole dictation: idle, recording, processing, then waiting for its text', () => {
    const steps = run(['Idle', 'Recording', 'Recording', 'Processing', 'Idle', 'Idle'], { mode: 'none', busy: false });
    assert.deepEqual(
      steps.map((s) => [s.mode, s.switch_mode]),
      [
        ['idle', true],
        ['recording', true],
        ['recording', false],
        ['processing', true],
        ['waiting', true],
        ['waiting', false],
      ],
    );
    assert.deepEqual(
      steps.map((s) => s.recording_class),
      ['remove', 'add', 'add', 'remove', 'keep', 'keep'],
    );
    assert.deepEqual(
      steps.map((s) => s.restart_busy_timer),
      [false, false, false, true, false, false],
    );
  });

  test('once the end is known (busy cleared), idle shows again', () => {
    const step = map_pipeline_state('Idle', { mode: 'waiting', busy: false });
    assert.deepEqual([step.mode, step.switch_mode, step.busy], ['idle', true, false]);
  });

  const names = [
    { reply: 'RECORDING', mode: 'recording' },
    { reply: 'listening', mode: 'recording' },
    { reply: 'Correcting', mode: 'processing' },
    { reply: 'something else', mode: 'idle' },
  ];
  for (const row of names) {
    test(`reply ${row.reply}`, () => assert.equal(map_pipeline_state(row.reply, { mode: 'none', busy: false }).mode, row.mode));
  }
});

describe('key cap label', () => {
  const cases = [
    { hotkey: 'fn', label: 'fn' },
    { hotkey: 'FN', label: 'fn' },
    { hotkey: 'F9', label: 'F9' },
    { hotkey: 'CmdOrCtrl+Shift+K', label: 'K' },
    { hotkey: 'CmdOrCtrl+Shift+Space', label: 'Space' },
  ];
  for (const row of cases) {
    test(row.hotkey, () => assert.equal(tutorial_key_label(row.hotkey), row.label));
  }
});
