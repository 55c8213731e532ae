// The settings view: general, system, vibe-coding and account tabs. Every control edits the
// shared settings copy and saves the whole record at once; the account tab talks to the
// profile commands instead.
import { invoke } from '../../bridge.js';
import { change_ui_language, current_ui_language, translate } from '../../i18n/translate.js';
import { escape_html } from '../../lib/escape.js';
import {
  DICTATION_LANGUAGES,
  NAMING_EXAMPLES,
  UI_LANGUAGES,
  checked_languages,
  language_names,
  naming_example,
  profile_initials,
} from '../../lib/settings_data.js';
import { on_signed_out, register_view, show_sign_in_screen } from '../frame.js';
import { ViewSettings, save_view_settings } from '../view_settings.js';
import { hotkey_section_markup, wire_hotkey_section } from './hotkey_recorder.js';
import { reset_styles_view } from './styles.js';

const TABS = [
  { id: 'general', title: 'settings.general.title' },
  { id: 'system', title: 'settings.system.title' },
  { id: 'vibe-coding', title: 'settings.vibeCoding.title' },
  { id: 'account', title: 'settings.account.title' },
];
const PERMISSION_POLL_MS = 2000;
const PERMISSION_POLL_LIMIT_MS = 60000;
const SAVED_STATUS_MS = 2000;

// The tab shown, kept across visits and redraws.
let current_tab = 'general';

function text(path) {
  return escape_html(translate(path));
}

function tab_header(section, title, desc) {
  const label = section ? `<div class="section-label">${text(section)}</div>` : '';
  return `<div class="sm-tab-header">${label}<h1 class="sm-tab-title">${text(title)}</h1><p class="sm-tab-desc">${text(desc)}</p></div>`;
}

function checkbox_row(id, label, desc, checked) {
  return `<div class="sm-section"><div class="sm-row">
<div class="sm-row-info"><label class="sm-row-label" for="${id}">${text(label)}</label><div id="${id}-desc" class="sm-row-desc">${text(desc)}</div></div>
<input type="checkbox" id="${id}" aria-describedby="${id}-desc"${checked ? ' checked' : ''}>
</div></div>`;
}

// A checkbox that stores its state in `target[field]` and saves at once.
function bind_checkbox(container, id, target, field, after) {
  const box = container.querySelector(`#${id}`);
  box.addEventListener('change', () => {
    target()[field] = box.checked;
    after?.(box.checked);
    save_view_settings();
  });
}

// --- General tab ---

function general_markup(settings) {
  const languages = DICTATION_LANGUAGES.map(
    ({ code, name_key }) =>
      `<label class="checkbox-item"><input type="checkbox" value="${escape_html(code)}"${(settings.languages ?? []).includes(code) ? ' checked' : ''}> ${text(name_key)}</label>`,
  ).join('');
  const ui_language = current_ui_language();
  const ui_options = UI_LANGUAGES.map(
    ({ code, label }) => `<option value="${code}"${code === ui_language ? ' selected' : ''}>${label}</option>`,
  ).join('');
  return `${tab_header('settings.general.section_label', 'settings.general.title', 'settings.general.desc')}
${hotkey_section_markup()}
<div class="sm-section"><div class="sm-row">
<div class="sm-row-info"><div class="sm-row-label">${text('settings.general.languages_label')}</div>
<div id="sm-languages-display" class="sm-row-value">${escape_html(language_names(settings.languages, translate))}</div></div>
<button id="sm-languages-change" class="btn btn-sm">${text('settings.general.languages_change')}</button></div>
<div id="sm-languages-editor" style="display: none"><div class="checkbox-grid">${languages}</div>
<button id="sm-languages-save" class="btn btn-sm btn-primary" style="margin-top: 8px">${text('settings.general.languages_save')}</button></div>
</div>
${checkbox_row('sm-llm-toggle', 'settings.general.llm_label', 'settings.general.llm_desc', settings.llm_enabled)}
${checkbox_row('sm-single-speaker-toggle', 'settings.general.single_speaker_label', 'settings.general.single_speaker_desc', settings.single_speaker_mode)}
<div class="sm-section"><div class="sm-row">
<div class="sm-row-info"><label class="sm-row-label" for="sm-app-language">${text('settings.general.app_language_label')}</label><div class="sm-row-desc">${text('settings.general.app_language_desc')}</div></div>
<select id="sm-app-language" style="width: auto">${ui_options}</select>
</div></div>
<div class="sm-section"><div class="sm-row">
<div class="sm-row-info"><div class="sm-row-label">${text('settings.general.permissions_title')}</div></div>
<button id="sm-perm-recheck" class="btn btn-sm">${text('settings.general.permissions_recheck')}</button></div>
<div id="sm-perm-list"></div>
</div>`;
}

