/*
 * Saves one session's export to a new file in the given folder and answers its name and path, or
 * null when the export produced no text. store::stream_export hands the text over in parts,
 * ExportFile writes them, and progress events go out on the way. The file counts as saved once
 * keep() succeeds; an error before that lets the destructor delete the partial file.
 */
#include "tavro/commands/history_export_save.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "tavro/app/app_state.hpp"
#include "tavro/commands/history_queries.hpp"
#include "tavro/shell/download_target.hpp"
#include "tavro/store/export.hpp"

namespace tavro::commands {
namespace {

std::string system_text(int err) { return std::string("salvar exportação: ") + std::strerror(err); }

// The result ends up in a file name, so an unknown fmt is not passed through: "pdf" gives "txt".
std::string extension_for(const std::string& fmt) {
  return fmt == "srt" || fmt == "md" || fmt == "csv" ? fmt : "txt";
}

// The file being written: made on the first part (an empty session makes none) under the first
// free name, and removed unless it was finished.
class ExportFile {
 public:
  ExportFile(std::filesystem::path dir, std::string name) : dir_(std::move(dir)), name_(std::move(name)) {}
  ~ExportFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_ && path_) {
      std::error_code ec;
      std::filesystem::remove(*path_, ec);
    }
  }
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  Status<> write(std::string_view part) {
    if (fd_ < 0)
      if (auto made = create(); !made) return made;
    while (!part.empty()) {
      const ssize_t n = ::write(fd_, part.data(), part.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(system_text(errno));
      // write may take fewer bytes than asked: if 4096 of 10000 go out, the loop goes on with the
      // remaining 5904.
      part.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  // The saved file, or nullopt when nothing was written.
  Result<std::optional<std::filesystem::path>> keep() {
    if (fd_ < 0) return std::optional<std::filesystem::path>();
    // fd_ becomes -1 before the result is looked at, so the destructor does not close the
    // descriptor again; on Linux it is released even when close reports EINTR.
    const int closed = ::close(std::exchange(fd_, -1));
    if (closed != 0 && errno != EINTR) return fail(system_text(errno));
    kept_ = true;
    return path_;
  }

 private:
  Status<> create() {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    // Another program may take the free name first: the next free one is tried then.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto path = shell::free_download_path(dir_, name_);
      // O_EXCL makes the open fail when the name has been taken since the lookup, so no existing
      // file is overwritten.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd >= 0) {
        fd_ = fd;
        path_ = path;
        return {};
      }
      if (errno != EEXIST) return fail(system_text(errno));
    }
    return fail(system_text(EEXIST));
  }

  std::filesystem::path dir_;
  std::string name_;
  int fd_ = -1;
  std::optional<std::filesystem::path> path_;
  bool kept_ = false;
};

}  // namespace

Result<Json, std::string> history_export_save(app::AppState& state, std::int64_t session_id, const std::string& fmt,
                                              const std::filesystem::path& dir) {
  if (!state.history) return history_off(state);
  ExportFile file(dir, "tavro-sessao-" + std::to_string(session_id) + "." + extension_for(fmt));
  std::int64_t shown = -1;
  auto written = store::stream_export(
      *state.history, session_id, fmt, [&](std::string_view part) { return file.write(part); },
      [&](std::int64_t done, std::int64_t total) {
        const std::int64_t percent = total > 0 ? done * 100 / total : 100;
        // Starting from -1 lets 0 percent through. With a total of 300, done 1 and 2 both give 0
        // and the second is dropped; done 3 gives 1 and is sent.
        if (percent == shown) return;
        shown = percent;
        state.events.emit(kExportProgressEvent,
                          Json{{"sessionId", session_id}, {"fmt", fmt}, {"done", done}, {"total", total}});
      });
  if (!written) return fail(std::move(written).error());
  auto saved = file.keep();
  if (!saved) return fail(std::move(saved).error());
  if (!*saved) return Json(nullptr);
  return Json{{"name", (*saved)->filename().string()}, {"path", (*saved)->string()}};
}

}  // namespace tavro::commands
