// The developer-log window's page: binds the tool bar to the log list and shows each batch
// of "devlog-entry" records as it arrives. It never calls a command.

import { listen } from '../bridge.js';
import { all_levels_shown } from '../lib/devlog_filter.js';
import { LogViewer } from './log_viewer.js';

const SEARCH_DELAY_MS = 150;

const status = document.createElement('div');
status.id = 'status-line';
status.textContent = 'Initializing listener...';
document.body.append(status);

console.log('[devlog] Setting up event listener...');
console.log('[devlog] webkit.messageHandlers.parlavo:', typeof window.webkit?.messageHandlers?.parlavo);
console.log('[devlog] __PARLAVO_IPC__:', typeof window.__PARLAVO_IPC__);

const viewer = new LogViewer(document.getElementById('log-container'));
const filter_buttons = [...document.querySelectorAll('.filter')];
const auto_scroll_button = document.getElementById('auto-scroll-btn');

for (const button of filter_buttons) {
  button.addEventListener('click', () => {
    const shown = viewer.click_filter(button.dataset.level);
    for (const other of filter_buttons) {
      const level = other.dataset.level;
      other.classList.toggle('active', level === 'ALL' ? all_levels_shown(shown) : shown.has(level));
    }
  });
}

let search_timer = null;
const search = document.getElementById('search');
search.addEventListener('input', () => {
  clearTimeout(search_timer);
  search_timer = setTimeout(() => {
    search_timer = null;
    viewer.set_search(search.value);
  }, SEARCH_DELAY_MS);
});

viewer.on_auto_scroll_change = (on) => auto_scroll_button.classList.toggle('active', on);
auto_scroll_button.addEventListener('click', () => viewer.set_auto_scroll(!viewer.auto_scroll));
document.getElementById('clear-btn').addEventListener('click', () => viewer.clear());

function on_batch(entries) {
  console.log('[devlog] Received batch:', entries.length, 'entries');
  status.textContent = `Last batch: ${entries.length} entries | Total: ${viewer.entry_count + entries.length}`;
  viewer.append_batch(entries);
}

listen('devlog-entry', ({ payload }) => on_batch(payload)).then(
  () => {
    console.log('[devlog] Listener registered successfully');
    status.textContent = 'Listener active - waiting for log entries...';
  },
  (error) => {
    console.error('[devlog] Failed to register listener:', error);
    status.textContent = `LISTENER ERROR: ${String(error)}`;
    status.classList.add('error');
  },
);
