#pragma once
// Diagnostics: one line on standard error per message, beginning with a bracketed area tag
// such as "[pipeline]". Each line is written with a single write so lines from different
// threads never interleave.
#include <functional>
#include <string>
#include <string_view>

namespace tavro {

// Writes "[area] message".
void diag(std::string_view area, std::string_view message);
// Writes a line as it stands (for lines the program formats whole, such as the timing line).
void diag_line(std::string_view line);

// Tests may capture the lines; pass an empty function to write to stderr again.
void set_diag_sink(std::function<void(std::string_view line)> sink);

}  // namespace tavro
