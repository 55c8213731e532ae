// Opening the main window signed in and reaching one of its views, for the views' tests.
import { main_window_replies } from './replies.js';

export const frontend_ready = () => window.__fake.emitted.some((e) => e.event === 'frontend-ready');

// A signed-in window after start-up; `settings` adjusts the stored record, `replies` the
// other commands' replies.
export async function open_signed_in(env, { settings = {}, replies = {}, clock = false } = {}) {
  // Permissions already set up, so start-up sends no save of its own.
  const record = { permissions_setup_completed: true, ...settings };
  const win = await env.open({ replies: main_window_replies({ settings: record, ...replies }), clock });
  await win.until(frontend_ready);
  return win;
}

// Clicks the sidebar button of a view and waits until the view has been drawn.
export async function open_view(win, name, drawn_selector) {
  await win.click(`.nav-btn[data-view="${name}"]`);
  await win.until((s) => document.querySelector(s) !== null, drawn_selector);
}

// The settings records the page sent with save_settings, oldest first.
export async function saved_records(win) {
  return (await win.calls('save_settings')).map((call) => call.args.settings);
}
