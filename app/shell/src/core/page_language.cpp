/*
 * Turns the POSIX locale variables into a language tag for the pages, such as pt_BR.UTF-8 into
 * pt-BR, or gives none when the locale names no language.
 */
#include "tavro/shell/page_language.hpp"

#include <algorithm>
#include <cstdlib>

namespace tavro::shell {
namespace {

bool all_of_class(std::string_view s, bool (*ok)(char)) { return std::all_of(s.begin(), s.end(), ok); }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }

}  // namespace

std::optional<std::string> page_language(std::string_view lc_all, std::string_view lc_messages, std::string_view lang) {
  // The first non-empty variable decides, even if its value turns out unusable; the later ones are
  // then not tried.
  std::string_view name = !lc_all.empty() ? lc_all : !lc_messages.empty() ? lc_messages : lang;
  // language[_territory][.codeset][@modifier]
  name = name.substr(0, name.find_first_of(".@"));
  const auto sep = name.find('_');
  const std::string_view language = name.substr(0, sep);
  const std::string_view territory = sep == std::string_view::npos ? std::string_view{} : name.substr(sep + 1);
  // "C" and "POSIX" fail the length test here, as does "C.UTF-8" once its codeset is cut.
  if (language.size() < 2 || language.size() > 3 || !all_of_class(language, is_alpha)) return std::nullopt;
  // An underscore must be followed by a territory: "pt_" is refused, while "pt" alone passes.
  if (sep != std::string_view::npos && (territory.size() < 2 || territory.size() > 3 || !all_of_class(territory, is_alnum)))
    return std::nullopt;
  std::string tag;
  for (char c : language) tag += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (!territory.empty()) {
    tag += '-';
    for (char c : territory) tag += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return tag;
}

std::optional<std::string> page_language_from_env() {
  const auto var = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string_view(v ? v : "");
  };
  return page_language(var("LC_ALL"), var("LC_MESSAGES"), var("LANG"));
}

}  // namespace tavro::shell
