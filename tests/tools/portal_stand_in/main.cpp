// Stands in on the session bus for the parts of a desktop's portals no package here provides,
// as the loopback servers stand in for outside services:
//
//   portal-stand-in access
//     The desktop's permission dialog (org.freedesktop.impl.portal.Access, the backend
//     xdg-desktop-portal needs before it offers the Screenshot portal), answered as a user who
//     allows, under the name org.freedesktop.impl.portal.desktop.tavro_stand_in.
//   portal-stand-in global-shortcuts LOG
//     The GlobalShortcuts portal itself (org.freedesktop.portal.GlobalShortcuts under
//     org.freedesktop.portal.Desktop) as a desktop offering it answers: sessions, bindings
//     confirmed with the preferred trigger, and an activation per press. Each binding is
//     written to LOG as "bound ID TRIGGER DESCRIPTION". A test presses a shortcut by calling
//     org.tavro.StandIn.Press(ID) on /org/freedesktop/portal/desktop (`gdbus call`), which
//     sends Activated and then Deactivated to the session that bound ID.
// It runs until it is killed.
#include <gio/gio.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// GDBus checks calls and replies against these signatures, so the tuple on_access_call returns
// must stay (ua{sv}), matching the two out arguments here.
constexpr const char* kAccessXml = R"xml(<node>
  <interface name="org.freedesktop.impl.portal.Access">
    <method name="AccessDialog">
      <arg type="o" name="handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="s" name="subtitle" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
  </interface>
</node>)xml";

// Both interfaces sit in one node, so serve() registers them on the same object path with the same
// handler, and on_shortcuts_call has to tell their methods apart itself.
constexpr const char* kShortcutsXml = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/>
      <arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.tavro.StandIn">
    <method name="Press">
      <arg type="s" name="shortcut_id" direction="in"/>
    </method>
  </interface>
</node>)xml";

// Serves both as the path the objects are registered on and as the prefix of each request and
// session path built below.
constexpr const char* kPath = "/org/freedesktop/portal/desktop";

struct Session {
  std::string owner;  // the client's unique name
  std::string path;
};

// Shared by every shortcuts call through the handler's data pointer. Calls are dispatched by the
// main loop that serve() runs, one at a time, so there is no lock. Entries are added or replaced
// and never erased, which the Press branch relies on.
struct ShortcutsState {
  GDBusConnection* bus = nullptr;
  std::FILE* log = nullptr;
  // A client that creates a session again with the same token gets the same path and replaces its
  // own entry.
  std::map<std::string, Session> sessions;       // by path
  // Ids are not kept apart by session: when two sessions bind the same id, the later one receives
  // the presses.
  std::map<std::string, std::string> bound;      // shortcut id -> session path
  // A counter, not a time: each signal sent takes the next value, so the first press carries 1 and
  // 2, the second 3 and 4.
  guint64 clock = 0;
};

// Turns a unique bus name into one path element, as portals do: ":1.42" becomes "1_42". Clients
// work out the same text themselves to subscribe to a request's path before calling, so the two
// must agree.
std::string sender_part(const gchar* sender) {
  std::string s = sender ? sender : "";
  if (!s.empty() && s[0] == ':') s.erase(0, 1);
  for (char& c : s)
    if (c == '.') c = '_';
  return s;
}

// The "&s" lookup only borrows the text from options; returning a std::string copies it, so the
// result outlives the caller's unref. A missing key or a value that is not a string gives the
// fallback.
std::string token_of(GVariant* options, const char* key, const char* fallback) {
  const gchar* token = nullptr;
  if (options && g_variant_lookup(options, key, "&s", &token) && token) return token;
  return fallback;
}

