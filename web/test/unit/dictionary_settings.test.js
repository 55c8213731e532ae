import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  TECH_VOCABULARY,
  add_dictionary_entry,
  add_tech_vocabulary,
  clear_dictionary,
  remove_dictionary_entry,
  split_dictionary,
} from '../../src/lib/dictionary.js';
import {
  NAMING_EXAMPLES,
  checked_languages,
  language_names,
  naming_example,
  profile_initials,
} from '../../src/lib/settings_data.js';

test('the technical vocabulary holds 68 distinct terms', () => {
  assert.equal(TECH_VOCABULARY.length, 68);
  assert.equal(new Set(TECH_VOCABULARY.map((t) => t.toLowerCase())).size, 68);
  assert.equal(TECH_VOCABULARY[0], 'Claude Code');
  assert.equal(TECH_VOCABULARY[67], 'Markdown');
});

test('adding entries: validation, duplicates ignoring case, word list in step', () => {
  const settings = { dictionary: [{ word: 'Rizoz' }], custom_vocabulary: ['Rizoz'] };
  const rows = [
    ['empty word', { word: '  ' }, 'invalid'],
    ['correction without heard form', { correction: true, word: 'X', sounds_like: ' ' }, 'invalid'],
    ['same word other case', { word: ' rizoz ' }, 'duplicate'],
    ['correction to a known word', { correction: true, word: 'rizoz', sounds_like: 'rice ohs' }, 'added'],
    ['same correction other case', { correction: true, word: 'RIZOZ', sounds_like: 'Rice Ohs' }, 'duplicate'],
    ['new word', { word: ' Figma Jam ' }, 'added'],
  ];
  for (const [name, input, outcome] of rows) {
    assert.equal(add_dictionary_entry(settings, input), outcome, name);
  }
  assert.deepEqual(settings.dictionary, [
    { word: 'Rizoz' },
    { word: 'rizoz', sounds_like: 'rice ohs' },
    { word: 'Figma Jam' },
  ]);
  assert.deepEqual(settings.custom_vocabulary, ['Rizoz', 'Figma Jam']);
});

test('an absent dictionary becomes a list on the first add', () => {
  const settings = {};
  assert.equal(add_dictionary_entry(settings, { word: 'Parlavo' }), 'added');
  assert.deepEqual(settings, { dictionary: [{ word: 'Parlavo' }], custom_vocabulary: ['Parlavo'] });
});

test('removing a word takes it out of the word list too; corrections leave it alone', () => {
  const settings = {
    dictionary: [{ word: 'Vite' }, { word: 'vite', sounds_like: 'veet' }, { word: 'Deno' }],
    custom_vocabulary: ['VITE', 'Deno', 'vite'],
  };
  assert.equal(remove_dictionary_entry(settings, 1), true);
  assert.deepEqual(settings.custom_vocabulary, ['VITE', 'Deno', 'vite']);
  assert.equal(remove_dictionary_entry(settings, 0), true);
  assert.deepEqual(settings.dictionary, [{ word: 'Deno' }]);
  assert.deepEqual(settings.custom_vocabulary, ['Deno']);
  for (const index of [-1, 1, 0.5, Number.NaN]) {
    assert.equal(remove_dictionary_entry(settings, index), false, String(index));
  }
  assert.equal(remove_dictionary_entry({}, 0), false);
  clear_dictionary(settings);
  assert.deepEqual(settings, { dictionary: [], custom_vocabulary: [] });
});

test('technical vocabulary is added once and respects existing words, not heard forms', () => {
  const settings = {
    dictionary: [{ word: 'react', sounds_like: 'ree act' }, { word: 'Bunny', sounds_like: 'bun' }],
    custom_vocabulary: ['VITE'],
  };
  assert.equal(add_tech_vocabulary(settings), 67);
  const words = settings.dictionary.map((entry) => entry.word);
  assert.ok(!words.includes('React'));
  assert.ok(words.includes('Bun'));
  assert.deepEqual(words.slice(2, 5), ['Claude Code', 'Claude', 'Anthropic']);
  assert.equal(settings.custom_vocabulary.length, 67);
  assert.equal(settings.custom_vocabulary.filter((w) => w.toLowerCase() === 'vite').length, 1);
  assert.equal(add_tech_vocabulary(settings), 0);
  assert.equal(settings.dictionary.length, 69);
});

test('entries split into corrections and words with their positions', () => {
  const { corrections, vocabulary } = split_dictionary([
    { word: 'A' },
    { word: 'B', sounds_like: 'bee' },
    { word: 'C', sounds_like: '' },
  ]);
  assert.deepEqual(corrections.map((c) => c.index), [1]);
  assert.deepEqual(vocabulary.map((v) => v.index), [0, 2]);
});

test('settings data: languages, naming examples and initials', () => {
  const translate = (path) => `<${path}>`;
  assert.equal(language_names(['pt-BR', 'it', 'en'], translate), '<common.lang_pt_br>, it, <common.lang_en>');
  assert.deepEqual(checked_languages(['zh', 'it', 'en', 'pt-BR']), ['en', 'pt-BR', 'zh']);
  assert.deepEqual(
    NAMING_EXAMPLES.map((row) => [row.id, row.name, row.example]),
    [
      ['auto', 'Auto', 'getUserProfile'],
      ['camel_case', 'camelCase', 'getUserProfile'],
      ['snake_case', 'snake_case', 'get_user_profile'],
      ['pascal_case', 'PascalCase', 'GetUserProfile'],
      ['kebab_case', 'kebab-case', 'get-user-profile'],
    ],
  );
  assert.equal(naming_example('screaming'), 'getUserProfile');
  const rows = [
    ['both names', { email: 'x@y.z', first_name: 'ana', last_name: 'souza' }, 'AS'],
    ['first name only', { email: 'x@y.z', first_name: 'ana' }, 'A'],
    ['no names', { email: 'maria@example.com', first_name: '', last_name: null }, 'M'],
    ['nothing', {}, ''],
  ];
  for (const [name, profile, initials] of rows) assert.equal(profile_initials(profile), initials, name);
});
