#include "remembered_check.hpp"

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace tavro::model_files {
namespace {

// A handful of model files exist; past this many the oldest answer is forgotten.
constexpr std::size_t kMostRemembered = 32;
constexpr std::int64_t kSettledNs = 2'000'000'000;

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const Identity&) const = default;
};

struct Remembered {
  std::string path;
  ModelFormat format;
  Identity identity;
  Status<std::string> answer;
};

std::mutex memo_mutex;
std::deque<Remembered> memo;  // oldest first

std::int64_t ns_of(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// The file's identity, when it is settled enough to be remembered.
std::optional<Identity> settled_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t mtime = ns_of(st.st_mtim);
  if (ns_of(now) - mtime < kSettledNs) return std::nullopt;
  return Identity{st.st_dev, st.st_ino, static_cast<std::int64_t>(st.st_size), mtime};
}

}  // namespace

Status<std::string> remembered_check(const std::filesystem::path& path, ModelFormat format, FileCheckFn check) {
  const auto before = settled_identity(path);
  if (!before) return check(path);
  {
    std::lock_guard lock(memo_mutex);
    for (const auto& r : memo)
      if (r.format == format && r.path == path.native() && r.identity == *before) return r.answer;
  }
  auto answer = check(path);
  // A file that changed while it was read keeps no answer.
  if (settled_identity(path) != before) return answer;
  std::lock_guard lock(memo_mutex);
  std::erase_if(memo, [&](const Remembered& r) { return r.format == format && r.path == path.native(); });
  if (memo.size() >= kMostRemembered) memo.pop_front();
  memo.push_back(Remembered{path.native(), format, *before, answer});
  return answer;
}

}  // namespace tavro::model_files
