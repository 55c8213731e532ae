// What the accessibility tests of the main window show on its screens: a style catalogue, a
// history entry, dictionary entries and a microphone, and the way to open a help dialog.
export const catalogue = [
  {
    id: 'email',
    name: 'Email',
    apps: ['Outlook'],
    styles: [
      { id: 'formal', name: 'Formal', description: 'Proper', example: 'Dear Ana.' },
      { id: 'very_casual', name: 'Very casual', description: 'Relaxed', example: 'hey ana' },
    ],
  },
];
export const history = { entries: [{ id: 1, timestamp: new Date().toISOString(), text: 'hello there', word_count: 2 }] };
export const dictionary = [{ word: 'Rizoz' }, { word: 'Parlavo', sounds_like: 'parla vo' }];
export const devices = [{ name: 'USB Headset', is_default: true, supports_16khz: true }];

export async function open_help(win, action) {
  await win.click('#help-btn');
  await win.page.dispatchEvent(`.help-popover-item[data-action="${action}"]`, 'click');
  await win.until(() => document.getElementById('help-modal-overlay') !== null);
}
