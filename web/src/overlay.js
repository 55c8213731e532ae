import { listen } from './bridge.js';

const names = new Set(['Idle', 'Recording', 'Processing']);

// The payload is the state's name as a JSON string; anything else counts as Idle.
listen('pipeline-state-changed', ({ payload }) => {
  document.getElementById('state').textContent = names.has(payload) ? payload : 'Idle';
});
