// The native side as a page sees it, for browser tests: installed before the page's scripts
// as the script message handler the shell's bridge script talks to, so the pages run over the
// program's real bridge. Runs inside the page; `config.replies` maps a command name to a
// reply (see harness.js). Test code reads and drives it through `window.__fake`.
export function install_fake_native(config) {
  const replies = new Map(Object.entries(config.replies ?? {}));
  const fake = {
    calls: [],
    emitted: [],
    listeners: [],
    held: [],
    violations: [],
    set_reply(command, reply) {
      replies.set(command, reply);
    },
    // Answers the oldest held call of `command` with `reply`.
    release(command, reply) {
      const index = this.held.findIndex((h) => h.command === command);
      if (index < 0) throw new Error(`No held call of ${command}`);
      const [held] = this.held.splice(index, 1);
      held.answer(reply);
    },
    // What the test may want to know about the page at the moment an event goes out.
    snapshot() {
      const display = (id) => {
        const element = document.getElementById(id);
        return element ? getComputedStyle(element).display : null;
      };
      const loading = document.getElementById('loading-screen');
      return {
        loading_screen: loading ? (loading.classList.contains('fade-out') ? 'fading' : 'shown') : 'gone',
        app: display('app'),
        login_screen: display('login-screen'),
      };
    },
  };
  window.__fake = fake;
  document.addEventListener('securitypolicyviolation', (event) => {
    fake.violations.push({ directive: event.effectiveDirective, blocked: event.blockedURI, sample: event.sample });
  });

  function reply_of(command) {
    const reply = replies.get(command);
    if (reply && Array.isArray(reply.sequence)) {
      return reply.sequence.length > 1 ? reply.sequence.shift() : reply.sequence[0];
    }
    return reply;
  }

  function answer_with(reply, command) {
    if (reply === undefined) return { ok: false, value: `Command ${command} not found` };
    if ('error' in reply) return { ok: false, value: reply.error };
    return { ok: true, value: reply.value ?? null };
  }

  function handle(command, args) {
    switch (command) {
      case 'plugin:event|listen':
        fake.listeners.push({ event: args.event, target: args.target, id: args.handler });
        return Promise.resolve({ ok: true, value: args.handler });
      case 'plugin:event|unlisten':
        fake.listeners = fake.listeners.filter((l) => !(l.event === args.event && l.id === args.eventId));
        return Promise.resolve({ ok: true, value: null });
      case 'plugin:event|emit':
        fake.emitted.push({ event: args.event, payload: args.payload, page: fake.snapshot() });
        return Promise.resolve({ ok: true, value: null });
    }
    const reply = reply_of(command);
    if (reply && reply.hold) {
      return new Promise((resolve) => {
        fake.held.push({ command, args, answer: (r) => resolve(answer_with(r, command)) });
      });
    }
    return Promise.resolve(answer_with(reply, command));
  }

  window.webkit = {
    messageHandlers: {
      parlavo: {
        postMessage(message) {
          const args = message.json === undefined ? null : JSON.parse(message.json);
          fake.calls.push({ command: message.command, args });
          return handle(message.command, args).then((answer) => JSON.stringify(answer));
        },
      },
    },
  };
}
