#include "tavro/shell/web_context.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "tavro/core/data_dir.hpp"
#include "tavro/shell/asset_server.hpp"
#include "tavro/shell/download_target.hpp"
#include "tavro/shell/page_language.hpp"

namespace tavro::shell {
namespace {

constexpr guint kWebProcessMemoryLimitMb = 128;

void serve_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = serve_asset(path ? path : "");
  if (!asset) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  const gsize size = asset->body.size();
  GBytes* bytes = g_bytes_new(asset->body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  // Pages are UTF-8 text; saying so keeps the engine from guessing.
  const std::string type =
      asset->content_type == "text/html" ? std::string("text/html; charset=utf-8") : asset->content_type;
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (asset->content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", asset->content_security_policy->c_str());
  }
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

struct DownloadWatch {
  DownloadEmit emit;
};

constexpr const char* kFailedKey = "tavro-download-failed";

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const auto dir = user_downloads_dir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const auto path = free_download_path(dir, safe_download_name(suggested ? suggested : ""));
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri) {
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
  }
  return TRUE;
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer data) {
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
  // A cancel on the user's side is no failure worth a message.
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
  Json payload = Json::object();
  payload["error"] = error && error->message ? error->message : "";
  if (auto& emit = static_cast<DownloadWatch*>(data)->emit) emit("download:failed", payload);
}

void on_download_finished(WebKitDownload* download, gpointer data) {
  if (g_object_get_data(G_OBJECT(download), kFailedKey)) return;
  const char* uri = webkit_download_get_destination(download);
  gchar* file = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
  if (!file) return;
  const std::filesystem::path path(file);
  g_free(file);
  Json payload = Json::object();
  payload["name"] = path.filename().string();
  payload["path"] = path.string();
  if (auto& emit = static_cast<DownloadWatch*>(data)->emit) emit("download:saved", payload);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), data);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), data);
}

}  // namespace

void save_downloads(WebKitWebContext* context, DownloadEmit emit) {
  // One watch for the one shared context; a later shell takes over the telling.
  static DownloadWatch watch;
  static bool connected = false;
  watch.emit = std::move(emit);
  if (!connected) {
    connected = true;
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &watch);
  }
}

WebKitWebContext* shared_web_context() {
  static WebKitWebContext* ctx = [] {
    // Beside the data folder, so page storage survives restarts without mixing with models.
    const auto base = models_dir().parent_path() / "webview";
    const std::string data = (base / "data").string();
    const std::string cache = (base / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    // The pages are a few kilobytes of static text: ask the web process to give memory back
    // early instead of growing its caches toward the machine's size.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMb);
    // The strict threshold first: the conservative one must stay below it.
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.5);
    auto* c = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                              "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(c, scheme.c_str(), serve_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(c);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // The pages speak the user's language: the engine's own guess needs the locale compiled
    // into the C library, which a desktop may lack while LANG still says what the user wants.
    if (const auto tag = page_language_from_env()) {
      const char* languages[] = {tag->c_str(), nullptr};
      webkit_web_context_set_preferred_languages(c, languages);
    }
    return c;
  }();
  return ctx;
}

WebKitSettings* shared_web_settings() {
  static WebKitSettings* settings = [] {
    WebKitSettings* s = webkit_settings_new();
    // Software drawing: the pages are small and mostly still, and a GL compositor costs far
    // more memory and CPU than it saves here, most of all without a GPU.
    webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_page_cache(s, FALSE);
    return s;
  }();
  return settings;
}

}  // namespace tavro::shell
