#pragma once
// The tutor page's two content lists: the teacher personas and the lesson themes, always
// from the base content (language overrides play no part).
#include <string>
#include <string_view>

#include "tavro/core/json.hpp"

namespace tavro::app {

// The persona's sample line: on the first line of the few-shot text that starts with
// `{name}: "`, the text up to the next double quote; "" when no line qualifies.
std::string persona_sample(std::string_view few_shot, std::string_view name);

// [{"id","name","photo","mood","sample"}…] in the content's order.
Json tutor_list_moods();
// [{"id","title","category","cefr_level","objective","setup"}…] in the content's order.
Json tutor_list_themes();

}  // namespace tavro::app
