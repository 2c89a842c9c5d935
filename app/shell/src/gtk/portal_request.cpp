/*
 * Works out the object path a portal gives a request or session before the call is made, and
 * subscribes to the Response signal on such a path. The caller must send the handle's token in the
 * call's options, or the path won't match.
 */
#include "portal_request.hpp"

#include <atomic>

namespace tavro::shell {

PortalHandle next_portal_handle(GDBusConnection* bus, std::string_view folder, std::string_view prefix) {
  static std::atomic<unsigned> count{0};
  PortalHandle h;
  // One atomic count serves all prefixes and threads: tavro_shot1 may be followed by tavro_keys2.
  h.token = std::string(prefix) + std::to_string(++count);
  // ":1.42" becomes "1_42".
  std::string sender = g_dbus_connection_get_unique_name(bus) ? g_dbus_connection_get_unique_name(bus) : "";
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  // For example /org/freedesktop/portal/desktop/request/1_42/tavro_shot1.
  h.path = std::string(kPortalPath) + "/" + std::string(folder) + "/" + sender + "/" + h.token;
  return h;
}

guint listen_for_response(GDBusConnection* bus, const std::string& path, GDBusSignalCallback callback,
                          gpointer data, GDestroyNotify free_data) {
  return g_dbus_connection_signal_subscribe(bus, kPortalBusName, kPortalRequestInterface, "Response", path.c_str(),
                                            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, callback, data, free_data);
}

}  // namespace tavro::shell
