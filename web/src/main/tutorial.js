// The first-dictation tutorial in the home view: a launcher, a try-it screen that follows a
// dictation by polling the pipeline, and a success screen. It counts as completed as soon as
// the user's first dictation happens anywhere while it is pending.

import { invoke, listen } from '../bridge.js';
import { translate, translate_markup } from '../i18n/translate.js';
import { escape_html } from '../lib/escape.js';
import { hotkey_display } from '../lib/hotkey.js';
import { map_pipeline_state, tutorial_key_label } from '../lib/tutorial_state.js';
import { on_signed_out, register_hooks } from './frame.js';
import { change_stored_settings } from './view_settings.js';
import './tutorial.css';

const POLL_MS = 200;
const HINT_AFTER_MS = 30000;
// A dictation whose end events never come (it failed) stops counting as busy after this.
const BUSY_TIMEOUT_MS = 5000;
const SUCCESS_DELAY_MS = 1500;

const POINTER_ICON = `<svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.4" aria-hidden="true"><path d="M4 2v10l3-2.5 2 4.5 2-1-2-4.2 4-.3z"/></svg>`;
const SPINNER_ICON = `<svg class="tutorial-spinner" width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="2" aria-hidden="true"><path d="M8 2a6 6 0 1 1-6 6"/></svg>`;
const ARROW_ICON = `<svg width="20" height="20" viewBox="0 0 20 20" fill="none" stroke="currentColor" stroke-width="1.8" aria-hidden="true"><path d="M10 3v13M4.5 10.5 10 16l5.5-5.5"/></svg>`;
const TICK_ICON = `<svg width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path d="m5 12.5 4.5 4.5L19 7.5"/></svg>`;

const $ = (id) => document.getElementById(id);

const tutorial = {
  screen: 'none',
  replay: false,
  hotkey: 'fn',
  last_text: '',
  busy: false,
  mode: 'none',
  poll_timer: null,
  hint_timer: null,
  busy_timer: null,
  unlisten: null,
};

function key_cap_markup() {
  return `<span class="tutorial-key-label">${escape_html(tutorial_key_label(tutorial.hotkey))}</span>`;
}

function hotkey_params() {
  return { hotkey: hotkey_display(tutorial.hotkey) };
}

// Each mode's status classes, icon and text.
const STATUS_MODES = {
  click: () => ['tutorial-status--click', POINTER_ICON, translate_markup('tutorial.tryit_status_click')],
  idle: () => ['tutorial-status--idle', `<span class="tutorial-key-cap">${key_cap_markup()}</span>`, translate_markup('tutorial.tryit_status_idle', hotkey_params())],
  recording: () => [
    'tutorial-status--recording',
    '<span class="tutorial-recording-dots"><span></span><span></span><span></span></span>',
    translate_markup('tutorial.tryit_status_recording'),
  ],
  processing: () => ['tutorial-status--processing', SPINNER_ICON, translate_markup('tutorial.tryit_status_processing')],
  waiting: () => ['tutorial-status--processing', SPINNER_ICON, translate_markup('tutorial.tryit_status_processing')],
};

function status_markup(mode) {
  const [modifier, icon, text] = STATUS_MODES[mode]();
  return { class_name: `tutorial-status ${modifier}`, inner: `<span class="tutorial-status-icon">${icon}</span><span class="tutorial-status-text">${text}</span>` };
}

function switch_status(mode) {
  const status = $('tutorial-status');
  if (!status) return;
  const { class_name, inner } = status_markup(mode);
  status.className = class_name;
  status.innerHTML = inner;
  tutorial.mode = mode;
}

function track_ui_event(name, properties) {
  invoke('track_event', { eventName: name, properties }).catch(() => {});
}

function stop_poll_and_hint() {
  clearInterval(tutorial.poll_timer);
  clearTimeout(tutorial.hint_timer);
  tutorial.poll_timer = null;
  tutorial.hint_timer = null;
}

function cancel_busy_timer() {
  clearTimeout(tutorial.busy_timer);
  tutorial.busy_timer = null;
}

function hotkey_of(settings) {
  return typeof settings?.hotkey === 'string' && settings.hotkey !== '' ? settings.hotkey : 'fn';
}

