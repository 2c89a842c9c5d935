#include "tavro/core/file_download.hpp"

#include <mutex>
#include <set>

namespace tavro {
namespace {

std::mutex claims_mutex;
std::set<std::filesystem::path>& claims() {
  static std::set<std::filesystem::path> set;
  return set;
}

std::filesystem::path claim_key(const std::filesystem::path& p) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(p, ec);
  return (ec ? p : abs).lexically_normal();
}

}  // namespace

std::filesystem::path part_path(const std::filesystem::path& final_path) {
  auto p = final_path;
  p.replace_extension("part");
  return p;
}

namespace {

// One try at the download.
Result<std::uint64_t, FileDownloadError> try_download(const HttpClient& client, const HttpRequest& req,
                                                      const std::filesystem::path& final_path,
                                                      const ProgressFn& progress, const FileCheck& check,
                                                      std::uint64_t max_bytes) {
  const auto part = part_path(final_path);
  // What stopped the transfer itself (no answer, a cut or stalled body) keeps what arrived for
  // the next try to continue; anything the server or the file said against it takes it away.
  auto failed = [&part](FileDownloadError e) {
    if (e.step != FileDownloadError::Step::Request && e.step != FileDownloadError::Step::Body) {
      std::error_code ec;
      std::filesystem::remove(part, ec);
    }
    return fail(std::move(e));
  };
  // Unencoded, the body is the file byte for byte, so its length must be the one announced.
  HttpRequest plain = req;
  plain.headers.emplace_back("Accept-Encoding", "identity");
  // A body may come without an announced length, and one that never ended would fill the disk,
  // so every file has a largest size it may reach.
  std::optional<std::uint64_t> announced;
  const ProgressFn watch = [&](std::uint64_t done, std::optional<std::uint64_t> total) {
    if (total) announced = total;
    return progress ? progress(done, total) : true;
  };
  auto r = client.download(plain, part, watch, max_bytes, /*continue_file=*/true);
  if (!r && r.error().kind == HttpError::Kind::TooLarge) {
    return failed(FileDownloadError{FileDownloadError::Step::Check, r.error().status,
                                    "maior que " + std::to_string(max_bytes >> 20) + " MiB"});
  }
  if (!r) {
    const HttpError& e = r.error();
    FileDownloadError out;
    out.status = e.status;
    out.message = e.message;
    if (e.kind == HttpError::Kind::Io) {
      out.step = FileDownloadError::Step::Write;
    } else if (e.kind == HttpError::Kind::Incomplete || (e.status >= 200 && e.status <= 299)) {
      out.step = FileDownloadError::Step::Body;
      out.incomplete = e.kind == HttpError::Kind::Incomplete;
      out.received = e.received;
      out.expected = e.expected;
    } else {
      out.step = FileDownloadError::Step::Request;
    }
    return failed(std::move(out));
  }
  if (r->status < 200 || r->status > 299)
    return failed(FileDownloadError{FileDownloadError::Step::Status, r->status, status_with_reason(r->status)});
  if (announced && *announced != r->bytes) {
    return failed(FileDownloadError{FileDownloadError::Step::Check, r->status,
                                    std::to_string(r->bytes) + " bytes de " + std::to_string(*announced) + " anunciados"});
  }
  if (check) {
    if (auto ok = check(part); !ok) return failed(FileDownloadError{FileDownloadError::Step::Check, r->status, ok.error()});
  }
  std::error_code ec;
  std::filesystem::rename(part, final_path, ec);
  if (ec) return failed(FileDownloadError{FileDownloadError::Step::Write, r->status, ec.message()});
  return r->bytes;
}

}  // namespace

Result<std::uint64_t, FileDownloadError> download_file(const HttpClient& client, const HttpRequest& req,
                                                       const std::filesystem::path& final_path,
                                                       const ProgressFn& progress, const FileCheck& check,
                                                       std::uint64_t max_bytes) {
  std::error_code ec;
  const bool continuing = std::filesystem::file_size(part_path(final_path), ec) > 0 && !ec;
  auto r = try_download(client, req, final_path, progress, check, max_bytes);
  // A range the server cannot give (the file there is as long as the whole, or longer): the
  // temporary file is gone by now, and the download starts again from nothing.
  if (!r && continuing && r.error().step == FileDownloadError::Step::Status && r.error().status == 416)
    return try_download(client, req, final_path, progress, check, max_bytes);
  return r;
}

Status<std::string> download_file(const FileDownload& job) {
  HttpClient client;
  HttpRequest req;
  req.url = job.url;
  req.timeout = std::chrono::milliseconds{0};
  req.stall_timeout = job.stall_timeout;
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
  auto r = download_file(client, req, job.destination, progress, job.check, job.max_bytes);
  if (r) return {};
  const FileDownloadError& e = r.error();
  switch (e.step) {
    case FileDownloadError::Step::Status:
      return fail("HTTP " + e.message);
    case FileDownloadError::Step::Write:
      return fail(e.message);
    case FileDownloadError::Step::Check:
      return fail("arquivo inválido: " + e.message);
    case FileDownloadError::Step::Body:
      if (e.incomplete) {
        return fail("download incompleto (" + std::to_string(e.received) + "/" + std::to_string(e.expected) +
                    " bytes)" + job.incomplete_note);
      }
      return fail("HTTP: " + e.message);
    case FileDownloadError::Step::Request:
      break;
  }
  return fail("HTTP: " + e.message);
}

DownloadClaim::~DownloadClaim() {
  std::lock_guard lock(claims_mutex);
  claims().erase(path_);
}

std::unique_ptr<DownloadClaim> claim_download(const std::filesystem::path& final_path) {
  auto key = claim_key(final_path);
  std::lock_guard lock(claims_mutex);
  if (!claims().insert(key).second) return nullptr;
  return std::make_unique<DownloadClaim>(std::move(key));
}

}  // namespace tavro
