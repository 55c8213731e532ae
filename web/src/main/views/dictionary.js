// The dictionary view: plain words and corrections, a modal to add them, removal one by one
// or all at once, and the built-in technical terms. Every change edits the shared settings
// copy, saves the whole record and redraws the view from it.
import { translate } from '../../i18n/translate.js';
import {
  add_dictionary_entry as add_entry,
  add_tech_vocabulary,
  clear_dictionary,
  remove_dictionary_entry,
  split_dictionary,
} from '../../lib/dictionary.js';
import { escape_html } from '../../lib/escape.js';
import { on_signed_out, register_view } from '../frame.js';
import { hold_focus } from '../modal_focus.js';
import { ViewSettings, save_view_settings } from '../view_settings.js';
import { ARROW_ICON, BOOK_ICON } from './icons.js';

const FOCUS_DELAY_MS = 50;

// Set while the add modal is open: gives focus back to the page.
let release_modal_focus = null;

function release_modal() {
  release_modal_focus?.();
  release_modal_focus = null;
}

function text(path) {
  return escape_html(translate(path));
}

function header_markup(has_entries) {
  const clear = has_entries
    ? `<button id="dict-clear" class="btn btn-danger">${text('dictionary.clear')}</button>`
    : '';
  return `<div id="dict-header" class="dict-header">
<div class="section-label">${text('dictionary.section_label')}</div>
<h1 class="dict-title">${text('dictionary.title')}</h1>
<p class="dict-desc">${text('dictionary.desc')}</p>
<div id="dict-header-actions" class="dict-header-actions">${clear}<button id="dict-load-tech" class="btn">${text('dictionary.load_tech')}</button><button id="dict-add-new" class="btn btn-primary">${text('dictionary.add_new')}</button></div>
</div>`;
}

function remove_button(index, word) {
  const name = escape_html(translate('dictionary.remove_entry', { word }));
  return `<button class="dict-entry-remove" data-idx="${index}" aria-label="${name}" title="${name}">×</button>`;
}

function list_markup(dictionary) {
  if (dictionary.length === 0) {
    return `<div id="dict-empty" class="dict-empty">${BOOK_ICON}<p class="dict-empty-title">${text('dictionary.empty_title')}</p><p class="dict-empty-desc">${text('dictionary.empty_desc')}</p></div>`;
  }
  const { corrections, vocabulary } = split_dictionary(dictionary);
  let markup = '';
  if (corrections.length > 0) {
    markup += `<div class="dict-section-label">${text('dictionary.corrections_label')}</div>`;
    markup += corrections
      .map(
        ({ entry, index }) =>
          `<div class="dict-entry" data-idx="${index}"><span class="dict-entry-from">${escape_html(entry.sounds_like)}</span>${ARROW_ICON}<span class="dict-entry-to">${escape_html(entry.word)}</span>${remove_button(index, entry.word)}</div>`,
      )
      .join('');
  }
  if (vocabulary.length > 0) {
    const spaced = corrections.length > 0 ? ' style="margin-top: 16px"' : '';
    markup += `<div class="dict-section-label"${spaced}>${text('dictionary.vocabulary_label')}</div>`;
    markup += vocabulary
      .map(
        ({ entry, index }) =>
          `<div class="dict-entry" data-idx="${index}"><span class="dict-entry-word">${escape_html(entry.word)}</span>${remove_button(index, entry.word)}</div>`,
      )
      .join('');
  }
  return `<div id="dict-list" class="dict-list">${markup}</div>`;
}

