// The recording overlay's page: a waveform pill while recording, a spinner while the
// dictation is processed, a red ring when it failed. The native side shows and hides the
// window; the page only follows the pipeline's events and never calls a command.

import { listen } from '../bridge.js';
import { WaveformRenderer } from './waveform_renderer.js';

// The native side resets the pipeline to Idle long before this; the timer only makes sure a
// lost "Idle" does not leave a spinner turning for ever.
const PROCESSING_SAFETY_MS = 35000;

console.log('[overlay] waveform loaded (v2 — 5 layers, dual envelope)');

const container = document.getElementById('waveform-container');
const indicator = document.getElementById('processing-indicator');
const renderer = new WaveformRenderer(container, document.getElementById('waveform-canvas'));
let safety_timer = null;

// Starts the loop one frame later, when the container's display change has been laid out so
// the canvas can be measured. A state that ended the recording meanwhile wins.
function start_on_next_frame() {
  requestAnimationFrame(() => {
    if (container.classList.contains('active') && !document.hidden) renderer.start();
  });
}

function on_state(state) {
  console.log('[overlay] state:', state, 'animationId:', renderer.animation_id, 'hidden:', document.hidden);
  if (safety_timer !== null) {
    clearTimeout(safety_timer);
    safety_timer = null;
  }
  if (state === 'Recording') {
    container.classList.add('active');
    indicator.classList.remove('active');
    start_on_next_frame();
  } else if (state === 'Processing') {
    container.classList.remove('active');
    renderer.stop();
    indicator.classList.add('active');
    safety_timer = setTimeout(() => {
      console.warn('[overlay] processing safety-net: 35s elapsed, force-hiding indicator');
      indicator.classList.remove('active');
      safety_timer = null;
    }, PROCESSING_SAFETY_MS);
  } else {
    container.classList.remove('active', 'error');
    renderer.stop();
    indicator.classList.remove('active', 'error');
  }
}

document.addEventListener('visibilitychange', () => {
  if (document.hidden && renderer.running) {
    renderer.cancel_frame();
    console.log('[overlay] visibilitychange: hidden, cancelled animation');
  } else if (!document.hidden && !renderer.running && container.classList.contains('active')) {
    console.log('[overlay] visibilitychange: visible, restarting animation');
    start_on_next_frame();
  }
});

listen('pipeline-state-changed', ({ payload }) => on_state(payload));
listen('dictation-error-flash', () => {
  container.classList.add('error');
  indicator.classList.add('error');
});
listen('audio-level', ({ payload }) => renderer.set_levels(payload));
