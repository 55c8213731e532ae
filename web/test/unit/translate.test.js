import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  change_ui_language,
  current_ui_language,
  normalize_ui_language,
  on_ui_language_change,
  set_ui_language,
  translate,
  translate_markup,
} from '../../src/i18n/translate.js';
import { strings_en } from '../../src/i18n/strings_en.js';
import { strings_es } from '../../src/i18n/strings_es.js';
import { strings_pt } from '../../src/i18n/strings_pt.js';

function paths(tree, prefix = '') {
  return Object.entries(tree).flatMap(([key, value]) =>
    typeof value === 'string' ? [prefix + key] : paths(value, `${prefix}${key}.`),
  );
}

describe('normalize_ui_language', () => {
  const cases = [
    { name: 'supported code', input: 'es', expected: 'es' },
    { name: 'upper case', input: 'EN', expected: 'en' },
    { name: 'region with dash', input: 'pt-BR', expected: 'pt' },
    { name: 'region with underscore, mixed case', input: 'EN_us', expected: 'en' },
    { name: 'underscore region', input: 'es_MX', expected: 'es' },
    { name: 'unsupported language', input: 'de-DE', expected: 'pt' },
    { name: 'unsupported bare code', input: 'fr', expected: 'pt' },
    { name: 'empty', input: '', expected: 'pt' },
    { name: 'not a text', input: null, expected: 'pt' },
    { name: 'dash before underscore', input: 'en-x_y', expected: 'en' },
  ];
  for (const row of cases) {
    test(row.name, () => assert.equal(normalize_ui_language(row.input), row.expected));
  }
});

describe('text tables', () => {
  test('every language has the same 334 paths', () => {
    const english = paths(strings_en).sort();
    assert.equal(english.length, 334);
    assert.deepEqual(paths(strings_pt).sort(), english);
    assert.deepEqual(paths(strings_es).sort(), english);
  });

  test('placeholders of each text are the same in every language', () => {
    const names = (text) => (text.match(/\{\w+\}/g) ?? []).sort().join();
    const tags = (text) => (text.match(/<\/?\w+>/g) ?? []).sort().join();
    for (const path of paths(strings_en)) {
      set_ui_language('en');
      const english = translate(path);
      for (const language of ['pt', 'es']) {
        set_ui_language(language);
        assert.equal(names(translate(path)), names(english), `${language} ${path}`);
        assert.equal(tags(translate(path)), tags(english), `${language} ${path}`);
      }
    }
  });
});

describe('translate', () => {
  test('looks up the current language, falls back to English, then to the path', () => {
    set_ui_language('es');
    assert.notEqual(translate('login.sign_in'), 'Sign in');
    assert.equal(translate('no.such.path'), 'no.such.path');
    assert.equal(translate('login'), 'login', 'a section is not a text');
    assert.equal(translate('login.sign_in.more'), 'login.sign_in.more', 'a text is not a section');
    assert.equal(translate('settings.general'), 'settings.general');
    set_ui_language('en');
    assert.equal(translate('login.sign_in'), 'Sign in');
    assert.equal(translate('settings.general.hotkey_success'), 'Shortcut saved!');
  });

  test('fills placeholders, every occurrence, and leaves those without a value', () => {
    set_ui_language('en');
    assert.equal(translate('update.available', { version: '1.2.0' }), 'Version 1.2.0 available');
    assert.equal(translate('update.available'), 'Version {version} available');
    assert.equal(translate('onboarding.category_step', { current: 2 }), '2 of {total}');
    assert.equal(translate('update.available', { version: '$& $1' }), 'Version $& $1 available');
  });

  test('translate_markup escapes the values but keeps the table markup', () => {
    set_ui_language('en');
    const markup = translate_markup('home.hero_desc', { hotkey: '<img src=x onerror=alert(1)>' });
    assert.ok(markup.startsWith('Hold <kbd>&lt;img src=x onerror=alert(1)&gt;</kbd> and speak naturally.'), markup);
    assert.equal(translate_markup('no.<b>'), 'no.&lt;b&gt;');
  });
});

describe('interface language changes', () => {
  test('listeners run in registration order, once, and not for the same language', () => {
    set_ui_language('en');
    const seen = [];
    const drop_first = on_ui_language_change((code) => seen.push(`first ${code}`));
    const drop_second = on_ui_language_change((code) => seen.push(`second ${code}`));
    change_ui_language('en-GB');
    assert.deepEqual(seen, []);
    change_ui_language('es');
    assert.deepEqual(seen, ['first es', 'second es']);
    assert.equal(current_ui_language(), 'es');
    drop_first();
    change_ui_language('pt_BR');
    assert.deepEqual(seen, ['first es', 'second es', 'second pt']);
    drop_second();
  });
});
