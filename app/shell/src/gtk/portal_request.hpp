#pragma once
// The desktop portals' request dance: a call that takes a while answers at once with the path
// of a Request object and later sends that object's Response signal. The path is known before
// the call (the caller's unique name and a token of the caller's), so the Response is
// listened for before the call is made and none is missed.
#include <gio/gio.h>

#include <string>
#include <string_view>

namespace tavro::shell {

inline constexpr const char* kPortalBusName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kPortalRequestInterface = "org.freedesktop.portal.Request";

struct PortalHandle {
  std::string token;  // handle_token / session_handle_token
  std::string path;   // where the portal puts the object
};

// A fresh token (prefix and a process-wide count) and the path of the object the portal makes
// for it under folder ("request" or "session").
PortalHandle next_portal_handle(GDBusConnection* bus, std::string_view folder, std::string_view prefix);

// Listens, in the thread's default main context, for the Response of the request at path:
// callback gets the signal's (u response, a{sv} results) parameters.
guint listen_for_response(GDBusConnection* bus, const std::string& path, GDBusSignalCallback callback,
                          gpointer data, GDestroyNotify free_data = nullptr);

}  // namespace tavro::shell
