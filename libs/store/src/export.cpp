#include "tavro/store/export.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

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

void markdown_row(std::string& out, const CaptureRow& r) {
  out += "- **";
  out += trim(r.original);
  out += "**\n  ";
  out += trim(r.translated);
  out += "\n\n";
}

void csv_row(std::string& out, const CaptureRow& r) {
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

void plain_row(std::string& out, const CaptureRow& r) {
  out += trim(r.original);
  out += '\n';
  out += trim(r.translated);
  out += "\n\n";
}

// How many captions a streamed export reads under the store's lock at a time.
constexpr std::int64_t kExportStep = 1000;

}  // namespace

std::string srt_time(std::int64_t t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld,%03lld",
                static_cast<long long>(t / 3'600'000), static_cast<long long>(t % 3'600'000 / 60'000),
                static_cast<long long>(t % 60'000 / 1000), static_cast<long long>(t % 1000));
  return buf;
}

ExportRenderer::ExportRenderer(std::string_view format)
    : format_(format == "md"    ? Format::Markdown
              : format == "csv" ? Format::Csv
              : format == "srt" ? Format::Srt
                                : Format::Plain) {}

void ExportRenderer::add(const CaptureRow& row, std::string& out) {
  if (count_++ == 0) {
    if (format_ == Format::Markdown) out += "# Histórico Tavro\n\n";
    if (format_ == Format::Csv) out += "created_at,kind,from,to,original,translated\n";
    first_ = row.created_at;
  }
  switch (format_) {
    case Format::Markdown: return markdown_row(out, row);
    case Format::Csv: return csv_row(out, row);
    case Format::Plain: return plain_row(out, row);
    case Format::Srt: {
      // A cue lasts until the next begins, but at least 800 ms: it is written when the next
      // caption is known. A clock set back during the session never puts a cue before the one
      // written before it.
      const std::int64_t start = std::max(row.created_at - first_, pending_ ? pending_->start : 0);
      if (pending_) cue(out, std::max(start, pending_->start + 800));
      pending_ = Cue{count_, start, std::string(trim(row.translated))};
      return;
    }
  }
}

void ExportRenderer::finish(std::string& out) {
  // The last cue lasts 3 s.
  if (pending_) cue(out, pending_->start + 3000);
}

void ExportRenderer::cue(std::string& out, std::int64_t end) {
  out += std::to_string(pending_->number);
  out += '\n';
  out += srt_time(pending_->start);
  out += " --> ";
  out += srt_time(end);
  out += '\n';
  srt_text(out, pending_->text);
  out += "\n\n";
  pending_.reset();
}

std::string render_export(const std::vector<CaptureRow>& rows, std::string_view format) {
  std::string out;
  ExportRenderer renderer(format);
  for (const auto& r : rows) renderer.add(r, out);
  renderer.finish(out);
  return out;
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

Result<std::int64_t> stream_export(HistoryStore& store, std::int64_t session_id, std::string_view format,
                                   const ExportWrite& write, const ExportProgress& progress) {
  auto total = count_captures(store, session_id);
  if (!total) return fail(std::move(total).error());
  ExportRenderer renderer(format);
  std::int64_t after = 0;
  std::int64_t done = 0;
  std::string text;
  for (;;) {
    auto rows = list_captures_after(store, session_id, after, kExportStep);
    if (!rows) return fail(std::move(rows).error());
    text.clear();
    for (const auto& r : *rows) renderer.add(r, text);
    const bool last = static_cast<std::int64_t>(rows->size()) < kExportStep;
    if (last) renderer.finish(text);
    if (!text.empty())
      if (auto written = write(text); !written) return fail(std::move(written).error());
    done += static_cast<std::int64_t>(rows->size());
    // Captions saved meanwhile count too: the total never falls behind what was written.
    *total = std::max(*total, done);
    if (progress && !rows->empty()) progress(done, *total);
    if (last) return done;
    after = rows->back().id;
  }
}

Result<std::string> export_session(HistoryStore& store, std::int64_t session_id,
                                   std::string_view format) {
  std::string out;
  auto written = stream_export(store, session_id, format, [&](std::string_view part) -> Status<> {
    out += part;
    return {};
  });
  if (!written) return fail(std::move(written).error());
  return out;
}

Result<std::string> session_transcript(HistoryStore& store, std::int64_t session_id) {
  auto rows = list_captures(store, session_id);
  if (!rows) return fail(std::move(rows).error());
  return render_transcript(*rows);
}

}  // namespace tavro::store
