// The styles view: one tab per application category, one card per writing style. A click on
// a card records the choice in the shared settings copy and saves the whole record.
import { invoke } from '../../bridge.js';
import { translate } from '../../i18n/translate.js';
import { escape_html } from '../../lib/escape.js';
import {
  STYLE_BADGES,
  choose_style,
  chosen_style,
  highlight_style_example,
} from '../../lib/styles.js';
import { register_hooks, register_view } from '../frame.js';
import { ViewSettings, save_view_settings } from '../view_settings.js';
import { app_icon_svg } from './app_icons.js';

// The catalogue built by the native side, kept from one sign-in set-up to the next.
let catalogue = [];
// The tab shown, kept across visits.
let selected_index = 0;

export async function load_style_catalogue() {
  try {
    catalogue = await invoke('get_style_categories');
  } catch (error) {
    console.error('Failed to load style categories:', error);
  }
}

// After a sign-out the next user starts on the first category.
export function reset_styles_view() {
  selected_index = 0;
}

function header_markup() {
  return `<div class="sm-tab-header">
<div class="section-label">${escape_html(translate('styles.section_label'))}</div>
<h1 class="sm-tab-title">${escape_html(translate('styles.title'))}</h1>
<p class="sm-tab-desc">${escape_html(translate('styles.desc'))}</p>
</div>`;
}

function tabs_markup() {
  const tabs = catalogue
    .map(
      (category, index) =>
        `<button class="style-tab${index === selected_index ? ' active' : ''}" data-cat-idx="${index}">${escape_html(category.name)}</button>`,
    )
    .join('');
  return `<div class="style-tabs">${tabs}</div>`;
}

function card_markup(category, style, chosen) {
  const badges = (Object.hasOwn(STYLE_BADGES, style.id) ? STYLE_BADGES[style.id] : [])
    .map((badge) => `<span class="style-badge ${badge.cls}">${escape_html(badge.label)}</span>`)
    .join('');
  // A button, so that a style is chosen from the keyboard as with the mouse; its parts are
  // spans, the content a button may hold.
  const chosen_now = style.id === chosen;
  return `<button type="button" class="style-card${chosen_now ? ' selected' : ''}" aria-pressed="${chosen_now}" data-style-id="${escape_html(style.id)}" data-cat-id="${escape_html(category.id)}">
<span class="style-card-head"><span class="style-card-name">${escape_html(style.name)}</span><span class="style-badges">${badges}</span></span>
<span class="style-card-desc">${escape_html(style.description)}</span>
<span class="style-card-example">${highlight_style_example(style.example, style.id)}</span>
</button>`;
}

function category_markup(category, selections) {
  const chips = (category.apps ?? [])
    .map((name) => `<span class="app-chip">${app_icon_svg(name)}<span class="app-chip-name">${escape_html(name)}</span></span>`)
    .join('');
  const chosen = chosen_style(selections, category.id);
  const cards = (category.styles ?? []).map((style) => card_markup(category, style, chosen)).join('');
  return `<div class="app-chips">${chips}</div><div class="style-cards">${cards}</div>`;
}

// Draws the view again after a choice, with the focus back on the control that made it:
// the old one is gone with the redraw, and a keyboard user would start over from the top.
function redraw_focusing(container, selector) {
  const had_focus = container.contains(document.activeElement);
  render_styles_view(container);
  if (had_focus) container.querySelector(selector)?.focus();
}

export function render_styles_view(container) {
  const settings = ViewSettings.value;
  const selections = settings.styles_config?.selections ?? [];
  const category = catalogue[selected_index];
  container.innerHTML = header_markup() + tabs_markup() + (category ? category_markup(category, selections) : '');

  for (const tab of container.querySelectorAll('.style-tab')) {
    tab.addEventListener('click', () => {
      const index = Number.parseInt(tab.dataset.catIdx, 10);
      selected_index = Number.isNaN(index) ? 0 : index;
      redraw_focusing(container, `.style-tab[data-cat-idx="${selected_index}"]`);
    });
  }
  for (const card of container.querySelectorAll('.style-card')) {
    card.addEventListener('click', () => {
      const { styleId, catId } = card.dataset;
      if (!styleId || !catId) return;
      ViewSettings.value.styles_config = { selections: choose_style(selections, catId, styleId) };
      save_view_settings();
      redraw_focusing(container, `.style-card[data-style-id="${CSS.escape(styleId)}"]`);
    });
  }
}

register_view('styles', { render: render_styles_view });
register_hooks({ load_style_catalogue });
