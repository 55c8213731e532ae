// Markup escaping for every value that reaches innerHTML from outside the text table:
// command replies, settings, versions, user input.
const replacements = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escape_html(value) {
  return String(value).replace(/[&<>"']/g, (c) => replacements[c]);
}
