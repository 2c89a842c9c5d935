#pragma once
// The lesson content texts compiled into the program (the generated source defines them).
#include <span>
#include <string_view>

namespace tavro::tutor::embedded {

struct ThemeText {
  std::string_view id;
  std::string_view text;
};

std::string_view moods_text();
// The eleven theme texts in catalogue order.
std::span<const ThemeText> theme_texts();

}  // namespace tavro::tutor::embedded
