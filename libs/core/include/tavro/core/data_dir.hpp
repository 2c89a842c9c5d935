#pragma once
// The data folder: everything the program writes lives here. Computed anew on each call and
// never created by the path functions; writers make it through ensure_data_dir, which keeps it
// private to the account (0700) whatever the umask, since it holds the history.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tavro/core/result.hpp"

namespace tavro {

// The account's data home: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share when HOME is one, else the home the system's user database gives this
// account (`account_home`, when absolute) plus .local/share. Never a relative path, which
// would put the history into whatever folder the program was started from; without any of
// them, the text that says so.
Result<std::filesystem::path> data_home_from(const char* xdg_data_home, const char* home, const char* account_home);
// data_home_from with the environment and the system's record of the running account.
Result<std::filesystem::path> data_home();

// data_home()/Tavro/models. Without a data home (the program refuses to start then) a path
// under /dev/null, where nothing can ever be made.
std::filesystem::path models_dir();
// The data folder joined with a file name, taken as it comes.
std::filesystem::path model_path(std::string_view name);

// Makes every missing folder of `dir` with mode 0700 (set after mkdir, so the umask cannot
// widen or narrow it). Folders that exist are left as they are.
Status<> create_private_dirs(const std::filesystem::path& dir);
// Makes the data folder as create_private_dirs does and brings a folder of ours that
// an earlier version left open to others back to 0700.
Status<> ensure_data_dir();

// True for a name that can only ever mean a file directly inside a folder: not empty, not
// "." or "..", and without "/" or NUL. Names that come from outside (model ids, provider
// names, listed files) must pass before they become part of a path.
bool is_plain_file_name(std::string_view name);

// model_path(name) for a plain file name, else nullopt: the one way a name from outside
// becomes a file in the data folder.
std::optional<std::filesystem::path> data_file(std::string_view name);

}  // namespace tavro
