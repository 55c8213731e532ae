// Browser tests of the pages: headless Chromium (Debian's) over the loopback page server,
// with the fake native side installed under the program's real bridge script.
//
//   const env = await start_browser_env();            // in before(); env.close() in after()
//   const win = await env.open({ replies: main_window_replies({ ... }), clock: true });
//   await win.until(() => window.__fake.emitted.length > 0);
//   await win.fire('dictation-error', 'offline');
//
// A reply is {value}, {error: text} (the call rejects with that text), {hold: true} (the call
// waits for win.release(command, reply)), or {sequence: [reply, ...]} (one per call, the last
// one repeating). A command without a reply is rejected as the shell rejects unknown ones.
// With `clock: true` the page runs on Playwright's virtual clock, paused at `clock_start`:
// timers fire only through win.advance(ms).
import { chromium } from 'playwright-core';
import { install_fake_native } from './fake_native.js';
import { page_data } from './page_data.js';
import { start_page_server } from './server.js';

const CHROMIUM = process.env.PARLAVO_CHROMIUM ?? '/usr/bin/chromium';
export const clock_start = new Date('2030-05-15T12:00:00Z').getTime();

// The browser needs no desktop: kept off the session bus and the display, it never joins the
// accessibility bus, where the desktop tests running beside it look for the focused field.
function browser_env() {
  const env = { ...process.env };
  for (const name of ['DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'AT_SPI_BUS_ADDRESS']) delete env[name];
  return env;
}

export async function start_browser_env({ transform } = {}) {
  const server = await start_page_server({ transform });
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'], env: browser_env() });
  const { bridge_script } = page_data();
  const contexts = [];

  async function open({ path = '/index.html', replies = {}, clock = false, size = { width: 1100, height: 800 }, scale = 1 } = {}) {
    const context = await browser.newContext({ viewport: size, deviceScaleFactor: scale });
    contexts.push(context);
    // Nothing leaves the machine: the font service and any other outside address are refused.
    await context.route(
      (url) => url.hostname !== '127.0.0.1',
      (route) => route.abort(),
    );
    const page = await context.newPage();
    const console_lines = [];
    page.on('console', (message) => console_lines.push({ type: message.type(), text: message.text() }));
    const page_errors = [];
    page.on('pageerror', (error) => page_errors.push(error));
    if (clock) {
      // The page is not loaded yet, so jumping a minute ahead fires nothing; it only makes the
      // pause independent of how long the installation took.
      await page.clock.install({ time: clock_start - 60_000 });
      await page.clock.pauseAt(clock_start);
    }
    await page.addInitScript(install_fake_native, { replies });
    await page.addInitScript({ content: bridge_script });
    await page.goto(server.origin + path);
    return new PageHandle(page, console_lines, page_errors);
  }

  return {
    open,
    origin: server.origin,
    async close() {
      for (const context of contexts) await context.close();
      await browser.close();
      await server.close();
    },
  };
}

export class PageHandle {
  constructor(page, console_lines, page_errors) {
    this.page = page;
    this.console_lines = console_lines;
    this.page_errors = page_errors;
  }

  // Evaluates `fn` in the page until it returns a truthy value; polls from Node so that it
  // works with the page's clock paused.
  async until(fn, arg, { timeout = 5000 } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const value = await this.page.evaluate(fn, arg);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`Timed out waiting for: ${fn}`);
      await new Promise((done) => setTimeout(done, 20));
    }
  }

  // Lets pending replies and their follow-ups run (they do not depend on the clock).
  async settle() {
    for (let i = 0; i < 5; i++) await this.page.evaluate(() => new Promise((done) => queueMicrotask(done)));
  }

  calls(command) {
    return this.page.evaluate((c) => window.__fake.calls.filter((call) => !c || call.command === c), command);
  }

  emitted() {
    return this.page.evaluate(() => window.__fake.emitted);
  }

  violations() {
    return this.page.evaluate(() => window.__fake.violations);
  }

  // Delivers an event as the shell does, addressed to the main window.
  fire(event, payload) {
    return this.page.evaluate(
      ([event, payload]) => window.__PARLAVO_IPC__.__deliver(JSON.stringify({ event, target: 'main', payload })),
      [event, payload ?? null],
    );
  }

  set_reply(command, reply) {
    return this.page.evaluate(([c, r]) => window.__fake.set_reply(c, r), [command, reply]);
  }

  release(command, reply) {
    return this.page.evaluate(([c, r]) => window.__fake.release(c, r), [command, reply]);
  }

  async advance(ms) {
    await this.page.clock.runFor(ms);
    await this.settle();
  }

  text(selector) {
    return this.page.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);
  }

  exists(selector) {
    return this.page.evaluate((s) => document.querySelector(s) !== null, selector);
  }

  click(selector) {
    return this.page.click(selector);
  }
}
