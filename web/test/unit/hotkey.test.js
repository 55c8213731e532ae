import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  RESERVED_HOTKEYS,
  WARNED_HOTKEYS,
  hotkey_combination,
  hotkey_display,
  hotkey_key_label,
  hotkey_message_path,
  validate_hotkey,
} from '../../src/lib/hotkey.js';

test('validation refuses combinations without modifier and reserved ones', () => {
  const rows = [
    ['a key alone', 'D', false, 'error', 'hotkey_err_no_modifier'],
    ['a function key alone', 'F9', false, 'error', 'hotkey_err_no_modifier'],
    ['empty', '', false, 'error', 'hotkey_err_no_modifier'],
    ['copy', 'CmdOrCtrl+C', false, 'error', 'hotkey_reserved_copy'],
    ['close window', 'CmdOrCtrl+Shift+W', false, 'error', 'hotkey_reserved_close_window'],
    ['switch app', 'Alt+Tab', false, 'error', 'hotkey_reserved_switch_app'],
    ['spotlight', 'CmdOrCtrl+Space', true, 'warning', 'hotkey_warn_spotlight'],
    ['character viewer', 'CmdOrCtrl+Shift+Space', true, 'warning', 'hotkey_warn_character_viewer'],
    ['a safe combination', 'CmdOrCtrl+Shift+D', true, 'success', 'hotkey_success'],
    ['alt and space', 'Alt+Space', true, 'success', 'hotkey_success'],
    ['other modifier order', 'Shift+CmdOrCtrl+W', true, 'success', 'hotkey_success'],
    ['lower-case letter', 'CmdOrCtrl+c', true, 'success', 'hotkey_success'],
  ];
  for (const [name, combo, valid, level, message] of rows) {
    assert.deepEqual(validate_hotkey(combo), { valid, level, message }, name);
  }
  assert.equal(Object.keys(RESERVED_HOTKEYS).length, 17);
  assert.equal(Object.keys(WARNED_HOTKEYS).length, 2);
});

test('a recorded key the program cannot listen to is refused, every other is kept', () => {
  // Key values as the keyboard event reports them, recorded with Control held.
  const rows = [
    ['scroll lock', 'ScrollLock', true],
    ['pause', 'Pause', true],
    ['print screen', 'PrintScreen', true],
    ['menu key', 'ContextMenu', true],
    ['num lock', 'NumLock', true],
    ['caps lock', 'CapsLock', true],
    ['last function key', 'F24', true],
    ['letter beyond ASCII', 'é', true],
    ['plus', '+', true],
    ['shifted digit', '!', true],
    ['volume key', 'AudioVolumeUp', false],
    ['media key', 'MediaPlayPause', false],
    ['unknown key', 'Unidentified', false],
    ['dead key', 'Dead', false],
    ['alt graph', 'AltGraph', false],
    ['function key past the last', 'F25', false],
    ['function key zero', 'F0', false],
    ['input method', 'Process', false],
    ['control character', '\u0008', false],
    ['two characters', 'ab', false],
  ];
  for (const [name, key, kept] of rows) {
    const check = validate_hotkey(hotkey_combination(['Control'], key));
    assert.equal(check.valid, kept, name);
    if (!kept) assert.equal(check.message, 'hotkey_err_unsupported_key', name);
  }
  assert.deepEqual(validate_hotkey('Pause'), { valid: false, level: 'error', message: 'hotkey_err_no_modifier' });
});

test('held keys become the stored form whatever the order they were pressed in', () => {
  const rows = [
    ['control shift d', ['Control', 'Shift'], 'd', 'CmdOrCtrl+Shift+D'],
    ['shift control d', ['Shift', 'Control'], 'd', 'CmdOrCtrl+Shift+D'],
    ['windows key', ['Meta'], 'd', 'CmdOrCtrl+D'],
    ['alt space', ['Alt'], ' ', 'Alt+Space'],
    ['all three', ['Alt', 'Shift', 'Meta'], 'F9', 'CmdOrCtrl+Shift+Alt+F9'],
    ['no modifier', [], 'Enter', 'Enter'],
  ];
  for (const [name, held, key, combo] of rows) {
    assert.equal(hotkey_combination(held, key), combo, name);
  }
});

test('keycap labels', () => {
  const rows = [
    ['CmdOrCtrl', 'Ctrl'],
    ['Control', 'Ctrl'],
    ['Meta', 'Win'],
    ['Shift', 'Shift'],
    ['Alt', 'Alt'],
    ['Space', '␣'],
    [' ', '␣'],
    ['F9', 'F9'],
  ];
  for (const [part, label] of rows) assert.equal(hotkey_key_label(part), label, part);
});

test('a combination in running text names the modifiers as the key caps do and keeps the key', () => {
  const rows = [
    ['CmdOrCtrl+Shift+Space', 'Ctrl+Shift+Space'],
    ['CmdOrCtrl+Alt+F9', 'Ctrl+Alt+F9'],
    ['Alt+Space', 'Alt+Space'],
    ['fn', 'fn'],
    ['F9', 'F9'],
    ['', ''],
  ];
  for (const [combo, shown] of rows) assert.equal(hotkey_display(combo), shown, combo);
});

test('every check result has a text in every language', async () => {
  const { set_ui_language, translate } = await import('../../src/i18n/translate.js');
  const messages = [...Object.values(RESERVED_HOTKEYS), ...Object.values(WARNED_HOTKEYS), 'hotkey_err_no_modifier', 'hotkey_success'];
  for (const language of ['pt', 'en', 'es']) {
    set_ui_language(language);
    for (const message of messages) {
      const path = hotkey_message_path(message);
      assert.notEqual(translate(path), path, `${language} ${message}`);
    }
  }
});
