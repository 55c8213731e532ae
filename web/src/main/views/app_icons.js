// Icons of the applications named in the style catalogue: a rounded square in the
// application's colour with a simple white pictogram (dark on the two yellow squares).

const GLYPHS = {
  bubble: '<path d="M4.5 5.5h9v5.5h-5l-2.5 2v-2h-1.5z" fill="FG"/>',
  bubbles: '<path d="M3.5 4.5h7v4.5h-4l-2 1.5v-1.5h-1z" fill="FG"/><path d="M11.5 7.5h3v4.5h-1v1.5l-2-1.5h-3.5v-2" fill="none" stroke="FG" stroke-width="1"/>',
  hash: '<path d="M7 4.5l-1 9M12 4.5l-1 9M4.5 7.5h9M4 10.5h9" stroke="FG" stroke-width="1.4" stroke-linecap="round"/>',
  camera: '<rect x="3.5" y="6" width="7.5" height="6" rx="1.2" fill="FG"/><path d="M11.5 8.2l3-1.7v5l-3-1.7z" fill="FG"/>',
  envelope: '<rect x="3.5" y="5" width="11" height="8" rx="1" fill="none" stroke="FG" stroke-width="1.3"/><path d="M3.8 5.5l5.2 4 5.2-4" fill="none" stroke="FG" stroke-width="1.3"/>',
  code: '<path d="M7 6l-3 3 3 3M11 6l3 3-3 3" fill="none" stroke="FG" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/>',
  prompt: '<path d="M4.5 6l3 3-3 3" fill="none" stroke="FG" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/><path d="M9 12.5h4.5" stroke="FG" stroke-width="1.5" stroke-linecap="round"/>',
  lines: '<path d="M5 6h8M5 9h8M5 12h5" stroke="FG" stroke-width="1.4" stroke-linecap="round"/>',
  globe: '<circle cx="9" cy="9" r="5" fill="none" stroke="FG" stroke-width="1.2"/><path d="M4 9h10M9 4c-2.4 3-2.4 7 0 10M9 4c2.4 3 2.4 7 0 10" fill="none" stroke="FG" stroke-width="1.1"/>',
  sparkle: '<path d="M9 3.5l1.4 4.1 4.1 1.4-4.1 1.4L9 14.5l-1.4-4.1L3.5 9l4.1-1.4z" fill="FG"/>',
  brush: '<path d="M13.5 4.5l-5 5.5" stroke="FG" stroke-width="1.5" stroke-linecap="round"/><path d="M7.5 10.5c-1.5 0-2.5 1-2.5 3 1.8 0 3-.8 3.2-2.3z" fill="FG"/>',
};

const DARK_GLYPH = '#1a1a1a';

// name -> [square colour, pictogram]
const APP_ICONS = {
  Messages: ['#34C759', 'bubble'],
  Messenger: ['#0084FF', 'bubble'],
  WhatsApp: ['#25D366', 'bubble'],
  Telegram: ['#2AABEE', 'bubble'],
  Discord: ['#5865F2', 'bubbles'],
  Signal: ['#3A76F0', 'bubble'],
  Skype: ['#00AFF0', 'camera'],
  Viber: ['#7360F2', 'bubble'],
  Line: ['#06C755', 'bubble'],
  WeChat: ['#07C160', 'bubbles'],
  Twitch: ['#9146FF', 'bubbles'],
  Slack: ['#4A154B', 'hash'],
  'Microsoft Teams': ['#6264A7', 'bubbles'],
  Zoom: ['#2D8CFF', 'camera'],
  Webex: ['#005073', 'camera'],
  Mattermost: ['#0058CC', 'hash'],
  Element: ['#0DBD8B', 'hash'],
  'Apple Mail': ['#007AFF', 'envelope'],
  Outlook: ['#0078D4', 'envelope'],
  Spark: ['#1C8ADB', 'envelope'],
  Airmail: ['#ED4B50', 'envelope'],
  Cursor: ['#1a1a1a', 'code'],
  Windsurf: ['#0ea5e9', 'code'],
  Antigravity: ['#4285F4', 'code'],
  Zed: ['#084ccf', 'code'],
  JetBrains: ['#f44', 'code'],
  'Sublime Text': ['#FC801D', 'code'],
  Terminal: ['#1a1a1a', 'prompt'],
  Notes: ['#FFD60A', 'lines'],
  Pages: ['#FF9500', 'lines'],
  'VS Code': ['#007ACC', 'code'],
  Browsers: ['#4285F4', 'globe'],
  ChatGPT: ['#10A37F', 'sparkle'],
  Claude: ['#D97757', 'sparkle'],
  Copilot: ['#6C3EC6', 'sparkle'],
  Perplexity: ['#20808D', 'sparkle'],
  Poe: ['#5B46E8', 'sparkle'],
  Ollama: ['#1a1a1a', 'sparkle'],
  'LM Studio': ['#2563EB', 'sparkle'],
  DiffusionBee: ['#FFCC00', 'brush'],
  'Draw Things': ['#FF6B35', 'brush'],
};

const DARK_SQUARES = new Set(['#FFD60A', '#FFCC00']);

// Markup of the icon for an application name; the empty text for a name without one.
export function app_icon_svg(name) {
  if (!Object.hasOwn(APP_ICONS, name)) return '';
  const [colour, glyph] = APP_ICONS[name];
  const ink = DARK_SQUARES.has(colour) ? DARK_GLYPH : '#fff';
  return `<svg class="app-chip-icon" width="18" height="18" viewBox="0 0 18 18" aria-hidden="true"><rect width="18" height="18" rx="4" fill="${colour}"/>${GLYPHS[glyph].replaceAll('FG', ink)}</svg>`;
}

export const APP_ICON_NAMES = Object.keys(APP_ICONS);
