import { main_window_replies } from './replies.js';

// The home view's elements that the sign-in, onboarding and tutorial screens work with, put
// into the page on its way from the server when the page does not carry them itself.
const home_elements = [
  '<div id="onboarding-banner" style="display: none"></div>',
  '<div id="tutorial-container" style="display: none"></div>',
  '<div id="hero-card"></div>',
].join('');

export function with_home_elements(path, body) {
  if (path !== '/index.html' || body.includes('id="hero-card"')) return body;
  return body.replace('<section id="view-home" class="view active">', `$&${home_elements}`);
}

// Opens the main window with the given settings and replies on the virtual clock, and waits
// until its start-up has ended.
export async function open_main_window(env, { settings = {}, ...replies } = {}) {
  const win = await env.open({ clock: true, replies: main_window_replies({ settings, ...replies }) });
  await win.until(() => window.__fake.emitted.some((e) => e.event === 'frontend-ready'));
  return win;
}
