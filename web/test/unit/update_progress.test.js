import assert from 'node:assert/strict';
import { test } from 'node:test';
import { tally_progress, update_percentage } from '../../src/lib/update_progress.js';

function shown(messages) {
  let tally = { total: 0, received: 0 };
  const out = [];
  for (const message of messages) {
    tally = tally_progress(tally, message);
    if (message.event === 'Progress') out.push(update_percentage(tally.received, tally.total));
  }
  return out;
}

test('percentages of a download follow the received share, halves rounded up', () => {
  const cases = [
    { name: 'three chunks of 1000 bytes', total: 1000, chunks: [333, 333, 334], expected: [33, 67, 100] },
    { name: 'exact half', total: 8, chunks: [1, 3], expected: [13, 50] },
    { name: 'unknown length shows nothing', total: null, chunks: [10, 20], expected: [null, null] },
    { name: 'zero length shows nothing', total: 0, chunks: [10], expected: [null] },
  ];
  for (const row of cases) {
    const messages = [
      { event: 'Started', data: { contentLength: row.total } },
      ...row.chunks.map((chunkLength) => ({ event: 'Progress', data: { chunkLength } })),
      { event: 'Finished' },
    ];
    assert.deepEqual(shown(messages), row.expected, row.name);
  }
});
