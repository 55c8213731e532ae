// The frame of the main window's page: start-up, the switch between the signed-out and the
// signed-in state, and view navigation.
//
// How other modules plug in (each registers at import time; main.js imports it):
//
//   register_view('settings', { render(container) { ... } })
//     The styles, dictionary and settings views, drawn from `ViewSettings`. Each time
//     navigation switches to one (also when it is already active), and when the interface
//     language changes while it is active, the frame reloads the settings with
//     `load_view_settings` and, when the copy is not empty, calls `render` with the view's
//     element (`view-<name>`).
//
//   register_hooks({ init_home_view, ... })
//     The entry points of the other screens that the frame calls; see `hook_names`. A hook
//     that no module registered is skipped, so the page still starts while a screen is absent.
import { emit, invoke, listen } from '../bridge.js';
import {
  apply_translations,
  current_ui_language,
  normalize_ui_language,
  on_ui_language_change,
  set_ui_language,
} from '../i18n/translate.js';
import { hotkey_display } from '../lib/hotkey.js';
import { load_view_settings, sync_stored_settings, ViewSettings } from './view_settings.js';

const hook_names = [
  // sign-in screen
  'wire_sign_in_screen', // (): binds the screen's forms and buttons, once per page
  'show_sign_in_screen', // (): must call `end_signed_in_period` of this module
  'show_sign_in_error', // (text)
  'reset_google_button', // ()
  'on_auth_state_changed', // (event)
  // signed-in initialisation, in the order it calls them
  'init_home_view',
  'load_style_catalogue',
  'start_onboarding',
  'init_help_menu', // not awaited
  'init_tutorial',
  'check_permissions_banner',
  // notices and updates
  'notice_event_handlers', // (): [[event name, handler], ...], registered before the session is checked
  'start_update_checks', // (): not awaited
  'show_settings_unreadable_notice', // (): the stored settings could not be read at start
];

const hooks = new Map();
const views = new Map();

const state = {
  platform: null,
  signed_in: false,
  navigation_bound: false,
  on_view_change: null,
};

export function register_hooks(entries) {
  for (const [name, fn] of Object.entries(entries)) {
    if (!hook_names.includes(name)) throw new Error(`Unknown frame hook: ${name}`);
    hooks.set(name, fn);
  }
}

export function register_view(name, entry) {
  views.set(name, entry);
}

// Calls a registered hook; resolves with its result, or undefined when none is registered.
// A failing hook is logged and does not stop its caller: start-up must still end with a
// screen shown.
export async function call_hook(name, ...args) {
  const fn = hooks.get(name);
  if (!fn) return undefined;
  try {
    return await fn(...args);
  } catch (error) {
    console.error(`${name} failed:`, error);
    return undefined;
  }
}

export async function current_platform() {
  if (state.platform === null) state.platform = await invoke('get_platform');
  return state.platform;
}

export function is_mac() {
  return state.platform === 'macos';
}

export function is_signed_in_initialised() {
  return state.signed_in;
}

// What is open over the signed-in views (a dialog, the wizard) and the polls behind it
// must not outlive the signed-in period: a forced sign-out would leave them over the
// sign-in screen and its message. Each such screen registers its closing here at import.
const signed_out_listeners = [];

export function on_signed_out(listener) {
  signed_out_listeners.push(listener);
}

// Called by the sign-in screen when the user is back on it, so that the next sign-in
// initialises the views again; closes whatever the signed-in screens had open.
export function end_signed_in_period() {
  state.signed_in = false;
  for (const listener of signed_out_listeners) {
    try {
      listener();
    } catch (error) {
      console.error('Closing a screen at sign-out failed:', error);
    }
  }
}

export function navigate_to(name) {
  for (const button of document.querySelectorAll('.nav-btn[data-view]')) {
    button.classList.toggle('active', button.dataset.view === name);
  }
  for (const view of document.querySelectorAll('.view')) {
    view.classList.toggle('active', view.id === `view-${name}`);
  }
  if (state.on_view_change) state.on_view_change(name);
}

export function init_navigation(on_view_change) {
  state.on_view_change = on_view_change;
  if (!state.navigation_bound) {
    state.navigation_bound = true;
    for (const button of document.querySelectorAll('.nav-btn[data-view]')) {
      button.addEventListener('click', () => navigate_to(button.dataset.view));
    }
  }
  return navigate_to;
}

