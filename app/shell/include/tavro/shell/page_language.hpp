#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro::shell {

// The language the pages are offered (a tag such as "pt-BR"), from the locale variables in the
// order the C library reads them for messages: LC_ALL, then LC_MESSAGES, then LANG, the first
// that is set and not empty. None for the C and POSIX locales and for a value that does not
// read as a locale name, so the web engine keeps its own default.
std::optional<std::string> page_language(std::string_view lc_all, std::string_view lc_messages, std::string_view lang);

// The same, read from this process's environment.
std::optional<std::string> page_language_from_env();

}  // namespace tavro::shell
