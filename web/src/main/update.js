// The main window's side of self-updating: when to ask the updater facility for a newer
// release, the notice that offers it, and following its download to the restart.
import { invoke, listen } from '../bridge.js';
import { translate, translate_markup } from '../i18n/translate.js';
import { tally_progress, update_percentage } from '../lib/update_progress.js';
import { register_hooks } from './frame.js';
import { show_toast } from './notices.js';

const FIRST_CHECK_DELAY_MS = 5 * 1000;
const PERIODIC_CHECK_MS = 4 * 60 * 60 * 1000;
const FOCUS_CHECK_GAP_MS = 30 * 60 * 1000;
const PROGRESS_EVENT = 'updater://download-progress';

const checker = {
  notice: null,
  last_check_start: 0,
  started: false,
  next_channel: 1,
};

function message_of(failure) {
  return failure instanceof Error ? failure.message : String(failure);
}

export function log_updater(text) {
  console.warn(text);
  invoke('log_from_frontend', { message: text }).catch(() => {});
}

// Drops the facility's resource for a handle the page no longer uses.
function release(update) {
  if (update?.rid !== undefined) invoke('plugin:resources|close', { rid: update.rid }).catch(() => {});
}

// The triggers run once per page life: a second signed-in initialisation does not add a
// second set of timers.
function start_update_checks() {
  if (checker.started) return;
  checker.started = true;
  setTimeout(() => {
    log_updater('[updater] starting initial check...');
    check_for_update();
  }, FIRST_CHECK_DELAY_MS);
  setInterval(() => {
    log_updater('[updater] periodic check...');
    check_for_update();
  }, PERIODIC_CHECK_MS);
  window.addEventListener('focus', () => {
    if (Date.now() - checker.last_check_start >= FOCUS_CHECK_GAP_MS) {
      log_updater('[updater] focus check...');
      check_for_update();
    }
  });
}

export async function check_for_update() {
  if (checker.notice) return;
  checker.last_check_start = Date.now();
  log_updater('[updater] calling check()...');
  try {
    const update = await invoke('plugin:updater|check');
    if (update) {
      log_updater(`[updater] update available: ${update.version}`);
      show_update_notice(update);
    } else {
      log_updater('[updater] no update available (already on latest)');
    }
  } catch (error) {
    log_updater(`[updater] check failed: ${message_of(error)}`);
  }
}

// Downloads and installs `update`, writing the progress into `button`.
async function download_and_install(update, button) {
  const channel = `update-${checker.next_channel++}`;
  let tally = { total: 0, received: 0 };
  const unlisten = await listen(PROGRESS_EVENT, (event) => {
    if (event?.payload?.channel !== channel) return;
    const message = event.payload.message;
    tally = tally_progress(tally, message);
    if (message?.event === 'Finished') {
      button.textContent = translate('update.installing');
    } else if (message?.event === 'Progress') {
      const percent = update_percentage(tally.received, tally.total);
      if (percent !== null) button.textContent = `${percent}%`;
    }
  });
  try {
    await invoke('plugin:updater|download_and_install', { rid: update.rid, onEvent: channel });
  } finally {
    unlisten();
  }
}

async function install_clicked(button) {
  button.disabled = true;
  button.textContent = translate('update.downloading');
  try {
    log_updater('[updater] re-checking for fresh update object...');
    const fresh = await invoke('plugin:updater|check');
    if (!fresh) {
      log_updater('[updater] re-check found no update — manifest may have changed');
      button.disabled = false;
      button.textContent = translate('update.install');
      return;
    }
    try {
      await download_and_install(fresh, button);
    } finally {
      release(fresh);
    }
    await invoke('plugin:process|restart');
  } catch (error) {
    log_updater(`[updater] download/install failed: ${message_of(error)}`);
    button.disabled = false;
    button.textContent = translate('update.retry');
  }
}

export function show_update_notice(update) {
  if (!update) return;
  if (checker.notice) {
    checker.notice.card.remove();
    release(checker.notice.update);
  }
  const card = show_toast(
    'update-toast',
    'permission-toast update-toast',
    translate_markup('update.available', { version: update.version }),
    { action_id: 'update-toast-btn', action_text: translate('update.install'), close_id: 'update-toast-close' },
  );
  const notice = { card, update };
  checker.notice = notice;
  card.querySelector('#update-toast-close').addEventListener('click', () => {
    if (checker.notice === notice) checker.notice = null;
    release(update);
  });
  const button = card.querySelector('#update-toast-btn');
  button.addEventListener('click', () => install_clicked(button));
}

register_hooks({ start_update_checks });
