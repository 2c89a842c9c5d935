#pragma once
// While in scope, this process cannot create threads: RLIMIT_NPROC is set to 1, so every
// clone fails with EAGAIN the way it does on a machine out of threads. The kernel never
// applies that limit to root, so a test run as root becomes "nobody" for the scope (keeping
// root as its saved user id to come back). Nothing in the scope should touch files.
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace tavro::testing {

class ScopedNoThreads {
 public:
  ScopedNoThreads() {
    if (::getrlimit(RLIMIT_NPROC, &old_) != 0) return;
    rlimit none = old_;
    none.rlim_cur = 1;
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) return;
    was_root_ = ::geteuid() == 0;
    // The groups too: a process still in root's group is judged by the group's bits.
    if (was_root_) {
      groups_.resize(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
      if (::getgroups(static_cast<int>(groups_.size()), groups_.data()) < 0) groups_.clear();
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, 0) != 0 ||
          ::setresuid(kNobody, kNobody, 0) != 0) {
        back_to_root();
        ::setrlimit(RLIMIT_NPROC, &old_);
        return;
      }
    }
    set_ = true;
  }
  ~ScopedNoThreads() { restore(); }
  ScopedNoThreads(const ScopedNoThreads&) = delete;
  ScopedNoThreads& operator=(const ScopedNoThreads&) = delete;

  bool available() const { return set_; }
  void restore() {
    if (!set_) return;
    if (was_root_) back_to_root();
    ::setrlimit(RLIMIT_NPROC, &old_);
    set_ = false;
  }

 private:
  void back_to_root() {
    (void)!::setresuid(0, 0, 0);
    (void)!::setresgid(0, 0, 0);
    (void)!::setgroups(groups_.size(), groups_.data());
  }

  static constexpr unsigned kNobody = 65534;
  std::vector<gid_t> groups_;
  rlimit old_{};
  bool was_root_ = false;
  bool set_ = false;
};

}  // namespace tavro::testing