// The microphone polls running; a sign-out ends them, as the checks are the account's.
const microphone_polls = new Set();

function end_microphone_poll(timer) {
  clearInterval(timer);
  microphone_polls.delete(timer);
}

on_signed_out(() => {
  for (const timer of microphone_polls) end_microphone_poll(timer);
});

// Polls the microphone after a fix press until it is granted, a check fails or a minute
// has passed; each press polls on its own.
function poll_microphone(list) {
  const timer = setInterval(async () => {
    let granted;
    try {
      granted = await invoke('check_microphone_permission');
    } catch {
      end_microphone_poll(timer);
      return;
    }
    if (!granted || !microphone_polls.has(timer)) return;
    end_microphone_poll(timer);
    try {
      await invoke('reinit_audio');
    } catch {
      // The list shows the permission; the capture is set up again at the next dictation.
    }
    render_permission_list(list);
  }, PERMISSION_POLL_MS);
  microphone_polls.add(timer);
  setTimeout(() => end_microphone_poll(timer), PERMISSION_POLL_LIMIT_MS);
}

async function fix_microphone(list) {
  try {
    await invoke('request_microphone_permission');
  } catch {
    // Checked below either way.
  }
  let granted = false;
  try {
    granted = await invoke('check_microphone_permission');
  } catch {
    granted = false;
  }
  if (!granted) {
    try {
      await invoke('open_microphone_settings');
    } catch {
      // The user can still grant it by other means; the polling notices.
    }
  }
  poll_microphone(list);
}

export async function render_permission_list(list) {
  let status;
  try {
    status = await invoke('get_permission_status');
  } catch {
    list.innerHTML = '';
    return;
  }
  const granted = Boolean(status.microphone);
  const fix = granted
    ? ''
    : `<button class="btn btn-sm sm-perm-fix" data-fix-action="request_microphone_permission">${text('settings.general.permissions_fix')}</button>`;
  list.innerHTML = `<div class="sm-perm-row"><span class="sm-perm-icon ${granted ? 'granted' : 'missing'}">${granted ? '✓' : '✕'}</span>
<span class="sm-perm-name">${text('settings.general.permissions_microphone')}</span>${fix}</div>`;
  list.querySelector('.sm-perm-fix')?.addEventListener('click', () => fix_microphone(list));
}

function wire_general(container) {
  const settings = () => ViewSettings.value;
  wire_hotkey_section(container);

  const editor = container.querySelector('#sm-languages-editor');
  container.querySelector('#sm-languages-change').addEventListener('click', () => {
    editor.style.display = editor.style.display === 'none' ? 'block' : 'none';
  });
  container.querySelector('#sm-languages-save').addEventListener('click', () => {
    const checked = [...editor.querySelectorAll('input[type="checkbox"]:checked')].map((box) => box.value);
    const languages = checked_languages(checked);
    if (languages.length === 0) return;
    settings().languages = languages;
    container.querySelector('#sm-languages-display').textContent = language_names(languages, translate);
    editor.style.display = 'none';
    save_view_settings();
  });

  bind_checkbox(container, 'sm-llm-toggle', settings, 'llm_enabled');
  bind_checkbox(container, 'sm-single-speaker-toggle', settings, 'single_speaker_mode');

  const app_language = container.querySelector('#sm-app-language');
  app_language.addEventListener('change', () => {
    settings().app_language = app_language.value;
    save_view_settings();
    // The frame's language listener translates the page again and re-enters this view.
    change_ui_language(app_language.value);
  });

  const list = container.querySelector('#sm-perm-list');
  render_permission_list(list);
  container.querySelector('#sm-perm-recheck').addEventListener('click', () => render_permission_list(list));
}

// --- System tab ---

function system_markup(settings) {
  const system = settings.system_settings ?? {};
  return `${tab_header('settings.system.section_label', 'settings.system.title', 'settings.system.desc_other')}
${checkbox_row('ss-launch', 'settings.system.launch_label', 'settings.system.launch_desc', system.launch_at_login)}
${checkbox_row('ss-bar', 'settings.system.bar_label_other', 'settings.system.bar_desc_other', system.show_bar)}
${checkbox_row('ss-sound', 'settings.system.sound_label', 'settings.system.sound_desc', system.sound_effects)}
${checkbox_row('ss-mute', 'settings.system.mute_label', 'settings.system.mute_desc', system.mute_music)}`;
}

