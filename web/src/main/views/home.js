// The home view: usage figures, notice cards and the recent dictations grouped by day.
// The view's fixed markup is part of the page; this module fills and refreshes it.
import { invoke, listen } from '../../bridge.js';
import { translate, translate_markup } from '../../i18n/translate.js';
import { format_average_words, format_compact_count } from '../../lib/counts.js';
import { escape_html } from '../../lib/escape.js';
import { hotkey_display } from '../../lib/hotkey.js';
import {
  group_history_by_day,
  history_day_label,
  history_entry_time,
  time_of_day_format,
} from '../../lib/history_days.js';
import { selections_all_default } from '../../lib/styles.js';
import { register_hooks } from '../frame.js';
import { show_onboarding_overlay } from '../onboarding.js';
import { change_stored_settings } from '../view_settings.js';
import { CHECK_ICON, COPY_ICON } from './icons.js';

const COPIED_MS = 1500;
const USAGE_REFRESH_DELAY_MS = 1500;
// The list draws the newest entries and more as it is scrolled or tabbed near its end: a full
// history drawn at once holds a thousand entries of nodes, layout and accessibility objects in
// the page for entries hardly anyone scrolls to.
const HISTORY_PAGE = 50;
// How far below the visible part of the view the last drawn entry may be before more are drawn,
// so that scrolling rarely reaches the end of what is drawn.
const NEAR_END_PX = 800;
// Focus this close to the last drawn entry draws more, so the keyboard never runs out of entries.
const NEAR_END_ENTRIES = 5;

// The hotkey named in the empty-list text, until the settings say otherwise.
let hotkey_text = 'fn';
// The list's copy handler, the banner button and the dictation subscription are attached once
// per page life, although the view is initialised again at every sign-in.
// the view is initialised again at every sign-in.
let list_handlers_attached = false;
let styles_card_bound = false;
let permissions_banner_bound = false;

function element(id) {
  return document.getElementById(id);
}

function open_view(name) {
  document.querySelector(`.nav-btn[data-view="${name}"]`)?.click();
}

export function render_usage_stats(usage) {
  const count = usage?.dictation_count ?? 0;
  element('stat-dictations').textContent = format_compact_count(count);
  element('stat-avg-words').textContent = format_average_words(usage?.words_dictated ?? 0, count);
}

function entry_markup(entry, time_format) {
  const words = entry.word_count > 0
    ? `<span class="entry-words">${entry.word_count} ${escape_html(translate(entry.word_count === 1 ? 'home.word' : 'home.words'))}</span>`
    : '';
  const badge = entry.llm_corrected ? '<span class="badge badge-llm">LLM</span>' : '';
  const meta = badge || words ? `<div class="entry-meta">${badge}${words}</div>` : '';
  const copy = escape_html(translate('home.copy'));
  return `<div class="history-entry">
  <div class="entry-time">${escape_html(history_entry_time(entry.timestamp, time_format))}</div>
  <div class="entry-content"><div class="entry-text">${escape_html(entry.text)}</div>${meta}</div>
  <button class="entry-copy-btn" data-text="${escape_html(entry.text)}" aria-label="${copy}" title="${copy}">${COPY_ICON}</button>
</div>`;
}

// What the list shows, by key, with the markup each node was made from. A refresh after a
// dictation adds one entry to a list of up to a thousand: making every node again would
// leave the old ones for the collector and have the accessibility tree announce a
// thousand removals and a thousand additions each time, which the web process and every
// assistive client (our own accessibility helper among them) pile up. Only the entries
// that are new or changed get new nodes.
let shown_entries = new Map(); // entry key -> { markup, node }
let shown_groups = new Map(); // day key -> { label, node }

// Entries carry a unique id; the timestamp and text stand in for one that is missing.
function entry_key(entry) {
  return entry.id !== undefined && entry.id !== null ? `id:${entry.id}` : `at:${entry.timestamp}|${entry.text}`;
}

function node_of(markup) {
  const template = document.createElement('template');
  template.innerHTML = markup;
  return template.content.firstElementChild;
}

function group_node(label) {
  const group = document.createElement('div');
  group.className = 'date-group';
  const heading = document.createElement('div');
  heading.className = 'date-group-label';
  heading.textContent = label;
  group.append(heading);
  return group;
}

// Makes `nodes` the element children of `parent`, in order, touching only what differs.
function place_children(parent, nodes) {
  const wanted = new Set(nodes);
  for (const child of [...parent.children]) {
    if (!wanted.has(child)) child.remove();
  }
  nodes.forEach((node, index) => {
    const at = parent.children[index] ?? null;
    if (at !== node) parent.insertBefore(node, at);
  });
}

// The whole history of the last rendering, newest first, and how many of its entries are drawn.
let history_entries = [];
let drawn_count = HISTORY_PAGE;
// The drawn entries' nodes in order, and the last of them while more wait to be drawn.
let drawn_nodes = [];
let end_observer = null;
let watched_end = null;

// Shows the entries, newest first, grouped by day: the newest of them, and more as the list is
// scrolled near its end. A refresh keeps as many drawn as the user has reached.
export function render_history(entries) {
  const list = element('history-list');
  if (!entries || entries.length === 0) {
    history_entries = [];
    drawn_count = HISTORY_PAGE;
    drawn_nodes = [];
    watch_end(null);
    shown_entries = new Map();
    shown_groups = new Map();
    list.innerHTML = `<div class="history-empty">${translate_markup('home.history_empty', { hotkey: hotkey_text })}</div>`;
    return;
  }
  history_entries = entries;
  draw_history();
}

