#include "tavro/core/file_download.hpp"
#include "tavro/core/regular_file.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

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

// A failure the server or the file stated takes the partial file away; one of the line (a cut
// or stalled body, no answer) keeps it for the next try to continue. The file in place stays.
TEST_F(FileDownloadServer, OnlyAFailureOfTheLineKeepsThePartialFile) {
  const auto refuse = [](const fs::path& file) -> Status<std::string> {
    if (testing::read_file(file).starts_with("MAGIC")) return fail(std::string("refused"));
    return {};
  };
  const struct {
    std::string path;
    FileCheck check;
    std::string error;
    bool kept;
  } cases[] = {
      {"/missing", {}, "HTTP 404 Not Found", false},
      {"/cut", {}, "download incompleto (5/1000 bytes)", true},
      {"/stalls", {}, "HTTP: no data received for 1 s", true},
      {"/whole", refuse, "arquivo inválido: refused", false},
      {"/endless", {}, "arquivo inválido: maior que 8 MiB", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    fs::remove(part_path(dest));
    {
      std::ofstream(dest) << "previous";
    }
    auto r = get(c.path, c.check);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(fs::exists(part_path(dest)), c.kept);
    if (c.kept) {
      EXPECT_EQ(testing::read_file(part_path(dest)), "MAGIC");
    }
    EXPECT_EQ(testing::read_file(dest), "previous");
  }
  fs::remove(part_path(dest));
  hub.stop();
  auto refused = get("/whole");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("HTTP: ")) << refused.error();
  EXPECT_FALSE(fs::exists(part_path(dest)) && fs::file_size(part_path(dest)) > 0);
}

// A file whose first try stopped mid-body, on a line that was cut or went still: the next try
// asks for the rest, and the file takes its name once whole and checked. A server that
// answers the whole file again, or cannot give the range, starts it over.
TEST(FileDownloadContinued, ATryThatStoppedMidBodyContinuesWhereItStopped) {
  std::string whole = "MAGIC";
  for (int i = 0; whole.size() < 1000; ++i) whole += static_cast<char>('a' + i % 26);
  enum class Answer { Range, Whole, Unsatisfiable };
  const struct {
    const char* what;
    bool stall;              // the first try goes still instead of being cut
    Answer second;           // how the server answers the second try's range
    std::string part_before;  // the partial file the first try leaves
    std::string range_asked;
  } cases[] = {
      {"cut, then the rest", false, Answer::Range, whole.substr(0, 500), "bytes=500-"},
      {"still, then the rest", true, Answer::Range, whole.substr(0, 500), "bytes=500-"},
      {"cut, then the whole again", false, Answer::Whole, whole.substr(0, 500), "bytes=500-"},
      {"a partial file as long as the whole", false, Answer::Unsatisfiable, whole + "x", "bytes=1001-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir tmp;
    const fs::path dest = tmp.path() / "model.bin";
    std::vector<std::string> ranges;
    std::mutex mutex;
    std::atomic<bool> let_go{false};
    testing::LoopbackServer hub;
    hub.server().Get("/model", [&](const httplib::Request& req, httplib::Response& res) {
      const std::string range = req.get_header_value("Range");
      std::size_t tries;
      {
        std::lock_guard lock(mutex);
        ranges.push_back(range);
        tries = ranges.size();
      }
      if (tries == 1 && c.second != Answer::Unsatisfiable) {
        res.set_content_provider(whole.size(), "application/octet-stream",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   if (offset == 0) return sink.write(whole.data(), 500);
                                   if (c.stall)
                                     while (!let_go) std::this_thread::sleep_for(10ms);
                                   return false;
                                 });
      } else if (c.second == Answer::Whole) {
        res.status = 200;
        res.set_content(whole, "application/octet-stream");
      } else if (c.second == Answer::Unsatisfiable && !range.empty()) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(whole.size()));
      } else {
        res.set_content(whole, "application/octet-stream");  // the server applies the range
      }
    });
    hub.start();
    FileDownload job;
    job.url = hub.base() + "/model";
    job.destination = dest;
    // A cut line ends at once; a still one at the stall limit, short here but past what a
    // crowded machine takes to bring the first bytes.
    job.stall_timeout = c.stall ? 3s : kDownloadStallLimit;
    std::size_t checked_size = 0;
    job.check = [&](const fs::path& file) -> Status<std::string> {
      checked_size = fs::file_size(file);
      return testing::read_file(file) == whole ? Status<std::string>() : Status<std::string>(fail(std::string("not whole")));
    };
    if (c.second == Answer::Unsatisfiable) {
      std::ofstream(part_path(dest)) << c.part_before;
    } else {
      auto first = download_file(job);
      let_go = true;
      ASSERT_FALSE(first.ok());
      EXPECT_EQ(first.error(), c.stall ? "HTTP: no data received for 3 s" : "download incompleto (500/1000 bytes)");
      EXPECT_EQ(testing::read_file(part_path(dest)), c.part_before);
      EXPECT_FALSE(fs::exists(dest));
    }

    auto second = download_file(job);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(testing::read_file(dest), whole);
    EXPECT_EQ(checked_size, whole.size());
    EXPECT_FALSE(fs::exists(part_path(dest)));
    std::lock_guard lock(mutex);
    if (c.second == Answer::Unsatisfiable) {
      EXPECT_EQ(ranges, (std::vector<std::string>{c.range_asked, ""}));
    } else {
      EXPECT_EQ(ranges, (std::vector<std::string>{"", c.range_asked}));
    }
  }
}

// The resumed file passes the same check as a whole one: refused, it is taken away, and the
// try after it starts from nothing.
TEST(FileDownloadContinued, AContinuedFileThatFailsItsCheckStartsOverNextTime) {
  testing::TempDir tmp;
  const fs::path dest = tmp.path() / "model.bin";
  const std::string whole = "MAGIC and the rest";
  std::vector<std::string> ranges;
  testing::LoopbackServer hub;
  hub.server().Get("/model", [&](const httplib::Request& req, httplib::Response& res) {
    ranges.push_back(req.get_header_value("Range"));
    res.set_content(whole, "application/octet-stream");
  });
  hub.start();
  // What an earlier try of another file left under the same name.
  std::ofstream(part_path(dest)) << "STALE";
  FileDownload job;
  job.url = hub.base() + "/model";
  job.destination = dest;
  job.check = [](const fs::path& file) { return check_file_magic(file, "MAGIC"); };
  auto mixed = download_file(job);
  ASSERT_FALSE(mixed.ok());
  EXPECT_TRUE(mixed.error().starts_with("arquivo inválido: ")) << mixed.error();
  EXPECT_FALSE(fs::exists(part_path(dest)));
  EXPECT_FALSE(fs::exists(dest));
  ASSERT_TRUE(download_file(job).ok());
  EXPECT_EQ(testing::read_file(dest), whole);
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=5-", ""}));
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
