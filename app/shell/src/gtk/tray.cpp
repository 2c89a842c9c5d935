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
  // The constructor is marked deprecated in favour of a GLib-only library the build root
  // does not carry; it still works as documented.
  static AppIndicator* shown = nullptr;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!shown) shown = app_indicator_new("main-tray", kTrayIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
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
