// Notice cards at the top of the window, and the handlers of the events that raise them:
// microphone access, failed dictations, the network state, and account events that end the
// session.
import { invoke } from '../bridge.js';
import { translate, translate_markup } from '../i18n/translate.js';
import { call_hook, register_hooks, show_sign_in_screen } from './frame.js';

const DICTATION_ERROR_MS = 5000;
const PERMISSION_POLL_MS = 2000;
const PERMISSION_POLL_LIMIT_MS = 60000;

function toast_button(id, class_name, text) {
  const button = document.createElement('button');
  button.id = id;
  button.className = class_name;
  button.textContent = text;
  return button;
}

// Builds a card and appends it to the body. `message_html` is markup from the text table.
// The close button, when asked for, removes the card.
export function show_toast(id, kind, message_html, { action_id, action_text, close_id } = {}) {
  const card = document.createElement('div');
  card.id = id;
  card.className = kind;
  // A paragraph rather than a span: WebKit leaves the text of a bare span in this flex row
  // off the accessibility tree, so a screen reader would find only the buttons.
  const message = document.createElement('p');
  message.className = 'permission-toast-msg';
  message.innerHTML = message_html;
  card.append(message);
  if (action_id) card.append(toast_button(action_id, 'permission-toast-btn', action_text));
  if (close_id) {
    const close = toast_button(close_id, 'permission-toast-close', '\u00d7');
    close.addEventListener('click', () => card.remove());
    card.append(close);
  }
  document.body.append(card);
  return card;
}

async function settles(promise) {
  try {
    return await promise;
  } catch {
    return undefined;
  }
}

// Polls until access is granted, the check fails, or the time limit passes; each click has
// its own poll.
function poll_microphone_access(card, limit_ms) {
  let checking = false;
  const stop = () => {
    clearInterval(interval);
    clearTimeout(limit);
  };
  const interval = setInterval(async () => {
    if (checking) return;
    checking = true;
    try {
      if ((await invoke('check_microphone_permission')) === true) {
        stop();
        await settles(invoke('reinit_audio'));
        card.remove();
      }
    } catch {
      stop();
    } finally {
      checking = false;
    }
  }, PERMISSION_POLL_MS);
  const limit = setTimeout(stop, limit_ms);
}

function on_permission_error() {
  if (document.getElementById('permission-toast')) return;
  const card = show_toast('permission-toast', 'permission-toast', translate_markup('permissions.mic_required'), {
    action_id: 'permission-toast-grant',
    action_text: translate('permissions.grant_access'),
    close_id: 'permission-toast-close',
  });
  card.querySelector('#permission-toast-grant').addEventListener('click', async () => {
    const started = Date.now();
    const granted = (await settles(invoke('request_microphone_permission'))) === true;
    if (!granted) await settles(invoke('open_microphone_settings'));
    // The limit counts from the click, not from the end of the requests above.
    poll_microphone_access(card, Math.max(0, PERMISSION_POLL_LIMIT_MS - (Date.now() - started)));
  });
}

const dictation_errors = {
  offline: ['errors.offline_dictation', 'offline-toast'],
  connection_lost: ['errors.connection_lost', 'offline-toast'],
  transcription_error: ['errors.transcription_error', 'permission-toast'],
  processing_timeout: ['errors.processing_timeout', 'permission-toast'],
};

function on_dictation_error(event) {
  document.getElementById('injection-error-toast')?.remove();
  const [path, kind] = dictation_errors[event?.payload] ?? ['errors.injection_failed', 'permission-toast'];
  const card = show_toast('injection-error-toast', kind, translate_markup(path), { close_id: 'injection-toast-close' });
  setTimeout(() => card.remove(), DICTATION_ERROR_MS);
}

// The stored settings could not be read at start: the window runs on the defaults, and
// changes made now will not be kept, which the user must hear before making them.
export function show_settings_unreadable_notice() {
  if (document.getElementById('settings-unreadable-toast')) return;
  show_toast('settings-unreadable-toast', 'permission-toast', translate_markup('errors.settings_unreadable'), {
    close_id: 'settings-unreadable-close',
  });
}

function on_network_status(event) {
  const banner = document.getElementById('offline-banner');
  if (event?.payload?.online === true) {
    banner?.remove();
  } else if (event?.payload?.online === false && !banner) {
    show_toast('offline-banner', 'offline-toast', translate_markup('errors.offline'));
  }
}

async function end_session(message, { reset_google }) {
  if (reset_google) await call_hook('reset_google_button');
  await settles(invoke('sign_out'));
  await show_sign_in_screen();
  await call_hook('show_sign_in_error', message);
}

function on_auth_error(event) {
  const message = event?.payload?.message;
  return end_session(typeof message === 'string' && message !== '' ? message : translate('login.auth_failed'), {
    reset_google: true,
  });
}

function on_credential_failed() {
  return end_session(translate('login.connection_lost'), { reset_google: false });
}

function on_session_expired(event) {
  const path =
    event?.payload?.reason === 'refresh_failures_exhausted' ? 'login.session_expired_inactivity' : 'login.session_expired';
  return end_session(translate(path), { reset_google: true });
}

function on_session_warning(event) {
  console.warn(
    `[session-warning] Background token refresh failing (${event?.payload?.consecutive_failures} consecutive failures)`,
  );
}

// The handlers in the order the frame registers them.
function notice_event_handlers() {
  return [
    ['auth-error', on_auth_error],
    ['credential-failed', on_credential_failed],
    ['permission-error', on_permission_error],
    ['dictation-error', on_dictation_error],
    ['network-status-changed', on_network_status],
    ['session-expired', on_session_expired],
    ['session-warning', on_session_warning],
  ];
}

register_hooks({ notice_event_handlers, show_settings_unreadable_notice });
