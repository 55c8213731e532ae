// The hotkey section of the settings view's general tab: shows the hold-to-talk shortcut,
// records a new combination from real key presses or takes a suggestion, checks it and stores
// an accepted one in the settings copy, saved at once.
import { translate } from '../../i18n/translate.js';
import { escape_html } from '../../lib/escape.js';
import {
  MODIFIER_KEYS,
  hotkey_combination,
  hotkey_display,
  hotkey_key_label,
  hotkey_message_path,
  validate_hotkey,
} from '../../lib/hotkey.js';
import { ViewSettings, save_view_settings } from '../view_settings.js';

const FEEDBACK_MS = 3000;
const SUGGESTIONS = ['CmdOrCtrl+Shift+D', 'CmdOrCtrl+Shift+J', 'Alt+Space'];
const GLOW_CLASSES = ['glow-success', 'glow-error', 'glow-warning'];

// Recording belongs to the page, not to the drawn elements: a recording outlives a redraw of
// the tab and ends only with Escape or the next non-modifier key.
const recorder = { recording: false, held: [], previous: '' };
let feedback_timer = null;

function element(id) {
  return document.getElementById(id);
}

function text(path) {
  return escape_html(translate(path));
}

function parts_of(combo) {
  return combo ? combo.split('+') : [];
}

function keycaps_markup(parts, { active = false, pending = false } = {}) {
  const caps = parts.map(
    (part) => `<span class="sm-keycap${active ? ' active' : ''}">${escape_html(hotkey_key_label(part))}</span>`,
  );
  if (pending) caps.push('<span class="sm-keycap pending">?</span>');
  return caps.join('<span class="sm-keycap-plus">+</span>');
}

function stored_keycaps_markup(combo) {
  return combo
    ? keycaps_markup(parts_of(combo))
    : `<span class="sm-keycap-display-placeholder">${text('settings.general.hotkey_press')}</span>`;
}

function show_keycaps(markup) {
  const display = element('sm-keycap-display');
  if (display) display.innerHTML = markup;
}

export function hotkey_section_markup() {
  const stored = ViewSettings.value.hotkey ?? '';
  const suggestions = SUGGESTIONS.map(
    (combo) =>
      `<button class="sm-hotkey-suggestion" data-combo="${escape_html(combo)}">${parts_of(combo)
        .map((part) => `<span class="sm-keycap-mini">${escape_html(hotkey_key_label(part))}</span>`)
        .join('')}</button>`,
  ).join('');
  return `<div id="sm-hotkey-section" class="sm-section">
<div class="sm-row"><div class="sm-row-info"><div class="sm-row-label">${text('settings.general.hotkey_label')}</div>
<div id="sm-hotkey-display" class="sm-row-value">${escape_html(hotkey_display(stored))}</div></div>
<button id="sm-hotkey-change" class="btn btn-sm">${text('settings.general.hotkey_change')}</button></div>
<div id="sm-hotkey-editor" class="sm-hotkey-editor" style="display: none">
<select id="sm-hotkey-preset" aria-label="${text('settings.general.hotkey_label')}"><option value="custom" selected>${text('settings.general.hotkey_preset_custom')}</option></select>
<div id="sm-hotkey-custom-area" class="sm-hotkey-custom-area">
<div id="sm-keycap-display" class="sm-keycap-display">${stored_keycaps_markup(stored)}</div>
<button id="sm-hotkey-record" class="btn btn-sm">${text(recorder.recording ? 'settings.general.hotkey_cancel' : 'settings.general.hotkey_record')}</button>
</div>
<div id="sm-hotkey-feedback" class="sm-hotkey-feedback"></div>
<div class="sm-hotkey-tips"><div class="sm-hotkey-tip-title">${text('settings.general.hotkey_tip_title')}</div>
<div class="sm-hotkey-tip">${text('settings.general.hotkey_tip_recommended_other')}</div>
<div id="sm-hotkey-suggestions" class="sm-hotkey-suggestions">${suggestions}</div>
<div class="sm-hotkey-tip">${text('settings.general.hotkey_tip_avoid_other')}</div></div>
</div>
</div>`;
}

