// Figures of the home view's usage cards.

// Halves round up, as Math.round does for the non-negative counts used here.
function round_half_up(value) {
  return Math.floor(value + 0.5);
}

function group_thousands(n) {
  return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

// Large counts are shortened so the card keeps its width: 123456 -> 123K, 12345 -> 12.3K,
// 1234 -> 1,234.
export function format_compact_count(n) {
  if (n >= 100000) return `${round_half_up(n / 1000)}K`;
  // Tenths of a thousand in integers, so 10250 gives 10.3K and not a binary-fraction 10.2K.
  if (n >= 10000) {
    const tenths = round_half_up(n / 100);
    return `${Math.floor(tenths / 10)}.${tenths % 10}K`;
  }
  if (n >= 1000) return group_thousands(n);
  return String(n);
}

// Words per dictation as a whole number; "0" before the first dictation.
export function format_average_words(words_dictated, dictation_count) {
  if (!dictation_count) return '0';
  return String(round_half_up(words_dictated / dictation_count));
}
