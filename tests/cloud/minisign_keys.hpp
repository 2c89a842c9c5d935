#pragma once
// A minisign key pair made by Debian's minisign command for one test, and signatures made
// with it, so the verifier is checked against the real tool's output.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tavro/testing/temp_dir.hpp"

namespace tavro::testing {

class MinisignKeys {
 public:
  MinisignKeys() {
    ok_ = run("minisign -G -W -p " + q(dir_.path() / "k.pub") + " -s " + q(dir_.path() / "k.sec") + " >/dev/null");
    std::string pub = read_file(dir_.path() / "k.pub");
    auto nl = pub.find('\n');
    public_key_ = pub.substr(nl + 1, pub.find('\n', nl + 1) - nl - 1);
  }
  bool ok() const { return ok_; }
  // The base64 line minisign prints for the public key.
  const std::string& public_key() const { return public_key_; }

  // The signature file for `file`, prehashed unless legacy.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted = "timestamp:1 file:tavro") const {
    const auto sig = dir_.path() / "out.minisig";
    std::filesystem::remove(sig);
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + q(dir_.path() / "k.sec") + " -m " + q(file) +
        " -x " + q(sig) + " -t " + q(trusted) + " >/dev/null");
    return read_file(sig);
  }

 private:
  static std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }
  static bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

  TempDir dir_;
  bool ok_ = false;
  std::string public_key_;
};

}  // namespace tavro::testing
