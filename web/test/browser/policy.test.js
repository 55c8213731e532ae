import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { start_browser_env } from '../support/harness.js';
import { main_window_replies } from '../support/replies.js';

// The pages served with the program's own policies: every page loads without a violation,
// and script the build did not see (a changed inline script, an added one, an inline event
// handler) does not run.
const marker = 'window.__changed_script_ran = true;';

function change_pages(path, body) {
  // The first inline script gets one more statement, so its hash no longer matches.
  let out = body.replace(/<script>/, `<script>${marker}`);
  out = out.replace(
    '</body>',
    `<script>window.__added_script_ran = true;</script><img src="/missing.png" onerror="window.__handler_ran = true"></body>`,
  );
  return out;
}

let plain;
let changed;
before(async () => {
  plain = await start_browser_env();
  changed = await start_browser_env({ transform: change_pages });
});
after(async () => {
  await plain?.close();
  await changed?.close();
});

const pages = ['/index.html', '/overlay.html', '/devlog.html'];

describe('content security policy', () => {
  for (const path of pages) {
    test(`${path} loads without a violation`, async () => {
      const win = await plain.open({ path, replies: main_window_replies({ signed_in: false }) });
      await win.page.waitForLoadState('load');
      await win.settle();
      assert.deepEqual(await win.violations(), []);
      assert.deepEqual(win.page_errors, []);
    });

    test(`${path} refuses changed, added and handler scripts`, async () => {
      const win = await changed.open({ path, replies: main_window_replies({ signed_in: false }) });
      await win.page.waitForLoadState('load');
      await win.until(() => window.__fake.violations.length >= 2);
      const ran = await win.page.evaluate(() => ({
        changed: window.__changed_script_ran ?? false,
        added: window.__added_script_ran ?? false,
        handler: window.__handler_ran ?? false,
      }));
      assert.deepEqual(ran, { changed: false, added: false, handler: false });
      const directives = new Set((await win.violations()).map((v) => v.directive));
      assert.ok([...directives].every((d) => d.startsWith('script-src')), [...directives].join());
    });
  }
});
