// Day keys depend on the time zone: the table fixes one with a daylight-saving-free offset
// of -3 hours, so UTC midnight and local midnight differ.
process.env.TZ = 'America/Sao_Paulo';

import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  group_history_by_day,
  history_day_key,
  history_day_label,
  history_entry_time,
} from '../../src/lib/history_days.js';

const texts = { today: 'Today', yesterday: 'Yesterday' };
const en_us = Intl.DateTimeFormat().resolvedOptions().locale === 'en-US';

test('day keys are local calendar dates', () => {
  const rows = [
    ['before local midnight', '2025-03-08T02:59:59Z', '2025-03-07'],
    ['after local midnight', '2025-03-08T03:00:00Z', '2025-03-08'],
    ['with an offset', '2025-12-31T23:30:00-03:00', '2025-12-31'],
    ['new year in UTC only', '2026-01-01T01:00:00Z', '2025-12-31'],
    ['unreadable', 'not a time', ''],
  ];
  for (const [name, timestamp, key] of rows) assert.equal(history_day_key(timestamp), key, name);
});

test('groups follow the first appearance and keep the order inside', () => {
  const entries = [
    { id: 'a', timestamp: '2025-03-08T10:00:00Z' },
    { id: 'b', timestamp: '2025-03-08T03:10:00Z' },
    { id: 'c', timestamp: '2025-03-08T02:50:00Z' },
    { id: 'd', timestamp: '2025-03-06T12:00:00Z' },
    { id: 'e', timestamp: '2025-03-08T09:00:00Z' },
  ];
  const groups = group_history_by_day(entries).map((g) => [g.key, g.entries.map((e) => e.id)]);
  assert.deepEqual(groups, [
    ['2025-03-08', ['a', 'b', 'e']],
    ['2025-03-07', ['c']],
    ['2025-03-06', ['d']],
  ]);
});

test('day labels: today, yesterday, then weekday and date without the year', { skip: !en_us && 'needs the en-US locale' }, () => {
  const now = new Date(2025, 2, 1, 0, 30); // just after midnight on 1 March
  const rows = [
    ['today', '2025-03-01', 'Today'],
    ['yesterday across a month end', '2025-02-28', 'Yesterday'],
    ['the day before yesterday', '2025-02-27', 'Thursday, Feb 27'],
    ['tomorrow', '2025-03-02', 'Sunday, Mar 2'],
    ['an earlier year', '2024-03-01', 'Friday, Mar 1'],
  ];
  for (const [name, key, label] of rows) assert.equal(history_day_label(key, now, texts), label, name);
  const new_year = new Date(2026, 0, 1, 9);
  assert.equal(history_day_label('2025-12-31', new_year, texts), 'Yesterday');
});

test('entry times show the local hour and two-digit minutes', { skip: !en_us && 'needs the en-US locale' }, () => {
  assert.equal(history_entry_time('2025-03-08T12:05:00Z'), '9:05 AM');
  assert.equal(history_entry_time('2025-03-08T02:30:00Z'), '11:30 PM');
  assert.equal(history_entry_time('garbage'), '');
});