function wire_system(container) {
  const system = () => {
    ViewSettings.value.system_settings ??= {};
    return ViewSettings.value.system_settings;
  };
  bind_checkbox(container, 'ss-launch', system, 'launch_at_login');
  bind_checkbox(container, 'ss-bar', system, 'show_bar');
  bind_checkbox(container, 'ss-sound', system, 'sound_effects');
  bind_checkbox(container, 'ss-mute', system, 'mute_music');
}

// --- Vibe coding tab ---

function features_style(enabled) {
  return enabled ? 'opacity: 1; pointer-events: auto' : 'opacity: 0.45; pointer-events: none';
}

function vibe_markup(settings) {
  const vibe = settings.vibe_coding ?? {};
  const cards = NAMING_EXAMPLES.map(
    ({ id, name, example }) =>
      `<button class="vibe-convention-card convention-card${id === vibe.naming_convention ? ' selected' : ''}" data-convention="${id}"><span class="vibe-conv-name">${name}</span><span class="vibe-conv-desc">${example}</span></button>`,
  ).join('');
  return `${tab_header('settings.vibeCoding.section_label', 'settings.vibeCoding.title', 'settings.vibeCoding.desc')}
${checkbox_row('vc-enabled', 'settings.vibeCoding.enable_label', 'settings.vibeCoding.enable_desc', vibe.enabled)}
<div id="vc-features" style="${features_style(vibe.enabled)}">
<div class="sm-section"><div class="sm-row">
<div class="sm-row-info"><label class="sm-row-label" for="vc-var">${text('settings.vibeCoding.var_label')}</label><div class="sm-row-desc">${text('settings.vibeCoding.var_desc')}</div></div>
<input type="checkbox" id="vc-var"${vibe.variable_recognition ? ' checked' : ''}></div>
<div class="vibe-example" style="margin-top: 12px"><span class="vibe-example-label">${text('settings.vibeCoding.var_say')}</span>
<span class="vibe-example-input">"get user profile"</span><span class="vibe-example-arrow">→</span>
<span class="vibe-example-label">${text('settings.vibeCoding.var_get')}</span>
<code id="vc-example-var">${escape_html(naming_example(vibe.naming_convention))}</code></div>
</div>
${checkbox_row('vc-file', 'settings.vibeCoding.file_label', 'settings.vibeCoding.file_desc', vibe.file_tagging)}
<div class="sm-section"><div class="sm-row-label">${text('settings.vibeCoding.convention_label')}</div>
<div id="vc-conventions" class="vibe-conventions">${cards}</div></div>
</div>`;
}

function wire_vibe(container) {
  const vibe = () => {
    ViewSettings.value.vibe_coding ??= {};
    return ViewSettings.value.vibe_coding;
  };
  const features = container.querySelector('#vc-features');
  bind_checkbox(container, 'vc-enabled', vibe, 'enabled', (enabled) => {
    features.style.cssText = features_style(enabled);
  });
  bind_checkbox(container, 'vc-var', vibe, 'variable_recognition');
  bind_checkbox(container, 'vc-file', vibe, 'file_tagging');
  const grid = container.querySelector('#vc-conventions');
  grid.addEventListener('click', (event) => {
    const card = event.target.closest('.vibe-convention-card');
    if (!card) return;
    vibe().naming_convention = card.dataset.convention;
    for (const other of grid.querySelectorAll('.vibe-convention-card')) {
      other.classList.toggle('selected', other === card);
    }
    container.querySelector('#vc-example-var').textContent = naming_example(card.dataset.convention);
    save_view_settings();
  });
}

// --- Account tab ---

