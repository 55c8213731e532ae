import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_browser_env } from '../support/harness.js';
import { open_main_window, with_home_elements } from '../support/main_window.js';
import { settings_record } from '../support/replies.js';

let env;
before(async () => {
  env = await start_browser_env({ transform: with_home_elements });
});
after(() => env?.close());

const open_main = (options) => open_main_window(env, options);

const menu_open = (win) => win.exists('#help-popover');
const dialog_open = (win) => win.exists('#help-modal-overlay');
const saved = async (win) => (await win.calls('save_settings')).map((c) => c.args.settings);

// The popover's place depends on the sidebar's layout; a dispatched click does not.
function click_item(win, action) {
  return win.page.dispatchEvent(`.help-popover-item[data-action="${action}"]`, 'click');
}

async function open_item(win, action) {
  await win.click('#help-btn');
  await click_item(win, action);
  await win.until(() => document.getElementById('help-modal-overlay') !== null);
}

describe('help menu', () => {
  test('opens and closes by the button, an item, a click elsewhere and Escape', async () => {
    const win = await open_main();
    await win.click('#help-btn');
    assert.deepEqual(
      await win.page.evaluate(() => [...document.querySelectorAll('.help-popover-item')].map((i) => i.dataset.action)),
      ['shortcuts', 'microphones', 'languages', 'tutorial', 'support'],
    );
    await win.click('#help-btn');
    assert.equal(await menu_open(win), false);
    await win.click('#help-btn');
    await win.page.mouse.click(700, 500);
    assert.equal(await menu_open(win), false);
    await win.click('#help-btn');
    await win.page.keyboard.press('Escape');
    assert.equal(await menu_open(win), false);
    await open_item(win, 'languages');
    assert.equal(await menu_open(win), false);
    await win.page.keyboard.press('Escape');
    assert.equal(await dialog_open(win), false);
  });

  test('after a sign-out and a new sign-in one click still opens the menu', async () => {
    const win = await open_main();
    await win.set_reply('get_auth_state', { value: { is_signed_in: false, email: null, onboarding_completed: false } });
    await win.fire('auth-state-changed', null);
    await win.until(() => getComputedStyle(document.getElementById('login-screen')).display === 'flex');
    await win.set_reply('get_auth_state', { value: { is_signed_in: true, email: 'ana@example.com', onboarding_completed: true } });
    await win.fire('auth-state-changed', null);
    await win.until(() => getComputedStyle(document.getElementById('app')).display === 'flex');
    await win.click('#help-btn');
    assert.equal(await menu_open(win), true);
  });
});

describe('shortcuts dialog', () => {
  async function record(win, key) {
    await win.click('#help-record-btn');
    assert.equal(await win.text('#help-hotkey-value'), 'Press a key combination...');
    await win.page.keyboard.press(key);
    await win.settle();
  }

  test('records a combination and saves it; refuses what the settings recorder refuses', async () => {
    const cases = [
      { name: 'shift with a function key', key: 'Shift+F8', stored: 'Shift+F8' },
      { name: 'control with a letter', key: 'Control+Shift+D', stored: 'CmdOrCtrl+Shift+D', shown: 'Ctrl+Shift+D' },
      { name: 'copy is refused', key: 'Control+C', stored: null, message: 'Reserved for Copy' },
      { name: 'a letter alone is refused', key: 'a', stored: null, message: 'Add a modifier key (Ctrl, Shift, or Alt)' },
    ];
    for (const row of cases) {
      const win = await open_main();
      await open_item(win, 'shortcuts');
      await record(win, row.key);
      const records = await saved(win);
      if (row.stored) {
        assert.deepEqual(records.map((r) => r.hotkey), [row.stored], row.name);
        assert.equal(await win.text('#help-hotkey-badge'), row.shown ?? row.stored, row.name);
      } else {
        assert.deepEqual(records, [], row.name);
        assert.equal(await win.text('#help-hotkey-value'), 'Ctrl+Shift+Space', row.name);
        const message = await win.page.evaluate(() => {
          const line = document.getElementById('help-hotkey-message');
          return getComputedStyle(line).display === 'none' ? null : line.textContent;
        });
        assert.equal(message, row.message, row.name);
      }
      assert.equal(await win.page.evaluate(() => document.getElementById('help-record-area').classList.contains('recording')), false);
    }
  });

  test('Escape ends a recording without a change and closes the dialog; reset stores F9', async () => {
    const win = await open_main();
    await open_item(win, 'shortcuts');
    await record(win, 'Escape');
    assert.equal(await dialog_open(win), false);
    assert.deepEqual(await saved(win), []);
    await open_item(win, 'shortcuts');
    await win.click('#help-shortcut-reset');
    await win.until(() => window.__fake.calls.some((c) => c.command === 'save_settings'));
    assert.deepEqual((await saved(win)).map((r) => r.hotkey), ['F9']);
    assert.equal(await win.text('#help-hotkey-badge'), 'F9');
    assert.equal(await win.text('#help-hotkey-value'), 'F9');
  });
});

