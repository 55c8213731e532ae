import assert from 'node:assert/strict';
import { test } from 'node:test';
import { format_average_words, format_compact_count } from '../../src/lib/counts.js';

test('compact counts switch form at 1000, 10000 and 100000', () => {
  const rows = [
    [0, '0'],
    [999, '999'],
    [1000, '1,000'],
    [1234, '1,234'],
    [9999, '9,999'],
    [10000, '10.0K'],
    [10250, '10.3K'],
    [12345, '12.3K'],
    [99999, '100.0K'],
    [100000, '100K'],
    [100500, '101K'],
    [123456, '123K'],
    [1234567, '1235K'],
  ];
  for (const [n, expected] of rows) assert.equal(format_compact_count(n), expected, `n=${n}`);
});

test('the average rounds halves up and is never shortened', () => {
  const rows = [
    [15, 2, '8'],
    [14, 4, '4'],
    [0, 0, '0'],
    [25, 0, '0'],
    [123456, 1, '123456'],
  ];
  for (const [words, count, expected] of rows) {
    assert.equal(format_average_words(words, count), expected, `${words}/${count}`);
  }
});