export function active_view() {
  return document.querySelector('.nav-btn[data-view].active')?.dataset.view ?? null;
}

// The views drawn from the shared settings copy; home keeps its own content.
const settings_views = ['styles', 'dictionary', 'settings'];

// Reloads the settings and draws the view when its module has registered.
export async function enter_view(name) {
  if (!settings_views.includes(name)) return;
  await load_view_settings();
  const view = views.get(name);
  if (!view || ViewSettings.is_empty()) return;
  const container = document.getElementById(`view-${name}`);
  if (container) await view.render(container);
}

export function show_app_shell() {
  document.getElementById('login-screen').style.display = 'none';
  document.getElementById('app').style.display = 'flex';
}

export async function show_sign_in_screen() {
  if (hooks.has('show_sign_in_screen')) return call_hook('show_sign_in_screen');
  // Without the sign-in module the frame still leaves the signed-in state.
  end_signed_in_period();
  document.getElementById('app').style.display = 'none';
  document.getElementById('login-screen').style.display = 'flex';
}

export function dismiss_loading_screen() {
  const screen = document.getElementById('loading-screen');
  if (!screen) return;
  screen.addEventListener('transitionend', () => screen.remove(), { once: true });
  screen.classList.add('fade-out');
}

export async function init_signed_in() {
  if (state.signed_in) return;
  state.signed_in = true;
  try {
    await sync_stored_settings();
  } catch {
    // The views read the settings themselves.
  }
  init_navigation((name) => {
    enter_view(name);
  });
  await call_hook('init_home_view');
  await call_hook('load_style_catalogue');
  navigate_to('home');
  await call_hook('start_onboarding');
  call_hook('init_help_menu');
  call_hook('start_update_checks');
  await call_hook('init_tutorial');
  await call_hook('check_permissions_banner');
}

async function stored_settings() {
  try {
    return await invoke('get_settings');
  } catch {
    return null;
  }
}

async function system_language() {
  try {
    return normalize_ui_language(await invoke('get_system_locale'));
  } catch {
    return 'pt';
  }
}

async function choose_language(settings) {
  const stored = settings?.app_language;
  if (typeof stored === 'string' && stored !== '') return stored;
  return system_language();
}

// The page's language attribute, so that a screen reader speaks the texts in their language.
const document_languages = { pt: 'pt-BR', en: 'en', es: 'es' };

function show_texts() {
  document.documentElement.lang = document_languages[current_ui_language()] ?? current_ui_language();
  apply_translations();
}

function set_hotkey_params(settings) {
  const hotkey = hotkey_display(typeof settings?.hotkey === 'string' && settings.hotkey !== '' ? settings.hotkey : 'fn');
  const hero = document.querySelector('[data-i18n-html="home.hero_desc"]');
  if (hero) hero.setAttribute('data-i18n-params', JSON.stringify({ hotkey }));
}

async function validated_auth_state() {
  try {
    return await invoke('validate_session');
  } catch {
    try {
      return await invoke('get_auth_state');
    } catch {
      return { is_signed_in: false, email: null, onboarding_completed: false };
    }
  }
}

async function register_event_handlers() {
  const handlers = [
    ...((await call_hook('notice_event_handlers')) ?? []),
    ['auth-state-changed', (event) => call_hook('on_auth_state_changed', event)],
  ];
  for (const [name, handler] of handlers) {
    try {
      await listen(name, handler);
    } catch (error) {
      console.error(`Failed to listen to ${name}:`, error);
    }
  }
}

export async function start_main_window() {
  try {
    await current_platform();
  } catch (error) {
    console.error('Failed to read the platform:', error);
  }
  try {
    document.getElementById('app-version').textContent = `v${await invoke('plugin:app|version')}`;
  } catch (error) {
    console.error('Failed to read the version:', error);
  }
  const settings = await stored_settings();
  set_ui_language(await choose_language(settings));
  set_hotkey_params(settings);
  show_texts();
  if (settings === null) call_hook('show_settings_unreadable_notice');
  on_ui_language_change(() => {
    show_texts();
    const view = active_view();
    if (state.signed_in && settings_views.includes(view)) enter_view(view);
  });
  await call_hook('wire_sign_in_screen');
  await register_event_handlers();
  const auth = await validated_auth_state();
  if (auth?.is_signed_in === true) {
    await init_signed_in();
    show_app_shell();
  } else {
    await show_sign_in_screen();
  }
  dismiss_loading_screen();
  await emit('frontend-ready');
}
