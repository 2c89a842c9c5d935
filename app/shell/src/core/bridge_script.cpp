#include "tavro/shell/bridge_script.hpp"

namespace tavro::shell {

// Replies arrive as JSON text {ok, value} or {ok:false, error}; a failure rejects with the
// plain error text. Events arrive through __TAVRO__.__emit, called by the native side.
std::string_view bridge_script() {
  return R"JS((function () {
  'use strict';
  if (window.__TAVRO__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavro;
  function send(message) {
    if (!handler) return Promise.reject('bridge unavailable');
    return handler.postMessage(JSON.stringify(message)).then(function (reply) {
      var r = typeof reply === 'string' ? JSON.parse(reply) : reply;
      if (r && r.ok) return r.value === undefined ? null : r.value;
      throw (r && typeof r.error === 'string') ? r.error : String(r && r.error);
    });
  }
  var listeners = new Map();
  var nextId = 1;
  function listen(name, fn) {
    var id = nextId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, fn);
    return Promise.resolve(function () {
      var m = listeners.get(name);
      if (m) m.delete(id);
    });
  }
  function emit(name, payload) {
    var m = listeners.get(name);
    if (!m) return;
    Array.from(m.values()).forEach(function (fn) {
      try { fn({ event: name, payload: payload }); } catch (e) { console.error(e); }
    });
  }
  function windowOp(op) { return send({ kind: 'window', op: op }); }
  var api = {
    core: { invoke: function (cmd, args) { return send({ kind: 'invoke', cmd: String(cmd), args: args || {} }); } },
    event: { listen: listen },
    window: {
      close: function () { return windowOp('window.close'); },
      hide: function () { return windowOp('window.hide'); },
      show: function () { return windowOp('window.show'); },
      setFocus: function () { return windowOp('window.set_focus'); },
      startDragging: function () { return windowOp('window.start_dragging'); },
      toggleMaximize: function () { return windowOp('window.toggle_maximize'); }
    }
  };
  Object.defineProperty(api, '__emit', { value: emit });
  Object.defineProperty(window, '__TAVRO__', { value: Object.freeze(api), writable: false, configurable: false });

  var ATTR = 'data-tavro-drag-region';
  var CLICKABLE = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
  var ROLES = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'];
  function clickable(el) {
    if (CLICKABLE.indexOf(el.tagName) >= 0 || el.isContentEditable) return true;
    var ti = el.getAttribute('tabindex');
    if (ti !== null && ti !== '-1') return true;
    var role = el.getAttribute('role');
    return role !== null && ROLES.indexOf(role) >= 0;
  }
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || (e.detail !== 1 && e.detail !== 2)) return;
    for (var el = e.target; el && el.nodeType === 1; el = el.parentElement) {
      var mark = el.getAttribute(ATTR);
      if (mark === null) {
        if (clickable(el)) return;
        continue;
      }
      if (mark === 'false') return;
      if ((mark === '' || mark === 'true') && el !== e.target) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      windowOp(e.detail === 2 ? 'window.toggle_maximize' : 'window.start_dragging').catch(function () {});
      return;
    }
  }, true);
})();
)JS";
}

}  // namespace tavro::shell
