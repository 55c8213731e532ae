// Fixed data of the settings view.

// The languages a user can dictate in, in the order they are offered, with the text path
// of each name.
export const DICTATION_LANGUAGES = [
  { code: 'en', name_key: 'common.lang_en' },
  { code: 'pt-BR', name_key: 'common.lang_pt_br' },
  { code: 'es', name_key: 'common.lang_es' },
  { code: 'fr', name_key: 'common.lang_fr' },
  { code: 'de', name_key: 'common.lang_de' },
  { code: 'ja', name_key: 'common.lang_ja' },
  { code: 'zh', name_key: 'common.lang_zh' },
];

// Interface languages, each labelled in its own language so it can be found whatever the
// current one is.
export const UI_LANGUAGES = [
  { code: 'pt', label: 'Português' },
  { code: 'en', label: 'English' },
  { code: 'es', label: 'Español' },
];

// How "get user profile" is written under each naming convention, in the order offered.
export const NAMING_EXAMPLES = [
  { id: 'auto', name: 'Auto', example: 'getUserProfile' },
  { id: 'camel_case', name: 'camelCase', example: 'getUserProfile' },
  { id: 'snake_case', name: 'snake_case', example: 'get_user_profile' },
  { id: 'pascal_case', name: 'PascalCase', example: 'GetUserProfile' },
  { id: 'kebab_case', name: 'kebab-case', example: 'get-user-profile' },
];

export function naming_example(convention) {
  return NAMING_EXAMPLES.find((row) => row.id === convention)?.example ?? 'getUserProfile';
}

// The stored dictation languages as names, in stored order; a code the list does not know
// shows as itself.
export function language_names(codes, translate) {
  return (codes ?? [])
    .map((code) => {
      const known = DICTATION_LANGUAGES.find((row) => row.code === code);
      return known ? translate(known.name_key) : String(code);
    })
    .join(', ');
}

// The checked codes in the grid's order; codes the grid does not offer are dropped.
export function checked_languages(checked) {
  return DICTATION_LANGUAGES.map((row) => row.code).filter((code) => checked.includes(code));
}

function first_character(text) {
  return typeof text === 'string' ? [...text][0] ?? '' : '';
}

// Initials for the avatar placeholder: first and last name's first letters, else the first
// letter of the e-mail address.
export function profile_initials(profile) {
  const names = `${first_character(profile.first_name)}${first_character(profile.last_name)}`;
  return (names || first_character(profile.email)).toUpperCase();
}
