// Edits of the user's dictionary inside a settings record. Each operation changes the record
// in place and says whether anything changed, so the caller knows when to save. The word list
// `custom_vocabulary` follows the plain words of the dictionary; corrections never touch it.

export const TECH_VOCABULARY = [
  'Claude Code', 'Claude', 'Anthropic', 'ChatGPT', 'OpenAI', 'Copilot', 'GitHub Copilot',
  'Cursor', 'Windsurf', 'Codeium', 'Tabnine', 'Tauri', 'TypeScript', 'JavaScript', 'React',
  'Next.js', 'Vue', 'Svelte', 'Angular', 'Node.js', 'Deno', 'Bun', 'Express', 'Hono', 'Vite',
  'Webpack', 'Rust', 'Cargo', 'Python', 'Django', 'FastAPI', 'Flask', 'Supabase', 'Firebase',
  'Vercel', 'Netlify', 'Railway', 'AWS', 'Azure', 'GCP', 'Docker', 'Kubernetes', 'PostgreSQL',
  'MongoDB', 'Redis', 'GraphQL', 'VS Code', 'Xcode', 'IntelliJ', 'WebStorm', 'PyCharm', 'Neovim',
  'Git', 'GitHub', 'GitLab', 'npm', 'pnpm', 'yarn', 'Homebrew', 'API', 'CLI', 'SDK', 'OAuth',
  'JWT', 'WebSocket', 'JSON', 'YAML', 'Markdown',
];

export function is_correction(entry) {
  return typeof entry.sounds_like === 'string' && entry.sounds_like !== '';
}

// Corrections and plain words, each with its position in the whole list (the remove buttons
// refer to entries by that position).
export function split_dictionary(dictionary) {
  const corrections = [];
  const vocabulary = [];
  (dictionary ?? []).forEach((entry, index) => {
    (is_correction(entry) ? corrections : vocabulary).push({ entry, index });
  });
  return { corrections, vocabulary };
}

function same_text(a, b) {
  return String(a ?? '').toLowerCase() === String(b ?? '').toLowerCase();
}

function ensure_lists(settings) {
  if (!Array.isArray(settings.dictionary)) settings.dictionary = [];
  if (!Array.isArray(settings.custom_vocabulary)) settings.custom_vocabulary = [];
}

// Adds {word, sounds_like}. Returns "invalid" (an empty word, or an empty heard form for a
// correction), "duplicate" (the same entry ignoring case) or "added".
export function add_dictionary_entry(settings, { word, sounds_like, correction }) {
  const new_word = String(word ?? '').trim();
  const heard = correction ? String(sounds_like ?? '').trim() : '';
  if (!new_word || (correction && !heard)) return 'invalid';
  ensure_lists(settings);
  const exists = settings.dictionary.some(
    (entry) => same_text(entry.word, new_word) && same_text(entry.sounds_like ?? '', heard),
  );
  if (exists) return 'duplicate';
  settings.dictionary.push(heard ? { word: new_word, sounds_like: heard } : { word: new_word });
  if (!heard && !settings.custom_vocabulary.some((item) => same_text(item, new_word))) {
    settings.custom_vocabulary.push(new_word);
  }
  return 'added';
}

// Removes the entry at `index`; a plain word also leaves the word list, so the settings
// loader cannot bring it back from there. Returns whether an entry was removed.
export function remove_dictionary_entry(settings, index) {
  if (!Array.isArray(settings.dictionary)) return false;
  if (!Number.isInteger(index) || index < 0 || index >= settings.dictionary.length) return false;
  const [removed] = settings.dictionary.splice(index, 1);
  if (!is_correction(removed) && Array.isArray(settings.custom_vocabulary)) {
    settings.custom_vocabulary = settings.custom_vocabulary.filter(
      (item) => !same_text(item, removed.word),
    );
  }
  return true;
}

export function clear_dictionary(settings) {
  settings.dictionary = [];
  settings.custom_vocabulary = [];
}

// Appends the technical terms no entry has as its word yet (corrections count, heard forms do
// not). Returns how many were added; with none, nothing changed.
export function add_tech_vocabulary(settings) {
  ensure_lists(settings);
  const words = new Set(settings.dictionary.map((entry) => String(entry.word ?? '').toLowerCase()));
  const added = TECH_VOCABULARY.filter((term) => !words.has(term.toLowerCase()));
  if (added.length === 0) return 0;
  const known = new Set(settings.custom_vocabulary.map((item) => String(item).toLowerCase()));
  for (const term of added) {
    settings.dictionary.push({ word: term });
    if (!known.has(term.toLowerCase())) settings.custom_vocabulary.push(term);
  }
  return added.length;
}
