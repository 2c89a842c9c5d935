#pragma once
// The built-in lesson content: four personas and eleven themes, read anew from the embedded
// TOML on every call (nothing is cached), plus the CEFR level reader and the per-language
// accessors that pick an override or the base field.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/tutor/content.hpp"

namespace tavro::tutor {

// CEFR level index: 0 A1, 1 A2, 2 B1, 3 B2, 4 C1, 5 C2.
using CefrLevel = std::uint8_t;

std::vector<Mood> moods();
std::optional<Mood> mood_by_id(std::string_view id);

std::vector<Theme> parse_themes();
std::vector<Theme> themes();
std::optional<Theme> theme_by_id(std::string_view id);

// Two characters, ASCII letters compared without case: "A1".."C2" give 0..5.
std::optional<CefrLevel> parse_cefr_level(std::string_view code);
// "A1".."C2"; indexes above 5 read as C2.
std::string_view cefr_code(CefrLevel level);

// The override of `lang` when it has a non-empty value, else the record's own field. The
// views stay valid while the record lives unchanged.
std::string_view style_for(const Mood& mood, std::string_view lang);
std::string_view under_stress_for(const Mood& mood, std::string_view lang);
std::string_view few_shot_for(const Mood& mood, std::string_view lang);
const std::vector<std::string>& target_vocab_for(const Theme& theme, std::string_view lang);
const std::vector<std::string>& key_phrases_for(const Theme& theme, std::string_view lang);
std::string_view grammar_focus_for(const Theme& theme, std::string_view lang);

}  // namespace tavro::tutor
