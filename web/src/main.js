import { emit, invoke } from './bridge.js';

// The native side keeps the main window hidden until the page says it has started, so the
// user never sees a half-drawn page. The event goes out even when the version query fails.
async function start() {
  const status = document.getElementById('status');
  try {
    const version = await invoke('plugin:app|version');
    status.textContent = `Parlavo v${version}`;
  } catch (error) {
    status.textContent = `Parlavo (version unknown: ${String(error)})`;
  }
  await emit('frontend-ready');
}

start();
