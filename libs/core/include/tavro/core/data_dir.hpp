#pragma once
// The data folder: everything the program writes lives here. Computed anew on each call and
// never created by these functions; writers create it when they first need it.
#include <filesystem>
#include <optional>
#include <string_view>

namespace tavro {

// $XDG_DATA_HOME/Tavro/models, else $HOME/.local/share/Tavro/models, else the relative "models".
std::filesystem::path models_dir();
// The data folder joined with a file name, taken as it comes.
std::filesystem::path model_path(std::string_view name);

// True for a name that can only ever mean a file directly inside a folder: not empty, not
// "." or "..", and without "/" or NUL. Names that come from outside (model ids, provider
// names, listed files) must pass before they become part of a path.
bool is_plain_file_name(std::string_view name);

// model_path(name) for a plain file name, else nullopt: the one way a name from outside
// becomes a file in the data folder.
std::optional<std::filesystem::path> data_file(std::string_view name);

}  // namespace tavro
