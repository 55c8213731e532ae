// The arithmetic of the recording overlay's waveform: how microphone levels become the two
// smoothed envelopes, and how each wave layer bends across the pill. The overlay page draws
// with these; keeping them free of the canvas lets the numbers be checked on their own.

export const BASE_AMPLITUDE = 0.08;
export const RMS_ATTACK = 0.7;
export const RMS_RELEASE = 0.07;
export const PEAK_ATTACK = 0.85;
export const PEAK_RELEASE = 0.04;
// With no level event for longer than this the targets fall to silence, so a lost emitter
// never leaves the wave frozen at its last loudness.
export const STALE_LEVEL_MS = 200;
export const FALLBACK_WIDTH = 200;
export const FALLBACK_HEIGHT = 48;
export const WAVE_HEIGHT_FACTOR = 0.27;
export const RIPPLE_WEIGHT = 0.15;
export const RIPPLE_FREQUENCY_FACTOR = 2.5;
// The glow takes a new strength only every few frames: it pulses more calmly than the waves.
export const GLOW_UPDATE_PERIOD = 4;
// The pill's outline: the corner radius of its rounded ends, the width of its ring and how far
// the inner glow spreads (a blur radius, in page pixels).
export const PILL_RADIUS = 17;
export const RING_WIDTH = 1.5;
export const INNER_GLOW_BLUR = 8;
export const GLOW_COLOUR = 'rgb(249,115,22)';

// Drawn in this order, later layers over earlier ones: slow wide waves under quick thin ones
// that follow the peaks more than the average.
export const WAVE_LAYERS = Object.freeze([
  { frequency: 1, speed: 0.6, peak_mix: 0.1, line_width: 2.5, base_alpha: 0.6 },
  { frequency: 1.5, speed: 1, peak_mix: 0.25, line_width: 2, base_alpha: 0.75 },
  { frequency: 2.5, speed: 1.6, peak_mix: 0.5, line_width: 1.5, base_alpha: 0.5 },
  { frequency: 4, speed: 2.4, peak_mix: 0.8, line_width: 1, base_alpha: 0.35 },
  { frequency: 6, speed: 3.2, peak_mix: 1, line_width: 0.7, base_alpha: 0.25 },
]);

export const GRADIENT_STOPS = Object.freeze([
  [0, 'rgba(249,115,22, 0.0)'],
  [0.15, 'rgba(249,115,22, 0.6)'],
  [0.5, 'rgba(249,115,22, 0.9)'],
  [0.85, 'rgba(249,115,22, 0.6)'],
  [1, 'rgba(249,115,22, 0.0)'],
]);
export const SHADOW_COLOUR = 'rgba(249,115,22, 0.4)';

// The targets an "audio-level" payload asks for, or null when the event must be ignored
// (rms missing, not finite or negative). Speech sits far below full scale, hence the gains.
export function level_targets(payload) {
  const rms = payload?.rms;
  if (typeof rms !== 'number' || !Number.isFinite(rms) || rms < 0) return null;
  const peak = typeof payload.peak === 'number' ? payload.peak : 0;
  return { rms: Math.min(rms * 100, 1), peak: Math.min(peak * 60, 1) };
}

// One frame's step of an envelope: quick to rise, slow to fall. Per frame, not per unit of
// time, so the feel follows the display's rate.
export function envelope_step(smoothed, target, attack, release) {
  const rate = target > smoothed ? attack : release;
  return smoothed + (target - smoothed) * rate;
}

// The targets a frame moves towards: silence once the last level is too old.
export function current_targets(targets, ms_since_last_level) {
  return ms_since_last_level > STALE_LEVEL_MS ? { rms: 0, peak: 0 } : targets;
}

// Advances both envelopes by one frame.
export function advance_envelopes(envelopes, targets) {
  return {
    rms: envelope_step(envelopes.rms, targets.rms, RMS_ATTACK, RMS_RELEASE),
    peak: envelope_step(envelopes.peak, targets.peak, PEAK_ATTACK, PEAK_RELEASE),
  };
}

// A measured canvas side of 0 (the window not laid out yet) falls back to a usable size.
export function drawing_size(measured_width, measured_height) {
  return {
    width: measured_width || FALLBACK_WIDTH,
    height: measured_height || FALLBACK_HEIGHT,
  };
}

// How loud, how tall and how opaque a layer is drawn for the current envelopes.
export function layer_look(layer, envelopes) {
  const level = envelopes.rms * (1 - layer.peak_mix) + envelopes.peak * layer.peak_mix;
  return {
    amplitude: BASE_AMPLITUDE + level * (1 - BASE_AMPLITUDE),
    alpha: layer.base_alpha + level * (1 - layer.base_alpha) * 0.4,
  };
}

// The layer's height at page pixel x. The raised-cosine window pins every layer to the
// midline at both ends of the pill, so the waves never touch its rounded edges.
export function wave_y(x, width, height, seconds, layer, amplitude) {
  const u = x / width;
  const window = 0.5 * (1 - Math.cos(2 * Math.PI * u));
  const main = Math.sin(2 * Math.PI * u * layer.frequency + seconds * layer.speed * 2);
  const ripple =
    RIPPLE_WEIGHT *
    Math.sin(2 * Math.PI * u * layer.frequency * RIPPLE_FREQUENCY_FACTOR + seconds * layer.speed * 3);
  return height / 2 + (main + ripple) * window * amplitude * (height * WAVE_HEIGHT_FACTOR);
}

export function shadow_blur(envelopes) {
  return 3 + 5 * Math.max(envelopes.rms, envelopes.peak);
}

// The pill's ring and inner glow: how strong each is drawn (0 to 1) for the current
// envelopes, following the louder one, and at rest before the first level has been heard.
export function glow_strengths(envelopes) {
  const loudness = Math.max(envelopes.rms, envelopes.peak);
  return { ring: 0.5 + 0.5 * loudness, inner: 0.1 + 0.2 * loudness };
}
export const RESTING_GLOW = Object.freeze({ ring: 0.7, inner: 0.15 });