function show_feedback(level, message) {
  const feedback = element('sm-hotkey-feedback');
  const display = element('sm-keycap-display');
  if (feedback) {
    feedback.textContent = translate(hotkey_message_path(message));
    feedback.className = `sm-hotkey-feedback visible ${level}`;
  }
  if (display) {
    display.classList.remove(...GLOW_CLASSES);
    // Reading the layout in between restarts the glow animation when the class is the same.
    void display.offsetWidth;
    display.classList.add(`glow-${level}`);
  }
  clearTimeout(feedback_timer);
  feedback_timer = setTimeout(() => {
    const line = element('sm-hotkey-feedback');
    if (line) line.className = 'sm-hotkey-feedback';
    element('sm-keycap-display')?.classList.remove(...GLOW_CLASSES);
  }, FEEDBACK_MS);
}

function hide_feedback() {
  const feedback = element('sm-hotkey-feedback');
  if (feedback) feedback.className = 'sm-hotkey-feedback';
}

// Checks a combination and stores it when it is accepted; a refused one is shown, not stored.
function apply_combination(combo) {
  const result = validate_hotkey(combo);
  if (result.valid) {
    ViewSettings.value.hotkey = combo;
    const display = element('sm-hotkey-display');
    if (display) display.textContent = hotkey_display(combo);
    save_view_settings();
  }
  show_keycaps(keycaps_markup(parts_of(combo)));
  show_feedback(result.level, result.message);
}

function show_held() {
  show_keycaps(keycaps_markup(recorder.held, { active: true, pending: true }));
}

function end_recording() {
  recorder.recording = false;
  element('sm-keycap-display')?.classList.remove('recording');
  const button = element('sm-hotkey-record');
  if (button) button.textContent = translate('settings.general.hotkey_record');
  document.removeEventListener('keydown', on_key_down, true);
  document.removeEventListener('keyup', on_key_up, true);
}

function on_key_down(event) {
  event.preventDefault();
  event.stopPropagation();
  if (event.key === 'Escape') {
    end_recording();
    show_keycaps(stored_keycaps_markup(recorder.previous));
    hide_feedback();
  } else if (MODIFIER_KEYS.includes(event.key)) {
    if (!recorder.held.includes(event.key)) recorder.held.push(event.key);
    show_held();
  } else {
    const combo = hotkey_combination(recorder.held, event.key);
    end_recording();
    apply_combination(combo);
  }
}

function on_key_up(event) {
  if (!MODIFIER_KEYS.includes(event.key)) return;
  recorder.held = recorder.held.filter((key) => key !== event.key);
  show_held();
}

function start_recording() {
  if (recorder.recording) return;
  recorder.recording = true;
  recorder.previous = ViewSettings.value.hotkey ?? '';
  recorder.held = [];
  element('sm-keycap-display').classList.add('recording');
  show_held();
  const cancel = translate('settings.general.hotkey_cancel');
  element('sm-hotkey-record').textContent = cancel;
  const feedback = element('sm-hotkey-feedback');
  feedback.textContent = cancel;
  feedback.className = 'sm-hotkey-feedback visible warning';
  // Capture phase, so the page's own key handlers never see the keys of a combination.
  document.addEventListener('keydown', on_key_down, true);
  document.addEventListener('keyup', on_key_up, true);
}

export function wire_hotkey_section(container) {
  const editor = container.querySelector('#sm-hotkey-editor');
  container.querySelector('#sm-hotkey-change').addEventListener('click', () => {
    editor.style.display = editor.style.display === 'none' ? 'block' : 'none';
  });
  container.querySelector('#sm-hotkey-record').addEventListener('click', start_recording);
  for (const button of container.querySelectorAll('.sm-hotkey-suggestion')) {
    button.addEventListener('click', () => apply_combination(button.dataset.combo));
  }
  if (recorder.recording) {
    element('sm-keycap-display').classList.add('recording');
    show_held();
  }
}
