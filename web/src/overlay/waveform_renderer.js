// Draws the live waveform of the recording pill: five sine layers whose height follows two
// smoothed envelopes of the microphone level. Levels only store numbers; drawing happens in
// animation frames, so a burst of level events costs nothing. At most one frame loop runs:
// every start cancels the one that may still be pending.
//
// The layers are stroked onto a canvas of their own, and that canvas is copied onto the shown
// one with the glow's shadow: one blur a frame rather than one per layer. Where the page is
// rasterised on the CPU a blur costs as much as all five strokes together.

import {
  GLOW_UPDATE_PERIOD,
  GRADIENT_STOPS,
  SHADOW_COLOUR,
  WAVE_LAYERS,
  advance_envelopes,
  current_targets,
  drawing_size,
  glow_properties,
  layer_look,
  level_targets,
  shadow_blur,
  wave_y,
} from '../lib/waveform.js';

const LEVEL_LOG_INTERVAL = 200;

export class WaveformRenderer {
  constructor(container, canvas) {
    this.container = container;
    this.canvas = canvas;
    this.context = canvas.getContext('2d');
    this.layers = canvas.ownerDocument.createElement('canvas');
    this.layers_context = this.layers.getContext('2d');
    this.animation_id = null;
    this.envelopes = { rms: 0, peak: 0 };
    this.targets = { rms: 0, peak: 0 };
    this.last_level_time = 0;
    this.gradient = null;
    this.gradient_width = null;
    this.level_events = 0;
    this.loop_start = 0;
    this.frame_count = 0;
  }

  get running() {
    return this.animation_id !== null;
  }

  setup_canvas() {
    const ratio = window.devicePixelRatio || 1;
    const box = this.canvas.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) {
      console.warn('[overlay] canvas has zero size, skipping setup');
      return;
    }
    const { width, height } = drawing_size(box.width, box.height);
    for (const [canvas, context] of [
      [this.canvas, this.context],
      [this.layers, this.layers_context],
    ]) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
      context.setTransform(ratio, 0, 0, ratio, 0, 0);
    }
    this.gradient = null;
    console.log('[overlay] canvas setup:', width, 'x', height, 'dpr:', ratio);
  }

  start() {
    this.cancel_frame();
    this.envelopes = { rms: 0, peak: 0 };
    this.targets = { rms: 0, peak: 0 };
    this.last_level_time = performance.now();
    this.setup_canvas();
    this.loop_start = performance.now();
    this.frame_count = 0;
    this.animation_id = requestAnimationFrame(() => this.draw_frame());
  }

  // The canvas keeps its last drawing; it is hidden together with its container.
  stop() {
    this.cancel_frame();
    this.envelopes = { rms: 0, peak: 0 };
    this.targets = { rms: 0, peak: 0 };
    this.container.style.removeProperty('--border-glow');
    this.container.style.removeProperty('--inner-glow');
  }

  // Leaves the envelopes as they are, for a loop that only pauses (hidden document).
  cancel_frame() {
    if (this.animation_id !== null) cancelAnimationFrame(this.animation_id);
    this.animation_id = null;
  }

  set_levels(payload) {
    const targets = level_targets(payload);
    if (targets === null) return;
    this.targets = targets;
    this.last_level_time = performance.now();
    this.level_events += 1;
    if (this.level_events % LEVEL_LOG_INTERVAL === 1) {
      const peak = typeof payload.peak === 'number' ? payload.peak : 0;
      console.log(
        `[overlay] audio-level: rms=${payload.rms.toFixed(5)}, peak=${peak.toFixed(5)}, ` +
          `targetRms=${targets.rms.toFixed(3)}, targetPeak=${targets.peak.toFixed(3)}, ` +
          `animationId=${this.animation_id}, hidden=${document.hidden}`,
      );
    }
  }

  stroke_gradient(width) {
    if (this.gradient === null || this.gradient_width !== width) {
      const gradient = this.layers_context.createLinearGradient(0, 0, width, 0);
      for (const [offset, colour] of GRADIENT_STOPS) gradient.addColorStop(offset, colour);
      this.gradient = gradient;
      this.gradient_width = width;
    }
    return this.gradient;
  }

  draw_frame() {
    const now = performance.now();
    const seconds = (now - this.loop_start) / 1000;
    this.frame_count += 1;
    this.targets = current_targets(this.targets, now - this.last_level_time);
    this.envelopes = advance_envelopes(this.envelopes, this.targets);

    const box = this.canvas.getBoundingClientRect();
    const { width, height } = drawing_size(box.width, box.height);
    const layers = this.layers_context;
    layers.clearRect(0, 0, width, height);
    layers.strokeStyle = this.stroke_gradient(width);
    for (const layer of WAVE_LAYERS) {
      const { amplitude, alpha } = layer_look(layer, this.envelopes);
      layers.globalAlpha = alpha;
      layers.lineWidth = layer.line_width;
      layers.beginPath();
      for (let x = 0; x <= width; x += 1) {
        const y = wave_y(x, width, height, seconds, layer, amplitude);
        if (x === 0) layers.moveTo(x, y);
        else layers.lineTo(x, y);
      }
      layers.stroke();
    }
    layers.globalAlpha = 1;

    const ctx = this.context;
    ctx.clearRect(0, 0, width, height);
    ctx.shadowColor = SHADOW_COLOUR;
    ctx.shadowBlur = shadow_blur(this.envelopes);
    ctx.drawImage(this.layers, 0, 0, width, height);
    ctx.shadowBlur = 0;

    if (this.frame_count % GLOW_UPDATE_PERIOD === 0) {
      for (const [name, value] of Object.entries(glow_properties(this.envelopes))) {
        this.container.style.setProperty(name, value);
      }
    }
    this.animation_id = requestAnimationFrame(() => this.draw_frame());
  }
}
