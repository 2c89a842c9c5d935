#pragma once
// The tray icon "main-tray" and its menu, through AppIndicator (StatusNotifier over D-Bus).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tavro/core/result.hpp"

typedef struct _AppIndicator AppIndicator;
typedef struct _GdkPixbuf GdkPixbuf;

namespace tavro::shell {

// The tray's glyph as a new pixbuf, made from its pixels: decoding its PNG would start the
// image library's decoder process, which then stays for the rest of the run.
GdkPixbuf* new_tray_icon_pixbuf();

class Tray {
 public:
  explicit Tray(std::function<void(const std::string& id)> on_item) : on_item_(std::move(on_item)) {}
  // The icon is one per process (a panel's notification area does not take a second one made
  // by the same process well): a later Tray takes it over with its own menu.

  // Main thread. The icon file goes into icon_dir.
  Status<> create(const std::filesystem::path& icon_dir, const std::optional<std::string>& pending_version);
  bool exists() const { return indicator_ != nullptr; }
  // Builds the whole menu again in the current interface language and replaces the old one.
  Status<> rebuild(const std::optional<std::string>& pending_version);

 private:
  std::function<void(const std::string&)> on_item_;
  AppIndicator* indicator_ = nullptr;
};

}  // namespace tavro::shell
