/*
 * Finds a newer release in the feed and puts it in the place of the installed program. An Updater
 * exists only once its settings have passed: feed address, public key and a readable current
 * version. Installing downloads to a temporary file beside the program, verifies its signature,
 * sets its mode, flushes it and renames it over the target, so until that last step a failure
 * leaves the installed program as it was. The functions at the end read this process's path and
 * arguments from /proc and replace the process by exec.
 */
#include "tavro/cloud/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tavro/core/file_download.hpp"

namespace tavro::cloud {
namespace {

constexpr std::chrono::milliseconds kFeedTimeout{30000};

std::string errno_text() { return std::strerror(errno); }

// Flushes a file or folder to the disk, so a rename that follows never points at data the
// system has not written yet.
Status<> sync_path(const std::filesystem::path& p, bool directory) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
  if (fd < 0) return fail(p.string() + ": " + errno_text());
  int rc = ::fsync(fd);
  // Read before close, which may change errno.
  std::string err = rc ? errno_text() : std::string();
  ::close(fd);
  if (rc) return fail(p.string() + ": " + err);
  return {};
}

// Removes its file when the scope ends, so each early return of an install cleans up; keep is set
// once the file has been renamed away.
struct TempFile {
  std::filesystem::path path;
  bool keep = false;
  ~TempFile() {
    if (!keep) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  }
};

}  // namespace

Result<Updater> Updater::make(UpdaterSettings settings) {
  if (settings.feed_url.empty()) return fail("endereço do feed não configurado");
  if (settings.public_key.empty()) return fail("chave pública de atualização não configurada");
  auto key = parse_minisign_key(settings.public_key);
  if (!key) return fail(key.error());
  // A version compared with itself gives no result only when it cannot be parsed, so check() can
  // rely on this one being readable.
  if (!compare_versions(settings.current_version, settings.current_version))
    return fail("versão atual ilegível: " + settings.current_version);
  return Updater(std::move(settings), *key);
}

Result<std::filesystem::path> Updater::program() const {
  if (!settings_.program.empty()) return settings_.program;
  return own_program();
}

Result<std::optional<FeedRelease>> Updater::check(const Headers& extra_headers) const {
  HttpRequest req;
  req.url = settings_.feed_url;
  req.timeout = kFeedTimeout;
  req.user_agent = build::kUserAgent;
  req.headers = extra_headers;
  req.headers.emplace_back("Accept", "application/json");
  auto reply = HttpClient().send(req);
  if (!reply) return fail(reply.error().message);
  // 204, No Content, is how the feed says there is no update; the body is not parsed.
  if (reply->status == 204) return std::optional<FeedRelease>();
  if (!reply->success()) return fail("feed respondeu " + status_with_reason(reply->status));
  auto release = parse_update_feed(reply->body);
  if (!release) return fail(release.error());
  auto newer = compare_versions(release->version, settings_.current_version);
  // Only a strictly newer version counts: the same or an older one in the feed is reported as no
  // update.
  if (!newer || *newer <= 0) return std::optional<FeedRelease>();
  return std::optional<FeedRelease>(std::move(*release));
}

Status<> Updater::install(const FeedRelease& release, const InstallProgress& progress,
                          const InstallObserver& observer) const {
  auto notify = [&](InstallStep s) {
    if (observer) observer(s);
  };
  auto target = program();
  if (!target) return fail(target.error());
  // A bare file name has an empty parent path, which stands for the current folder.
  const auto dir = target->parent_path().empty() ? std::filesystem::path(".") : target->parent_path();
  struct stat st {};
  if (::stat(target->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail("programa instalado não encontrado: " + target->string());
  // The rename changes the folder, not the old file, so it is the folder that must be writable;
  // testing it here avoids a download that could not be installed.
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    return fail("sem permissão de escrita na pasta do programa: " + dir.string());

  auto sig = parse_minisign_signature(release.signature);
  if (!sig) return fail(sig.error());

  // In the target's own folder, so the rename stays within one filesystem, as it must. For a
  // program named "app" the file is ".app.update".
  TempFile temp{dir / ("." + target->filename().string() + ".update")};
  std::error_code ec;
  std::filesystem::remove(temp.path, ec);  // a leftover of an install that was stopped

  HttpRequest req;
  req.url = release.url;
  req.timeout = std::chrono::milliseconds{0};
  req.stall_timeout = kDownloadStallLimit;
  req.user_agent = build::kUserAgent;
  req.headers.emplace_back("Accept", "application/octet-stream");
  std::uint64_t last = 0;
  bool first = true;
  ProgressFn on_progress = [&](std::uint64_t done, std::optional<std::uint64_t> total) {
    // Downloading is announced at the first bytes received, not when the request is sent, and only
    // once.
    if (first && done > 0) {
      first = false;
      notify(InstallStep::Downloading);
    }
    // Calls that bring no new bytes are dropped, so progress hears only of changes.
    if (done != last) {
      last = done;
      if (progress) progress(done, total);
    }
    return true;
  };
  auto got = HttpClient().download(req, temp.path, on_progress);
  if (!got) return fail(got.error().message);
  if (got->status < 200 || got->status > 299)
    return fail("Download request failed with status: " + status_with_reason(got->status));

  // The signature is checked on the finished file on disk, before it is made executable or moved;
  // on failure TempFile deletes it.
  if (auto v = verify_minisign(temp.path, *sig, key_); !v) return v;
  notify(InstallStep::Verified);

  // The new file takes the old one's permission bits, plus read and execute for the owner: 0644
  // becomes 0744.
  if (::chmod(temp.path.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IXUSR) != 0)
    return fail(temp.path.string() + ": " + errno_text());
  // After the chmod and before the rename, so the name never points at contents not yet on the
  // disk.
  if (auto s = sync_path(temp.path, false); !s) return s;
  notify(InstallStep::Replacing);
  if (::rename(temp.path.c_str(), target->c_str()) != 0) return fail(target->string() + ": " + errno_text());
  temp.keep = true;
  (void)sync_path(dir, true);  // the rename stands either way; this only hastens it to disk
  notify(InstallStep::Replaced);
  return {};
}

Result<std::filesystem::path> own_program() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("/proc/self/exe: " + ec.message());
  return p;
}

// Each argument in cmdline ends with a NUL, so "app\0-x\0" gives "app" and "-x", and an empty
// argument is kept. A file that cannot be opened gives an empty list.
std::vector<std::string> own_arguments() {
  std::vector<std::string> out;
  std::FILE* f = std::fopen("/proc/self/cmdline", "rb");
  if (!f) return out;
  std::string cur;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '\0') {
      out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += static_cast<char>(c);
    }
  }
  std::fclose(f);
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Returns only on failure, since a successful execv does not come back. The pointers refer to the
// strings in argv and program, which stay alive through the call; execv does not write to them.
Status<> restart_program(const std::filesystem::path& program, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // With no arguments known, the program's path serves as argv[0].
  if (args.empty()) args.push_back(const_cast<char*>(program.c_str()));
  args.push_back(nullptr);
  ::execv(program.c_str(), args.data());
  return fail(program.string() + ": " + errno_text());
}

}  // namespace tavro::cloud
