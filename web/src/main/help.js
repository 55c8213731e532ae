// The help menu under the sidebar's help button and its dialogs: the dictation shortcut, the
// microphone with a live level, the dictation languages, a replay of the tutorial and a
// message to support. Each dialog reads the settings record when it opens and sends it back
// whole.

import { invoke } from '../bridge.js';
import { translate, translate_markup } from '../i18n/translate.js';
import { escape_html } from '../lib/escape.js';
import { MODIFIER_KEYS, hotkey_combination, hotkey_display, hotkey_message_path, validate_hotkey } from '../lib/hotkey.js';
import { CHIP_FLAGS } from '../lib/onboarding_steps.js';
import { DICTATION_LANGUAGES, checked_languages } from '../lib/settings_data.js';
import { on_signed_out, register_hooks } from './frame.js';
import { hold_focus } from './modal_focus.js';
import { launch_tutorial } from './tutorial.js';
import { change_stored_settings } from './view_settings.js';
import './help.css';

const LEVEL_POLL_MS = 100;
const DEFAULT_HOTKEY = 'F9';
// Where the mail fallback writes to; set at build time for other deployments.
const SUPPORT_EMAIL = import.meta.env.VITE_SUPPORT_EMAIL || 'support@parlavo.example';

const ICON = (path) =>
  `<svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${path}</svg>`;

const MENU_ITEMS = [
  { action: 'shortcuts', key: 'help.shortcuts', icon: ICON('<rect x="1.5" y="4" width="13" height="8" rx="1.5"/><path d="M4 6.5h1M7 6.5h2M11 6.5h1M5 9.5h6"/>') },
  { action: 'microphones', key: 'help.microphones', icon: ICON('<rect x="6" y="1.5" width="4" height="8" rx="2"/><path d="M3.5 8a4.5 4.5 0 0 0 9 0M8 12.5v2"/>') },
  { action: 'languages', key: 'help.languages', icon: ICON('<circle cx="8" cy="8" r="6.5"/><path d="M1.5 8h13M8 1.5c2 2 2 11 0 13M8 1.5c-2 2-2 11 0 13"/>') },
  { action: 'tutorial', key: 'help.tutorial', icon: ICON('<circle cx="8" cy="8" r="6.5"/><path d="M6.5 5.5v5l4-2.5z"/>') },
  { action: 'support', key: 'help.support', icon: ICON('<path d="M2 3.5h12v7H6l-3 2.5v-2.5H2z"/>') },
];

const CLOSE_ICON = `<svg width="14" height="14" viewBox="0 0 14 14" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" aria-hidden="true"><path d="m3 3 8 8M11 3l-8 8"/></svg>`;

const $ = (id) => document.getElementById(id);

const menu = { open: false, bound: false, level_timer: null, release_focus: null };

export function close_help_menu() {
  $('help-popover')?.remove();
  menu.open = false;
}

function on_outside_click(event) {
  const popover = $('help-popover');
  if (!popover) return;
  if (!popover.contains(event.target) && !$('help-btn')?.contains(event.target)) close_help_menu();
}

export function open_help_menu() {
  close_help_menu();
  menu.open = true;
  const popover = document.createElement('div');
  popover.id = 'help-popover';
  popover.className = 'help-popover';
  popover.innerHTML = MENU_ITEMS.map(
    ({ action, key, icon }) =>
      `<button type="button" class="help-popover-item" data-action="${action}">${icon}<span>${translate_markup(key)}</span></button>`,
  ).join('');
  for (const item of popover.querySelectorAll('.help-popover-item')) {
    item.addEventListener('click', (event) => {
      event.stopPropagation();
      close_help_menu();
      run_action(item.dataset.action);
    });
  }
  const bottom = $('help-btn').closest('.sidebar-bottom');
  bottom.style.position = 'relative';
  bottom.append(popover);
}

function run_action(action) {
  const actions = {
    shortcuts: open_shortcuts_dialog,
    microphones: open_microphones_dialog,
    languages: open_languages_dialog,
    tutorial: replay_tutorial,
    support: open_support_dialog,
  };
  actions[action]?.().catch((error) => console.error(`Help ${action} failed:`, error));
}

