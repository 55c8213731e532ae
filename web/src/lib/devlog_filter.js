// The rules of the developer-log viewer that need no page: which rows a filter and a search
// show, how a search match is marked inside a message, and how far the list is trimmed.

export const LOG_LEVELS = Object.freeze(['ERROR', 'WARN', 'INFO', 'DEBUG', 'TRACE']);
export const ENTRY_CAP = 5000;
export const TRIM_STEP = 1000;
export const TARGET_PREFIX = 'parlavo_lib::';

export function short_target(target) {
  return target.startsWith(TARGET_PREFIX) ? target.slice(TARGET_PREFIX.length) : target;
}

// The text a search is matched against when an entry arrives: its fields with the full target.
export function arrival_search_text(entry) {
  return `${entry.timestamp} ${entry.level} ${entry.target} ${entry.message}`;
}

// The text a search is matched against when rows are filtered again later: what the row
// shows, run together, so a target's dropped prefix no longer matches.
export function displayed_search_text(entry) {
  return `${entry.timestamp}${entry.level}[${short_target(entry.target)}]${entry.message}`;
}

// An empty search matches everything; otherwise a case-insensitive literal containment.
export function search_matches(text, search) {
  return search === '' || text.toLowerCase().includes(search.toLowerCase());
}

export function row_visible(level, shown_levels, search, text) {
  return shown_levels.has(level) && search_matches(text, search);
}

function escape_pattern(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// The message cut into pieces, each to be shown as text; `marked` pieces are the search's
// literal, case-insensitive occurrences, kept as they are written in the message.
export function highlight_segments(message, search) {
  if (search === '') return [{ text: message, marked: false }];
  const pattern = new RegExp(escape_pattern(search), 'gi');
  const segments = [];
  let from = 0;
  for (const match of message.matchAll(pattern)) {
    if (match.index > from) segments.push({ text: message.slice(from, match.index), marked: false });
    segments.push({ text: match[0], marked: true });
    from = match.index + match[0].length;
  }
  if (from < message.length) segments.push({ text: message.slice(from), marked: false });
  return segments;
}

// How many of the list's oldest children to drop before a batch is added: one step of at
// most TRIM_STEP once the batch would pass the cap, never more than the list holds.
export function trim_count(entry_count, batch_length, child_count) {
  if (entry_count + batch_length <= ENTRY_CAP) return 0;
  return Math.min(TRIM_STEP, child_count);
}

// The "ALL" button: hides every level when all are shown, else shows them all.
export function toggle_all_levels(shown_levels) {
  return shown_levels.size === LOG_LEVELS.length ? new Set() : new Set(LOG_LEVELS);
}

export function toggle_level(shown_levels, level) {
  const next = new Set(shown_levels);
  if (next.has(level)) next.delete(level);
  else next.add(level);
  return next;
}

export function all_levels_shown(shown_levels) {
  return LOG_LEVELS.every((level) => shown_levels.has(level));
}
