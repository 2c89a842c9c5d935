// The signature arrives with the update feed and the key is a build setting: any bytes must
// parse as a key or a signature or be refused, and checking a file against what parsed must
// answer an error (the input is no real signature of that file), never crash.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tavro/cloud/minisign.hpp"

using namespace tavro::cloud;

namespace {

const std::filesystem::path& signed_file() {
  static const std::filesystem::path p = [] {
    auto path = std::filesystem::temp_directory_path() / ("tavro-minisign-fuzz-" + std::to_string(::getpid()));
    std::ofstream(path) << "the program";
    std::atexit([] {
      std::filesystem::remove(std::filesystem::temp_directory_path() /
                              ("tavro-minisign-fuzz-" + std::to_string(::getpid())));
    });
    return path;
  }();
  return p;
}

// A key that parses, for signatures to be checked against.
const MinisignKey& some_key() {
  static const MinisignKey k = [] {
    MinisignKey key;
    key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
    key.public_key.fill(7);
    return key;
  }();
  return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto key = parse_minisign_key(text);
  if (key) (void)key_id_text(key->key_id);
  if (auto sig = parse_minisign_signature(text)) {
    if (verify_minisign(signed_file(), *sig, key ? *key : some_key())) std::abort();
  }
  return 0;
}