function show_screen(screen, markup) {
  tutorial.screen = screen;
  const hero = $('hero-card');
  if (hero) hero.style.display = 'none';
  const container = $('tutorial-container');
  container.style.display = 'block';
  container.innerHTML = markup;
}

function apply_pipeline_state(state_name) {
  const status = $('tutorial-status');
  if (!status) return;
  const step = map_pipeline_state(state_name, { mode: tutorial.mode, busy: tutorial.busy });
  tutorial.busy = step.busy;
  const area = $('tutorial-textarea');
  if (area && step.recording_class === 'add') {
    if (!area.classList.contains('tutorial-textarea--recording')) {
      area.classList.add('tutorial-textarea--recording');
      area.focus();
    }
  } else if (area && step.recording_class === 'remove') {
    area.classList.remove('tutorial-textarea--recording');
  }
  if (!step.switch_mode) return;
  switch_status(step.mode);
  if (step.restart_busy_timer) {
    cancel_busy_timer();
    tutorial.busy_timer = setTimeout(() => {
      tutorial.busy = false;
      tutorial.busy_timer = null;
    }, BUSY_TIMEOUT_MS);
  }
}

function start_speak_phase() {
  $('tutorial-tryit-subtitle').innerHTML =
    `${translate_markup('tutorial.tryit_subtitle_speak', hotkey_params())} ` +
    `<span class="tutorial-example-text">${translate_markup('tutorial.tryit_example')}</span>`;
  $('tutorial-focus-arrow').style.display = 'none';
  tutorial.mode = 'none';
  switch_status('idle');
  stop_poll_and_hint();
  tutorial.poll_timer = setInterval(async () => {
    if (tutorial.screen !== 'try-it') {
      stop_poll_and_hint();
      return;
    }
    let state;
    try {
      state = await invoke('get_pipeline_state');
    } catch {
      return;
    }
    apply_pipeline_state(state);
  }, POLL_MS);
  tutorial.hint_timer = setTimeout(() => {
    if (tutorial.screen === 'try-it') $('tutorial-fallback').style.display = '';
  }, HINT_AFTER_MS);
}

function show_try_it() {
  tutorial.busy = false;
  tutorial.mode = 'none';
  cancel_busy_timer();
  const click = status_markup('click');
  show_screen(
    'try-it',
    `<div class="tutorial-step">
  <h2 id="tutorial-tryit-title" class="tutorial-title">${translate_markup('tutorial.tryit_title')}</h2>
  <p id="tutorial-tryit-subtitle" class="tutorial-subtitle">${translate_markup('tutorial.tryit_subtitle_focus')}</p>
  <div id="tutorial-focus-arrow" class="tutorial-focus-arrow">${ARROW_ICON}</div>
  <textarea id="tutorial-textarea" class="tutorial-textarea tutorial-textarea--unfocused" readonly placeholder="${escape_html(translate('tutorial.tryit_placeholder'))}"></textarea>
  <div id="tutorial-status" class="${click.class_name}">${click.inner}</div>
  <p id="tutorial-fallback" class="tutorial-tryit-fallback">${translate_markup('tutorial.tryit_fallback')}</p>
  <button type="button" id="tutorial-tryit-skip" class="tutorial-skip">${translate_markup('tutorial.tryit_skip')}</button>
</div>`,
  );
  $('tutorial-fallback').style.display = 'none';
  const area = $('tutorial-textarea');
  area.addEventListener('click', () => {
    if (!area.classList.contains('tutorial-textarea--unfocused')) return;
    area.classList.remove('tutorial-textarea--unfocused');
    area.readOnly = false;
    area.focus();
    start_speak_phase();
  });
  $('tutorial-tryit-skip').addEventListener('click', () => end_tutorial(!tutorial.replay));
}

