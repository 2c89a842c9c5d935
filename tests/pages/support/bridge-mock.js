// Stand-in for the page bridge that the shell injects into every window, loaded before any
// page script. Same contract as the real one:
//   __TAVRO__.core.invoke(cmd, args)   -> Promise: resolves with the JSON value, rejects with
//                                         the plain error text (a string, never an Error)
//   __TAVRO__.event.listen(name, fn)   -> Promise of an unlisten function; fn gets {event, payload}
//   __TAVRO__.window.close(), .hide(), .show(), .setFocus(), .startDragging(), .toggleMaximize()
//   A primary press on an element marked data-tavro-drag-region (the element itself; with any
//   other value than "", "true" or "false" also its children, up to a clickable one) starts
//   dragging the window, a double press toggles maximize.
//
// Tests steer it through window.__TAVRO_MOCK_CONFIG__ (set just before this script runs, with
// window.__TAVRO_MOCK_DRAG_REGION__, the shell's drag-region script):
//   responses:  { cmd: {value: any} | {error: "text"} }   unlisted commands answer null
//   failListen: { eventName: "text" }                     listen() rejects with that text
//   api:        "present" (default) | "absent" | "no-listen" | "no-invoke" | {afterMs: n}
// and read it back through window.__TAVRO_MOCK__:
//   calls                 every bridge call in order: {kind, cmd|event|op, args}
//   emit(name, payload)   delivers an event the way the shell does; answers the handler count
//   respond(cmd, answer)  changes a command's answer from now on
//   listenerCount(name)
(() => {
  'use strict';
  const config = window.__TAVRO_MOCK_CONFIG__ || {};
  const responses = new Map(Object.entries(config.responses || {}));
  const failListen = new Map(Object.entries(config.failListen || {}));
  const handlers = new Map();
  const calls = [];

  // Everything crosses the real bridge as JSON, so the mock does the same round trip: a value
  // that JSON cannot carry fails here as it would there.
  const viaJson = (value) => (value === undefined ? null : JSON.parse(JSON.stringify(value)));

  function invoke(cmd, args) {
    let sent;
    try {
      sent = viaJson(args || {});
    } catch (err) {
      calls.push({ kind: 'invoke', cmd, args: null });
      return Promise.reject(`invalid args for command ${cmd}: ${err.message}`);
    }
    calls.push({ kind: 'invoke', cmd, args: sent });
    const answer = responses.get(cmd);
    if (answer && Object.prototype.hasOwnProperty.call(answer, 'error')) {
      return Promise.reject(String(answer.error));
    }
    return Promise.resolve(answer ? viaJson(answer.value) : null);
  }

  function listen(name, handler) {
    calls.push({ kind: 'listen', event: name });
    if (typeof handler !== 'function') return Promise.reject(`listen(${name}): handler is not a function`);
    if (failListen.has(name)) return Promise.reject(String(failListen.get(name)));
    if (!handlers.has(name)) handlers.set(name, new Set());
    // Wrapped so that the same function can be registered twice and unlistened once per registration.
    const entry = { handler };
    handlers.get(name).add(entry);
    return Promise.resolve(() => {
      calls.push({ kind: 'unlisten', event: name });
      const set = handlers.get(name);
      if (set) set.delete(entry);
    });
  }

  function windowOp(op) {
    return () => {
      calls.push({ kind: 'window', op });
      return Promise.resolve(null);
    };
  }

  const api = {
    core: { invoke },
    event: { listen },
    window: {
      close: windowOp('close'),
      hide: windowOp('hide'),
      show: windowOp('show'),
      setFocus: windowOp('setFocus'),
      startDragging: windowOp('startDragging'),
      toggleMaximize: windowOp('toggleMaximize'),
    },
  };
  if (config.api === 'no-listen') delete api.event.listen;
  if (config.api === 'no-invoke') delete api.core.invoke;

  function emit(name, payload) {
    const set = handlers.get(name);
    if (!set) return 0;
    const event = { event: name, payload: viaJson(payload) };
    let delivered = 0;
    for (const { handler } of Array.from(set)) {
      delivered += 1;
      try {
        handler(event);
      } catch (err) {
        // Like the shell's dispatch: a faulty handler is logged and the others still run.
        console.error(err);
      }
    }
    return delivered;
  }

  window.__TAVRO_MOCK__ = {
    calls,
    emit,
    respond(cmd, answer) { responses.set(cmd, answer); },
    listenerCount(name) { return handlers.has(name) ? handlers.get(name).size : 0; },
  };

  // The shell's own drag-region handler (app/shell/js/drag_region.js), handed over by the harness.
  window.__TAVRO_MOCK_DRAG_REGION__(api.window.startDragging, api.window.toggleMaximize);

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
