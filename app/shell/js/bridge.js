// window.__TAVRO__, the only way a page reaches native code, installed before the page's own
// scripts:
//   core.invoke(cmd, args)  a Promise: resolves with the command's JSON value, rejects with
//                           the plain error text (a string, never an Error)
//   event.listen(name, fn)  a Promise of the unlisten function; fn gets {event, payload}
//   window.close(), .hide(), .show(), .setFocus(), .startDragging(), .toggleMaximize()
// Called with the transport (its postMessage(text) answers a Promise of the reply, JSON text
// {ok, value} or {ok:false, error}; absent when the page has no native side), the drag-region
// handler, and how to install the API (the page tests pass their own; by default it is frozen
// onto window.__TAVRO__). Events arrive through __TAVRO__.__emit, called by the native side.
(function (transport, dragRegion, install) {
  'use strict';
  if (window.__TAVRO__) return;

  function send(message, what) {
    if (!transport) return Promise.reject('bridge unavailable');
    var text;
    try {
      text = JSON.stringify(message);
    } catch (err) {
      return Promise.reject('invalid args for command ' + what + ': ' + err.message);
    }
    return Promise.resolve(transport.postMessage(text)).then(function (reply) {
      var r = typeof reply === 'string' ? JSON.parse(reply) : reply;
      if (r && r.ok) return r.value === undefined ? null : r.value;
      throw (r && typeof r.error === 'string') ? r.error : String(r && r.error);
    });
  }

  var listeners = new Map();
  // The latest payload of each event that arrived while nobody listened to it: a page that
  // binds its listeners after the native side has spoken still hears where things stand.
  var unheard = new Map();
  var nextId = 1;
  function call(fn, name, payload) {
    try { fn({ event: name, payload: payload }); } catch (e) { console.error(e); }
  }
  function listen(name, fn) {
    if (typeof fn !== 'function') return Promise.reject('listen(' + name + '): handler is not a function');
    var id = nextId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, fn);
    if (unheard.has(name)) {
      var payload = unheard.get(name);
      unheard.delete(name);
      // After the listen promise has settled, as a live event would come.
      Promise.resolve().then(function () { call(fn, name, payload); });
    }
    return Promise.resolve(function () {
      var m = listeners.get(name);
      if (m) m.delete(id);
    });
  }
  // A faulty listener is logged and the others still run. Answers how many were called.
  function emit(name, payload) {
    var m = listeners.get(name);
    if (!m || m.size === 0) {
      unheard.delete(name);
      unheard.set(name, payload);
      return 0;
    }
    var fns = Array.from(m.values());
    fns.forEach(function (fn) { call(fn, name, payload); });
    return fns.length;
  }

  function windowOp(op) {
    return function () { return send({ kind: 'window', op: op }, op); };
  }
  var api = {
    core: {
      invoke: function (cmd, args) {
        return send({ kind: 'invoke', cmd: String(cmd), args: args || {} }, String(cmd));
      }
    },
    event: { listen: listen },
    window: {
      close: windowOp('window.close'),
      hide: windowOp('window.hide'),
      show: windowOp('window.show'),
      setFocus: windowOp('window.set_focus'),
      startDragging: windowOp('window.start_dragging'),
      toggleMaximize: windowOp('window.toggle_maximize')
    }
  };
  Object.defineProperty(api, '__emit', { value: emit });
  dragRegion(api.window.startDragging, api.window.toggleMaximize);
  // A desktop program offers no browser menu: a right-click opens one only over a text field
  // (its own copy and paste) or a selection; the native side takes the browser's items out.
  var TYPED = /^(text|search|email|url|tel|password|number)$/i;
  document.addEventListener('contextmenu', function (e) {
    var t = e.target;
    var field = t && t.nodeType === 1 && (t.isContentEditable || t.tagName === 'TEXTAREA' ||
      (t.tagName === 'INPUT' && TYPED.test(t.type || 'text')));
    var selected = window.getSelection && String(window.getSelection()) !== '';
    if (!field && !selected) e.preventDefault();
  });
  (install || function (ready) {
    Object.defineProperty(window, '__TAVRO__', { value: Object.freeze(ready), writable: false, configurable: false });
  })(api);
})
