#include "tavro/core/file_download.hpp"
#include "tavro/core/regular_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FileDownload, TemporaryNameReplacesTheExtension) {
  EXPECT_EQ(part_path("/d/ggml-base.bin"), fs::path("/d/ggml-base.part"));
  EXPECT_EQ(part_path("/d/ggml-large-v3-turbo.bin"), fs::path("/d/ggml-large-v3-turbo.part"));
  EXPECT_EQ(part_path("/d/voices-v1.0.bin"), fs::path("/d/voices-v1.0.part"));
  EXPECT_EQ(part_path("/d/model"), fs::path("/d/model.part"));
}

TEST(FileDownload, OneClaimPerFileWhateverItsSpelling) {
  const fs::path abs = fs::current_path() / "x" / "model.bin";
  auto first = claim_download(abs);
  ASSERT_TRUE(first);
  EXPECT_FALSE(claim_download("x/model.bin"));
  EXPECT_FALSE(claim_download(fs::current_path() / "x" / "." / "model.bin"));
  EXPECT_TRUE(claim_download(abs.parent_path() / "other.bin"));
  first.reset();
  EXPECT_TRUE(claim_download("x/model.bin"));
}

// A stand-in server answering a file in the ways a server can, slowly when asked.
class FileDownloadServer : public ::testing::Test {
 protected:
  FileDownloadServer() {
    auto& s = hub.server();
    s.Get("/whole", [](const httplib::Request& req, httplib::Response& res) {
      // Asked for unencoded, since the body must be the announced length byte for byte.
      EXPECT_EQ(req.get_header_value("Accept-Encoding"), "identity");
      res.set_content("MAGIC body", "application/octet-stream");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    s.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "application/octet-stream", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;
        sink.write("MAGIC", 5);
        return true;
      });
    });
    // Ten pieces, one every 300 ms: slower in all than the stall limit, never still for it.
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(50, "application/octet-stream", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset > 0) std::this_thread::sleep_for(300ms);
        sink.write(offset == 0 ? "MAGIC" : "xxxxx", 5);
        return true;
      });
    });
    // Some bytes, then nothing for longer than the stall limit.
    s.Get("/stalls", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(50, "application/octet-stream", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset > 0) {
          std::this_thread::sleep_for(2500ms);
          return false;
        }
        sink.write("MAGIC", 5);
        return true;
      });
    });
    // No length announced and no end: would fill the disk but for the bound.
    s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
        static const std::string block(64 * 1024, 'x');
        return sink.write(block.data(), block.size());
      });
    });
    hub.start();
  }

  Status<std::string> get(const std::string& path, FileCheck check = {}, std::uint64_t max_bytes = 8u << 20) {
    FileDownload job;
    job.url = hub.base() + path;
    job.destination = dest;
    job.stall_timeout = 1s;
    job.check = std::move(check);
    job.max_bytes = max_bytes;
    return download_file(job);
  }

  testing::TempDir tmp;
  const fs::path dest = tmp.path() / "model.bin";
  testing::LoopbackServer hub;
};

TEST_F(FileDownloadServer, ASlowLineArrivesWholeAndOnlyAStalledOneFails) {
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(get("/slow").ok());
  EXPECT_GT(std::chrono::steady_clock::now() - t0, 2s);  // longer than the stall limit in all
  EXPECT_EQ(testing::read_file(dest), "MAGIC" + std::string(45, 'x'));

  fs::remove(dest);
  auto stalled = get("/stalls");
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error(), "HTTP: no data received for 1 s");
}

// Nothing resumes a partial file, so every failure takes it away and the file in place stays.
TEST_F(FileDownloadServer, EveryFailureRemovesThePartialFile) {
  const auto refuse = [](const fs::path& file) -> Status<std::string> {
    if (testing::read_file(file).starts_with("MAGIC")) return fail(std::string("refused"));
    return {};
  };
  const struct {
    std::string path;
    FileCheck check;
    std::string error;
  } cases[] = {
      {"/missing", {}, "HTTP 404 Not Found"},
      {"/cut", {}, "download incompleto (5/1000 bytes)"},
      {"/stalls", {}, "HTTP: no data received for 1 s"},
      {"/whole", refuse, "arquivo inválido: refused"},
      {"/endless", {}, "arquivo inválido: maior que 8 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    {
      std::ofstream(dest) << "previous";
    }
    auto r = get(c.path, c.check);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_FALSE(fs::exists(part_path(dest)));
    EXPECT_EQ(testing::read_file(dest), "previous");
  }
  hub.stop();
  auto refused = get("/whole");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("HTTP: ")) << refused.error();
  EXPECT_FALSE(fs::exists(part_path(dest)));
}

// Someone who may write in the folder plants a link at the partial name, pointing at a file of
// theirs elsewhere: the download writes a file of its own, whatever the answer.
TEST_F(FileDownloadServer, ALinkAtThePartialNameIsNeverWrittenThrough) {
  const fs::path outside = tmp.path() / "outside";
  for (const char* path : {"/whole", "/missing"}) {
    SCOPED_TRACE(path);
    fs::remove(dest);
    {
      std::ofstream(outside) << "not yours";
    }
    fs::remove(part_path(dest));
    fs::create_symlink(outside, part_path(dest));
    const bool found = std::string(path) == "/whole";
    EXPECT_EQ(get(path).ok(), found);
    EXPECT_EQ(testing::read_file(outside), "not yours");
    EXPECT_EQ(fs::is_regular_file(fs::symlink_status(dest)), found);
    if (found) {
      EXPECT_EQ(testing::read_file(dest), "MAGIC body");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(part_path(dest))));
  }
}

TEST_F(FileDownloadServer, ACheckThatPassesLetsTheFileTakeItsName) {
  const auto magic = [](const fs::path& file) { return check_file_magic(file, "MAGIC"); };
  ASSERT_TRUE(get("/whole", magic).ok());
  EXPECT_EQ(testing::read_file(dest), "MAGIC body");
  EXPECT_FALSE(fs::exists(part_path(dest)));
}

}  // namespace
}  // namespace tavro
