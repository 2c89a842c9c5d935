#include "tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "tavro/app/preferences.hpp"
#include "tavro/shell/shortcuts.hpp"
#include "tavro/shell/tray_icon.hpp"
#include "tavro/shell/tray_menu.hpp"

namespace tavro::shell {
namespace {

struct ItemData {
  std::function<void(const std::string&)>* on_item;
  std::string id;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* d = static_cast<ItemData*>(data);
  (*d->on_item)(d->id);
}

void free_item(gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }

// Where no tray host speaks the indicator protocol, the library falls back to a status icon
// that looks the icon up through the toolkit's icon theme; found as a file there, it would be
// decoded (see new_tray_icon_pixbuf). The theme gets the pixels instead.
void register_icon_pixels() {
  static bool done = false;
  if (done) return;
  done = true;
  GdkPixbuf* icon = new_tray_icon_pixbuf();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_icon_theme_add_builtin_icon(kTrayIconName, kTrayIconSize, icon);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(icon);
}

GtkWidget* build_menu(const std::optional<std::string>& version, std::function<void(const std::string&)>* on_item) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : build_tray_entries(app::ui_lang(), app::tutor_enabled(), version)) {
    if (entry.separator()) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
    if (auto accel = to_accelerator(entry.accelerator)) {  // an empty text does not translate
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(accel->c_str(), &key, &mods);
      GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
      if (GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
    }
    g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), new ItemData{on_item, entry.id}, free_item,
                          GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  return menu;
}

// Where no tray host speaks the indicator protocol, the library shows a status icon in the
// desktop's XEmbed tray instead. Its own one is shown first and named afterwards, and naming a
// shown icon makes the toolkit drop and remake the tray window while the tray's resize of it is
// still pending: every start under such a panel then logged a Gdk critical. This indicator's
// status icon keeps the program's own window class and does the rest as the library's does.
struct TavroIndicator {
  AppIndicator parent;
};
struct TavroIndicatorClass {
  AppIndicatorClass parent_class;
};
G_DEFINE_TYPE(TavroIndicator, tavro_indicator, APP_INDICATOR_TYPE)

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void sync_status_icon(AppIndicator* self, GtkStatusIcon* icon) {
  const AppIndicatorStatus status = app_indicator_get_status(self);
  const gchar* name =
      status == APP_INDICATOR_STATUS_ATTENTION ? app_indicator_get_attention_icon(self) : app_indicator_get_icon(self);
  if (status == APP_INDICATOR_STATUS_PASSIVE) gtk_status_icon_set_visible(icon, FALSE);
  if (name) gtk_status_icon_set_from_icon_name(icon, name);
  if (status != APP_INDICATOR_STATUS_PASSIVE) gtk_status_icon_set_visible(icon, TRUE);
}

void on_icon_changed(AppIndicator* self, gpointer icon) { sync_status_icon(self, GTK_STATUS_ICON(icon)); }
void on_status_changed(AppIndicator* self, const gchar*, gpointer icon) {
  sync_status_icon(self, GTK_STATUS_ICON(icon));
}

void pop_up_menu(GtkStatusIcon* icon, guint button, guint time, AppIndicator* self) {
  if (GtkMenu* menu = app_indicator_get_menu(self))
    gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
}
void on_icon_activate(GtkStatusIcon* icon, gpointer self) {
  pop_up_menu(icon, 1, gtk_get_current_event_time(), APP_INDICATOR(self));
}
void on_icon_popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer self) {
  pop_up_menu(icon, button, time, APP_INDICATOR(self));
}

GtkStatusIcon* status_icon_fallback(AppIndicator* self) {
  GtkStatusIcon* icon = gtk_status_icon_new();
  if (const gchar* title = app_indicator_get_title(self)) gtk_status_icon_set_title(icon, title);
  g_signal_connect(self, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(on_status_changed), icon);
  g_signal_connect(self, APP_INDICATOR_SIGNAL_NEW_ICON, G_CALLBACK(on_icon_changed), icon);
  g_signal_connect(self, APP_INDICATOR_SIGNAL_NEW_ATTENTION_ICON, G_CALLBACK(on_icon_changed), icon);
  sync_status_icon(self, icon);
  g_signal_connect(icon, "activate", G_CALLBACK(on_icon_activate), self);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(on_icon_popup_menu), self);
  return icon;
}

// A tray host that speaks the protocol came up after all.
void status_icon_unfallback(AppIndicator* self, GtkStatusIcon* icon) {
  g_signal_handlers_disconnect_by_data(self, icon);
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}
G_GNUC_END_IGNORE_DEPRECATIONS

void tavro_indicator_class_init(TavroIndicatorClass* klass) {
  AppIndicatorClass* indicator = APP_INDICATOR_CLASS(klass);
  indicator->fallback = status_icon_fallback;
  indicator->unfallback = status_icon_unfallback;
}
void tavro_indicator_init(TavroIndicator*) {}

}  // namespace

GdkPixbuf* new_tray_icon_pixbuf() {
  const std::vector<unsigned char> rgba = tray_icon_rgba();
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kTrayIconSize, kTrayIconSize,
                                              kTrayIconSize * 4);
  g_bytes_unref(bytes);
  return icon;
}

Status<> Tray::create(const std::filesystem::path& icon_dir, const std::optional<std::string>& version) {
  if (auto written = write_tray_icon(icon_dir); !written) return fail("ícone: " + written.error());
  register_icon_pixels();
  GtkWidget* menu = build_menu(version, &on_item_);
  // The library is marked deprecated in favour of a GLib-only one the build root does not
  // carry; it still works as documented.
  static AppIndicator* shown = nullptr;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!shown)
    shown = APP_INDICATOR(g_object_new(tavro_indicator_get_type(), "id", "main-tray", "category", "ApplicationStatus",
                                       "icon-name", kTrayIconName, nullptr));
  G_GNUC_END_IGNORE_DEPRECATIONS
  indicator_ = shown;
  if (!indicator_) return fail(std::string("app_indicator_new"));
  app_indicator_set_icon_theme_path(indicator_, icon_dir.c_str());
  app_indicator_set_icon_full(indicator_, kTrayIconName, "Tavro");
  app_indicator_set_title(indicator_, "Tavro");
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  return {};
}

Status<> Tray::rebuild(const std::optional<std::string>& version) {
  if (!indicator_) return fail(std::string("tray inexistente"));
  GtkWidget* menu = build_menu(version, &on_item_);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  return {};
}

}  // namespace tavro::shell
