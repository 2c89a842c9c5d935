// Whatever a user types into the history search becomes an FTS5 query over a real database:
// it must find captions or nothing, never make SQLite refuse the query as syntax.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <unistd.h>

#include "tavro/core/unicode.hpp"
#include "tavro/store/history_store.hpp"
#include "tavro/store/queries.hpp"
#include "tavro/store/writes.hpp"

using namespace tavro::store;

namespace {

// One store for the whole run, with captions the queries can match.
HistoryStore& shared_store() {
  static std::shared_ptr<HistoryStore> store = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("tavro-search-fuzz-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    auto opened = open_store(dir / "tavro.db");
    if (!opened) std::abort();
    auto s = *opened;
    auto session = open_session(*s, 1, "en", "pt");
    for (const char* text : {"hello world", "olá \"mundo\" * NEAR(a b)", "AND OR NOT ^col:x", "日本語のテキスト"}) {
      NewCapture c{*session, "caption", text, text, "en", "pt", "fuzz", 2};
      if (!save_caption(*s, c)) std::abort();
    }
    std::atexit([] { std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                                 ("tavro-search-fuzz-" + std::to_string(::getpid()))); });
    return s;
  }();
  return *store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string query = match_query(text);
  if (!query.empty() && query.back() != '*') std::abort();
  // Only valid UTF-8 reaches the store from a page; repaired text stands for the rest.
  auto found = search(shared_store(), tavro::to_valid_utf8(text), 5);
  if (!found) {
    std::fprintf(stderr, "search refused %s: %s\n", query.c_str(), found.error().c_str());
    std::abort();
  }
  return 0;
}
