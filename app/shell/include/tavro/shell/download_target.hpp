#pragma once
// Where a file a page offers for download is saved: the user's Downloads folder, under the
// page's name made safe, never over a file that is already there.
#include <filesystem>
#include <optional>
#include <string>

namespace tavro::shell {

// The Downloads folder from the answer of `xdg-user-dir DOWNLOAD` (absent when it could not
// run); that tool answers the home folder itself when none is configured, which counts as none.
std::filesystem::path downloads_dir(const std::optional<std::string>& xdg_answer, const std::filesystem::path& home);

// The last component of a suggested name, without control characters; "download" when nothing
// usable is left (".", "..", empty).
std::string safe_download_name(const std::string& suggested);

// The Downloads folder as the desktop names it now: `xdg-user-dir DOWNLOAD` run in this
// moment (it waits for the tool, so never on the main loop), HOME as it is now.
std::filesystem::path user_downloads_dir();

// `dir`/`name` when free, else "stem (2).ext", "stem (3).ext", … the first that does not exist.
std::filesystem::path free_download_path(const std::filesystem::path& dir, const std::string& name);

}  // namespace tavro::shell
