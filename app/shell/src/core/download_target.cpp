#include "tavro/shell/download_target.hpp"

#include <system_error>

namespace tavro::shell {
namespace fs = std::filesystem;

fs::path downloads_dir(const std::optional<std::string>& xdg_answer, const fs::path& home) {
  if (xdg_answer) {
    std::string dir = *xdg_answer;
    while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r' || dir.back() == ' ')) dir.pop_back();
    const fs::path p(dir);
    if (p.is_absolute() && p.lexically_normal() != home.lexically_normal() &&
        p.lexically_normal() != (home / "").lexically_normal()) {
      return p;
    }
  }
  return home / "Downloads";
}

std::string safe_download_name(const std::string& suggested) {
  std::string name = suggested;
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  std::string clean;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean += c;
  }
  if (clean.empty() || clean == "." || clean == "..") return "download";
  return clean;
}

fs::path free_download_path(const fs::path& dir, const std::string& name) {
  const fs::path first = dir / name;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(first, ec))) return first;
  const fs::path base(name);
  const std::string stem = base.stem().string();
  const std::string ext = base.extension().string();
  for (int n = 2;; ++n) {
    fs::path candidate = dir / (stem + " (" + std::to_string(n) + ")" + ext);
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

}  // namespace tavro::shell
