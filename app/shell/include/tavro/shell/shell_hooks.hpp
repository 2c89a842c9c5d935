#pragma once
// What the shell calls in other areas (deep links, updates, model download, screen-region
// translator, tutor). An empty hook means that area is not in this build: the shell then
// writes its line and goes on.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tavro/core/result.hpp"

namespace tavro::shell {

struct ShellHooks {
  // Registers deep-link handling and handles the links of this launch (its arguments).
  std::function<void(const std::vector<std::string>& launch_args)> register_deep_links;
  // The arguments of a second launch (a tavro:// link among them reaches sign-in).
  std::function<void(const std::vector<std::string>& args)> deep_link_args;
  std::function<void()> start_background_update_check;
  std::function<void()> auto_download_first_model;
  std::function<Status<>()> open_snip_windows;
  std::function<void()> repeat_snip;
  std::function<Status<>()> open_tutor_window;
  std::function<void()> update_open;
  std::function<std::optional<std::string>()> pending_update_version;
};

}  // namespace tavro::shell
