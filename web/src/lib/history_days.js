// Grouping of the dictation history by local calendar day, and the texts of its headings.
// Everything works in the time zone of the page (the system's).

function pad2(n) {
  return String(n).padStart(2, '0');
}

function key_of_local_date(date) {
  return `${String(date.getFullYear()).padStart(4, '0')}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

// The local calendar date of an RFC 3339 timestamp as YYYY-MM-DD; the empty text for a
// timestamp that cannot be read, so such entries still group together instead of under "NaN".
export function history_day_key(timestamp) {
  const date = new Date(timestamp);
  if (Number.isNaN(date.getTime())) return '';
  return key_of_local_date(date);
}

// Groups in the order their first entry appears; entries keep their order inside a group.
export function group_history_by_day(entries) {
  const groups = new Map();
  for (const entry of entries) {
    const key = history_day_key(entry.timestamp);
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(entry);
  }
  return [...groups].map(([key, group_entries]) => ({ key, entries: group_entries }));
}

// `texts` gives the translated words for today and yesterday. Other days are written in the
// system's regional format (not the interface language), e.g. "Monday, Dec 8" in en-US.
export function history_day_label(key, now, texts) {
  if (!key) return '';
  if (key === key_of_local_date(now)) return texts.today;
  // Noon, so a daylight-saving change never moves the previous day onto the same date.
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 12);
  if (key === key_of_local_date(yesterday)) return texts.yesterday;
  const [year, month, day] = key.split('-').map(Number);
  return new Date(year, month - 1, day, 12).toLocaleDateString(undefined, {
    weekday: 'long',
    month: 'short',
    day: 'numeric',
  });
}

// The format of history_entry_time. Making one costs far more than using it, so a list
// makes one for all its entries.
export function time_of_day_format() {
  return new Intl.DateTimeFormat(undefined, { hour: 'numeric', minute: '2-digit' });
}

// Local time of day, e.g. "9:05 AM" in en-US; the empty text when it cannot be formatted.
export function history_entry_time(timestamp, format = time_of_day_format()) {
  const date = new Date(timestamp);
  if (Number.isNaN(date.getTime())) return '';
  try {
    return format.format(date);
  } catch {
    return '';
  }
}
