#pragma once
// The update facility: reads the feed, and installs a release by downloading its program
// file next to the running one, checking its minisign signature over the whole file, and
// renaming it over the old program in one step. Whatever moment the process is stopped at,
// the program file is either the old one or the whole new one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tavro/build_config.hpp"
#include "tavro/cloud/minisign.hpp"
#include "tavro/cloud/update_feed.hpp"
#include "tavro/core/http.hpp"
#include "tavro/core/result.hpp"

namespace tavro::cloud {

struct UpdaterSettings {
  std::string feed_url = build::kUpdateFeed;
  std::string public_key = build::kUpdatePubkey;
  std::string current_version = build::kVersion;
  // The program file an install replaces; empty means this process's own executable.
  std::filesystem::path program;
};

// Points of an install that tests stop the process at.
enum class InstallStep { Downloading, Verified, Replacing, Replaced };
using InstallObserver = std::function<void(InstallStep)>;
using InstallProgress = std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>;

class Updater {
 public:
  // Fails when the public key does not read or an address is missing.
  static Result<Updater> make(UpdaterSettings settings);

  // The newer release the feed offers, or nullopt when it offers nothing newer.
  Result<std::optional<FeedRelease>> check(const Headers& extra_headers = {}) const;

  // Replaces the program with the release's file once its signature holds. Refuses before
  // downloading anything when the program's folder cannot be written.
  Status<> install(const FeedRelease& release, const InstallProgress& progress,
                   const InstallObserver& observer = {}) const;

  const UpdaterSettings& settings() const { return settings_; }
  // The program file an install replaces.
  Result<std::filesystem::path> program() const;

 private:
  Updater(UpdaterSettings s, MinisignKey k) : settings_(std::move(s)), key_(k) {}
  UpdaterSettings settings_;
  MinisignKey key_;
};

// The file this process runs from.
Result<std::filesystem::path> own_program();

// The arguments this process was started with, argv[0] included.
std::vector<std::string> own_arguments();

// Replaces this process with program run with argv (argv[0] included); answers only when
// that fails.
Status<> restart_program(const std::filesystem::path& program, const std::vector<std::string>& argv);

}  // namespace tavro::cloud
