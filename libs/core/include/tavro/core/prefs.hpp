#pragma once
// One-value preference files in the data folder. Read whole on every use (nothing cached),
// trimmed; a missing, unreadable or non-UTF-8 file reads as absent, and so does anything but a
// regular file or a file larger than kMaxPrefBytes. Writes replace the file
// atomically through a temporary file in the same folder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavro/core/result.hpp"

namespace tavro {

// The largest preference file read; the largest one written (a locked region) is far smaller.
inline constexpr std::uint64_t kMaxPrefBytes = 64 * 1024;

// The trimmed content of a preference file, or nullopt when it cannot be read as UTF-8.
std::optional<std::string> read_pref(std::string_view name);
// As read_pref, but an empty (all-blank) file also reads as nullopt.
std::optional<std::string> read_pref_nonempty(std::string_view name);

struct PrefWriteError {
  enum class Step { CreateFolder, Write };
  Step step;
  std::string message;  // the system's error text
};

// Creates the data folder with its parents, then replaces the file with text (no line end).
Status<PrefWriteError> write_pref(std::string_view name, std::string_view text);
// write_pref for callers that answer only a text: error_prefix then the system's error text.
Status<> save_pref(std::string_view name, std::string_view text, std::string_view error_prefix = {});

// Booleans: "on unless zero" reads true unless the trimmed text is exactly "0" (a missing
// file reads true); "off unless one" reads true only for exactly "1".
bool pref_on_unless_zero(std::string_view name);
bool pref_off_unless_one(std::string_view name);
inline const char* bool_text(bool on) { return on ? "1" : "0"; }

// A decimal number, or nullopt when the file is missing or its text does not parse.
std::optional<double> read_pref_number(std::string_view name);
// Shortest decimal text that reads back as the same double ("0.55", "1", "0.3").
std::string shortest_decimal(double v);

}  // namespace tavro
