import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_browser_env } from '../support/harness.js';
import { open_signed_in, open_view, saved_records } from '../support/views_page.js';

let env;
before(async () => {
  env = await start_browser_env();
});
after(() => env?.close());

const catalogue = [
  {
    id: 'personal_messages',
    name: 'Personal messages',
    description: 'not shown',
    apps: ['WhatsApp', 'Pager <3000>'],
    styles: [
      { id: 'formal', name: 'Formal', description: 'Proper', example: 'Hi, Ana.' },
      { id: 'casual', name: 'Casual', description: 'Relaxed', example: 'hi Ana' },
    ],
  },
  {
    id: 'email',
    name: 'Email',
    description: 'not shown',
    apps: ['Outlook'],
    styles: [
      { id: 'formal', name: 'Formal', description: 'Proper', example: 'Dear Ana.' },
      { id: 'excited', name: 'Excited', description: 'Loud', example: 'Yes!' },
    ],
  },
];

function view_state() {
  const view = document.getElementById('view-styles');
  return {
    tabs: [...view.querySelectorAll('.style-tab')].map((t) => `${t.textContent}${t.classList.contains('active') ? '*' : ''}`),
    chips: [...view.querySelectorAll('.app-chip')].map((c) => [c.querySelector('.app-chip-name').textContent, c.querySelector('svg') !== null]),
    cards: [...view.querySelectorAll('.style-card')].map((c) => `${c.dataset.styleId}${c.classList.contains('selected') ? '*' : ''}`),
    badges: [...view.querySelectorAll('.style-card')].map((c) => c.querySelectorAll('.style-badge').length),
  };
}

describe('styles view', () => {
  test('a category without a selection shows formal; a choice is appended and saved', async () => {
    const win = await open_signed_in(env, {
      settings: { styles_config: { selections: [{ category: 'email', selected_style: 'excited' }] } },
      replies: { get_style_categories: { value: catalogue } },
    });
    await open_view(win, 'styles', '.style-card');
    assert.deepEqual(await win.page.evaluate(view_state), {
      tabs: ['Personal messages*', 'Email'],
      chips: [['WhatsApp', true], ['Pager <3000>', false]],
      cards: ['formal*', 'casual'],
      badges: [2, 2],
    });

    await win.click('.style-card[data-style-id="casual"]');
    await win.until(() => window.__fake.calls.some((c) => c.command === 'save_settings'));
    const [record] = await saved_records(win);
    assert.deepEqual(record.styles_config, {
      selections: [
        { category: 'email', selected_style: 'excited' },
        { category: 'personal_messages', selected_style: 'casual' },
      ],
    });
    assert.deepEqual((await win.page.evaluate(view_state)).cards, ['formal', 'casual*']);

    await win.click('.style-tab[data-cat-idx="1"]');
    assert.deepEqual(await win.page.evaluate(view_state), {
      tabs: ['Personal messages', 'Email*'],
      chips: [['Outlook', true]],
      cards: ['formal', 'excited*'],
      badges: [2, 2],
    });
    assert.equal((await saved_records(win)).length, 1);
  });

  test('with two selections for one category the first is shown and edited', async () => {
    const win = await open_signed_in(env, {
      settings: {
        styles_config: {
          selections: [
            { category: 'personal_messages', selected_style: 'casual' },
            { category: 'personal_messages', selected_style: 'formal' },
          ],
        },
      },
      replies: { get_style_categories: { value: catalogue } },
    });
    await open_view(win, 'styles', '.style-card');
    assert.deepEqual((await win.page.evaluate(view_state)).cards, ['formal', 'casual*']);
    await win.click('.style-card[data-style-id="formal"]');
    await win.until(() => window.__fake.calls.some((c) => c.command === 'save_settings'));
    const [record] = await saved_records(win);
    assert.deepEqual(record.styles_config.selections.map((s) => s.selected_style), ['formal', 'formal']);
  });

  test('examples are highlighted and catalogue texts shown literally', async () => {
    const hostile = structuredClone(catalogue);
    hostile[0].styles[0].example = '<img src=x>, fine.';
    hostile[0].name = '<i>Chat</i>';
    const win = await open_signed_in(env, { replies: { get_style_categories: { value: hostile } } });
    await open_view(win, 'styles', '.style-card');
    const examples = await win.page.evaluate(() =>
      [...document.querySelectorAll('.style-card-example')].map((e) => e.innerHTML),
    );
    assert.deepEqual(examples, [
      '&lt;img src=x&gt;<span class="hl-period">,</span> fine<span class="hl-period">.</span>',
      'hi<span class="hl-gap"> </span>Ana',
    ]);
    assert.equal(await win.text('.style-tab'), '<i>Chat</i>');
    assert.equal(await win.exists('#view-styles img, #view-styles i'), false);
  });

  test('a failed catalogue load leaves only the header and an empty strip', async () => {
    const win = await open_signed_in(env, { replies: { get_style_categories: { error: 'boom' } } });
    await open_view(win, 'styles', '.style-tabs');
    assert.equal(await win.exists('.style-tab'), false);
    assert.equal(await win.text('#view-styles .sm-tab-title'), 'Styles');
    assert.ok(win.console_lines.some((l) => l.text.startsWith('Failed to load style categories:')));
  });
});
