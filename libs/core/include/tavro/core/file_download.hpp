#pragma once
// Downloading a file whole: the body streams into a temporary ".part" file beside the final
// one and only a complete body that passes its check is renamed into place, so a cut
// connection or a page of HTML answered with 200 never lands under the final name. A try the
// line ended (no answer, a body cut or gone still) keeps the temporary file and the next try
// continues it where the server gives ranges, so a reconnect costs no gigabyte; anything the
// server or the file said against it removes it. A process-wide claim keeps two downloads of
// one file apart.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tavro/core/http.hpp"
#include "tavro/core/result.hpp"

namespace tavro {

// The final path with its extension replaced by "part" ("ggml-base.bin" -> "ggml-base.part").
std::filesystem::path part_path(const std::filesystem::path& final_path);

struct FileDownloadError {
  enum class Step {
    Request,  // no answer arrived (connection, name, TLS, time-out before the head)
    Status,   // the answer's status is not 2xx; `status` holds it
    Body,     // the body was cut or timed out after a 2xx head
    Write,    // the temporary file could not be written or renamed
    Check,    // the body arrived whole but is not the file it should be
  };
  Step step = Step::Request;
  int status = 0;
  std::string message;
  // Set when the body ended before the length its head announced.
  bool incomplete = false;
  std::uint64_t received = 0;
  std::uint64_t expected = 0;
};

// What a downloaded file must look like to take its final name: nothing when it does, the
// reason otherwise. The same check tells whether a file already in place counts as present.
using FileCheck = std::function<Status<std::string>(const std::filesystem::path& file)>;

// GETs req into part_path(final_path) and renames it over final_path once the whole body is
// there, its length is the one announced (the body is asked for unencoded) and `check`, when
// given, passes on it. A body announced or grown past max_bytes is refused as it arrives.
// A temporary file already there is continued (HttpClient::download's continue_file; a server
// that cannot give the range, 416, has it removed and the download starts over once). A
// Request or Body failure keeps the temporary file; any other removes it. Answers the bytes of
// the whole file.
Result<std::uint64_t, FileDownloadError> download_file(const HttpClient& client, const HttpRequest& req,
                                                       const std::filesystem::path& final_path,
                                                       const ProgressFn& progress = {}, const FileCheck& check = {},
                                                       std::uint64_t max_bytes = kMaxDownloadBytes);

// Every download fails after this long without a byte arriving (and, as every transfer, when
// slower than the minimum speed over as long), keeping what came for the next try. There is no
// limit on the whole, so a large file on a slow line still arrives.
inline constexpr std::chrono::milliseconds kDownloadStallLimit{kMinSpeedWindow};

// The same for callers that tell their users one text: whole percentages as they change, and
// a short body answers "download incompleto ({got}/{size} bytes)" followed by
// `incomplete_note`.
struct FileDownload {
  std::string url;
  std::filesystem::path destination;
  std::chrono::milliseconds stall_timeout = kDownloadStallLimit;
  FileCheck check;
  std::uint64_t max_bytes = kMaxDownloadBytes;
  // Called with the new percentage whenever it changes; only when the length is announced.
  std::function<void(std::uint32_t pct)> on_percent;
  std::string incomplete_note;
};

// The failure texts: "HTTP: {}", "HTTP {status}", the system's text for a file step,
// "arquivo inválido: {reason}" for a failed check, and the short-body text above.
Status<std::string> download_file(const FileDownload& job);

// Held while a file is being downloaded; releasing it (destruction) frees the name again.
class DownloadClaim {
 public:
  explicit DownloadClaim(std::filesystem::path path) : path_(std::move(path)) {}
  ~DownloadClaim();
  DownloadClaim(const DownloadClaim&) = delete;
  DownloadClaim& operator=(const DownloadClaim&) = delete;

 private:
  std::filesystem::path path_;
};

// A claim on final_path, or null while another claim on the same path is alive.
std::unique_ptr<DownloadClaim> claim_download(const std::filesystem::path& final_path);

}  // namespace tavro