// Answers the call with the request's path, then sends its Response.
void respond(ShortcutsState& st, GDBusMethodInvocation* invocation, const gchar* sender, GVariant* options,
             GVariant* results) {
  // With sender ":1.42" and handle_token "abc" this gives
  // /org/freedesktop/portal/desktop/request/1_42/abc.
  const std::string path = std::string(kPath) + "/request/" + sender_part(sender) + "/" +
                           token_of(options, "handle_token", "t");
  // The reply goes out before the signal on the same connection, so the client knows the request
  // path by the time Response arrives. This also uses up the invocation: callers must not answer
  // it again.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
  // Sent to the caller alone rather than broadcast. The 0 is the portal's code for success, and
  // "@a{sv}" takes over the floating results, so callers do not unref them.
  g_dbus_connection_emit_signal(st.bus, sender, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(u@a{sv})", 0u, results), nullptr);
}

// Builds a new floating value per call, since the g_variant_new that receives it consumes it; one
// shared value could not be handed out twice.
GVariant* empty_results() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

// Each branch must answer the invocation exactly once, either directly or through respond(); a
// path without an answer would leave the caller waiting until its timeout.
void on_shortcuts_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar* iface, const gchar* method,
                       GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto& st = *static_cast<ShortcutsState*>(data);
  const std::string m = method;
  if (m == "CreateSession") {
    GVariant* options = g_variant_get_child_value(params, 0);
    Session s{sender, std::string(kPath) + "/session/" + sender_part(sender) + "/" +
                          token_of(options, "session_handle_token", "s")};
    st.sessions[s.path] = s;
    GVariantBuilder r;
    g_variant_builder_init(&r, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&r, "{sv}", "session_handle", g_variant_new_string(s.path.c_str()));
    respond(st, invocation, sender, options, g_variant_builder_end(&r));
    g_variant_unref(options);
  } else if (m == "BindShortcuts") {
    const gchar* session = nullptr;
    GVariant* shortcuts = nullptr;
    const gchar* parent = nullptr;
    GVariant* options = nullptr;
    // The "&" items point into params and need no freeing, while the "@" items are new references,
    // released after the if/else so that the refused call frees them too.
    g_variant_get(params, "(&o@a(sa{sv})&s@a{sv})", &session, &shortcuts, &parent, &options);
    auto known = st.sessions.find(session);
    // A session can be bound only by the connection that created it; another client naming its
    // path gets the same error as for an unknown path.
    if (known == st.sessions.end() || known->second.owner != sender) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "no such session");
    } else {
      // Confirmed as the desktop's dialog would confirm it: each with its preferred trigger.
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
      GVariantIter it;
      g_variant_iter_init(&it, shortcuts);
      const gchar* id = nullptr;
      GVariant* props = nullptr;
      // g_variant_iter_next, unlike g_variant_iter_loop, frees nothing between rounds, so props is
      // released by hand at the end of each.
      while (g_variant_iter_next(&it, "(&s@a{sv})", &id, &props)) {
        // A failed lookup leaves these untouched, so a shortcut without a trigger is logged and
        // confirmed with an empty one.
        const gchar* trigger = "";
        const gchar* description = "";
        g_variant_lookup(props, "preferred_trigger", "&s", &trigger);
        g_variant_lookup(props, "description", "&s", &description);
        st.bound[id] = session;
        std::fprintf(st.log, "bound %s %s %s\n", id, trigger, description);
        // Flushed per line because the process ends by being killed, which would lose buffered
        // text. The line is also in the log before the client hears that its binding succeeded.
        std::fflush(st.log);
        GVariantBuilder p;
        g_variant_builder_init(&p, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&p, "{sv}", "description", g_variant_new_string(description));
        g_variant_builder_add(&p, "{sv}", "trigger_description", g_variant_new_string(trigger));
        g_variant_builder_add(&list, "(s@a{sv})", id, g_variant_builder_end(&p));
        g_variant_unref(props);
      }
      GVariantBuilder r;
      g_variant_builder_init(&r, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&r, "{sv}", "shortcuts", g_variant_builder_end(&list));
      respond(st, invocation, sender, options, g_variant_builder_end(&r));
    }
    g_variant_unref(shortcuts);
    g_variant_unref(options);
  } else if (m == "ListShortcuts") {
    // Index 1, because the session handle comes first in this method's arguments.
    GVariant* options = g_variant_get_child_value(params, 1);
    respond(st, invocation, sender, options, empty_results());
    g_variant_unref(options);
  } else if (std::string(iface) == "org.tavro.StandIn" && m == "Press") {
    const gchar* id = nullptr;
    g_variant_get(params, "(&s)", &id);
    auto bound = st.bound.find(id);
    if (bound == st.bound.end()) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.tavro.StandIn.NotBound", id);
      return;
    }
    // The [] never creates an empty session here: bound holds only paths that were found in
    // sessions.
    const Session& s = st.sessions[bound->second];
    for (const char* signal : {"Activated", "Deactivated"}) {
      g_dbus_connection_emit_signal(st.bus, s.owner.c_str(), kPath, "org.freedesktop.portal.GlobalShortcuts", signal,
                                    g_variant_new("(ost@a{sv})", s.path.c_str(), id, ++st.clock, empty_results()),
                                    nullptr);
    }
    // Answered after both signals are queued on this connection; the null value is the empty reply
    // of a method without out arguments.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

GVariant* on_shortcuts_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                GError**, gpointer) {
  return std::string(name) == "version" ? g_variant_new_uint32(1) : nullptr;
}

// Answers at once without reading the request, so every dialog counts as accepted, whatever it
// asks.
void on_access_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                    GDBusMethodInvocation* invocation, gpointer) {
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@a{sv})", 0u, empty_results()));
}

// Returns only when the name cannot be owned; otherwise it stays in a main loop that nothing here
// quits.
int serve(GDBusConnection* bus, const char* xml, const char* name, GDBusInterfaceMethodCallFunc call,
          GDBusInterfaceGetPropertyFunc get, gpointer data) {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
  const GDBusInterfaceVTable vtable{call, get, nullptr, {}};
  // The objects are registered before the name is requested, so a client that sees the name appear
  // already finds the interfaces behind it.
  for (GDBusInterfaceInfo** i = info->interfaces; *i; ++i)
    g_dbus_connection_register_object(bus, kPath, *i, &vtable, data, nullptr, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  // Stays 0 when the call itself fails, so that case ends in the same error as a name held by
  // someone else.
  guint32 reply = 0;
  if (owned) g_variant_get(owned, "(u)", &reply);
  if (owned) g_variant_unref(owned);
  if (reply != 1) {
    std::fprintf(stderr, "portal-stand-in: could not own %s\n", name);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // Connected before the mode is checked, so without a session bus even a wrong command line ends
  // with 1 rather than 2.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    std::fprintf(stderr, "portal-stand-in: no session bus\n");
    return 1;
  }
  if (mode == "access")
    return serve(bus, kAccessXml, "org.freedesktop.impl.portal.desktop.tavro_stand_in", on_access_call, nullptr,
                 nullptr);
  if (mode == "global-shortcuts" && argc > 2) {
    static ShortcutsState st;
    st.bus = bus;
    // Opened for appending, so lines from an earlier run with the same file remain.
    st.log = std::fopen(argv[2], "a");
    if (!st.log) return 1;
    return serve(bus, kShortcutsXml, "org.freedesktop.portal.Desktop", on_shortcuts_call, on_shortcuts_property, &st);
  }
  // Also reached by global-shortcuts without a LOG argument.
  std::fprintf(stderr, "usage: portal-stand-in access | global-shortcuts LOG\n");
  return 2;
}
