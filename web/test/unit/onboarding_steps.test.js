import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  ONBOARDING_STEPS,
  finished_settings,
  first_pending_step,
  initial_languages,
  languages_from_locale,
  permission_step_position,
  toggle_language,
} from '../../src/lib/onboarding_steps.js';

describe('languages', () => {
  const from_locale = [
    { locale: 'pt-BR', want: ['pt-BR', 'en'] },
    { locale: 'pt_PT', want: ['pt-BR', 'en'] },
    { locale: 'en-US', want: ['en'] },
    { locale: 'de', want: ['de', 'en'] },
    { locale: 'zh-TW', want: ['zh', 'en'] },
    { locale: 'it-IT', want: ['en'] },
    { locale: 'PT_br', want: ['pt-BR', 'en'] },
    { locale: 'es_MX', want: ['es', 'en'] },
    { locale: '', want: ['en'] },
  ];
  for (const row of from_locale) {
    test(`from locale ${JSON.stringify(row.locale)}`, () => assert.deepEqual(languages_from_locale(row.locale), row.want));
  }

  const initial = [
    { name: 'default list follows the system', stored: ['en'], locale: 'es-MX', want: ['es', 'en'] },
    { name: 'default list on a Brazilian system', stored: ['en'], locale: 'pt-BR', want: ['pt-BR', 'en'] },
    { name: 'empty list follows the system', stored: [], locale: 'fr-FR', want: ['fr', 'en'] },
    { name: 'a chosen pair is kept', stored: ['en', 'fr'], locale: 'pt-BR', want: ['en', 'fr'] },
    { name: 'a single non-English choice is kept', stored: ['it'], locale: 'pt-BR', want: ['it'] },
    { name: 'a missing list follows the system', stored: undefined, locale: 'de', want: ['de', 'en'] },
  ];
  for (const row of initial) {
    test(row.name, () => assert.deepEqual(initial_languages(row.stored, row.locale), row.want));
  }

  test('chips add at the end and never remove the last language', () => {
    assert.deepEqual(toggle_language(['en'], 'en'), ['en']);
    assert.deepEqual(toggle_language(['en', 'fr'], 'en'), ['fr']);
    assert.deepEqual(toggle_language(['fr'], 'en'), ['fr', 'en']);
    assert.deepEqual(toggle_language(['it'], 'en'), ['it', 'en']);
  });
});

describe('steps', () => {
  test('this platform asks for languages and the microphone', () => {
    assert.deepEqual(ONBOARDING_STEPS, ['welcome_language', 'perm_microphone']);
    assert.deepEqual(permission_step_position(ONBOARDING_STEPS, 'perm_microphone'), { current: 1, total: 1 });
  });

  test('a machine with a microphone has nothing pending; one without starts at the languages', () => {
    assert.equal(first_pending_step(ONBOARDING_STEPS, { microphone: true, accessibility: true }), 2);
    assert.equal(first_pending_step(ONBOARDING_STEPS, { microphone: false, accessibility: true }), 0);
  });
});

describe('finishing', () => {
  const record = {
    hotkey: 'F9',
    languages: ['en'],
    styles_config: { selections: [{ category: 'email', selected_style: 'casual' }] },
    onboarding_completed: false,
    permissions_setup_completed: false,
  };

  test('writes the languages, the default styles and the completion', () => {
    const saved = finished_settings(record, ['pt-BR', 'en'], { microphone: true, accessibility: true });
    assert.equal(saved.hotkey, 'F9');
    assert.deepEqual(saved.languages, ['pt-BR', 'en']);
    assert.equal(saved.onboarding_completed, true);
    assert.equal(saved.permissions_setup_completed, true);
    assert.deepEqual(saved.styles_config.selections, [
      { category: 'personal_messages', selected_style: 'casual' },
      { category: 'work_messages', selected_style: 'formal' },
      { category: 'email', selected_style: 'formal' },
      { category: 'code_editor', selected_style: 'formal' },
      { category: 'ai_chat', selected_style: 'formal' },
      { category: 'other', selected_style: 'formal' },
    ]);
    assert.deepEqual(record.languages, ['en'], 'the record read is not changed');
  });

  test('permissions count as set up only with the microphone', () => {
    const saved = finished_settings(record, ['en'], { microphone: false, accessibility: true });
    assert.equal(saved.permissions_setup_completed, false);
    assert.equal(saved.onboarding_completed, true);
  });
});
