#pragma once
// A private temporary folder per test, and a data folder inside it that the program's
// data-folder lookup resolves to for the test's lifetime.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tavro::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavro-test-XXXXXX").string();
    char* p = ::mkdtemp(tmpl.data());
    path_ = p ? std::filesystem::path(p) : std::filesystem::path(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points XDG_DATA_HOME at a fresh folder, so models_dir() is <tmp>/Tavro/models.
class ScopedDataDir {
 public:
  ScopedDataDir() {
    if (const char* old = ::getenv("XDG_DATA_HOME")) old_ = old;
    ::setenv("XDG_DATA_HOME", tmp_.path().c_str(), 1);
  }
  ~ScopedDataDir() {
    if (old_) {
      ::setenv("XDG_DATA_HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }
  std::filesystem::path root() const { return tmp_.path(); }
  std::filesystem::path data() const { return tmp_.path() / "Tavro" / "models"; }
  // Writes a file in the data folder (creating it), bytes as given.
  void put(const std::string& name, const std::string& bytes) const;

 private:
  TempDir tmp_;
  std::optional<std::string> old_;
};

inline void ScopedDataDir::put(const std::string& name, const std::string& bytes) const {
  std::filesystem::create_directories(data());
  FILE* f = ::fopen((data() / name).c_str(), "wb");
  if (!f) return;
  ::fwrite(bytes.data(), 1, bytes.size(), f);
  ::fclose(f);
}

// Sets or unsets an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline std::string read_file(const std::filesystem::path& p) {
  std::string out;
  FILE* f = ::fopen(p.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  std::size_t n;
  while ((n = ::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  ::fclose(f);
  return out;
}

}  // namespace tavro::testing
