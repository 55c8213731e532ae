// The sign-in screen: e-mail sign-in and sign-up, the browser (Google) sign-in, password
// reset, and `show_sign_in_screen`, the one way back from the signed-in state. The account
// work is native; this module only calls the commands and shows their answers.

import { invoke } from '../../bridge.js';
import { translate } from '../../i18n/translate.js';
import { end_signed_in_period, init_signed_in, is_signed_in_initialised, navigate_to, register_hooks, show_app_shell } from '../frame.js';
import { sign_in_markup } from './sign_in_markup.js';
import './sign_in.css';

// The send button stays disabled this long after a reset request, so that a user cannot
// hammer the service's rate limit.
const RESET_COOLDOWN_MS = 3000;

const SUB_VIEWS = ['login-forgot', 'login-reset-sent', 'login-confirmation'];

const screen = { mode: 'sign-in', busy: false };

const $ = (id) => document.getElementById(id);

function show(element, display = '') {
  element.style.display = display;
}

function hide(element) {
  element.style.display = 'none';
}

// Sets a text by its path and keeps the path on the element, so a language change shows the
// text that belongs to the current state.
function set_text(element, path) {
  element.dataset.i18n = path;
  element.textContent = translate(path);
}

function set_placeholder(input, path) {
  input.dataset.i18nPlaceholder = path;
  input.placeholder = translate(path);
}

export function show_sign_in_error(text) {
  const box = $('login-error');
  box.textContent = text;
  show(box);
}

function clear_sign_in_error() {
  const box = $('login-error');
  box.textContent = '';
  hide(box);
}

function creating() {
  return screen.mode === 'create-account';
}

function set_busy(busy) {
  screen.busy = busy;
  const submit = $('login-submit');
  submit.disabled = busy;
  if (busy) set_text(submit, creating() ? 'login.creating_account' : 'login.signing_in');
  else set_text(submit, creating() ? 'login.create_account' : 'login.sign_in');
  $('login-google-btn').disabled = busy;
}

function apply_mode() {
  set_text($('login-submit'), creating() ? 'login.create_account' : 'login.sign_in');
  set_text($('login-toggle-text'), creating() ? 'login.has_account' : 'login.no_account');
  set_text($('login-toggle-btn'), creating() ? 'login.sign_in' : 'login.create_account');
  const password = $('login-password');
  password.autocomplete = creating() ? 'new-password' : 'current-password';
  set_placeholder(password, creating() ? 'login.password_placeholder_new' : 'login.password_placeholder');
  clear_sign_in_error();
}

function google_label() {
  const button = $('login-google-btn');
  return button.querySelector('[data-i18n]') ?? button;
}

export function reset_google_button() {
  set_text(google_label(), 'login.google');
  $('login-google-btn').disabled = false;
  set_busy(false);
}

function show_form_container() {
  show($('login-form-container'));
  for (const id of SUB_VIEWS) hide($(id));
}

function show_sub_view(id) {
  hide($('login-form-container'));
  for (const other of SUB_VIEWS) {
    if (other === id) show($(other), 'flex');
    else hide($(other));
  }
}

async function enter_signed_in() {
  await init_signed_in();
  show_app_shell();
}

async function submit_credentials(event) {
  event.preventDefault();
  clear_sign_in_error();
  const email = $('login-email').value.trim();
  const password = $('login-password').value;
  if (email === '' || password === '') {
    show_sign_in_error(translate('login.email_password_required'));
    return;
  }
  set_busy(true);
  try {
    if (creating()) {
      const outcome = await invoke('sign_up_with_email', { email, password });
      if (outcome?.needs_confirmation === true) {
        show_sub_view('login-confirmation');
        $('login-confirmation-email').textContent = email;
      } else if (outcome?.auth_state?.is_signed_in === true) {
        await enter_signed_in();
      }
    } else {
      const state = await invoke('sign_in_with_email', { email, password });
      if (state?.is_signed_in === true) await enter_signed_in();
    }
  } catch (error) {
    show_sign_in_error(String(error));
  } finally {
    set_busy(false);
  }
}

async function start_google_sign_in() {
  clear_sign_in_error();
  set_busy(true);
  set_text(google_label(), 'login.waiting_browser');
  $('login-google-btn').disabled = true;
  try {
    // Returns at once; the outcome arrives later as "auth-state-changed" or "auth-error".
    await invoke('sign_in_with_google_poll');
  } catch (error) {
    show_sign_in_error(String(error));
    set_busy(false);
    set_text(google_label(), 'login.google');
    $('login-google-btn').disabled = false;
  }
}

function open_reset_view() {
  show_sub_view('login-forgot');
  const email = $('login-email').value;
  if (email !== '') $('login-forgot-email').value = email;
  hide($('login-forgot-error'));
}

async function request_reset(event) {
  event.preventDefault();
  const email = $('login-forgot-email').value.trim();
  if (email === '') return;
  const button = $('login-forgot-submit');
  const error_box = $('login-forgot-error');
  button.disabled = true;
  set_text(button, 'login.sending_reset');
  hide(error_box);
  try {
    await invoke('reset_password', { email });
    show_sub_view('login-reset-sent');
    $('login-reset-sent-email').textContent = email;
  } catch (error) {
    set_text(error_box, String(error).includes('rate limit') ? 'login.reset_rate_limited' : 'login.auth_failed');
    show(error_box);
  }
  set_text(button, 'login.send_reset_link');
  setTimeout(() => {
    button.disabled = false;
  }, RESET_COOLDOWN_MS);
}

export function show_sign_in_screen() {
  end_signed_in_period();
  navigate_to('home');
  for (const id of ['view-settings', 'view-styles', 'view-dictionary']) {
    const view = $(id);
    if (view) view.innerHTML = '';
  }
  show($('login-screen'), 'flex');
  hide($('app'));
  show_form_container();
  $('login-email').value = '';
  $('login-password').value = '';
  clear_sign_in_error();
}

// The payload is not read: the account state is asked for afresh.
export async function on_auth_state_changed() {
  reset_google_button();
  let state = null;
  try {
    state = await invoke('get_auth_state');
  } catch {
    // Treated as signed out.
  }
  if (state?.is_signed_in === true) {
    await enter_signed_in();
  } else if (is_signed_in_initialised()) {
    show_sign_in_screen();
  }
  // Already on the sign-in screen: nothing is redrawn, so the message of a forced sign-out
  // (whose own "auth-state-changed" follows it) and what the user typed stay.
}

export function wire_sign_in_screen() {
  const root = $('login-screen');
  root.innerHTML = sign_in_markup();
  for (const id of ['login-error', 'login-forgot-error', ...SUB_VIEWS]) hide($(id));
  $('login-form').addEventListener('submit', submit_credentials);
  $('login-toggle-btn').addEventListener('click', () => {
    screen.mode = creating() ? 'sign-in' : 'create-account';
    apply_mode();
  });
  $('login-back-btn').addEventListener('click', () => {
    show_form_container();
    screen.mode = 'sign-in';
    apply_mode();
  });
  $('login-google-btn').addEventListener('click', start_google_sign_in);
  $('login-forgot-btn').addEventListener('click', open_reset_view);
  for (const id of ['login-forgot-back', 'login-reset-sent-back']) $(id).addEventListener('click', show_form_container);
  $('login-forgot-form').addEventListener('submit', request_reset);
}

register_hooks({ wire_sign_in_screen, show_sign_in_screen, show_sign_in_error, reset_google_button, on_auth_state_changed });
