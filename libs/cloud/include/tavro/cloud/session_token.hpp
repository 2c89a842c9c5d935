#pragma once
// The account's session token: one entry of the process's secret store (service "Tavro"),
// read anew by every user; the program keeps no copy of it.
#include <optional>
#include <string>
#include <string_view>

#include "tavro/core/result.hpp"

namespace tavro::cloud {

// The entry's account name, next to the Gemini key's "Gemini API key".
inline constexpr std::string_view kSessionTokenAccount = "Tavro session token";

// The token, or nullopt when none is stored; "keyring: {}" / "keyring get: {}" on failure.
Result<std::optional<std::string>> load_session_token();
// "keyring: {}" / "keyring set: {}".
Status<> save_session_token(std::string_view token);
// A missing entry counts as deleted; "keyring: {}" / "keyring delete: {}".
Status<> delete_session_token();

}  // namespace tavro::cloud
