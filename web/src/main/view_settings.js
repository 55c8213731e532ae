// The one working copy of the settings record shared by the styles, dictionary and settings
// views. Views edit `ViewSettings.value` in place and call `save_view_settings`, which sends
// the whole record.
//
// Saves and pulls are sequenced: saves go out one after another in the order they were made,
// changes of the stored record made elsewhere in the page join the same queue,
// and a pull first waits for every save made before it, so it cannot bring back values that
// an earlier save of this page replaced. A pull whose reply arrives after a newer save was
// made is dropped, since it predates the user's latest edit.
import { invoke } from '../bridge.js';

export const ViewSettings = {
  // The record, or null while it has not been loaded (or after a sign-out emptied it).
  value: null,
  is_empty() {
    return this.value === null;
  },
  clear() {
    this.value = null;
  },
};

let saves_done = Promise.resolve();
let saves_made = 0;

async function pull() {
  try {
    return await invoke('sync_settings');
  } catch {
    return invoke('get_settings');
  }
}

// Reloads the copy: the account's record, or the local one when the pull fails. When both
// fail the previous copy stays.
export async function load_view_settings() {
  const saves_before = saves_made;
  await saves_done;
  try {
    const settings = await pull();
    if (saves_made === saves_before) ViewSettings.value = settings;
  } catch (error) {
    console.error('Failed to load settings:', error);
  }
}

// The account's record merged into the stored one, for a part of the page that keeps no copy
// (the start of the signed-in state). The pull stores what it merges, so like every writer
// of the stored record it takes its turn after the saves made before it. Rejects as the
// command does.
export async function sync_stored_settings() {
  await saves_done;
  return invoke('sync_settings');
}

// Sends the whole copy as it is now. Callers do not wait; the returned promise settles when
// this save is done (never rejects) for the few who need to.
export function save_view_settings() {
  if (ViewSettings.is_empty()) return Promise.resolve();
  const snapshot = structuredClone(ViewSettings.value);
  saves_made += 1;
  saves_done = saves_done.then(async () => {
    try {
      await invoke('save_settings', { settings: snapshot });
    } catch (error) {
      console.error('Failed to save settings:', error);
    }
  });
  return saves_done;
}

// Sets something in the stored record for a part of the page that keeps no copy of its own
// (the tutorial's end, the help menu's dialogs, onboarding, the permissions check). Saves send whole records, so a read and a save of the stored record
// between which a save of the views lands would overwrite that save, and the views' copy,
// which does not know the change, would undo it at their next save. So the change goes into
// the copy at once, and the read and save of the stored record take their turn in the queue
// of saves. Never rejects; the returned promise settles when the save is done (true) or has
// failed (false).
export function change_stored_settings(change) {
  if (!ViewSettings.is_empty()) change(ViewSettings.value);
  saves_made += 1;
  let saved = false;
  saves_done = saves_done.then(async () => {
    try {
      const record = await invoke('get_settings');
      change(record);
      await invoke('save_settings', { settings: record });
      saved = true;
    } catch (error) {
      console.error('Failed to save settings:', error);
    }
  });
  return saves_done.then(() => saved);
}
