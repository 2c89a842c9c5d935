#pragma once
// Answers the windows' requests under the application origin from the asset table.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tavro/shell/asset_table.hpp"

namespace tavro::shell {

// The application origin: every window loads its page from here.
inline constexpr std::string_view kAppScheme = "tavro-app";
inline constexpr std::string_view kAppOrigin = "tavro-app://app";

struct AssetResponse {
  std::string body;
  std::string content_type;
  std::optional<std::string> content_security_policy;  // pages only
};

// The path part of a request (no query or fragment). nullopt answers "not found".
std::optional<AssetResponse> serve_asset(std::string_view path);
std::optional<AssetResponse> serve_asset_from(std::span<const AssetEntry> table, std::string_view path);

// The address a window opens for a page ("index.html", "snip.html?mx=0").
std::string app_url(std::string_view page);
// The path part of an application address, or nullopt for any other address.
std::optional<std::string> app_path_of(std::string_view url);

std::string percent_decode(std::string_view s);
// nullopt when the stream does not decode.
std::optional<std::string> brotli_decode(const unsigned char* data, std::size_t size);

}  // namespace tavro::shell
