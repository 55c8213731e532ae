import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_browser_env } from '../support/harness.js';
import { open_signed_in, open_view, saved_records } from '../support/views_page.js';

let env;
before(async () => {
  env = await start_browser_env();
});
after(() => env?.close());

function rows() {
  return [...document.querySelectorAll('#view-dictionary .dict-entry')].map((row) =>
    row.querySelector('.dict-entry-word')
      ? row.querySelector('.dict-entry-word').textContent
      : `${row.querySelector('.dict-entry-from').textContent} -> ${row.querySelector('.dict-entry-to').textContent}`,
  );
}

const modal_shown = () => getComputedStyle(document.getElementById('dict-modal-overlay')).display === 'flex';

async function save_count(win, count) {
  await win.until((n) => window.__fake.calls.filter((c) => c.command === 'save_settings').length === n, count);
}

describe('dictionary view', () => {
  test('words and corrections are added through the modal; duplicates close it without a save', async () => {
    const win = await open_signed_in(env, {
      settings: { dictionary: [{ word: 'Rizoz' }], custom_vocabulary: ['Rizoz'] },
    });
    await open_view(win, 'dictionary', '#dict-add-new');

    await win.click('#dict-add-new');
    await win.until(() => document.activeElement?.id === 'dict-modal-word');
    await win.page.keyboard.type('a <b>bold</b> & "quoted" word');
    await win.page.keyboard.press('Enter');
    await save_count(win, 1);
    assert.equal(await win.page.evaluate(modal_shown), false);

    await win.click('#dict-add-new');
    await win.until(() => document.activeElement?.id === 'dict-modal-word');
    await win.page.keyboard.type('  rizoz ');
    await win.click('#dict-modal-submit');
    assert.equal(await win.page.evaluate(modal_shown), false);

    await win.click('#dict-add-new');
    await win.click('.dict-toggle-switch');
    await win.until(() => document.activeElement?.id === 'dict-modal-sounds-like');
    await win.page.keyboard.type('rice ohs');
    await win.page.keyboard.press('Enter');
    assert.equal(await win.page.evaluate(() => document.activeElement?.id), 'dict-modal-word-correct');
    await win.page.keyboard.type('rizoz');
    await win.page.keyboard.press('Enter');
    await save_count(win, 2);

    assert.deepEqual(await win.page.evaluate(rows), ['rice ohs -> rizoz', 'Rizoz', 'a <b>bold</b> & "quoted" word']);
    const records = await saved_records(win);
    assert.deepEqual(records[1].dictionary, [
      { word: 'Rizoz' },
      { word: 'a <b>bold</b> & "quoted" word' },
      { word: 'rizoz', sounds_like: 'rice ohs' },
    ]);
    assert.deepEqual(records[1].custom_vocabulary, ['Rizoz', 'a <b>bold</b> & "quoted" word']);
  });

  test('an empty word keeps the modal open; Escape and the backdrop close it', async () => {
    const win = await open_signed_in(env);
    await open_view(win, 'dictionary', '#dict-add-new');
    assert.equal(await win.exists('#dict-empty'), true);
    assert.equal(await win.exists('#dict-clear'), false);
    await win.click('#dict-add-new');
    await win.click('#dict-modal-submit');
    assert.equal(await win.page.evaluate(modal_shown), true);
    await win.click('.dict-toggle-switch');
    await win.until(() => document.activeElement?.id === 'dict-modal-sounds-like');
    await win.page.keyboard.press('Tab');
    await win.page.keyboard.type('Only the word');
    await win.click('#dict-modal-submit');
    assert.equal(await win.page.evaluate(modal_shown), true);
    await win.click('#dict-modal-word-correct');
    await win.page.keyboard.press('Escape');
    assert.equal(await win.page.evaluate(modal_shown), false);
    await win.click('#dict-add-new');
    await win.page.mouse.click(5, 5);
    assert.equal(await win.page.evaluate(modal_shown), false);
    assert.deepEqual(await saved_records(win), []);
  });

  test('technical vocabulary is added once, skipping words already present', async () => {
    const win = await open_signed_in(env, {
      settings: { dictionary: [{ word: 'react', sounds_like: 'ree act' }, { word: 'Bunny', sounds_like: 'bun' }] },
    });
    await open_view(win, 'dictionary', '#dict-load-tech');
    await win.click('#dict-load-tech');
    await save_count(win, 1);
    const [record] = await saved_records(win);
    assert.equal(record.dictionary.length, 69);
    assert.ok(!record.dictionary.some((e) => e.word === 'React'));
    assert.ok(record.dictionary.some((e) => e.word === 'Bun'));
    assert.equal(record.custom_vocabulary.length, 67);
    await win.click('#dict-load-tech');
    await win.settle();
    assert.equal((await saved_records(win)).length, 1);
  });

  test('removing a word drops it from both lists; clear empties both and hides itself', async () => {
    const win = await open_signed_in(env, {
      settings: {
        dictionary: [{ word: 'Vite' }, { word: 'vite', sounds_like: 'veet' }, { word: 'Deno' }],
        custom_vocabulary: ['VITE', 'Deno'],
      },
    });
    await open_view(win, 'dictionary', '.dict-entry');
    await win.click('.dict-entry-remove[data-idx="0"]');
    await save_count(win, 1);
    let [record] = await saved_records(win);
    assert.deepEqual(record.dictionary, [{ word: 'vite', sounds_like: 'veet' }, { word: 'Deno' }]);
    assert.deepEqual(record.custom_vocabulary, ['Deno']);
    assert.deepEqual(await win.page.evaluate(rows), ['veet -> vite', 'Deno']);

    await win.click('#dict-clear');
    await save_count(win, 2);
    record = (await saved_records(win))[1];
    assert.deepEqual([record.dictionary, record.custom_vocabulary], [[], []]);
    assert.equal(await win.exists('#dict-clear'), false);
    assert.equal(await win.exists('#dict-empty'), true);
  });
});
