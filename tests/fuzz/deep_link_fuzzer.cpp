// A tavro:// link comes from whoever wrote the e-mail or the web page: any bytes must read as a
// link or not, and its query's pairs as values or nothing; a launch's arguments with links
// among them must be picked out the same way. A token that is taken is UTF-8 without control
// or format characters and without white space at either end.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavro/cloud/deep_link.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/core/unicode.hpp"

using namespace tavro::cloud;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (tavro::set_diag_sink([](std::string_view) {}), true);
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto link = parse_link(text)) {
    // What a log line may show never carries the query, where the token travels.
    if (link->shown.find_first_of("?#") != std::string::npos) std::abort();
    (void)form_value(link->query, "token");
    if (auto taken = auth_link_token(*link)) {
      const std::string& token = *taken;
      if (token.empty() || !tavro::is_valid_utf8(token) || tavro::trim(token).size() != token.size()) std::abort();
      for (std::size_t i = 0; i < token.size();)
        if (tavro::is_control_or_format(tavro::next_code_point(token, i))) std::abort();
    }
  }
  (void)form_value(text, "token");
  (void)form_value(text, "");
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == '\n') {
      args.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  (void)last_auth_token(deep_links_in(args), LinkSource::Delivered);
  return 0;
}