function modal_markup() {
  const placeholder = (path) => escape_html(translate(path));
  return `<div id="dict-modal-overlay" class="dict-modal-overlay" style="display: none">
<div class="dict-modal" role="dialog" aria-modal="true" aria-labelledby="dict-modal-title">
<h3 id="dict-modal-title">${text('dictionary.modal_title')}</h3>
<div class="dict-modal-switch-row"><label for="dict-modal-correction">${text('dictionary.modal_correction_label')}</label>
<label class="dict-toggle-switch"><input type="checkbox" id="dict-modal-correction"><span class="slider"></span></label></div>
<div id="dict-modal-single" class="dict-modal-field"><label for="dict-modal-word">${text('dictionary.modal_word_label')}</label>
<input type="text" id="dict-modal-word" placeholder="${placeholder('dictionary.modal_word_placeholder')}"></div>
<div id="dict-modal-pair" class="dict-modal-pair" style="display: none">
<div class="dict-modal-field"><label for="dict-modal-sounds-like">${text('dictionary.modal_misspelling_label')}</label>
<input type="text" id="dict-modal-sounds-like" placeholder="${placeholder('dictionary.modal_misspelling_placeholder')}"></div>
<span class="dict-modal-arrow">${ARROW_ICON}</span>
<div class="dict-modal-field"><label for="dict-modal-word-correct">${text('dictionary.modal_correct_label')}</label>
<input type="text" id="dict-modal-word-correct" placeholder="${placeholder('dictionary.modal_correct_placeholder')}"></div>
</div>
<div class="dict-modal-footer"><button id="dict-modal-cancel" class="btn">${text('dictionary.modal_cancel')}</button><button id="dict-modal-submit" class="btn btn-primary">${text('dictionary.modal_submit')}</button></div>
</div>
</div>`;
}

function changed(container) {
  save_view_settings();
  render_dictionary_view(container);
}

function wire_modal(container) {
  const overlay = container.querySelector('#dict-modal-overlay');
  const correction = container.querySelector('#dict-modal-correction');
  const single = container.querySelector('#dict-modal-single');
  const pair = container.querySelector('#dict-modal-pair');
  const word = container.querySelector('#dict-modal-word');
  const sounds_like = container.querySelector('#dict-modal-sounds-like');
  const word_correct = container.querySelector('#dict-modal-word-correct');
  const focus_later = (input) => setTimeout(() => input.focus(), FOCUS_DELAY_MS);
  const close = () => {
    overlay.style.display = 'none';
    release_modal();
  };

  const submit = () => {
    const outcome = add_entry(ViewSettings.value, correction.checked
      ? { correction: true, word: word_correct.value, sounds_like: sounds_like.value }
      : { word: word.value });
    if (outcome === 'invalid') return;
    close();
    if (outcome === 'added') changed(container);
  };

  container.querySelector('#dict-add-new').addEventListener('click', () => {
    overlay.style.display = 'flex';
    correction.checked = false;
    single.style.display = '';
    pair.style.display = 'none';
    for (const input of [word, sounds_like, word_correct]) input.value = '';
    release_modal();
    release_modal_focus = hold_focus(overlay.querySelector('.dict-modal'), { initial: word });
    focus_later(word);
  });
  correction.addEventListener('change', () => {
    single.style.display = correction.checked ? 'none' : '';
    pair.style.display = correction.checked ? 'flex' : 'none';
    focus_later(correction.checked ? sounds_like : word);
  });
  container.querySelector('#dict-modal-cancel').addEventListener('click', close);
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay) close();
  });
  container.querySelector('#dict-modal-submit').addEventListener('click', submit);
  for (const input of [word, sounds_like, word_correct]) {
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') {
        close();
      } else if (event.key === 'Enter') {
        event.preventDefault();
        if (input === sounds_like) word_correct.focus();
        else submit();
      }
    });
  }
}

// Draws the whole view from the settings copy and attaches its handlers.
export function render_dictionary_view(container) {
  // A redraw replaces the modal along with the rest.
  release_modal();
  const dictionary = ViewSettings.value.dictionary ?? [];
  container.innerHTML = header_markup(dictionary.length > 0) + list_markup(dictionary) + modal_markup();

  container.querySelector('#dict-clear')?.addEventListener('click', () => {
    clear_dictionary(ViewSettings.value);
    changed(container);
  });
  container.querySelector('#dict-load-tech').addEventListener('click', () => {
    if (add_tech_vocabulary(ViewSettings.value) > 0) changed(container);
  });
  for (const button of container.querySelectorAll('.dict-entry-remove')) {
    button.addEventListener('click', () => {
      const index = /^\d+$/.test(button.dataset.idx ?? '') ? Number(button.dataset.idx) : -1;
      if (remove_dictionary_entry(ViewSettings.value, index)) changed(container);
    });
  }
  wire_modal(container);
}

register_view('dictionary', { render: render_dictionary_view });
on_signed_out(release_modal);
