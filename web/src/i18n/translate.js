// The main window's texts: lookup by dotted path with English as the fallback, placeholder
// filling, the interface language and its live change, and the filling of the page's static
// texts from their data attributes.
import { escape_html } from '../lib/escape.js';
import { strings_en } from './strings_en.js';
import { strings_es } from './strings_es.js';
import { strings_pt } from './strings_pt.js';

export const UI_LANGUAGES = ['pt', 'en', 'es'];

const tables = { pt: strings_pt, en: strings_en, es: strings_es };

let current_language = 'pt';
const listeners = [];

function lookup(table, path) {
  let node = table;
  for (const part of path.split('.')) {
    if (node === null || typeof node !== 'object' || !Object.hasOwn(node, part)) return undefined;
    node = node[part];
  }
  return typeof node === 'string' ? node : undefined;
}

function fill(text, params, convert) {
  if (!params) return text;
  let out = text;
  for (const [name, value] of Object.entries(params)) {
    out = out.split(`{${name}}`).join(convert(value));
  }
  return out;
}

function find(path) {
  return lookup(tables[current_language], path) ?? (current_language !== 'en' ? lookup(strings_en, path) : undefined);
}

// The text at `path` in the current language with its placeholders filled; the path itself
// when no language has it.
export function translate(path, params) {
  const text = find(path);
  return text === undefined ? path : fill(text, params, String);
}

// The same text for use as markup: the table's own markup stays, the placeholder values are
// escaped, since they come from settings or replies rather than from the table.
export function translate_markup(path, params) {
  const text = find(path);
  return text === undefined ? escape_html(path) : fill(text, params, escape_html);
}

export function normalize_ui_language(value) {
  const lower = String(value ?? '').toLowerCase();
  if (UI_LANGUAGES.includes(lower)) return lower;
  const base = lower.split('-')[0].split('_')[0];
  return UI_LANGUAGES.includes(base) ? base : 'pt';
}

export function current_ui_language() {
  return current_language;
}

// Start-up only: nobody is told.
export function set_ui_language(value) {
  current_language = normalize_ui_language(value);
}

export function change_ui_language(value) {
  const next = normalize_ui_language(value);
  if (next === current_language) return;
  current_language = next;
  for (const listener of [...listeners]) listener(next);
}

export function on_ui_language_change(listener) {
  listeners.push(listener);
  return () => {
    const index = listeners.indexOf(listener);
    if (index >= 0) listeners.splice(index, 1);
  };
}

function params_of(element) {
  const raw = element.getAttribute('data-i18n-params');
  if (!raw) return undefined;
  try {
    const parsed = JSON.parse(raw);
    return parsed !== null && typeof parsed === 'object' ? parsed : undefined;
  } catch {
    return undefined;
  }
}

export function apply_translations(root = document) {
  for (const element of root.querySelectorAll('[data-i18n]')) {
    const path = element.getAttribute('data-i18n');
    if (path) element.textContent = translate(path, params_of(element));
  }
  for (const element of root.querySelectorAll('[data-i18n-html]')) {
    const path = element.getAttribute('data-i18n-html');
    if (path) element.innerHTML = translate_markup(path, params_of(element));
  }
  for (const element of root.querySelectorAll('input[data-i18n-placeholder], textarea[data-i18n-placeholder]')) {
    const path = element.getAttribute('data-i18n-placeholder');
    if (path) element.placeholder = translate(path, params_of(element));
  }
}