export function close_help_dialog() {
  if (menu.level_timer !== null) clearInterval(menu.level_timer);
  menu.level_timer = null;
  $('help-modal-overlay')?.remove();
  menu.release_focus?.();
  menu.release_focus = null;
}

// Builds the dialog from markup made of table texts and escaped values.
export function open_help_dialog(title, body, footer) {
  close_help_dialog();
  const overlay = document.createElement('div');
  overlay.id = 'help-modal-overlay';
  overlay.className = 'help-modal-overlay';
  overlay.innerHTML = `<div class="help-modal" role="dialog" aria-modal="true" aria-labelledby="help-modal-title">
  <div class="help-modal-header"><h3 id="help-modal-title" class="help-modal-title">${escape_html(title)}</h3>
    <button type="button" class="help-modal-close" id="help-modal-close" aria-label="${escape_html(translate('common.close'))}">${CLOSE_ICON}</button></div>
  <div class="help-modal-body">${body}</div>
  ${footer ? `<div class="help-modal-footer">${footer}</div>` : ''}
</div>`;
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay) close_help_dialog();
  });
  overlay.querySelector('#help-modal-close').addEventListener('click', close_help_dialog);
  document.body.append(overlay);
  // The menu item that opened the dialog is gone by now: focus returns to the help button.
  menu.release_focus = hold_focus(overlay.querySelector('.help-modal'), { return_to: $('help-btn') });
  return overlay;
}

function on_escape(event) {
  if (event.key !== 'Escape') return;
  close_help_menu();
  close_help_dialog();
}

