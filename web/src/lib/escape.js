// Text that comes from the user, the server or the native side is put into markup only
// through these, so it always shows as plain text.

export function escape_html(text) {
  return String(text ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;');
}

// For a double-quoted attribute value: reading the attribute back gives the text unchanged.
export function escape_attribute(text) {
  return escape_html(text).replace(/"/g, '&quot;');
}