function show_success() {
  stop_poll_and_hint();
  track_ui_event('onboarding_step_completed', { step_number: 2, step_name: 'first_dictation' });
  const quote = tutorial.last_text !== '' ? `<div class="tutorial-quote">${escape_html(tutorial.last_text)}</div>` : '';
  show_screen(
    'success',
    `<div class="tutorial-step">
  <div class="tutorial-success-check">${TICK_ICON}</div>
  <h2 class="tutorial-success-title">${translate_markup('tutorial.success_title')}</h2>
  <p class="tutorial-success-desc">${translate_markup('tutorial.success_desc')}</p>
  ${quote}
  <div class="tutorial-success-actions">
    <button type="button" id="tutorial-done-btn" class="tutorial-done-btn">${translate_markup('tutorial.success_btn')}</button>
    <button type="button" id="tutorial-tryagain-btn" class="tutorial-skip">${translate_markup('tutorial.try_again')}</button>
  </div>
</div>`,
  );
  $('tutorial-done-btn').addEventListener('click', () => end_tutorial(!tutorial.replay));
  $('tutorial-tryagain-btn').addEventListener('click', () => {
    tutorial.last_text = '';
    show_try_it();
  });
}

async function on_dictation_completed(event) {
  const text = event?.payload?.text;
  tutorial.last_text = typeof text === 'string' ? text : '';
  tutorial.busy = false;
  cancel_busy_timer();
  if (tutorial.screen === 'try-it') {
    const area = $('tutorial-textarea');
    if (area) {
      area.value = tutorial.last_text;
      area.classList.remove('tutorial-textarea--recording');
    }
    stop_poll_and_hint();
    setTimeout(show_success, SUCCESS_DELAY_MS);
  } else if (tutorial.screen === 'none') {
    await end_tutorial(true);
  }
}

function on_dictation_empty() {
  tutorial.busy = false;
  cancel_busy_timer();
}

async function subscribe() {
  if (tutorial.unlisten !== null) return;
  // Marked before the awaits so that two callers cannot both register.
  tutorial.unlisten = [];
  const pending = [listen('dictation-completed', on_dictation_completed), listen('dictation-empty', on_dictation_empty)];
  for (const registration of pending) {
    try {
      const stop = await registration;
      if (tutorial.unlisten === null) stop();
      else tutorial.unlisten.push(stop);
    } catch (error) {
      console.error('Failed to follow dictations for the tutorial:', error);
    }
  }
}

function unsubscribe() {
  if (tutorial.unlisten === null) return;
  for (const stop of tutorial.unlisten) stop();
  tutorial.unlisten = null;
}

export async function end_tutorial(record) {
  stop_poll_and_hint();
  unsubscribe();
  cancel_busy_timer();
  if (record) {
    track_ui_event('onboarding_completed', {});
    // When the save fails, the tutorial is offered again at the next initialisation.
    await change_stored_settings((settings) => {
      settings.tutorial_completed = true;
    });
  }
  const container = $('tutorial-container');
  container.innerHTML = '';
  container.style.display = 'none';
  const hero = $('hero-card');
  if (hero) hero.style.display = '';
  tutorial.screen = 'none';
}

export async function launch_tutorial(replay) {
  tutorial.replay = replay;
  tutorial.screen = 'none';
  tutorial.last_text = '';
  try {
    tutorial.hotkey = hotkey_of(await invoke('get_settings'));
  } catch {
    // The run keeps the hotkey text it had.
  }
  await subscribe();
  track_ui_event('onboarding_step_completed', { step_number: 0, step_name: 'launcher_click' });
  show_try_it();
}

function show_launcher() {
  show_screen(
    'none',
    `<div class="tutorial-step">
  <h2 id="tutorial-launcher-title" class="tutorial-title">${translate_markup('tutorial.launcher_title')}</h2>
  <p id="tutorial-launcher-desc" class="tutorial-subtitle">${translate_markup('tutorial.launcher_desc')}</p>
  <button type="button" id="tutorial-start-btn" class="tutorial-launcher-btn">${translate_markup('tutorial.launcher_btn')}</button>
</div>`,
  );
  $('tutorial-start-btn').addEventListener('click', () => launch_tutorial(false));
}

export async function init_tutorial() {
  let settings;
  try {
    settings = await invoke('get_settings');
  } catch {
    return;
  }
  tutorial.hotkey = hotkey_of(settings);
  if (settings.tutorial_completed === true) return;
  await subscribe();
  if (settings.onboarding_completed === true) show_launcher();
}

register_hooks({ init_tutorial });
// Signed out, the tutorial stops following the pipeline; the next sign-in offers it again.
on_signed_out(() => end_tutorial(false));
