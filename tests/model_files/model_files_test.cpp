#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tavro/model_files/gguf_file.hpp"
#include "tavro/model_files/onnx_file.hpp"
#include "tavro/model_files/whisper_file.hpp"
#include "tavro/testing/model_files.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::model_files {
namespace {

namespace fs = std::filesystem;
using Check = std::function<Status<std::string>(const fs::path&)>;

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Format {
  const char* name;
  Check check;
  std::string whole;
};

// A small whole file of each format with its check.
std::vector<Format> whole_files() {
  return {
      {"whisper", check_whisper_file, testing::whisper_model_bytes()},
      {"gguf", check_gguf_file, testing::gguf_model_bytes()},
      {"onnx", check_onnx_file, testing::onnx_model_bytes()},
  };
}

// Every cut of a whole file fails, wherever it falls: inside a header, between two parts, or
// inside a tensor's data. The whole file passes, and another kind of file says so.
TEST(ModelFiles, AWholeFilePassesAndEveryCutOfItFails) {
  const auto formats = whole_files();
  testing::TempDir tmp;
  const auto file = tmp.path() / "model";
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    write(file, f.whole);
    const auto whole = f.check(file);
    EXPECT_TRUE(whole.ok()) << whole.error();
    // Steps small enough to fall in every part (the smallest, a tensor of the Whisper file, is 50 bytes).
    const std::size_t step = std::max<std::size_t>(1, f.whole.size() / 400);
    for (std::size_t len = 0; len < f.whole.size(); len += step) {
      write(file, f.whole.substr(0, len));
      const auto cut = f.check(file);
      ASSERT_FALSE(cut.ok()) << "cut at " << len << " of " << f.whole.size();
      if (len >= 16) {
        EXPECT_TRUE(cut.error().starts_with("arquivo incompleto (")) << len << ": " << cut.error();
      }
    }
    write(file, "<!DOCTYPE html><html><body>Sign in to continue</body></html>");
    EXPECT_EQ(f.check(file).error(), "não começa como o formato esperado");
    EXPECT_FALSE(f.check(tmp.path()).ok());  // a folder is no model
  }
}

// The models the other tests load (the converter's layout, the ONNX writer's) pass; cut by a
// megabyte they fail, though they start as before.
TEST(ModelFiles, RealLayoutsPassWholeAndFailCut) {
  const struct {
    const char* file;
    Check check;
  } cases[] = {
      {"/fixtures/ggml-mini.bin", check_whisper_file},
      {"/fixtures/ggml-tiny.bin", check_whisper_file},
      {"/fixtures/kokoro/kokoro.onnx", check_onnx_file},
  };
  testing::TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path real = fs::path(TAVRO_BINARY_DIR) / fs::path(c.file).relative_path();
    const auto whole = c.check(real);
    ASSERT_TRUE(whole.ok()) << whole.error();
    const auto cut = tmp.path() / "cut";
    fs::copy_file(real, cut, fs::copy_options::overwrite_existing);
    fs::resize_file(cut, fs::file_size(real) - std::min<std::uintmax_t>(fs::file_size(real) / 2, 1 << 20));
    EXPECT_FALSE(c.check(cut).ok());
  }
}

// Tables that name more than a file could hold, or what no loader reads, are refused without
// reading on.
TEST(ModelFiles, ImpossibleTablesAreRefused) {
  testing::TempDir tmp;
  const auto file = tmp.path() / "model";
  auto with = [](std::string bytes, std::size_t at, const std::string& replacement) {
    bytes.replace(at, replacement.size(), replacement);
    return bytes;
  };
  const std::string whisper = testing::whisper_model_bytes(), gguf = testing::gguf_model_bytes();
  const std::size_t last_tensor = 12 + 4 + std::string("decoder.blocks.0.cross_attn.out.bias").size() + 4;
  const struct {
    const char* what;
    Check check;
    std::string bytes;
  } cases[] = {
      {"whisper with 2^31-1 layers", check_whisper_file, with(whisper, 4 + 4 * 4, std::string("\xff\xff\xff\x7f", 4))},
      {"whisper with a trailing byte", check_whisper_file, whisper + "x"},
      {"whisper with a tensor twice", check_whisper_file, whisper + whisper.substr(whisper.size() - last_tensor)},
      {"gguf version 1", check_gguf_file, with(gguf, 4, std::string("\x01\0\0\0", 4))},
      {"gguf claiming 2^60 metadata entries", check_gguf_file, with(gguf, 16, std::string("\0\0\0\0\0\0\0\x10", 8))},
      {"gguf tensor of type 4 (retired)", check_gguf_file, with(gguf, gguf.find("weights") + 7 + 4 + 8, std::string("\x04\0\0\0", 4))},
      {"onnx starting with another field", check_onnx_file, "\x10\x07" + testing::onnx_model_bytes().substr(2)},
  };
  for (const auto& c : cases) {
    write(file, c.bytes);
    EXPECT_FALSE(c.check(file).ok()) << c.what;
  }
}

// A model in place is read once per state: asked again with the same size and modification
// time, the check answers what it found without reading the file; a new time, a new size or a
// file changed only a moment ago is read again.
TEST(ModelFiles, AFileIsReadOncePerSizeAndModificationTime) {
  const auto formats = whole_files();
  testing::TempDir tmp;
  const auto settled = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    const auto file = tmp.path() / (std::string(f.name) + ".bin");
    std::string spoilt = f.whole;
    spoilt.replace(0, 4, "XXXX");  // same size, no longer this format
    write(file, f.whole);
    fs::last_write_time(file, settled);
    EXPECT_TRUE(f.check(file).ok());

    // Changed in place behind the check's back, size and time kept: the answer stands.
    write(file, spoilt);
    fs::last_write_time(file, settled);
    EXPECT_TRUE(f.check(file).ok()) << "the file was read again";

    // Another time: read again.
    fs::last_write_time(file, settled + std::chrono::minutes(1));
    EXPECT_FALSE(f.check(file).ok());

    // Written just now: read at every call, since a change within the clock's step would
    // keep its time.
    write(file, f.whole);
    EXPECT_TRUE(f.check(file).ok());
    write(file, spoilt);
    EXPECT_FALSE(f.check(file).ok());
  }
}

}  // namespace
}  // namespace tavro::model_files
