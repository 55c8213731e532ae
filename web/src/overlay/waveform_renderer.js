// Draws the live waveform of the recording pill: five sine layers whose height follows two
// smoothed envelopes of the microphone level. Levels only store numbers; drawing happens in
// animation frames, so a burst of level events costs nothing. At most one frame loop runs:
// every start cancels the one that may still be pending.
//
// The layers are stroked onto a canvas of their own, and that canvas is copied onto the shown
// one with the glow's shadow: one blur a frame rather than one per layer. Where the page is
// rasterised on the CPU a blur costs as much as all five strokes together.
//
// The pill's ring and inner glow are drawn on the canvas too, from pictures made once at full
// strength and copied at the strength of the moment. As a CSS shadow of the pill they would be
// blurred again at every frame, since the page repaints whatever lies under a changed canvas.
// While the pill flashes an error the canvas leaves them out and the page's red ring shows.

import {
  GLOW_COLOUR,
  GLOW_UPDATE_PERIOD,
  GRADIENT_STOPS,
  INNER_GLOW_BLUR,
  PILL_RADIUS,
  RESTING_GLOW,
  RING_WIDTH,
  SHADOW_COLOUR,
  WAVE_LAYERS,
  advance_envelopes,
  current_targets,
  drawing_size,
  glow_strengths,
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
    this.ring = canvas.ownerDocument.createElement('canvas');
    this.inner_glow = canvas.ownerDocument.createElement('canvas');
    this.glow = RESTING_GLOW;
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
    this.draw_glow_pictures(width, height, ratio);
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
    this.glow = RESTING_GLOW;
    this.animation_id = requestAnimationFrame(() => this.draw_frame());
  }

  // The canvas keeps its last drawing; it is hidden together with its container.
  stop() {
    this.cancel_frame();
    this.envelopes = { rms: 0, peak: 0 };
    this.targets = { rms: 0, peak: 0 };
    this.glow = RESTING_GLOW;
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

  // The ring and the inner glow at full strength, each on a canvas the size of the shown one:
  // the ring a band of RING_WIDTH inside the pill's edge, the glow the blurred shadow that the
  // outside of the pill casts inwards. The outside shape is drawn far off the canvas and only
  // its shadow is moved back onto it (shadow offsets and blur are in canvas pixels). Both
  // cover the corners outside the pill too: the container's rounded clip cuts the pill's edge
  // once, as it does for the page's own shadows.
  draw_glow_pictures(width, height, ratio) {
    const radius = Math.min(PILL_RADIUS, width / 2, height / 2);
    const pill = (inset) => {
      const path = new Path2D();
      path.roundRect(inset, inset, width - 2 * inset, height - 2 * inset, Math.max(radius - inset, 0));
      return path;
    };
    for (const canvas of [this.ring, this.inner_glow]) {
      canvas.width = this.canvas.width;
      canvas.height = this.canvas.height;
    }

    const ring = this.ring.getContext('2d');
    ring.setTransform(ratio, 0, 0, ratio, 0, 0);
    const band = new Path2D();
    band.rect(0, 0, width, height);
    band.addPath(pill(RING_WIDTH));
    ring.fillStyle = GLOW_COLOUR;
    ring.fill(band, 'evenodd');

    const glow = this.inner_glow.getContext('2d');
    glow.setTransform(ratio, 0, 0, ratio, 0, 0);
    const away = width + 4 * INNER_GLOW_BLUR;
    const outside = new Path2D();
    outside.rect(away - 4 * INNER_GLOW_BLUR, -4 * INNER_GLOW_BLUR, width + 8 * INNER_GLOW_BLUR, height + 8 * INNER_GLOW_BLUR);
    outside.addPath(pill(0), new DOMMatrix().translate(away, 0));
    glow.shadowColor = GLOW_COLOUR;
    glow.shadowBlur = INNER_GLOW_BLUR * ratio;
    glow.shadowOffsetX = -away * ratio;
    glow.fillStyle = GLOW_COLOUR;
    glow.fill(outside, 'evenodd');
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

    if (this.frame_count % GLOW_UPDATE_PERIOD === 0) this.glow = glow_strengths(this.envelopes);
    const ctx = this.context;
    ctx.clearRect(0, 0, width, height);
    if (!this.container.classList.contains('error')) {
      ctx.globalAlpha = this.glow.inner;
      ctx.drawImage(this.inner_glow, 0, 0, width, height);
      ctx.globalAlpha = this.glow.ring;
      ctx.drawImage(this.ring, 0, 0, width, height);
      ctx.globalAlpha = 1;
    }
    ctx.shadowColor = SHADOW_COLOUR;
    ctx.shadowBlur = shadow_blur(this.envelopes);
    ctx.drawImage(this.layers, 0, 0, width, height);
    ctx.shadowBlur = 0;
    this.animation_id = requestAnimationFrame(() => this.draw_frame());
  }
}
