// How the first-dictation tutorial follows the pipeline: each polled state name moves the
// try-it screen's status between idle, recording, processing and waiting. Pure, so the
// sequence of a whole dictation can be checked without a page.

// What a poll reply does, given the screen's current status mode and busy flag:
// `mode` the status mode afterwards, `switch_mode` whether the status element is rebuilt
// (staying in a mode leaves it alone so its animation keeps running), `busy` the new flag,
// `recording_class` "add", "remove" or "keep" for the text area's recording mark, and
// `restart_busy_timer` whether the 5 s busy timer starts anew.
export function map_pipeline_state(state_name, { mode, busy }) {
  const state = String(state_name).toLowerCase();
  const stay = (next) => ({ mode: next, switch_mode: mode !== next });
  if (state.includes('recording') || state.includes('listening')) {
    return { ...stay('recording'), busy: true, recording_class: 'add', restart_busy_timer: false };
  }
  if (state.includes('processing') || state.includes('correcting')) {
    const result = stay('processing');
    return { ...result, busy: true, recording_class: 'remove', restart_busy_timer: result.switch_mode };
  }
  // Idle again while a dictation's end is not known yet: the text is still on its way.
  if (busy) {
    return { ...stay('waiting'), busy: true, recording_class: 'keep', restart_busy_timer: false };
  }
  return { ...stay('idle'), busy: false, recording_class: 'remove', restart_busy_timer: false };
}

// The key cap's label: the last key of a combination, "fn" for the Fn key in any spelling.
export function tutorial_key_label(hotkey) {
  const text = String(hotkey);
  if (text.toLowerCase() === 'fn') return 'fn';
  if (!text.includes('+')) return text;
  return text.slice(text.lastIndexOf('+') + 1);
}
