#pragma once
// The four Whisper models the program offers, and the `.active` preference that names the
// one in use.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/json.hpp"
#include "tavro/core/result.hpp"

namespace tavro::cloud {

struct WhisperModelInfo {
  std::string id;
  std::string name;
  std::uint32_t size_mb = 0;
  std::string ram_recommended;
  std::string languages;
  std::string quality;
  std::string speed;
  std::string speed_level;
  std::string description;
  std::string url;
  bool downloaded = false;
  bool active = false;
};
Json to_json(const WhisperModelInfo& m);

// The build's hub address that model ids are appended to: "{hub}/{repo}/resolve/main" (the
// one in use is endpoints().whisper_base).
std::string whisper_download_base();

// The trimmed content of `.active`, or nullopt when missing, unreadable or blank.
std::optional<std::string> active_whisper_model();
// Writes `.active` (creating the data folder); the system's error text on failure.
Status<> write_active_whisper(std::string_view id);

// The catalogue's name for a model id ("Whisper Base"), without reading the disk; nullopt for
// an id outside the catalogue.
std::optional<std::string_view> whisper_model_name(std::string_view id);

// Whether file is a whole Whisper model as whisper.cpp reads one: a regular file in the ggml
// layout with every tensor its header calls for, none of them past the end
// (model_files::check_whisper_file); the reason otherwise.
// A downloaded model must pass it to take its name, and a model that fails it is not there.
Status<std::string> check_whisper_model_file(const std::filesystem::path& file);

// The four rows in catalogue order, with `downloaded` and `active` read from disk now.
std::vector<WhisperModelInfo> whisper_catalogue();

}  // namespace tavro::cloud