describe('microphones dialog', () => {
  const devices = [
    { name: 'Built-in "Studio" <b>Mic</b>', is_default: true, supports_16khz: true },
    { name: 'USB Headset', is_default: false, supports_16khz: true },
  ];

  test('a device no longer present selects nothing; saving without a choice removes the preference', async () => {
    const win = await open_main({
      settings: { preferred_input_device: 'Gone Mic' },
      list_audio_devices: { value: devices },
      get_audio_level: { value: 0 },
    });
    await open_item(win, 'microphones');
    assert.deepEqual(
      await win.page.evaluate(() => [...document.querySelectorAll('.mic-item')].map((i) => [i.dataset.device, i.classList.contains('selected')])),
      [
        ['', false],
        ['Built-in "Studio" <b>Mic</b>', false],
        ['USB Headset', false],
      ],
    );
    await win.click('#help-mic-save');
    await win.until(() => document.getElementById('help-modal-overlay') === null);
    const [record] = await saved(win);
    assert.equal('preferred_input_device' in record, false);
  });

  test('a name with quotes and markup shows literally and saves back unchanged', async () => {
    const win = await open_main({ list_audio_devices: { value: devices }, get_audio_level: { value: 0 } });
    await open_item(win, 'microphones');
    assert.equal(await win.page.evaluate(() => document.querySelector('.mic-item.selected').dataset.device), '');
    assert.equal(await win.text('.mic-item:nth-child(2) .mic-item-name'), 'Built-in "Studio" <b>Mic</b>');
    assert.equal(await win.page.evaluate(() => document.querySelectorAll('.mic-list b').length), 0);
    await win.click('.mic-item:nth-child(2)');
    await win.click('#help-mic-save');
    await win.until(() => document.getElementById('help-modal-overlay') === null);
    assert.equal((await saved(win))[0].preferred_input_device, 'Built-in "Studio" <b>Mic</b>');
  });

  test('the level bar follows the capture level while the dialog is open', async () => {
    const win = await open_main({ list_audio_devices: { value: [] }, get_audio_level: { value: 0.1 } });
    await open_item(win, 'microphones');
    const width = () => win.page.evaluate(() => document.getElementById('help-mic-level-bar').style.width);
    await win.advance(100);
    assert.equal(await width(), '40%');
    await win.set_reply('get_audio_level', { value: 0.3 });
    await win.advance(100);
    assert.equal(await width(), '100%');
    await win.set_reply('get_audio_level', { error: 'no capture' });
    await win.advance(100);
    assert.equal(await width(), '100%');
    await win.click('#help-modal-close');
    const polls = (await win.calls('get_audio_level')).length;
    await win.advance(1000);
    assert.equal((await win.calls('get_audio_level')).length, polls, 'the poll ends with the dialog');
  });
});

