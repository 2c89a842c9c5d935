#pragma once
// One file fetched from the network into its place: streamed to a partial file next to it
// (its last extension replaced by "part") and renamed only once it is whole, with the whole
// percentage reported each time it changes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "tavro/core/result.hpp"

namespace tavro {

// The partial file of a destination: "x.gguf" gives "x.part", "x" gives "x.part".
std::filesystem::path partial_file(const std::filesystem::path& destination);

struct FileDownload {
  std::string url;
  std::filesystem::path destination;
  std::chrono::milliseconds timeout{std::chrono::hours(2)};
  // Called with the new percentage whenever it changes; only when the length is announced.
  std::function<void(std::uint32_t pct)> on_percent;
  // Follows the short-body text, as the caller's users are told what to do next.
  std::string incomplete_note;
};

// The failure texts: "HTTP: {}", "HTTP {status}", the system's text for a file step, and
// "download incompleto ({received}/{expected} bytes)" for a short body (the partial file is
// then deleted).
Status<std::string> download_file(const FileDownload& job);

}  // namespace tavro
