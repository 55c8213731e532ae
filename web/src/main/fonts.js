// The web fonts come from a remote style sheet. It is added only once the page has started,
// so an unreachable font service never holds the window back; until the faces arrive the
// local fallbacks of the font stacks are used.
const FONT_STYLE_HOST = import.meta.env.VITE_FONT_STYLE_HOST;
const FAMILIES = 'family=EB+Garamond:ital,wght@0,400..600;1,400..500&family=Inter:wght@300..700&family=Space+Mono:wght@400;700';

export function load_web_fonts() {
  if (!FONT_STYLE_HOST || document.getElementById('web-fonts')) return;
  const link = document.createElement('link');
  link.id = 'web-fonts';
  link.rel = 'stylesheet';
  link.href = `https://${FONT_STYLE_HOST}/css2?${FAMILIES}&display=swap`;
  document.head.append(link);
}