describe('languages dialog', () => {
  test('at least one language; the saved order is the grid order', async () => {
    const win = await open_main({ settings: { languages: ['en', 'it'] } });
    await open_item(win, 'languages');
    await win.click('.lang-item[data-code="en"] input');
    await win.click('#help-lang-save');
    assert.equal(await win.text('#help-lang-validation'), 'Select at least one language.');
    assert.deepEqual(await saved(win), []);
    assert.equal(await dialog_open(win), true);
    await win.click('.lang-item[data-code="pt-BR"] input');
    await win.click('.lang-item[data-code="en"] input');
    assert.equal(await win.page.evaluate(() => document.querySelector('.lang-item[data-code="pt-BR"]').classList.contains('selected')), true);
    await win.click('#help-lang-save');
    await win.until(() => document.getElementById('help-modal-overlay') === null);
    assert.deepEqual((await saved(win))[0].languages, ['en', 'pt-BR']);
  });

  test('a save keeps what was stored while the dialog was open', async () => {
    const win = await open_main({ settings: { languages: ['en'] } });
    await open_item(win, 'languages');
    // Stored meanwhile by another part of the program.
    await win.set_reply('get_settings', { value: settings_record({ languages: ['en'], dictionary: ['Parlavo'] }) });
    await win.click('.lang-item[data-code="es"] input');
    await win.click('#help-lang-save');
    await win.until(() => document.getElementById('help-modal-overlay') === null);
    const [record] = await saved(win);
    assert.deepEqual(record.languages, ['en', 'es']);
    assert.deepEqual(record.dictionary, ['Parlavo']);
  });
});

describe('support dialog', () => {
  test('sends the trimmed message with its type, and keeps it for another try when sending fails', async () => {
    const win = await open_main({ send_support_message: { sequence: [{ error: 'offline' }, { value: null }] } });
    await open_item(win, 'support');
    await win.page.fill('#help-support-msg', '   ');
    await win.click('#help-support-send');
    await win.settle();
    assert.equal((await win.calls('send_support_message')).length, 0);

    await win.click('.support-type-btn[data-type="feedback"]');
    assert.equal(await win.page.getAttribute('#help-support-msg', 'placeholder'), 'Share your feedback or suggestions...');
    await win.page.fill('#help-support-msg', '  Love it  ');
    await win.click('#help-support-send');
    await win.until(() => document.getElementById('help-support-status').textContent !== '');
    assert.deepEqual(
      await win.page.evaluate(() => [document.getElementById('help-support-status').className, document.getElementById('help-support-msg').value]),
      ['support-status error', '  Love it  '],
    );
    await win.click('#help-support-send');
    await win.until(() => document.getElementById('help-support-status').classList.contains('success'));
    assert.deepEqual((await win.calls('send_support_message')).map((c) => c.args), [
      { requestType: 'feedback', message: 'Love it' },
      { requestType: 'feedback', message: 'Love it' },
    ]);
    assert.equal(await win.page.inputValue('#help-support-msg'), '');
    assert.equal(await dialog_open(win), true);
    assert.equal(await win.text('#help-support-send'), 'Send Message');
  });

  test('signed out, the dialog offers e-mail instead of sending', async () => {
    const win = await open_main();
    await win.set_reply('get_auth_state', { value: { is_signed_in: false, email: null, onboarding_completed: false } });
    await open_item(win, 'support');
    assert.equal(await win.exists('#help-support-send'), false);
    assert.equal(await win.text('#help-support-email'), 'Open email to contact support');
  });

  test('the tutorial item replays the tutorial on the home view without recording completion', async () => {
    const win = await open_main();
    await win.click('.nav-btn[data-view="dictionary"]');
    await win.click('#help-btn');
    await click_item(win, 'tutorial');
    await win.until(() => document.getElementById('tutorial-textarea') !== null);
    assert.equal(await win.page.evaluate(() => document.querySelector('.nav-btn.active').dataset.view), 'home');
    await win.click('#tutorial-tryit-skip');
    await win.settle();
    const events = (await win.calls('track_event')).map((c) => c.args.eventName);
    assert.deepEqual(events, ['onboarding_step_completed']);
    assert.equal((await saved(win)).some((r) => r.tutorial_completed === true && r !== undefined), false);
  });
});
