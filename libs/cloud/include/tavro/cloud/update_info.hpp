#pragma once
// The description of an available update, and the process-wide slot of the one the
// background check found.
#include <optional>
#include <string>

#include "tavro/core/json.hpp"

namespace tavro::cloud {

struct UpdateInfo {
  std::string versao;  // the new version
  std::string atual;   // the running version
  std::optional<std::string> notas;
  std::optional<std::string> data;
};
Json to_json(const UpdateInfo& u);

// A copy of the pending update, or nullopt until the background check has found one.
std::optional<UpdateInfo> pending_update();
void set_pending_update(const UpdateInfo& u);

}  // namespace tavro::cloud
