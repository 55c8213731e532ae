#include "shell/gtk/bridge_script.h"

#include <array>
#include <cstdint>
#include <random>

#include <sys/random.h>

#include <fmt/format.h>

namespace parlavo::shell::gtk {

namespace {

// A message to the native side is {key, command, json} with the arguments as JSON text, or
// {key, command, bytes} with base64 text when the page sends raw bytes (a typed array does not
// arrive as one on the native side). Every answer is the JSON
// text {ok, value}: the call resolves with value, or rejects with it when ok is false.
//
// Listeners have no target unless options.target names a window label; a listener without
// one takes its event whatever window the sender addressed.
//
// Called with the window's key, which stays in this closure.
constexpr std::string_view bridge_source = R"js((function (key) {
  'use strict';
  if (window.__PARLAVO_IPC__ || !window.webkit || !window.webkit.messageHandlers) return;
  const channel = window.webkit.messageHandlers.parlavo;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const listeners = new Map();
  let nextListenerId = 1;

  function asBytes(value) {
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    return null;
  }

  function base64(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(binary);
  }

  function invoke(command, args) {
    let message;
    try {
      const bytes = asBytes(args);
      message = bytes !== null
        ? { key: key, command: String(command), bytes: base64(bytes) }
        : { key: key, command: String(command), json: stringify(args === undefined ? {} : args) };
    } catch (error) {
      return Promise.reject(error);
    }
    return channel.postMessage(message).then((reply) => {
      const answer = parse(reply);
      if (answer.ok) return answer.value;
      throw answer.value;
    });
  }

  function targetLabel(options) {
    const target = options ? options.target : undefined;
    if (typeof target === 'string') return target;
    if (target && typeof target.label === 'string') return target.label;
    return null;
  }

  function listen(event, handler, options) {
    const target = targetLabel(options);
    const id = nextListenerId++;
    const registration = {
      event: event,
      target: target === null ? { kind: 'Any' } : { kind: 'WebviewWindow', label: target },
      handler: id,
    };
    return invoke('plugin:event|listen', registration).then(() => {
      listeners.set(id, { event: String(event), target: target, handler: handler });
      return id;
    });
  }

  function unlisten(event, id) {
    listeners.delete(id);
    return invoke('plugin:event|unlisten', { event: event, eventId: id });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload }).then(() => undefined);
  }

  function deliver(message) {
    const { event, target, payload } = parse(message);
    for (const [id, listener] of Array.from(listeners)) {
      if (listener.event !== event) continue;
      if (listener.target !== null && target !== null && listener.target !== target) continue;
      try {
        listener.handler({ event: event, id: id, payload: payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, '__PARLAVO_IPC__', {
    value: Object.freeze({ invoke: invoke, listen: listen, unlisten: unlisten, emit: emit, __deliver: deliver }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
}))js";

constexpr std::string_view event_call = "window.__PARLAVO_IPC__.__deliver(message);";

}

std::string bridge_script(std::string_view key) { return fmt::format("{}('{}');\n", bridge_source, key); }

std::string new_bridge_key()
{
    std::array<std::uint8_t, 16> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        // Requests this small are served whole once the kernel's pool is ready; should the
        // call be missing, the standard library's device reads the same source.
        std::random_device device;
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(device());
    }
    std::string key;
    for (auto const byte : bytes)
        key += fmt::format("{:02x}", byte);
    return key;
}

std::string_view bridge_event_call() { return event_call; }

}
