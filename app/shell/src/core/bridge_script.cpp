#include "tavro/shell/bridge_script.hpp"

#include <string>

#include "drag_region_js.hpp"

namespace tavro::shell {

// Replies arrive as JSON text {ok, value} or {ok:false, error}; a failure rejects with the
// plain error text. Events arrive through __TAVRO__.__emit, called by the native side.
std::string_view bridge_script() {
  static const std::string script = R"JS((function () {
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

  )JS" + std::string(kDragRegionJs) + R"JS((api.window.startDragging, api.window.toggleMaximize);
})();
)JS";
  return script;
}

}  // namespace tavro::shell
