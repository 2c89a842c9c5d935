/*
 * Sets the listed environment variables that are missing and remembers them, so that restore()
 * leaves the user's own values alone.
 */
#include "tavro/shell/drawing_env.hpp"

#include <cstdlib>

namespace tavro::shell {

EnvDefaults::EnvDefaults(std::span<const EnvSetting> settings) {
  for (const auto& s : settings) {
    if (std::getenv(s.name)) continue;
    if (::setenv(s.name, s.value, 0) == 0) set_.emplace_back(s.name);
  }
}

void EnvDefaults::restore() {
  for (const auto& name : set_) ::unsetenv(name.c_str());
  set_.clear();
}

}  // namespace tavro::shell
