// Hold-to-talk shortcuts in their stored form: modifiers in the order CmdOrCtrl, Shift, Alt,
// then one key name, joined by "+" (e.g. "CmdOrCtrl+Shift+D"). CmdOrCtrl is the Control key here.
import SHORTCUT_KEYS from './shortcut_keys.json' with { type: 'json' };

// Combinations the system or every application already uses; they are refused.
export const RESERVED_HOTKEYS = {
  'CmdOrCtrl+C': 'hotkey_reserved_copy',
  'CmdOrCtrl+V': 'hotkey_reserved_paste',
  'CmdOrCtrl+X': 'hotkey_reserved_cut',
  'CmdOrCtrl+Z': 'hotkey_reserved_undo',
  'CmdOrCtrl+A': 'hotkey_reserved_select_all',
  'CmdOrCtrl+Q': 'hotkey_reserved_quit',
  'CmdOrCtrl+W': 'hotkey_reserved_close',
  'CmdOrCtrl+Shift+W': 'hotkey_reserved_close_window',
  'CmdOrCtrl+S': 'hotkey_reserved_save',
  'CmdOrCtrl+P': 'hotkey_reserved_print',
  'CmdOrCtrl+N': 'hotkey_reserved_new',
  'CmdOrCtrl+T': 'hotkey_reserved_new_tab',
  'CmdOrCtrl+F': 'hotkey_reserved_find',
  'CmdOrCtrl+H': 'hotkey_reserved_hide',
  'CmdOrCtrl+M': 'hotkey_reserved_minimize',
  'CmdOrCtrl+Tab': 'hotkey_reserved_switch_tab',
  'Alt+Tab': 'hotkey_reserved_switch_app',
};

// Combinations that may clash with a system feature; accepted with a warning.
export const WARNED_HOTKEYS = {
  'CmdOrCtrl+Space': 'hotkey_warn_spotlight',
  'CmdOrCtrl+Shift+Space': 'hotkey_warn_character_viewer',
};

const MODIFIER_PARTS = ['CmdOrCtrl', 'Shift', 'Alt'];

// The keys the program can listen to: one character, F1 to F24, or a named key of the list
// the program's shortcut parser is tested against. A keyboard reports many more names (media
// keys, dead keys, "Unidentified"); stored, they would leave the user with a shortcut that
// does nothing.
export function is_shortcut_key(name) {
  const characters = [...name];
  if (characters.length === 1) return !/^[\p{Cc}\s\uFFFD]$/u.test(name);
  if (/^F([1-9]|1[0-9]|2[0-4])$/.test(name)) return true;
  return SHORTCUT_KEYS.includes(name);
}

// The keys that are held, not pressed, while recording a combination.
export const MODIFIER_KEYS = ['Control', 'Shift', 'Alt', 'Meta'];

// {valid, level, message}: level is success, warning or error, message a key of the
// settings.general texts. The match is on the exact text, so only the stored order counts.
export function validate_hotkey(combo) {
  const text = String(combo ?? '');
  if (!text.split('+').some((part) => MODIFIER_PARTS.includes(part))) {
    return { valid: false, level: 'error', message: 'hotkey_err_no_modifier' };
  }
  if (!is_shortcut_key(text.endsWith('++') ? '+' : text.split('+').at(-1))) {
    return { valid: false, level: 'error', message: 'hotkey_err_unsupported_key' };
  }
  if (Object.hasOwn(RESERVED_HOTKEYS, text)) {
    return { valid: false, level: 'error', message: RESERVED_HOTKEYS[text] };
  }
  if (Object.hasOwn(WARNED_HOTKEYS, text)) {
    return { valid: true, level: 'warning', message: WARNED_HOTKEYS[text] };
  }
  return { valid: true, level: 'success', message: 'hotkey_success' };
}

// Check results whose text names keys or features of a desktop; the texts for this one
// carry the "_other" ending.
const DESKTOP_MESSAGES = ['hotkey_err_no_modifier', 'hotkey_warn_spotlight', 'hotkey_warn_character_viewer'];

// The path of a check result's text.
export function hotkey_message_path(message) {
  return `settings.general.${message}${DESKTOP_MESSAGES.includes(message) ? '_other' : ''}`;
}

// Keycap text of one part of a combination, or of a held modifier key.
export function hotkey_key_label(part) {
  switch (part) {
    case 'CmdOrCtrl':
    case 'Control':
      return 'Ctrl';
    case 'Meta':
      return 'Win';
    case 'Space':
    case ' ':
      return '␣';
    default:
      return part;
  }
}

// A combination as running text shows it ("Ctrl+Shift+Space"): the modifiers named as
// their key caps name them, the final key by its name.
export function hotkey_display(combo) {
  const parts = String(combo ?? '').split('+');
  return parts.map((part, index) => (index < parts.length - 1 ? hotkey_key_label(part) : part)).join('+');
}

// The key name of the final part from a keyboard event's key value: a space becomes "Space",
// a lower-case letter its capital; F9 or Enter stay as they are.
export function hotkey_key_name(key) {
  if (key === ' ') return 'Space';
  return key.charAt(0).toUpperCase() + key.slice(1);
}

// The stored form from the modifier keys held (in any order) and the key pressed. The Windows
// key counts as Control, as the shortcut facility knows no separate one.
export function hotkey_combination(held, key) {
  const parts = [];
  if (held.includes('Meta') || held.includes('Control')) parts.push('CmdOrCtrl');
  if (held.includes('Shift')) parts.push('Shift');
  if (held.includes('Alt')) parts.push('Alt');
  parts.push(hotkey_key_name(key));
  return parts.join('+');
}
