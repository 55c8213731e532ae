import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  choose_style,
  chosen_style,
  highlight_style_example,
  selections_all_default,
} from '../../src/lib/styles.js';

test('style examples mark the characters that set the style apart', () => {
  const rows = [
    ['formal comma and period', 'formal', 'Hi, team.', 'Hi<span class="hl-period">,</span> team<span class="hl-period">.</span>'],
    ['very casual first letters', 'very_casual', 'hey there? sure thing', '<span class="hl-lower">h</span>ey there? <span class="hl-lower">s</span>ure thing'],
    ['very casual capital start', 'very_casual', 'Hey? Sure', 'Hey? Sure'],
    ['very casual accented letters', 'very_casual', 'é? à', 'é? à'],
    ['casual missing period', 'casual', 'see you soon Thanks', 'see you soon<span class="hl-gap"> </span>Thanks'],
    ['casual accented letter', 'casual', 'até Logo', 'até Logo'],
    ['casual two spaces', 'casual', 'soon  Thanks', 'soon  Thanks'],
    ['excited', 'excited', 'Yes!! Go!', 'Yes<span class="hl-excl">!</span><span class="hl-excl">!</span> Go<span class="hl-excl">!</span>'],
    ['unknown style', 'pirate', 'Arr, matey.', 'Arr, matey.'],
    ['catalogue text is escaped', 'formal', '<img src=x>.', '&lt;img src=x&gt;<span class="hl-period">.</span>'],
  ];
  for (const [name, style, example, markup] of rows) {
    assert.equal(highlight_style_example(example, style), markup, name);
  }
});

test('default selections decide the styles card', () => {
  const rows = [
    ['empty list', [], true],
    ['all defaults', [
      { category: 'personal_messages', selected_style: 'casual' },
      { category: 'email', selected_style: 'formal' },
      { category: 'other', selected_style: 'formal' },
    ], true],
    ['one changed', [{ category: 'email', selected_style: 'casual' }], false],
    ['unknown category', [{ category: 'games', selected_style: 'formal' }], false],
    ['inherited name', [{ category: 'toString', selected_style: 'formal' }], false],
  ];
  for (const [name, selections, expected] of rows) {
    assert.equal(selections_all_default(selections), expected, name);
  }
});

test('the first selection of a category is shown and edited', () => {
  const selections = [
    { category: 'email', selected_style: 'casual' },
    { category: 'email', selected_style: 'excited' },
  ];
  assert.equal(chosen_style(selections, 'email'), 'casual');
  assert.equal(chosen_style(selections, 'code_editor'), 'formal');
  choose_style(selections, 'email', 'formal');
  choose_style(selections, 'code_editor', 'casual');
  assert.deepEqual(selections, [
    { category: 'email', selected_style: 'formal' },
    { category: 'email', selected_style: 'excited' },
    { category: 'code_editor', selected_style: 'casual' },
  ]);
});