function account_markup(profile) {
  const avatar = profile.avatar_url
    ? '<img class="sm-avatar-img" alt="">'
    : `<div class="sm-avatar-placeholder">${escape_html(profile_initials(profile))}</div>`;
  const input = (id, path, value) =>
    `<div class="sm-field"><label for="${id}">${text(path)}</label><input type="text" id="${id}" placeholder="${escape_html(translate(path))}" value="${escape_html(value ?? '')}"></div>`;
  return `${tab_header('settings.account.section_label', 'settings.account.title', 'settings.account.desc')}
<div class="sm-section">
<div id="sm-account-avatar" class="sm-account-avatar">${avatar}</div>
<div class="sm-field"><label>${text('settings.account.email_label')}</label><div class="sm-field-value">${escape_html(profile.email ?? '')}</div></div>
<div class="sm-field-row">${input('acct-first', 'settings.account.first_name', profile.first_name)}${input('acct-last', 'settings.account.last_name', profile.last_name)}</div>
<div class="sm-row"><button id="acct-save" class="btn btn-primary">${text('settings.account.save')}</button><span id="acct-status" class="sm-status"></span></div>
</div>
<div class="sm-section sm-section-danger"><button id="acct-signout" class="btn btn-danger">${text('settings.account.sign_out')}</button></div>`;
}

// The image address is set as a property, never through markup, and a picture that cannot be
// loaded gives way to the initials.
function show_avatar(container, profile) {
  const image = container.querySelector('.sm-avatar-img');
  if (!image) return;
  image.addEventListener('error', () => {
    const placeholder = document.createElement('div');
    placeholder.className = 'sm-avatar-placeholder';
    placeholder.textContent = profile_initials(profile);
    image.replaceWith(placeholder);
  });
  image.src = profile.avatar_url;
}

function wire_account(container) {
  const status = container.querySelector('#acct-status');
  let clear_timer = null;
  container.querySelector('#acct-save').addEventListener('click', async () => {
    clearTimeout(clear_timer);
    try {
      await invoke('update_profile', {
        firstName: container.querySelector('#acct-first').value.trim(),
        lastName: container.querySelector('#acct-last').value.trim(),
      });
      status.textContent = translate('settings.account.saved');
      status.className = 'sm-status success';
      clear_timer = setTimeout(() => {
        status.textContent = '';
      }, SAVED_STATUS_MS);
    } catch (error) {
      status.textContent = `Error: ${String(error)}`;
      status.className = 'sm-status error';
    }
  });
  container.querySelector('#acct-signout').addEventListener('click', async () => {
    try {
      await invoke('sign_out');
    } catch (error) {
      console.error('Sign out failed:', error);
      return;
    }
    ViewSettings.clear();
    current_tab = 'general';
    reset_styles_view();
    show_sign_in_screen();
  });
}

async function draw_account(content) {
  content.innerHTML = `${tab_header('settings.account.section_label', 'settings.account.title', 'settings.account.desc')}<div class="sm-loading">${text('settings.account.loading')}</div>`;
  let profile = null;
  try {
    profile = await invoke('get_profile');
  } catch {
    profile = null;
  }
  // The user may have switched tabs while the profile was on its way.
  if (current_tab !== 'account' || !content.isConnected) return;
  if (!profile) {
    content.innerHTML = `${tab_header(null, 'settings.account.title', 'settings.account.desc')}<div class="sm-section"><p class="hint-text">${text('settings.account.not_signed_in')}</p></div>`;
    return;
  }
  content.innerHTML = account_markup(profile);
  show_avatar(content, profile);
  wire_account(content);
}

// --- The view ---

function draw_tab(content) {
  const settings = ViewSettings.value;
  switch (current_tab) {
    case 'general':
      content.innerHTML = general_markup(settings);
      wire_general(content);
      break;
    case 'system':
      content.innerHTML = system_markup(settings);
      wire_system(content);
      break;
    case 'vibe-coding':
      content.innerHTML = vibe_markup(settings);
      wire_vibe(content);
      break;
    default:
      draw_account(content);
  }
}

export function render_settings_view(container) {
  const tabs = TABS.map(
    ({ id, title }) =>
      `<button class="settings-tab${id === current_tab ? ' active' : ''}" data-stab="${id}">${text(title)}</button>`,
  ).join('');
  container.innerHTML = `<div id="settings-tabs" class="settings-tabs">${tabs}</div><div id="settings-tab-content" class="settings-tab-content"></div>`;
  const content = container.querySelector('#settings-tab-content');
  for (const button of container.querySelectorAll('.settings-tab')) {
    button.addEventListener('click', () => {
      current_tab = button.dataset.stab;
      for (const other of container.querySelectorAll('.settings-tab')) {
        other.classList.toggle('active', other === button);
      }
      draw_tab(content);
    });
  }
  draw_tab(content);
}

register_view('settings', { render: render_settings_view });
