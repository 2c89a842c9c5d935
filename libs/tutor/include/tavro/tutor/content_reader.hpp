#pragma once
// Reads lesson content TOML into records by exact key names: unknown keys are skipped with
// their values, a wrong type or a repeated key fails, and the first absent required field
// is reported as "missing field `name`".
#include <string>
#include <string_view>

#include "tavro/core/result.hpp"
#include "tavro/tutor/content.hpp"

namespace tavro::tutor {

Result<MoodsFile> read_moods_toml(std::string_view text);
Result<Theme> read_theme_toml(std::string_view text);

}  // namespace tavro::tutor
