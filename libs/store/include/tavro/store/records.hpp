#pragma once
// What goes into the history and what comes out of it. Times are milliseconds since the Unix
// epoch. The JSON forms keep the field order below and write absent optionals as null.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tavro/core/json.hpp"

namespace tavro::store {

// One caption of the live pipeline ("audio") or one screen snip ("vision"). The texts are
// only read during the call that takes it.
struct NewCapture {
  std::optional<std::int64_t> session_id;
  std::string_view kind;
  std::string_view original;
  std::string_view translated;
  std::string_view from_lang;
  std::string_view to_lang;
  std::string_view provider;
  std::int64_t created_at = 0;
};

struct CaptureRow {
  std::int64_t id = 0;
  std::optional<std::int64_t> session_id;
  std::string kind;
  std::string original;
  std::string translated;
  std::optional<std::string> from_lang;
  std::optional<std::string> to_lang;
  std::optional<std::string> provider;
  bool starred = false;
  std::int64_t created_at = 0;
};

struct SessionRow {
  std::int64_t id = 0;
  std::int64_t started_at = 0;
  std::optional<std::int64_t> ended_at;
  std::optional<std::string> source_app;
  std::optional<std::string> from_lang;
  std::optional<std::string> to_lang;
  std::int64_t caption_count = 0;
  bool has_summary = false;
  std::optional<std::string> assunto;
};

struct LessonRow {
  std::int64_t id = 0;
  std::int64_t started_at = 0;
  std::optional<std::int64_t> ended_at;
  std::string target_lang;
  std::string l1;
  std::optional<std::string> cefr_level;
  std::string mood_id;
  std::optional<std::string> theme_id;
  std::string mode;
  std::string status;
  std::optional<bool> success_met;
  bool has_recap = false;
  std::int64_t created_at = 0;
};

Json to_json(const CaptureRow& r);
Json to_json(const SessionRow& r);
Json to_json(const LessonRow& r);

// A list as a JSON array, in list order.
template <class Rows>
Json to_json_array(const Rows& rows) {
  Json out = Json::array();
  for (const auto& r : rows) out.push_back(to_json(r));
  return out;
}

}  // namespace tavro::store
