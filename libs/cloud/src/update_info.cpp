/*
 * Holds the process's one pending update, replaced whole by each new one and handed out as a copy
 * made under slot_mutex, and gives updates their JSON form.
 */
#include "tavro/cloud/update_info.hpp"

#include <mutex>

namespace tavro::cloud {
namespace {

std::mutex slot_mutex;
std::optional<UpdateInfo>& slot() {
  static std::optional<UpdateInfo> s;
  return s;
}

}  // namespace

Json to_json(const UpdateInfo& u) {
  return Json{{"versao", u.versao}, {"atual", u.atual}, {"notas", opt(u.notas)}, {"data", opt(u.data)}};
}

std::optional<UpdateInfo> pending_update() {
  std::lock_guard lock(slot_mutex);
  return slot();
}

void set_pending_update(const UpdateInfo& u) {
  std::lock_guard lock(slot_mutex);
  slot() = u;
}

}  // namespace tavro::cloud
