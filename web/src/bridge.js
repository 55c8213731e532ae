// The pages' one way to the native side: commands and events over the object the shell
// injects at document start. Every page (main, overlay, developer log) imports this module
// and nothing else talks to the shell.

function ipc() {
  const bridge = window.__PARLAVO_IPC__;
  if (!bridge) {
    throw new Error('The native bridge is missing: the page runs outside the application');
  }
  return bridge;
}

// Calls a command; the promise resolves with its JSON reply and rejects with its error
// value (the error's display text for the program's own commands).
export function invoke(command, args = {}) {
  try {
    return ipc().invoke(command, args);
  } catch (error) {
    return Promise.reject(error);
  }
}

// Registers `handler` for the event named `event`. The shell delivers an event of that name
// whichever window its sender addressed, events for all windows included. The handler gets
// {event, payload}. Resolves with a function that drops the registration.
export async function listen(event, handler) {
  const bridge = ipc();
  const id = await bridge.listen(event, handler);
  return () => bridge.unlisten(event, id);
}

// Sends a named event to the native side; resolves once the shell has taken it.
export function emit(event, payload) {
  try {
    return ipc().emit(event, payload);
  } catch (error) {
    return Promise.reject(error);
  }
}
