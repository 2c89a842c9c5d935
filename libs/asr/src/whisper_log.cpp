#include "tavro/asr/whisper_log.hpp"

#include <ggml.h>
#include <whisper.h>

#include <mutex>
#include <string>

#include "tavro/core/diag.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro::asr {
namespace {

// The libraries hand over pieces of lines (a message may end without a line break and be
// continued by the next call, ggml's CONT level); whole lines are written once complete.
std::mutex pending_mutex;
std::string pending;
thread_local std::string last_error;

void on_log(ggml_log_level level, const char* text, void*) {
  if (!text) return;
  if (level == GGML_LOG_LEVEL_ERROR) {
    std::string_view t = trim(text);
    if (!t.empty()) last_error = std::string(t);
  }
  std::lock_guard lock(pending_mutex);
  if (level != GGML_LOG_LEVEL_CONT && !pending.empty() && pending.back() != '\n') {
    diag("whisper", trim(pending));
    pending.clear();
  }
  pending += text;
  std::size_t nl;
  while ((nl = pending.find('\n')) != std::string::npos) {
    std::string_view line = trim(std::string_view(pending).substr(0, nl));
    if (!line.empty()) diag("whisper", line);
    pending.erase(0, nl + 1);
  }
}

}  // namespace

void install_whisper_log_hooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    whisper_log_set(on_log, nullptr);
    ggml_log_set(on_log, nullptr);
  });
}

std::string take_last_whisper_error() {
  std::string out;
  out.swap(last_error);
  return out;
}

}  // namespace tavro::asr
