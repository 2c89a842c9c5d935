/*
 * Takes one screenshot by a blocking exchange with the desktop portal and returns its decoded
 * pixels. The calling thread gets a private main context, subscribes to the Response, makes the
 * call, then runs that context until the signal or a timer sets a flag on its stack. Listener and
 * timer are taken down before the function returns, since both point at those locals. The file the
 * portal names is then read, removed and decoded.
 */
#include "portal_screenshot.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <memory>
#include <optional>
#include <string>

#include "png_pixels.hpp"
#include "portal_request.hpp"
#include "tavro/core/regular_file.hpp"

namespace tavro::shell {
namespace {

constexpr std::uint64_t kMaxPictureBytes = 256ull << 20;

// Filled by on_response and polled by the waiting loop; both run on the same thread, so it needs
// no lock.
struct Answer {
  bool done = false;
  guint32 response = 2;
  std::string uri;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  GVariant* results = nullptr;
  // The @ hands over a new reference to the results, released below. The uri found in them is only
  // borrowed, so it is copied before that release.
  g_variant_get(parameters, "(u@a{sv})", &answer->response, &results);
  const gchar* uri = nullptr;
  if (results && g_variant_lookup(results, "uri", "&s", &uri) && uri) answer->uri = uri;
  if (results) g_variant_unref(results);
  answer->done = true;
}

// Only raises the flag: dispatching the timer ends the blocking iteration, and the loop then sees
// that time is up.
gboolean on_deadline(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

// GDBus delivers a signal to the context that was the thread's default at subscription, so the
// guard must exist before listen_for_response is called. The pop has to come before the unref and
// on the same thread as the push.
struct ContextGuard {
  GMainContext* context = g_main_context_new();
  ContextGuard() { g_main_context_push_thread_default(context); }
  ~ContextGuard() {
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
};

// Takes ownership of the error and frees it; the caller must not use it again.
std::string error_text(GError* error) {
  std::string text = error && error->message ? error->message : "erro desconhecido";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

Result<vision::RgbaImage> read_screen_through_portal(std::chrono::milliseconds limit) {
  // True on the thread that is running the default main loop, which the wait below would freeze.
  if (g_main_context_is_owner(g_main_context_default())) return fail("o portal de captura não é chamado da thread das janelas");
  GError* error = nullptr;
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error),
                                                                  g_object_unref);
  if (!bus) return fail("sem barramento de sessão: " + error_text(error));

  // The Response comes to this thread's own context, which only this call runs.
  ContextGuard guard;
  Answer answer;
  const PortalHandle request = next_portal_handle(bus.get(), "request", "tavro_shot");
  guint listening = listen_for_response(bus.get(), request.path, on_response, &answer);
  bool late = false;
  // Started before the call, so one limit covers the call and the wait: with 10 s and a call that
  // takes 3, about 7 remain for the Response.
  GSource* deadline = g_timeout_source_new(static_cast<guint>(limit.count()));
  g_source_set_callback(deadline, on_deadline, &late, nullptr);
  g_source_attach(deadline, guard.context);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(request.token.c_str()));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
  GVariant* reply = g_dbus_connection_call_sync(bus.get(), kPortalBusName, kPortalPath, "org.freedesktop.portal.Screenshot",
                                                "Screenshot", g_variant_new("(sa{sv})", "", &options),
                                                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                                                static_cast<int>(limit.count()), nullptr, &error);
  // Failures are kept here instead of returned at once, so that each of them passes through the
  // unsubscribe and the timer's removal below.
  std::optional<std::string> failure;
  if (!reply) {
    failure = "nenhum portal de captura de tela respondeu: " + error_text(error);
  } else {
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    // A portal older than the handle token names another path: that is the one to hear.
    if (path && request.path != path) {
      // Same Answer, new path: the old listener goes first, and its id is replaced so the cleanup
      // below drops the current one.
      g_dbus_connection_signal_unsubscribe(bus.get(), listening);
      listening = listen_for_response(bus.get(), path, on_response, &answer);
    }
    g_variant_unref(reply);
    while (!answer.done && !late) g_main_context_iteration(guard.context, TRUE);
    // done is looked at before late, so an answer that comes in the same iteration as the deadline
    // still counts.
    if (!answer.done) failure = "o portal de captura de tela não respondeu a tempo";
    else if (answer.response != 0)
      failure = answer.response == 1 ? std::string("a captura de tela foi recusada no portal")
                                     : "o portal de captura de tela falhou (resposta " + std::to_string(answer.response) + ")";
  }
  g_dbus_connection_signal_unsubscribe(bus.get(), listening);
  // The timer may have fired and removed itself already; destroying it again does nothing, and the
  // reference from its creation is still ours to drop.
  g_source_destroy(deadline);
  g_source_unref(deadline);
  if (failure) return fail(*failure);

  gchar* file = g_filename_from_uri(answer.uri.c_str(), nullptr, nullptr);
  if (!file) return fail("o portal de captura de tela não deu um arquivo local");
  const std::string path = file;
  g_free(file);
  auto bytes = read_regular_file(path, kMaxPictureBytes);
  // The picture was taken for this read alone: no copy of the screen stays on the disk.
  g_remove(path.c_str());
  // Checked after the removal, so a picture that could not be read or was over the size limit is
  // removed too.
  if (!bytes) return fail("imagem do portal ilegível: " + bytes.error());
  auto image = decode_png(*bytes);
  if (!image) return fail("imagem do portal ilegível");
  return std::move(*image);
}

}  // namespace tavro::shell
