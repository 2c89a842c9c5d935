#pragma once
// UTF-8 helpers. "White space" is the Unicode White_Space property, which is what every
// trim and split of the program means.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

bool is_white_space(char32_t cp);
// General categories Cc, Cf, Zl and Zp: controls, invisible format marks (U+200B, U+202E,
// U+FEFF, …) and the line and paragraph separators.
bool is_control_or_format(char32_t cp);
bool is_valid_utf8(std::string_view s);
// s with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string to_valid_utf8(std::string_view s);

// Decodes the code point at s[i], advancing i; U+FFFD for a malformed byte (i moves by one).
char32_t next_code_point(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t cp);

std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// Splits on runs of white space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view s);

std::size_t code_point_count(std::string_view s);
// The first n code points of s (all of s when it is shorter).
std::string_view take_code_points(std::string_view s, std::size_t n);

// What an error text quotes of an argument or a value from outside: its first
// kMaxQuotedCodePoints code points, and "…" when there was more, so a megabyte argument does
// not come back as a megabyte error.
inline constexpr std::size_t kMaxQuotedCodePoints = 200;
std::string excerpt(std::string_view s);

std::string ascii_lower(std::string_view s);

}  // namespace tavro
