/*
 * Keeps small settings as one text file each. Reads are bounded, checked as UTF-8 and trimmed;
 * writes go to a temporary file that is then renamed over the target. The typed readers go through
 * read_pref, so an oversized, unreadable or malformed file looks to them just like a missing one.
 */
#include "tavro/core/prefs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>
#include <system_error>

#include "tavro/core/data_dir.hpp"
#include "tavro/core/regular_file.hpp"
#include "tavro/core/unicode.hpp"

namespace tavro {

std::optional<std::string> read_pref(std::string_view name) {
  // Anything may sit at the name: a FIFO must not stop the caller, nor a huge file fill memory.
  auto text = read_regular_file(model_path(name), kMaxPrefBytes);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::string(trim(*text));
}

std::optional<std::string> read_pref_nonempty(std::string_view name) {
  auto v = read_pref(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

Status<PrefWriteError> write_pref(std::string_view name, std::string_view text) {
  const auto dir = models_dir();
  if (auto made = ensure_data_dir(); !made) return fail(PrefWriteError{PrefWriteError::Step::CreateFolder, made.error()});

  const auto target = dir / std::string(name);
  std::random_device rd;
  // Same folder as the target, so the rename stays within one filesystem. The random suffix
  // separates concurrent writers, and O_EXCL makes a clash fail instead of sharing a file.
  const auto tmp = dir / ("." + std::string(name) + ".tmp" + std::to_string(rd()));
  // The account's own: 0600 whatever the umask says.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(PrefWriteError{PrefWriteError::Step::Write, std::strerror(errno)});
  // open applies the umask to its mode: 0600 under umask 0200 comes out as 0400. fchmod is not
  // masked.
  if (::fchmod(fd, 0600) != 0) {
    // Saved first, since close and unlink may overwrite errno.
    int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(PrefWriteError{PrefWriteError::Step::Write, std::strerror(e)});
  }
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail(PrefWriteError{PrefWriteError::Step::Write, std::strerror(e)});
    }
    // write may take fewer bytes than it was given, so the loop goes on from where it stopped.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // A delayed write error can surface at close, so this comes before the rename, while the old
  // setting is still in place.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return fail(PrefWriteError{PrefWriteError::Step::Write, std::strerror(e)});
  }
  // The rename replaces the target in one step: a reader sees the old text or the new, not a
  // mixture.
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return fail(PrefWriteError{PrefWriteError::Step::Write, std::strerror(e)});
  }
  return {};
}

Status<> save_pref(std::string_view name, std::string_view text, std::string_view error_prefix) {
  auto r = write_pref(name, text);
  if (!r) return fail(std::string(error_prefix) + r.error().message);
  return {};
}

bool pref_on_unless_zero(std::string_view name) {
  auto v = read_pref(name);
  // A missing or empty file counts as on; "0" with white space around it still turns it off.
  return !v || *v != "0";
}

bool pref_off_unless_one(std::string_view name) {
  auto v = read_pref(name);
  return v && *v == "1";
}

std::optional<double> read_pref_number(std::string_view name) {
  auto v = read_pref(name);
  if (!v || v->empty()) return std::nullopt;
  double out = 0;
  const char* b = v->data();
  const char* e = b + v->size();
  if (*b == '+') ++b;  // from_chars refuses a leading plus that people may write by hand
  auto [ptr, ec] = std::from_chars(b, e, out);
  // The whole text must be the number: "1.5x" stops early and is refused, and "1e999" is out of
  // range.
  if (ec != std::errc() || ptr != e) return std::nullopt;
  return out;
}

std::string shortest_decimal(double v) {
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // 0.1 gives "0.1".
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return "0";
  return std::string(buf, ptr);
}

}  // namespace tavro
