import { escape_html } from './escape.js';

// Two badges per writing style: what the style does to capitals and punctuation.
export const STYLE_BADGES = {
  formal: [
    { label: 'Aa', cls: 'badge-caps' },
    { label: '. , ;', cls: 'badge-punct' },
  ],
  casual: [
    { label: 'Aa', cls: 'badge-caps' },
    { label: 'no .', cls: 'badge-no-punct' },
  ],
  very_casual: [
    { label: 'aa', cls: 'badge-lower' },
    { label: 'no . ,', cls: 'badge-no-punct' },
  ],
  excited: [
    { label: 'Aa', cls: 'badge-caps' },
    { label: '! ! !', cls: 'badge-excited' },
  ],
};

// The style each application category starts with; a category outside this table has no
// default.
export const DEFAULT_STYLES = {
  personal_messages: 'casual',
  work_messages: 'formal',
  email: 'formal',
  code_editor: 'formal',
  ai_chat: 'formal',
  other: 'formal',
};

// True when the user has not changed any style yet (an empty list included).
export function selections_all_default(selections) {
  return (selections ?? []).every(
    (selection) =>
      Object.hasOwn(DEFAULT_STYLES, selection.category) &&
      DEFAULT_STYLES[selection.category] === selection.selected_style,
  );
}

// The style shown as chosen: the first selection naming the category wins.
export function chosen_style(selections, category) {
  const found = selections.find((selection) => selection.category === category);
  return found ? found.selected_style : 'formal';
}

// Records a choice in place: the first selection of the category is changed, or one added.
export function choose_style(selections, category, style) {
  const found = selections.find((selection) => selection.category === category);
  if (found) found.selected_style = style;
  else selections.push({ category, selected_style: style });
  return selections;
}

// The characters that set each style apart, marked in its example text.
const HIGHLIGHTS = {
  very_casual: { pattern: /^[a-z]|(?<=\? )[a-z]/g, cls: 'hl-lower' },
  casual: { pattern: /(?<=[a-z]) (?=[A-Z])/g, cls: 'hl-gap' },
  excited: { pattern: /!/g, cls: 'hl-excl' },
  formal: { pattern: /[.,]/g, cls: 'hl-period' },
};

// Markup of an example text with its telling characters wrapped in spans; the catalogue's
// text itself is escaped, so it always shows as plain text.
export function highlight_style_example(example, style_id) {
  const text = String(example ?? '');
  const highlight = Object.hasOwn(HIGHLIGHTS, style_id) ? HIGHLIGHTS[style_id] : null;
  if (!highlight) return escape_html(text);
  let markup = '';
  let last = 0;
  for (const match of text.matchAll(highlight.pattern)) {
    markup += escape_html(text.slice(last, match.index));
    markup += `<span class="${highlight.cls}">${escape_html(match[0])}</span>`;
    last = match.index + match[0].length;
  }
  return markup + escape_html(text.slice(last));
}
