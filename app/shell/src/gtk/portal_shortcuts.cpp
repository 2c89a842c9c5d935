/*
 * Registers the program's shortcuts with the desktop portal in a chain of asynchronous steps, each
 * started by the callback of the one before: get the bus, probe the interface's version, create a
 * session, bind the shortcuts, report them bound. A single heap-allocated Portal is passed along
 * the chain and holds the bus, the session path and the caller's two callbacks. Activated signals
 * are subscribed to between creating the session and binding, and lead to on_press. A step that
 * fails ends the chain before on_bound, so the caller never hears that the portal took over.
 */
#include "portal_shortcuts.hpp"

#include <gio/gio.h>

#include <string>

#include "portal_request.hpp"
#include "tavro/core/diag.hpp"

namespace tavro::shell {
namespace {

constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

// Lives as long as the process once started: the portal's signals reach it to the end.
struct Portal {
  PortalShortcuts::OnPress on_press;
  std::function<void()> on_bound;
  // Set by on_bus before any request is made, and kept for good.
  GDBusConnection* bus = nullptr;
  // Set by session_created; bind_arguments sends it and on_activated compares against it, so it
  // must be filled before either runs.
  std::string session;
  guint listening = 0;
};

// Only logs. Nothing is retried, and the chain stops because its caller starts no further step.
void give_up(const std::string& why) { diag("shortcut", fill(texts::kPortalFailed, why)); }

std::string error_text(GError* error) {
  std::string text = error && error->message ? error->message : "erro desconhecido";
  if (error) g_error_free(error);
  return text;
}

// One portal request: the Response is listened for before the call, then `next` gets the
// results of a successful one.
struct Step {
  Portal* portal;
  void (*next)(Portal*, GVariant* results);
  // Known only once the subscription exists, which itself needs the Step; request fills it in
  // before the main loop can deliver a Response.
  guint listening = 0;
};

void on_step_response(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer data) {
  auto* step = static_cast<Step*>(data);
  // A request has one Response, so the listener goes at the first.
  g_dbus_connection_signal_unsubscribe(bus, step->listening);  // frees step after this call
  guint32 response = 2;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &results);
  // next only borrows the results, which are released below: whatever it wants to keep it must
  // copy, as session_created does with the path.
  if (response == 0) step->next(step->portal, results);
  else give_up(response == 1 ? "recusado no diálogo do desktop" : "o portal falhou (resposta " + std::to_string(response) + ")");
  g_variant_unref(results);
}

void on_step_called(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) give_up(error_text(error));  // the Response never comes: its listener stays idle
  else g_variant_unref(reply);
}

// The same token goes into the listened path and, through arguments, into the call's handle_token;
// that is what ties the Response to this Step. arguments returns a floating variant, which the
// call takes over.
void request(Portal* portal, const char* method, GVariant* (*arguments)(Portal*, const char* token),
             void (*next)(Portal*, GVariant*)) {
  const PortalHandle handle = next_portal_handle(portal->bus, "request", "tavro_keys");
  auto* step = new Step{portal, next};
  step->listening = listen_for_response(portal->bus, handle.path, on_step_response, step,
                                        [](gpointer s) { delete static_cast<Step*>(s); });
  // The default timeout (-1) covers only the method's immediate reply, not the Response, so the
  // user may take any time over the dialog. on_step_called gets no data because the Step belongs
  // to the listener, which may free it first.
  g_dbus_connection_call(portal->bus, kPortalBusName, kPortalPath, kInterface, method,
                         arguments(portal, handle.token.c_str()), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, on_step_called, nullptr);
}

void on_activated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                  gpointer data) {
  auto* portal = static_cast<Portal*>(data);
  const gchar* session = nullptr;
  const gchar* id = nullptr;
  // Only the first two values are read, the session and the shortcut's id; both are borrowed from
  // the signal and valid just for this callback.
  g_variant_get_child(parameters, 0, "&o", &session);
  g_variant_get_child(parameters, 1, "&s", &id);
  // The subscription covers the portal's whole object, so presses of a different session are
  // dropped here.
  if (!session || portal->session != session || !id) return;
  for (const auto& spec : kShortcuts)
    if (portal_id(spec.action) == id) portal->on_press(spec.action);
}

