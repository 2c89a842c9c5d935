// A second launch's message reaches the running instance over its socket: any bytes must read
// as a hand-over or be refused, and a hand-over written by a launch must read back whole (bytes
// that are not UTF-8 are written as U+FFFD, so only valid text must come back unchanged).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tavro/core/unicode.hpp"
#include "tavro/shell/single_instance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto h = tavro::shell::parse_handover(text);
  // Arguments hold whatever bytes the launch was given: split the input into some.
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      args.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  const std::string cwd = args.empty() ? std::string() : args.back();
  auto back = tavro::shell::parse_handover(tavro::shell::handover_message(args, cwd));
  if (!back || back->args.size() != args.size()) std::abort();
  if (tavro::is_valid_utf8(text) && (back->args != args || back->cwd != cwd)) std::abort();
  if (h) (void)tavro::shell::handover_message(h->args, h->cwd);
  return 0;
}
