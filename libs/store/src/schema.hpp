#pragma once
// The file format: schema scripts by version, and the forward-only migration.
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "tavro/core/result.hpp"

namespace tavro::store::schema {

// The newest version, the one migrate() ends on.
inline constexpr std::int64_t kVersion = 3;

// Runs the scripts that take a file from `from` to the newest version, each as one
// transaction that also writes user_version. Errors read "migração v{N}: {}".
Status<> migrate(sqlite3* db, std::int64_t from);

}  // namespace tavro::store::schema
