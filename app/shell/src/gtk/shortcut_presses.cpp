#include "shortcut_presses.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <vector>

namespace tavro::shell {
namespace {

struct HeldKey {
  unsigned keyval;
  std::vector<int> keycodes;  // every key that types it
};

std::vector<HeldKey> g_held;
guint g_watch = 0;
bool g_filtering = false;

Display* xdisplay() {
  GdkDisplay* d = gdk_display_get_default();
  return d && GDK_IS_X11_DISPLAY(d) ? GDK_DISPLAY_XDISPLAY(d) : nullptr;
}

std::vector<int> keycodes_of(unsigned keyval) {
  std::vector<int> codes;
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &n)) {
    for (gint i = 0; i < n; ++i) codes.push_back(static_cast<int>(keys[i].keycode));
    g_free(keys);
  }
  return codes;
}

bool key_released(const HeldKey& key, int keycode) {
  return std::find(key.keycodes.begin(), key.keycodes.end(), keycode) != key.keycodes.end();
}

// The key's release, to whichever of the program's windows has the keyboard then (the
// selection takes it while the key is still down). The server sends it after every repeat of
// that press.
GdkFilterReturn on_event(GdkXEvent* xevent, GdkEvent*, gpointer) {
  const auto* e = static_cast<const XEvent*>(xevent);
  if (e->type == KeyRelease)
    std::erase_if(g_held, [&](const HeldKey& k) { return key_released(k, static_cast<int>(e->xkey.keycode)); });
  return GDK_FILTER_CONTINUE;
}

// A release the program never hears (the keyboard went to another program's window before the
// key came up) shows in the keyboard's state instead. Read only when no event waits: a repeat
// already on its way is not taken for a new press.
gboolean watch_held_keys(gpointer) {
  Display* dpy = xdisplay();
  if (!dpy || g_held.empty()) {
    g_held.clear();
    g_watch = 0;
    return G_SOURCE_REMOVE;
  }
  char down[32] = {};
  XQueryKeymap(dpy, down);
  if (gdk_events_pending()) return G_SOURCE_CONTINUE;
  const auto is_down = [&](int code) { return code >= 0 && code < 256 && (down[code / 8] & (1 << (code % 8))) != 0; };
  std::erase_if(g_held, [&](const HeldKey& k) { return std::none_of(k.keycodes.begin(), k.keycodes.end(), is_down); });
  if (!g_held.empty()) return G_SOURCE_CONTINUE;
  g_watch = 0;
  return G_SOURCE_REMOVE;
}

}  // namespace

bool first_press(unsigned keyval) {
  if (!xdisplay()) return true;
  if (!g_filtering) {
    gdk_window_add_filter(nullptr, on_event, nullptr);
    g_filtering = true;
  }
  if (std::any_of(g_held.begin(), g_held.end(), [&](const HeldKey& k) { return k.keyval == keyval; })) return false;
  g_held.push_back({keyval, keycodes_of(keyval)});
  if (g_watch == 0) g_watch = g_timeout_add(30, watch_held_keys, nullptr);
  return true;
}

}  // namespace tavro::shell
