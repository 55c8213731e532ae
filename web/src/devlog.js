import { listen } from './bridge.js';

const container = document.getElementById('log-container');

// A batch of log records; each shows as one line of text (never as markup).
function append(entries) {
  for (const entry of entries) {
    const row = document.createElement('div');
    row.textContent = `${entry.timestamp} ${entry.level} [${entry.target}] ${entry.message}`;
    container.append(row);
  }
}

listen('devlog-entry', ({ payload }) => append(Array.isArray(payload) ? payload : []));
