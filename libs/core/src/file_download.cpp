#include "tavro/core/file_download.hpp"

#include "tavro/core/http.hpp"

namespace tavro {
namespace {

std::string incomplete_text(std::uint64_t received, std::uint64_t expected) {
  return "download incompleto (" + std::to_string(received) + "/" + std::to_string(expected) + " bytes)";
}

}  // namespace

std::filesystem::path partial_file(const std::filesystem::path& destination) {
  std::filesystem::path part = destination;
  part.replace_extension("part");
  return part;
}

Status<std::string> download_file(const FileDownload& job) {
  const std::filesystem::path part = partial_file(job.destination);
  HttpClient client;
  HttpRequest req;
  req.url = job.url;
  req.timeout = job.timeout;

  std::uint32_t last_pct = 0;
  auto progress = [&](std::uint64_t done, std::optional<std::uint64_t> total) {
    if (total && *total > 0 && job.on_percent) {
      const auto pct = static_cast<std::uint32_t>(done * 100 / *total);
      if (pct != last_pct) {
        last_pct = pct;
        job.on_percent(pct);
      }
    }
    return true;
  };
  auto result = client.download(req, part, progress);
  std::error_code ec;
  if (!result) {
    const HttpError& e = result.error();
    if (e.kind == HttpError::Kind::Incomplete) {
      std::filesystem::remove(part, ec);
      return fail(incomplete_text(e.received, e.expected) + job.incomplete_note);
    }
    if (e.kind == HttpError::Kind::Io) return fail(e.message);
    return fail("HTTP: " + e.message);
  }
  if (result->status < 200 || result->status > 299) {
    // Nothing of the answer was written: the empty partial file goes again.
    std::filesystem::remove(part, ec);
    return fail("HTTP " + status_with_reason(result->status));
  }
  std::filesystem::rename(part, job.destination, ec);
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace tavro
