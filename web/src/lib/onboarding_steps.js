// The onboarding wizard's decisions that need no page: which languages it proposes, which
// step it opens at, and the record it writes when it ends.

import { DICTATION_LANGUAGES } from './settings_data.js';

// The short text on each dictation language's chip.
export const CHIP_FLAGS = Object.freeze({ en: 'EN', 'pt-BR': 'BR', es: 'ES', fr: 'FR', de: 'DE', ja: 'JA', zh: 'ZH' });

export const DEFAULT_STYLE_SELECTIONS = Object.freeze([
  { category: 'personal_messages', selected_style: 'casual' },
  { category: 'work_messages', selected_style: 'formal' },
  { category: 'email', selected_style: 'formal' },
  { category: 'code_editor', selected_style: 'formal' },
  { category: 'ai_chat', selected_style: 'formal' },
  { category: 'other', selected_style: 'formal' },
]);

// Outside macOS the only permission to ask for is the microphone; this platform ("linux")
// takes that form.
export const ONBOARDING_STEPS = Object.freeze(['welcome_language', 'perm_microphone']);

// The dictation language of the system locale first, then English.
export function languages_from_locale(locale) {
  const text = String(locale ?? '');
  const base = text.split('-')[0].split('_')[0].toLowerCase();
  const candidate = text.replace('_', '-').toLowerCase();
  const picked =
    DICTATION_LANGUAGES.find(({ code }) => code.toLowerCase() === candidate) ??
    DICTATION_LANGUAGES.find(({ code }) => code.split('-')[0].toLowerCase() === base);
  const result = [picked ? picked.code : 'en'];
  if (!result.includes('en')) result.push('en');
  return result;
}

// The stored list wins unless it is the untouched default (English alone, or nothing).
export function initial_languages(stored, locale) {
  const languages = Array.isArray(stored) ? stored : [];
  if (languages.length > 1 || (languages.length === 1 && languages[0] !== 'en')) return [...languages];
  return languages_from_locale(locale);
}

// The first step still to do; the number of steps when nothing is. The language step counts
// as done with the microphone: a user who can already dictate is not stopped to pick
// languages, which the settings keep offering.
export function first_pending_step(steps, permissions) {
  const index = steps.findIndex(() => permissions.microphone !== true);
  return index === -1 ? steps.length : index;
}

// A chip click: adds a language, or removes it unless it is the last one.
export function toggle_language(chosen, code) {
  if (chosen.includes(code)) {
    return chosen.length <= 1 ? chosen : chosen.filter((c) => c !== code);
  }
  return [...chosen, code];
}

// The 1-based place of a permission step among the permission steps, and their number.
export function permission_step_position(steps, step) {
  const permission_steps = steps.filter((s) => s.startsWith('perm_'));
  return { current: permission_steps.indexOf(step) + 1, total: permission_steps.length };
}

// The settings record as the wizard leaves it.
export function finished_settings(record, chosen, permissions) {
  return {
    ...record,
    languages: [...chosen],
    styles_config: { selections: DEFAULT_STYLE_SELECTIONS.map((s) => ({ ...s })) },
    onboarding_completed: true,
    permissions_setup_completed: permissions.microphone === true && permissions.accessibility === true,
  };
}
