/*
 * Downloads a catalogue model on its own thread and reports each phase to the page through an
 * event sink. A run looks up the id, claims the target file, records the start, downloads and
 * checks the file, makes it active if no other model is, and records the end. The download record
 * is changed before on_change and the event, so listeners read the new state. On first use the
 * same path fetches a default model, provided no usable one is found.
 */
#include "tavro/core/thread_name.hpp"
#include "tavro/cloud/whisper_download.hpp"

#include <filesystem>
#include <mutex>

#include "tavro/cloud/endpoints.hpp"
#include "tavro/cloud/whisper_catalog.hpp"
#include "tavro/cloud/whisper_download_record.hpp"
#include "tavro/core/data_dir.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/core/file_download.hpp"

namespace tavro::cloud {
namespace {

void report(EventSink& sink, const std::string& id, const char* phase, std::string message) {
  sink.emit(kModelDownloadEvent, to_json(ModelDownloadPayload{id, phase, std::move(message)}));
}

void changed(const std::string& id, const WhisperDownloadOptions& options) {
  if (options.on_change) options.on_change(id);
}

// The record changes before the event goes out, so a page that redraws on the event reads
// the new state; the failure also gets a terminal line, as nothing else may be watching.
void report_failure(EventSink& sink, const std::string& id, std::string message, const WhisperDownloadOptions& options) {
  note_whisper_download_failed(id, message);
  diag("whisper", "download de " + id + " falhou: " + message);
  changed(id, options);
  report(sink, id, "error", std::move(message));
}

std::string failure_text(const FileDownloadError& e) {
  switch (e.step) {
    case FileDownloadError::Step::Request: return "HTTP: " + e.message;
    case FileDownloadError::Step::Status: return "HTTP " + e.message;
    case FileDownloadError::Step::Body: return "body: " + e.message;
    case FileDownloadError::Step::Check: return "arquivo inválido: " + e.message;
    case FileDownloadError::Step::Write: break;
  }
  return "escrever: " + e.message;
}

// The catalogue's size with a quarter more: room for a model a little larger than listed, and
// a bound on a body that comes without its length.
std::uint64_t largest_body(const WhisperModelInfo& row) {
  // Widened to 64 bits before the shift, which would overflow 32 bits from 4096 MB up. For 148 MB
  // the limit comes to 185 MB, or 193,986,560 bytes.
  const std::uint64_t listed = std::uint64_t{row.size_mb} << 20;
  return listed + listed / 4;
}

void activate_if_first(const std::string& id, const WhisperDownloadOptions& options) {
  // Two downloads ending together must not both see "none active" and both take the slot.
  static std::mutex activation;
  std::lock_guard lock(activation);
  // A model already active is left alone, whichever it is.
  if (active_whisper_model()) return;
  // If the preference cannot be written the model stays downloaded but inactive, and the download
  // still ends as done.
  if (auto w = write_active_whisper(id); !w) {
    diag("whisper", "auto-ativar falhou: " + w.error());
    return;
  }
  if (options.on_activated) options.on_activated(id);
  diag("whisper", "auto-ativado primeiro modelo: " + id);
}

}  // namespace

Json to_json(const ModelDownloadPayload& p) {
  return Json{{"id", p.id}, {"phase", p.phase}, {"message", p.message}};
}

WhisperDownloadOptions default_whisper_download_options() {
  WhisperDownloadOptions o;
  o.base = endpoints().whisper_base;
  return o;
}

namespace {

void fetch_model(const std::string& id, EventSink& sink, const WhisperDownloadOptions& options) {
  std::optional<WhisperModelInfo> row;
  for (auto& m : whisper_catalogue())
    if (m.id == id) {
      row = std::move(m);
      break;
    }
  // An id from outside the catalogue is any text a page sent: told back, never written out.
  if (!row) return report(sink, id, "error", "modelo desconhecido");

  if (auto made = ensure_data_dir(); !made) return report_failure(sink, id, "criar dir: " + made.error(), options);

  const auto final_path = model_path(row->id);
  auto claim = claim_download(final_path);
  // The record belongs to the download already running, so this refusal only sends an event and
  // does not mark that one as failed.
  if (!claim) return report(sink, id, "error", "download já em andamento");

  note_whisper_download_started(id);
  changed(id, options);
  report(sink, id, "start", "baixando " + std::to_string(row->size_mb) + " MB\u2026");
  HttpRequest req;
  req.url = options.base + "/" + row->id;
  req.timeout = std::chrono::milliseconds{0};
  req.stall_timeout = options.stall_timeout;
  // The catalogue's own file check is passed in, so what counts as a good download is the same as
  // what later shows as downloaded.
  auto r = download_file(HttpClient(), req, final_path, {}, check_whisper_model_file, largest_body(*row));
  if (!r) return report_failure(sink, id, failure_text(r.error()), options);
  // Done before the record and the final event, so a page that redraws on "done" already sees the
  // model as active.
  activate_if_first(id, options);
  note_whisper_download_done(id);
  changed(id, options);
  report(sink, id, "done", "baixado");
}

}  // namespace

void run_whisper_download(const std::string& id, EventSink& sink, const WhisperDownloadOptions& options) {
  // Whatever breaks, the page hears that the download ended.
  try {
    fetch_model(id, sink, options);
  } catch (const std::exception& e) {
    report_failure(sink, id, e.what(), options);
  } catch (...) {
    report_failure(sink, id, "erro inesperado", options);
  }
}

// Takes the same route as a failed download, so the record, the log, on_change and the page all
// learn of it.
void report_whisper_download_not_started(const std::string& id, EventSink& sink, const WhisperDownloadOptions& options) {
  report_failure(sink, id, "falha interna: não foi possível iniciar o download", options);
}

// The thread copies the id and the options but refers to the sink, which must outlive it. The
// caller owns the returned thread and must join or detach it, as destroying a joinable std::thread
// ends the program.
Result<std::thread> start_whisper_download(std::string id, EventSink& sink, WhisperDownloadOptions options) {
  try {
    return std::thread([id, &sink, options] {
      name_this_thread("download");
      run_whisper_download(id, sink, options);
    });
  } catch (const std::system_error& e) {
    std::string text = std::string("thread: ") + e.what();
    // No thread ran, so the failure is reported from here; the caller gets the same text and need
    // not report it again.
    report_failure(sink, id, text, options);
    return fail(std::move(text));
  }
}

// False if a model is active or if any "ggml-*.bin" in the models folder passes the check, even
// one the catalogue does not list. A folder that is missing or cannot be read sets ec, which skips
// the loop and counts as needing the download.
bool first_use_download_needed() {
  if (active_whisper_model()) return false;
  std::error_code ec;
  std::filesystem::directory_iterator it(models_dir(), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("ggml-") && name.ends_with(".bin") && check_whisper_model_file(it->path())) return false;
  }
  return true;
}

// An empty result means that no thread is running: none was needed, there was no sink to report
// to, or the thread could not start, which start_whisper_download has already reported.
std::optional<std::thread> auto_download_first_model(EventSink* settings_sink, WhisperDownloadOptions options) {
  if (!first_use_download_needed()) return std::nullopt;
  if (!settings_sink) {
    diag("whisper", "sem janela para reportar o download automatico");
    return std::nullopt;
  }
  diag("whisper", std::string("primeiro uso: baixando ") + kFirstUseModel + " automaticamente");
  auto t = start_whisper_download(kFirstUseModel, *settings_sink, std::move(options));
  if (!t) return std::nullopt;
  return std::move(*t);
}

}  // namespace tavro::cloud
