#include "tavro/core/data_dir.hpp"

#include <cstdlib>
#include <string>

namespace tavro {

std::filesystem::path models_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The XDG rules ignore a relative XDG_DATA_HOME.
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / "Tavro" / "models";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::filesystem::path(home) / ".local" / "share" / "Tavro" / "models";
  return std::filesystem::path("models");
}

std::filesystem::path model_path(std::string_view name) { return models_dir() / std::string(name); }

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\0') return false;
  return true;
}

std::optional<std::filesystem::path> data_file(std::string_view name) {
  if (!is_plain_file_name(name)) return std::nullopt;
  return model_path(name);
}

}  // namespace tavro
