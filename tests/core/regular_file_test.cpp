#include "tavro/core/regular_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tavro/testing/temp_dir.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

// Whatever sits at the name, the answer comes at once: a FIFO opened plainly would wait for
// a writer for good, and /dev/zero would never end.
TEST(RegularFile, OnlyRegularFilesAreReadAndNeverPastTheirLimit) {
  testing::TempDir tmp;
  const fs::path dir = tmp.path();
  {
    std::ofstream(dir / "small.json") << "{\"vocab\":{}}";
  }
  fs::create_symlink(dir / "small.json", dir / "link.json");
  fs::create_symlink("/dev/zero", dir / "zero.json");
  fs::create_symlink(dir / "gone.json", dir / "dangling.json");
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  fs::create_directories(dir / "folder.json");

  const struct {
    const char* name;
    std::string error;  // empty: read
  } cases[] = {
      {"small.json", ""},
      {"link.json", ""},  // a link to a regular file is that file
      {"zero.json", "não é um arquivo comum (é um dispositivo)"},
      {"fifo.json", "não é um arquivo comum (é um FIFO)"},
      {"folder.json", "não é um arquivo comum (é uma pasta)"},
      {"dangling.json", "No such file or directory"},
      {"absent.json", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t0 = std::chrono::steady_clock::now();
    auto r = read_regular_file(dir / c.name, 1024);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));  // a FIFO opened to read never returns
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, "{\"vocab\":{}}");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_FALSE(check_file_magic(dir / c.name, "{").ok() != c.error.empty());
  }

  auto big = read_regular_file(dir / "small.json", 5);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), "maior que 5 bytes");
  EXPECT_TRUE(read_regular_file(dir / "small.json", 12).ok());  // exactly the limit
}

TEST(RegularFile, MagicIsTheFilesFirstBytes) {
  testing::TempDir tmp;
  const fs::path file = tmp.path() / "model.bin";
  for (const auto& [bytes, ok] : std::vector<std::pair<std::string, bool>>{
           {"lmgg\x01\x02", true}, {"lmgg", true}, {"lmg", false}, {"", false}, {"<!DOCTYPE html>", false}, {"glmg", false}}) {
    {
      std::ofstream(file, std::ios::binary) << bytes;
    }
    auto r = check_file_magic(file, "lmgg");
    EXPECT_EQ(r.ok(), ok) << bytes;
    if (!ok) {
      EXPECT_EQ(r.error(), "não começa como o formato esperado");
    }
  }
}

}  // namespace
}  // namespace tavro