function draw_history() {
  const list = element('history-list');
  if (shown_groups.size === 0) list.replaceChildren();
  const now = new Date();
  const day_texts = { today: translate('home.today'), yesterday: translate('home.yesterday') };
  const time_format = time_of_day_format();
  const next_entries = new Map();
  const next_groups = new Map();
  const nodes_in_order = [];
  const groups = group_history_by_day(history_entries.slice(0, drawn_count)).map((group) => {
    const label = history_day_label(group.key, now, day_texts);
    const shown_group = shown_groups.get(group.key);
    const node = shown_group?.node ?? group_node(label);
    if (shown_group && shown_group.label !== label) node.firstElementChild.textContent = label;
    next_groups.set(group.key, { label, node });
    const entry_nodes = group.entries.map((entry) => {
      let key = entry_key(entry);
      // A repeated key still gets an entry of its own.
      for (let copy = 1; next_entries.has(key); copy += 1) key = `${entry_key(entry)}#${copy}`;
      const markup = entry_markup(entry, time_format);
      const shown_entry = shown_entries.get(key);
      const entry_node = shown_entry?.markup === markup ? shown_entry.node : node_of(markup);
      next_entries.set(key, { markup, node: entry_node });
      return entry_node;
    });
    nodes_in_order.push(...entry_nodes);
    place_children(node, [node.firstElementChild, ...entry_nodes]);
    return node;
  });
  place_children(list, groups);
  shown_entries = next_entries;
  shown_groups = next_groups;
  drawn_nodes = nodes_in_order;
  watch_end(drawn_count < history_entries.length ? drawn_nodes[drawn_nodes.length - 1] : null);
}

function draw_more() {
  if (drawn_count >= history_entries.length) return;
  drawn_count += HISTORY_PAGE;
  draw_history();
}

// Draws more once `node` comes within reach of the view's scrolled area; null stops watching.
function watch_end(node) {
  if (node === watched_end) return;
  if (watched_end) end_observer.unobserve(watched_end);
  watched_end = node;
  if (!node) return;
  end_observer ??= new IntersectionObserver(
    (records) => {
      if (records.some((record) => record.isIntersecting && record.target === watched_end)) draw_more();
    },
    { root: element('content'), rootMargin: `0px 0px ${NEAR_END_PX}px 0px` },
  );
  end_observer.observe(node);
}

function on_list_focus(event) {
  const entry = event.target.closest('.history-entry');
  const at = entry ? drawn_nodes.indexOf(entry) : -1;
  if (at >= 0 && at >= drawn_nodes.length - NEAR_END_ENTRIES) draw_more();
}

async function on_copy_click(event) {
  const button = event.target.closest('.entry-copy-btn');
  if (!button) return;
  try {
    await navigator.clipboard.writeText(button.getAttribute('data-text') ?? '');
  } catch {
    return;
  }
  button.classList.add('copied');
  button.innerHTML = CHECK_ICON;
  setTimeout(() => {
    button.classList.remove('copied');
    button.innerHTML = COPY_ICON;
  }, COPIED_MS);
}

async function refresh_after_dictation() {
  try {
    const reply = await invoke('get_history');
    render_history(reply.entries);
  } catch (error) {
    console.error('Failed to refresh history:', error);
  }
  setTimeout(async () => {
    try {
      const reply = await invoke('get_usage');
      render_usage_stats(reply.usage);
    } catch (error) {
      console.error('Failed to refresh usage stats:', error);
    }
  }, USAGE_REFRESH_DELAY_MS);
}

// The styles card invites users who finished the set-up but never changed a style.
async function check_styles_card() {
  let settings;
  try {
    settings = await invoke('get_settings');
  } catch {
    return;
  }
  const defaults = selections_all_default(settings.styles_config?.selections);
  if (!(settings.onboarding_completed && settings.tutorial_completed && defaults)) return;
  element('styles-card').style.display = '';
  if (!styles_card_bound) {
    styles_card_bound = true;
    element('styles-card-btn').addEventListener('click', () => open_view('styles'));
  }
}

export async function init_home_view() {
  try {
    const settings = await invoke('get_settings');
    if (settings.hotkey) hotkey_text = hotkey_display(settings.hotkey);
  } catch {
    // The empty-list text keeps the previous hotkey.
  }

  const [usage, history] = await Promise.allSettled([invoke('get_usage'), invoke('get_history')]);
  if (usage.status === 'fulfilled') render_usage_stats(usage.value.usage);
  else console.error('Failed to load usage stats:', usage.reason);
  if (history.status === 'fulfilled') render_history(history.value.entries);
  else console.error('Failed to load history:', history.reason);

  if (!list_handlers_attached) {
    list_handlers_attached = true;
    element('history-list').addEventListener('click', on_copy_click);
    element('history-list').addEventListener('focusin', on_list_focus);
    element('onboarding-banner-btn').addEventListener('click', show_onboarding_overlay);
    await listen('dictation-completed', refresh_after_dictation);
  }

  await check_styles_card();
}

// Once per signed-in initialisation: a user who finished onboarding but has not granted the
// permissions yet gets the banner; one who has them is not asked again.
export async function check_permissions_banner() {
  const banner = element('permissions-banner');
  if (!permissions_banner_bound) {
    permissions_banner_bound = true;
    element('permissions-banner-btn').addEventListener('click', () => {
      open_view('settings');
      banner.style.display = 'none';
    });
  }
  try {
    const settings = await invoke('get_settings');
    if (!settings.onboarding_completed || settings.permissions_setup_completed) return;
    const status = await invoke('get_permission_status');
    if (status.microphone && status.accessibility) {
      await change_stored_settings((stored) => {
        stored.permissions_setup_completed = true;
      });
    } else {
      banner.style.display = 'flex';
    }
  } catch {
    // The banner stays hidden; the check runs again at the next sign-in.
  }
}

register_hooks({ init_home_view, check_permissions_banner });
