#include "tavro/store/export.hpp"

#include <algorithm>
#include <cstdio>

#include "tavro/core/unicode.hpp"
#include "tavro/store/queries.hpp"

namespace tavro::store {
namespace {

// Every text field is quoted, so commas, quotes and line breaks inside a caption stay inside
// its field. Cells are written as the captions hold them: one starting with "=", "+", "-" or
// "@" is not escaped, since the file is data for any reader, not a spreadsheet's input only.
void csv_field(std::string& out, std::string_view v) {
  out += '"';
  for (char ch : v) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
}

std::string markdown(const std::vector<CaptureRow>& rows) {
  std::string out = "# Histórico Tavro\n\n";
  for (const auto& r : rows) {
    out += "- **";
    out += trim(r.original);
    out += "**\n  ";
    out += trim(r.translated);
    out += "\n\n";
  }
  return out;
}

std::string csv(const std::vector<CaptureRow>& rows) {
  std::string out = "created_at,kind,from,to,original,translated\n";
  for (const auto& r : rows) {
    out += std::to_string(r.created_at);
    out += ',';
    csv_field(out, r.kind);
    out += ',';
    csv_field(out, r.from_lang.value_or(""));
    out += ',';
    csv_field(out, r.to_lang.value_or(""));
    out += ',';
    csv_field(out, r.original);
    out += ',';
    csv_field(out, r.translated);
    out += '\n';
  }
  return out;
}

// A cue ends at its first blank line, so a text holding one (followed by a number and a time
// line, say) would read as cues of its own: inside a cue, blank lines go and every line break
// is written as one line feed.
void srt_text(std::string& out, std::string_view text) {
  bool first = true;
  while (!text.empty()) {
    const auto end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    if (!trim(line).empty()) {
      if (!first) out += '\n';
      out += line;
      first = false;
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// Each cue lasts until the next begins, but at least 800 ms; the last lasts 3 s.
std::string srt(const std::vector<CaptureRow>& rows) {
  std::string out;
  const std::int64_t first = rows.front().created_at;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::int64_t start = rows[i].created_at - first;
    const std::int64_t end = i + 1 < rows.size()
                                 ? std::max(rows[i + 1].created_at - first, start + 800)
                                 : start + 3000;
    out += std::to_string(i + 1);
    out += '\n';
    out += srt_time(start);
    out += " --> ";
    out += srt_time(end);
    out += '\n';
    srt_text(out, trim(rows[i].translated));
    out += "\n\n";
  }
  return out;
}

std::string plain(const std::vector<CaptureRow>& rows) {
  std::string out;
  for (const auto& r : rows) {
    out += trim(r.original);
    out += '\n';
    out += trim(r.translated);
    out += "\n\n";
  }
  return out;
}

}  // namespace

std::string srt_time(std::int64_t t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld,%03lld",
                static_cast<long long>(t / 3'600'000), static_cast<long long>(t % 3'600'000 / 60'000),
                static_cast<long long>(t % 60'000 / 1000), static_cast<long long>(t % 1000));
  return buf;
}

std::string render_export(const std::vector<CaptureRow>& rows, std::string_view format) {
  if (rows.empty()) return {};
  if (format == "md") return markdown(rows);
  if (format == "csv") return csv(rows);
  if (format == "srt") return srt(rows);
  return plain(rows);
}

std::string render_transcript(const std::vector<CaptureRow>& rows) {
  std::string out;
  for (const auto& r : rows) {
    out += trim(r.original);
    auto translated = trim(r.translated);
    if (!translated.empty()) {
      out += "\n\u2192 ";
      out += translated;
    }
    out += "\n\n";
  }
  return out;
}

Result<std::string> export_session(HistoryStore& store, std::int64_t session_id,
                                   std::string_view format) {
  auto rows = list_captures(store, session_id);
  if (!rows) return fail(std::move(rows).error());
  return render_export(*rows, format);
}

Result<std::string> session_transcript(HistoryStore& store, std::int64_t session_id) {
  auto rows = list_captures(store, session_id);
  if (!rows) return fail(std::move(rows).error());
  return render_transcript(*rows);
}

}  // namespace tavro::store
