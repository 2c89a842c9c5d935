#pragma once
// The pages and pictures of the interface, compiled into the program as Brotli streams.
#include <cstddef>
#include <span>
#include <string_view>

namespace tavro::shell {

struct AssetEntry {
  std::string_view key;  // path below the pages folder, with a leading "/"
  const unsigned char* data;
  std::size_t size;
  // The CSP hash sources of the page's inline scripts, separated by blanks; empty otherwise.
  std::string_view script_hashes;
};

// Sorted by key; generated at build time.
std::span<const AssetEntry> asset_table();

}  // namespace tavro::shell
