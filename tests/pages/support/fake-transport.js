// The shell's own page bridge (app/shell/js/bridge.js, handed over by the harness as
// window.__TAVRO_MOCK_BRIDGE__ with the drag-region handler as window.__TAVRO_MOCK_DRAG_REGION__)
// over a fake transport instead of the native side, loaded before any page script.
//
// Tests steer it through window.__TAVRO_MOCK_CONFIG__ (set just before this script runs):
//   responses:  { cmd: {value: any} | {error: "text"} | {held: true} }   unlisted commands answer
//               null; a held one answers when the test releases it
//   failListen: { eventName: "text" }                     listen() rejects with that text
//   api:        "present" (default) | "absent" | "no-listen" | "no-invoke" | {afterMs: n}
// and read it back through window.__TAVRO_MOCK__:
//   calls                 every bridge call in order: {kind, cmd|event|op, args}
//   emit(name, payload)   delivers an event the way the shell does; answers the handler count
//   respond(cmd, answer)  changes a command's answer from now on
//   release(cmd, answer)  answers every held call of cmd with that answer
//   listenerCount(name)
(() => {
  'use strict';
  const config = window.__TAVRO_MOCK_CONFIG__ || {};
  const makeBridge = window.__TAVRO_MOCK_BRIDGE__;
  const dragRegion = window.__TAVRO_MOCK_DRAG_REGION__;
  delete window.__TAVRO_MOCK_BRIDGE__;
  delete window.__TAVRO_MOCK_DRAG_REGION__;
  const responses = new Map(Object.entries(config.responses || {}));
  const failListen = new Map(Object.entries(config.failListen || {}));
  const calls = [];
  const listening = new Map();  // event name -> live registrations
  const held = new Map();  // cmd -> the resolvers of its calls waiting for release
  const reply = (answer) => {
    if (answer && Object.prototype.hasOwnProperty.call(answer, 'error')) {
      return JSON.stringify({ ok: false, error: String(answer.error) });
    }
    return JSON.stringify({ ok: true, value: answer ? answer.value : null });
  };

  // The names the calls log gives the bridge's window operations.
  const WINDOW_OPS = {
    'window.close': 'close',
    'window.hide': 'hide',
    'window.show': 'show',
    'window.set_focus': 'setFocus',
    'window.start_dragging': 'startDragging',
    'window.toggle_maximize': 'toggleMaximize',
  };

  // What the native side receives: the message as JSON text; the reply goes back as JSON text.
  const transport = {
    postMessage(text) {
      const message = JSON.parse(text);
      if (message.kind === 'window') {
        calls.push({ kind: 'window', op: WINDOW_OPS[message.op] || message.op });
        return Promise.resolve(JSON.stringify({ ok: true, value: null }));
      }
      calls.push({ kind: 'invoke', cmd: message.cmd, args: message.args });
      const answer = responses.get(message.cmd);
      if (answer && answer.held) {
        return new Promise((resolve) => held.set(message.cmd, [...(held.get(message.cmd) || []), resolve]));
      }
      return Promise.resolve(reply(answer));
    },
  };

  // Listening stays inside the bridge; the log and the refusals the tests ask for wrap it.
  function logged(listen) {
    return (name, handler) => {
      calls.push({ kind: 'listen', event: name });
      if (typeof handler === 'function' && failListen.has(name)) return Promise.reject(String(failListen.get(name)));
      return listen(name, handler).then((unlisten) => {
        listening.set(name, (listening.get(name) || 0) + 1);
        let live = true;
        return () => {
          calls.push({ kind: 'unlisten', event: name });
          if (live) listening.set(name, listening.get(name) - 1);
          live = false;
          unlisten();
        };
      });
    };
  }

  let api = null;
  makeBridge(transport, dragRegion, (made) => {
    api = made;
    api.event.listen = logged(api.event.listen);
    if (config.api === 'no-listen') delete api.event.listen;
    if (config.api === 'no-invoke') delete api.core.invoke;
  });

  window.__TAVRO_MOCK__ = {
    calls,
    // Events cross the real bridge as JSON, so they do here too.
    emit: (name, payload) => api.__emit(name, payload === undefined ? null : JSON.parse(JSON.stringify(payload))),
    respond(cmd, answer) { responses.set(cmd, answer); },
    release(cmd, answer) {
      for (const resolve of held.get(cmd) || []) resolve(reply(answer));
      held.delete(cmd);
    },
    listenerCount(name) { return listening.get(name) || 0; },
  };

  const install = () => {
    Object.defineProperty(window, '__TAVRO__', { value: Object.freeze(api), configurable: false });
  };
  if (config.api === 'absent') return;
  if (config.api && typeof config.api === 'object' && typeof config.api.afterMs === 'number') {
    setTimeout(install, config.api.afterMs);
  } else {
    install();
  }
})();