void bound(Portal* portal, GVariant* results) {
  // Null when the key is missing or has another type; otherwise a new reference, released after
  // the loop.
  GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
  if (!shortcuts) return give_up("o desktop não confirmou os atalhos");
  GVariantIter it;
  g_variant_iter_init(&it, shortcuts);
  const gchar* id = nullptr;
  GVariant* props = nullptr;
  // Each round hands over a new reference to props, hence the unref in the loop; id is borrowed
  // from the list.
  while (g_variant_iter_next(&it, "(&s@a{sv})", &id, &props)) {
    // A failed lookup leaves this empty text in place. A found one points into props, so it must
    // be used before props is released.
    const gchar* trigger = "";
    g_variant_lookup(props, "trigger_description", "&s", &trigger);
    for (const auto& spec : kShortcuts)
      if (portal_id(spec.action) == id)
        diag("shortcut", fill(texts::kPortalBound, fill(spec.registered_line, spec.label)) + trigger + ")");
    g_variant_unref(props);
  }
  g_variant_unref(shortcuts);
  portal->on_bound();
}

GVariant* bind_arguments(Portal* portal, const char* token) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const auto& spec : kShortcuts) {
    auto trigger = to_portal_trigger(spec.text);
    // A shortcut whose keys have no portal form is left out of the list; the others are still
    // bound.
    if (!trigger) continue;
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
    // The description is copied into a std::string for its terminating zero, and
    // g_variant_new_string copies it again, so the temporary may go at the end of the line.
    g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(std::string(portal_description(spec)).c_str()));
    g_variant_builder_add(&props, "{sv}", "preferred_trigger", g_variant_new_string(trigger->c_str()));
    g_variant_builder_add(&list, "(sa{sv})", std::string(portal_id(spec.action)).c_str(), &props);
  }
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
  // Formatting the tuple ends and consumes both builders. The o format demands a valid object
  // path, so the session must be set by now.
  return g_variant_new("(oa(sa{sv})sa{sv})", portal->session.c_str(), &list, "", &options);
}

void session_created(Portal* portal, GVariant* results) {
  const gchar* session = nullptr;
  // Older portals answer the session's path as a string, newer ones as an object path.
  if (!g_variant_lookup(results, "session_handle", "&s", &session) &&
      !g_variant_lookup(results, "session_handle", "&o", &session))
    return give_up("o portal não deu uma sessão");
  // Copied before the request below, whose bind_arguments reads it. Subscribing to Activated also
  // comes first, so a press right after the binding is heard.
  portal->session = session;
  // The session is an object path, which a match on the first argument never meets: the
  // handler compares it.
  portal->listening = g_dbus_connection_signal_subscribe(portal->bus, kPortalBusName, kInterface, "Activated",
                                                         kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                         on_activated, portal, nullptr);
  request(portal, "BindShortcuts", bind_arguments, bound);
}

// Two tokens go out: handle_token names the request, session_handle_token the session. If nothing
// has drawn on the count yet they are tavro_keys1 and tavro_session2. The session's predicted path
// is not used; session_created takes the one the portal answers.
GVariant* session_arguments(Portal* portal, const char* token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
  const PortalHandle session = next_portal_handle(portal->bus, "session", "tavro_session");
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session.token.c_str()));
  return g_variant_new("(a{sv})", &options);
}

// The portal's interface answers its version only where the desktop offers it.
void on_version(GObject* source, GAsyncResult* result, gpointer data) {
  auto* portal = static_cast<Portal*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    g_clear_error(&error);  // no such portal here: the X11 grabs stay, as the README says
    return;
  }
  // The number itself is never read: that the property could be fetched is enough to go on.
  g_variant_unref(reply);
  request(portal, "CreateSession", session_arguments, session_created);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto* portal = static_cast<Portal*>(data);
  portal->bus = g_bus_get_finish(result, nullptr);
  // With no session bus the chain ends here without a log line, and neither callback ever runs.
  if (!portal->bus) return;
  g_dbus_connection_call(portal->bus, kPortalBusName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                         -1, nullptr, on_version, portal);
}

}  // namespace

void PortalShortcuts::start(OnPress on_press, std::function<void()> on_bound) {
  // Allocated before the bus is asked for, because the callbacks run from the main loop after
  // start has returned.
  auto* portal = new Portal{std::move(on_press), std::move(on_bound), nullptr, {}, 0};
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, portal);
}

}  // namespace tavro::shell
