// The developer-log list: rows built from log batches, level filters, a search with
// highlighting, auto-scroll and clearing. Messages are always shown as text, so a record
// that contains markup can never turn into page elements.

import {
  LOG_LEVELS,
  arrival_search_text,
  highlight_segments,
  row_visible,
  search_matches,
  short_target,
  toggle_all_levels,
  toggle_level,
  trim_count,
} from '../lib/devlog_filter.js';

// How far below the visible area the list's bottom may be before auto-scroll lets go.
const AUTO_SCROLL_RELEASE_PX = 30;

function fill_message(span, message, search) {
  const pieces = highlight_segments(message, search).map(({ text, marked }) => {
    if (!marked) return document.createTextNode(text);
    const mark = document.createElement('mark');
    mark.textContent = text;
    return mark;
  });
  span.replaceChildren(...pieces);
}

function span(class_name, text) {
  const element = document.createElement('span');
  element.className = class_name;
  element.textContent = text;
  return element;
}

export class LogViewer {
  constructor(list) {
    this.list = list;
    this.shown_levels = new Set(LOG_LEVELS);
    this.search = '';
    this.auto_scroll = true;
    this.entry_count = 0;
    this.on_auto_scroll_change = () => {};
    list.addEventListener('scroll', () => this.on_scroll());
  }

  static short_target(target) {
    return short_target(target);
  }

  // Marks the search's occurrences inside `span`, rebuilding its content from `message`.
  highlight_message(span_element, message) {
    fill_message(span_element, message, this.search);
  }

  build_row(entry) {
    const row = document.createElement('div');
    row.className = `log-entry ${entry.level}`;
    row.dataset.level = entry.level;
    const message = span('log-msg', '');
    message.dataset.raw = entry.message;
    // A new row is searched with its full target, unlike later refiltering, which searches
    // what the row shows.
    const matched = search_matches(arrival_search_text(entry), this.search);
    if (!(this.shown_levels.has(entry.level) && matched)) row.classList.add('hidden');
    if (this.search !== '' && matched) this.highlight_message(message, entry.message);
    else message.textContent = entry.message;
    row.append(
      span('log-ts', entry.timestamp),
      span(`log-level ${entry.level}`, entry.level),
      span('log-target', `[${short_target(entry.target)}]`),
      message,
    );
    return row;
  }

  append_batch(entries) {
    const drop = trim_count(this.entry_count, entries.length, this.list.children.length);
    if (drop > 0) {
      // One range removal rather than a thousand single ones.
      const range = document.createRange();
      range.setStartBefore(this.list.firstElementChild);
      range.setEndAfter(this.list.children[drop - 1]);
      range.deleteContents();
      this.entry_count -= drop;
    }
    const fragment = document.createDocumentFragment();
    for (const entry of entries) fragment.append(this.build_row(entry));
    this.list.append(fragment);
    this.entry_count += entries.length;
    if (this.auto_scroll) this.scroll_to_bottom();
  }

  rows() {
    return this.list.querySelectorAll('.log-entry');
  }

  apply_filters() {
    for (const row of this.rows()) {
      row.classList.toggle('hidden', !row_visible(row.dataset.level, this.shown_levels, this.search, row.textContent));
    }
  }

  apply_search() {
    for (const row of this.rows()) {
      const message = row.querySelector('.log-msg');
      const matched = search_matches(row.textContent, this.search);
      row.classList.toggle('hidden', !(this.shown_levels.has(row.dataset.level) && matched));
      if (!message) continue;
      const raw = message.dataset.raw ?? message.textContent;
      if (this.search !== '' && matched) this.highlight_message(message, raw);
      else message.textContent = raw;
    }
  }

  // The "ALL" button or one level's button; returns the levels now shown.
  click_filter(level) {
    this.shown_levels = level === 'ALL' ? toggle_all_levels(this.shown_levels) : toggle_level(this.shown_levels, level);
    this.apply_filters();
    return this.shown_levels;
  }

  set_search(text) {
    this.search = text.trim();
    this.apply_search();
  }

  set_auto_scroll(on) {
    this.auto_scroll = on;
    this.on_auto_scroll_change(on);
    if (on) this.scroll_to_bottom();
  }

  scroll_to_bottom() {
    this.list.scrollTop = this.list.scrollHeight;
  }

  // Scrolling back down never turns auto-scroll on again; only its button does.
  on_scroll() {
    const below = this.list.scrollHeight - this.list.scrollTop - this.list.clientHeight;
    if (this.auto_scroll && below >= AUTO_SCROLL_RELEASE_PX) this.set_auto_scroll(false);
  }

  clear() {
    this.list.replaceChildren();
    this.entry_count = 0;
  }
}