// Shortcuts: records a new hotkey from the next key press; refuses what the settings view's
// recorder refuses, so both ways of setting the hotkey agree.
async function open_shortcuts_dialog() {
  const record = await invoke('get_settings');
  const hotkey = escape_html(hotkey_display(record.hotkey ?? ''));
  const dialog = open_help_dialog(
    translate('help.shortcuts_title'),
    `<div class="shortcut-current"><span id="help-hotkey-badge" class="shortcut-badge">${hotkey}</span>
  <span class="shortcut-desc">${translate_markup('help.shortcuts_custom_desc')}</span></div>
<div class="shortcut-options"><label id="help-opt-custom" class="shortcut-option selected">
  <input type="radio" name="help-hotkey" value="custom" checked /> ${translate_markup('settings.general.hotkey_preset_custom')}</label></div>
<div id="help-record-area" class="shortcut-record-area"><span id="help-hotkey-value">${hotkey}</span>
  <button type="button" id="help-record-btn" class="btn btn-sm">${translate_markup('settings.general.hotkey_record')}</button></div>
<p id="help-hotkey-message" class="error"></p>`,
    `<button type="button" id="help-shortcut-reset" class="btn btn-sm">${translate_markup('help.reset_default')}</button>`,
  );
  const area = $('help-record-area');
  const message = $('help-hotkey-message');
  message.style.display = 'none';
  let recording = false;

  const show_hotkey = (combo) => {
    $('help-hotkey-badge').textContent = hotkey_display(combo);
    $('help-hotkey-value').textContent = hotkey_display(combo);
  };
  const end_recording = () => {
    recording = false;
    area.classList.remove('recording');
    document.removeEventListener('keydown', on_key, true);
  };
  function on_key(event) {
    if (!document.body.contains(dialog)) {
      end_recording();
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    if (event.key === 'Escape') {
      end_recording();
      show_hotkey(record.hotkey ?? '');
      close_help_dialog();
      return;
    }
    if (MODIFIER_KEYS.includes(event.key)) return;
    const held = [];
    if (event.ctrlKey) held.push('Control');
    if (event.metaKey) held.push('Meta');
    if (event.shiftKey) held.push('Shift');
    if (event.altKey) held.push('Alt');
    const combo = hotkey_combination(held, event.key);
    end_recording();
    const check = validate_hotkey(combo);
    if (!check.valid) {
      show_hotkey(record.hotkey ?? '');
      message.textContent = translate(hotkey_message_path(check.message));
      message.style.display = '';
      return;
    }
    message.style.display = 'none';
    show_hotkey(combo);
    record.hotkey = combo;
    change_stored_settings((settings) => {
      settings.hotkey = combo;
    });
  }

  $('help-record-btn').addEventListener('click', () => {
    if (recording) return;
    recording = true;
    message.style.display = 'none';
    $('help-hotkey-value').textContent = translate('settings.general.hotkey_press');
    area.classList.add('recording');
    document.addEventListener('keydown', on_key, true);
  });
  $('help-shortcut-reset').addEventListener('click', async () => {
    record.hotkey = DEFAULT_HOTKEY;
    show_hotkey(DEFAULT_HOTKEY);
    area.style.display = '';
    const option = $('help-opt-custom');
    option.classList.add('selected');
    option.querySelector('input').checked = true;
    await change_stored_settings((settings) => {
      settings.hotkey = DEFAULT_HOTKEY;
    });
  });
}

async function open_microphones_dialog() {
  const [record, devices] = await Promise.all([invoke('get_settings'), invoke('list_audio_devices')]);
  const preferred = typeof record.preferred_input_device === 'string' ? record.preferred_input_device : null;
  open_help_dialog(
    translate('help.mic_title'),
    `<div id="mic-list" class="mic-list"></div>
<div class="mic-level-container"><span class="mic-level-label">${translate_markup('help.mic_level')}</span>
  <div class="mic-level-track"><div id="help-mic-level-bar" class="mic-level-bar"></div></div></div>`,
    `<button type="button" id="help-mic-save" class="btn btn-sm btn-primary">${translate_markup('help.save')}</button>`,
  );
  // Device names come from the system: they are set as text and values, never as markup,
  // so any name shows and saves back exactly as it is.
  const mic_item = (value, name, selected) => {
    const label = document.createElement('label');
    label.className = selected ? 'mic-item selected' : 'mic-item';
    label.dataset.device = value;
    const radio = document.createElement('input');
    radio.type = 'radio';
    radio.name = 'help-mic';
    radio.value = value;
    radio.checked = selected;
    const text = document.createElement('span');
    text.className = 'mic-item-name';
    text.textContent = name;
    label.append(radio, text);
    return label;
  };
  $('mic-list').append(
    mic_item('', translate('help.mic_system_default'), preferred === null || preferred === ''),
    ...(Array.isArray(devices) ? devices : []).map((device) => mic_item(device.name, device.name, device.name === preferred)),
  );
  const list = $('mic-list');
  for (const label of list.querySelectorAll('.mic-item')) {
    label.addEventListener('click', () => {
      for (const other of list.querySelectorAll('.mic-item')) other.classList.toggle('selected', other === label);
    });
  }
  const bar = $('help-mic-level-bar');
  menu.level_timer = setInterval(() => {
    invoke('get_audio_level').then(
      (level) => {
        if (typeof level === 'number') bar.style.width = `${Math.min(100, level * 400)}%`;
      },
      () => {},
    );
  }, LEVEL_POLL_MS);
  $('help-mic-save').addEventListener('click', async () => {
    const value = list.querySelector('input[name="help-mic"]:checked')?.value ?? '';
    const saved = await change_stored_settings((settings) => {
      if (value !== '') settings.preferred_input_device = value;
      else delete settings.preferred_input_device;
    });
    if (saved) close_help_dialog();
  });
}

async function open_languages_dialog() {
  const record = await invoke('get_settings');
  const stored = Array.isArray(record.languages) ? record.languages : [];
  const items = DICTATION_LANGUAGES.map(({ code, name_key }) => {
    const checked = stored.includes(code);
    return (
      `<label class="lang-item${checked ? ' selected' : ''}" data-code="${code}">` +
      `<input type="checkbox" value="${code}"${checked ? ' checked' : ''} />` +
      `<span class="lang-flag" aria-hidden="true">${CHIP_FLAGS[code]}</span><span class="lang-name">${translate_markup(name_key)}</span></label>`
    );
  }).join('');
  open_help_dialog(
    translate('help.lang_title'),
    `<p class="lang-desc">${translate_markup('help.lang_desc')}</p>
<div class="lang-grid">${items}</div>
<div id="help-lang-validation" class="lang-validation"></div>`,
    `<button type="button" id="help-lang-save" class="btn btn-sm btn-primary">${translate_markup('help.save')}</button>`,
  );
  const validation = $('help-lang-validation');
  validation.style.display = 'none';
  const boxes = [...document.querySelectorAll('.lang-grid input[type="checkbox"]')];
  for (const box of boxes) {
    box.addEventListener('change', () => box.closest('.lang-item').classList.toggle('selected', box.checked));
  }
  $('help-lang-save').addEventListener('click', async () => {
    const chosen = checked_languages(boxes.filter((box) => box.checked).map((box) => box.value));
    if (chosen.length === 0) {
      validation.textContent = translate('help.lang_at_least_one');
      validation.style.display = '';
      return;
    }
    const saved = await change_stored_settings((settings) => {
      settings.languages = chosen;
    });
    if (saved) close_help_dialog();
  });
}

async function replay_tutorial() {
  document.querySelector('.nav-btn[data-view="home"]')?.click();
  await launch_tutorial(true);
}

async function open_support_dialog() {
  const auth = await invoke('get_auth_state');
  const signed_in = auth?.is_signed_in === true;
  let request_type = 'issue';
  open_help_dialog(
    translate('help.support_title'),
    `<div id="support-type-toggle" class="support-type-toggle">
  <button type="button" class="support-type-btn active" data-type="issue">${translate_markup('help.support_issue')}</button>
  <button type="button" class="support-type-btn" data-type="feedback">${translate_markup('help.support_feedback')}</button></div>
<textarea id="help-support-msg" class="support-textarea" placeholder="${escape_html(translate('help.support_placeholder_issue'))}"></textarea>
<div id="help-support-status" class="support-status"></div>`,
    signed_in
      ? `<button type="button" id="help-support-send" class="btn btn-sm btn-primary">${translate_markup('help.support_send')}</button>`
      : `<button type="button" id="help-support-email" class="btn btn-sm">${translate_markup('help.support_email_fallback')}</button>`,
  );
  const status = $('help-support-status');
  status.style.display = 'none';
  const message = $('help-support-msg');
  for (const button of document.querySelectorAll('.support-type-btn')) {
    button.addEventListener('click', () => {
      for (const other of document.querySelectorAll('.support-type-btn')) other.classList.toggle('active', other === button);
      request_type = button.dataset.type;
      message.placeholder = translate(request_type === 'feedback' ? 'help.support_placeholder_feedback' : 'help.support_placeholder_issue');
    });
  }
  $('help-support-send')?.addEventListener('click', async (event) => {
    const text = message.value.trim();
    if (text === '') return;
    const send = event.currentTarget;
    send.disabled = true;
    send.textContent = translate('help.support_sending');
    try {
      await invoke('send_support_message', { requestType: request_type, message: text });
      status.textContent = translate('help.support_sent');
      status.className = 'support-status success';
      message.value = '';
    } catch {
      status.textContent = translate('help.support_error');
      status.className = 'support-status error';
    }
    status.style.display = '';
    send.textContent = translate('help.support_send');
    send.disabled = false;
  });
  $('help-support-email')?.addEventListener('click', () => {
    const link = document.createElement('a');
    link.href = `mailto:${SUPPORT_EMAIL}?subject=${encodeURIComponent(`Parlavo ${request_type}`)}`;
    link.target = '_blank';
    link.click();
  });
}

// Bound once per page, however often the signed-in initialisation runs.
export function init_help_menu() {
  const button = $('help-btn');
  if (!button || !button.closest('.sidebar-bottom') || menu.bound) return;
  menu.bound = true;
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    if (menu.open) {
      close_help_menu();
      return;
    }
    open_help_menu();
  });
  // The opening click stops at the button, so it never reaches this listener.
  document.addEventListener('click', on_outside_click);
  document.addEventListener('keydown', on_escape);
}

register_hooks({ init_help_menu });
on_signed_out(() => {
  close_help_menu();
  close_help_dialog();
});
