#include "tavro/cloud/whisper_download.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tavro/cloud/whisper_catalog.hpp"
#include "tavro/cloud/whisper_download_record.hpp"
#include "tavro/testing/eventually.hpp"
#include "tavro/testing/diag_capture.hpp"
#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/model_files.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::cloud {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A whole model in the ggml layout, told apart from the others by its size.
std::string model_bytes(std::uint32_t extra) { return testing::whisper_model_bytes(extra); }

// "phase:message" per event, in order.
std::vector<std::string> phases(const RecordingSink& sink, const std::string& id) {
  std::vector<std::string> out;
  for (const auto& e : sink.events()) {
    EXPECT_EQ(e.name, "model:download");
    EXPECT_EQ(e.payload.at("id"), id);
    EXPECT_EQ(e.payload.size(), 3u);
    out.push_back(e.payload.at("phase").get<std::string>() + ":" + e.payload.at("message").get<std::string>());
  }
  return out;
}

class WhisperDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_whisper_download_records();
    auto& s = srv_.server();
    s.Get("/ggml-tiny.bin", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(model_bytes(75000), "application/octet-stream");
    });
    s.Get("/ggml-base.bin", [this](const httplib::Request&, httplib::Response& res) {
      if (!serve_base_) {
        res.status = 404;
        return;
      }
      res.set_content(model_bytes(1), "application/octet-stream");
    });
    // States a length it never delivers, then hangs up.
    s.Get("/ggml-small.bin", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset >= 200000) return false;
        std::string chunk(100000, 's');
        sink.write(chunk.data(), chunk.size());
        return true;
      });
    });
    // Holds the body back until the test lets it go.
    s.Get("/ggml-large-v3-turbo.bin", [this](const httplib::Request&, httplib::Response& res) {
      {
        std::unique_lock lock(gate_mutex_);
        held_ = true;
        gate_cv_.notify_all();
        gate_cv_.wait_for(lock, 20s, [this] { return released_; });
      }
      res.set_content(model_bytes(2), "application/octet-stream");
    });
    srv_.start();
    options_.base = srv_.base();
    options_.on_activated = [this](const std::string& id) { activated_.push_back(id); };
  }
  void TearDown() override { release(); }
  void release() {
    std::lock_guard lock(gate_mutex_);
    released_ = true;
    gate_cv_.notify_all();
  }
  void wait_until_held() {
    std::unique_lock lock(gate_mutex_);
    ASSERT_TRUE(gate_cv_.wait_for(lock, 10s, [this] { return held_; }));
  }

  testing::ScopedDataDir data_;
  testing::LoopbackServer srv_;
  testing::DiagCapture diag_;
  RecordingSink sink_;
  WhisperDownloadOptions options_;
  std::vector<std::string> activated_;
  std::mutex gate_mutex_;
  std::condition_variable gate_cv_;
  bool held_ = false, released_ = false;
  std::atomic<bool> serve_base_{false};
};

TEST_F(WhisperDownloadTest, FirstDownloadLandsWholeAndBecomesActive) {
  run_whisper_download("ggml-tiny.bin", sink_, options_);
  EXPECT_EQ(phases(sink_, "ggml-tiny.bin"), (std::vector<std::string>{"start:baixando 75 MB\u2026", "done:baixado"}));
  EXPECT_EQ(testing::read_file(data_.data() / "ggml-tiny.bin"), model_bytes(75000));
  EXPECT_FALSE(fs::exists(data_.data() / "ggml-tiny.part"));
  EXPECT_EQ(active_whisper_model(), "ggml-tiny.bin");
  EXPECT_EQ(activated_, std::vector<std::string>{"ggml-tiny.bin"});
  EXPECT_EQ(diag_.lines(), std::vector<std::string>{"[whisper] auto-ativado primeiro modelo: ggml-tiny.bin"});

  // Again, with a model already active: the file is replaced, the choice is left alone.
  ASSERT_TRUE(write_active_whisper("ggml-base.bin"));
  data_.put("ggml-tiny.bin", "old");
  sink_.clear();
  run_whisper_download("ggml-tiny.bin", sink_, options_);
  EXPECT_EQ(phases(sink_, "ggml-tiny.bin").back(), "done:baixado");
  EXPECT_EQ(testing::read_file(data_.data() / "ggml-tiny.bin"), model_bytes(75000));
  EXPECT_EQ(active_whisper_model(), "ggml-base.bin");
  EXPECT_EQ(activated_.size(), 1u);
}

TEST_F(WhisperDownloadTest, FailuresAreOneErrorEventAndLeaveTheModelAlone) {
  // A cut connection: the final name keeps the old file; what came stays in the partial file
  // for the next try to continue.
  data_.put("ggml-small.bin", "previous model");
  run_whisper_download("ggml-small.bin", sink_, options_);
  auto got = phases(sink_, "ggml-small.bin");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "start:baixando 466 MB\u2026");
  EXPECT_EQ(got[1].rfind("error:body: ", 0), 0u) << got[1];
  EXPECT_EQ(testing::read_file(data_.data() / "ggml-small.bin"), "previous model");
  EXPECT_TRUE(fs::exists(data_.data() / "ggml-small.part"));

  // 404: no file at all, not even the temporary one.
  sink_.clear();
  run_whisper_download("ggml-base.bin", sink_, options_);
  EXPECT_EQ(phases(sink_, "ggml-base.bin"),
            (std::vector<std::string>{"start:baixando 148 MB\u2026", "error:HTTP 404 Not Found"}));
  EXPECT_FALSE(fs::exists(data_.data() / "ggml-base.bin"));
  EXPECT_FALSE(fs::exists(data_.data() / "ggml-base.part"));

  // Nobody listening.
  sink_.clear();
  auto offline = options_;
  offline.base = "http://127.0.0.1:1";
  run_whisper_download("ggml-base.bin", sink_, offline);
  EXPECT_EQ(phases(sink_, "ggml-base.bin").back().rfind("error:HTTP: ", 0), 0u);

  EXPECT_FALSE(active_whisper_model());
  EXPECT_TRUE(activated_.empty());
}

// A hub that answers a sign-in or error page with 200: the page never becomes the model, is
// not activated, and a broken file already in place is not a model and is replaced.
// A failure outlives its event: kept with its reason, and written as a terminal line, until
// the next try of that model. Each change is in the record before the event tells it.
TEST_F(WhisperDownloadTest, TheLastFailureIsKeptUntilTheNextTry) {
  const auto state = [](const std::string& id) -> std::string {
    auto r = whisper_download_record(id);
    return !r ? "none" : r->running ? "running" : "failed: " + r->failure;
  };
  std::vector<std::string> changes;  // the record at each change, and how many events had gone out
  options_.on_change = [&](const std::string& id) {
    changes.push_back(id + " " + state(id) + " after " + std::to_string(sink_.events().size()));
  };

  run_whisper_download("ggml-base.bin", sink_, options_);
  EXPECT_EQ(changes, (std::vector<std::string>{"ggml-base.bin running after 0",
                                               "ggml-base.bin failed: HTTP 404 Not Found after 1"}));
  EXPECT_EQ(diag_.lines(), std::vector<std::string>{"[whisper] download de ggml-base.bin falhou: HTTP 404 Not Found"});

  // Another model's download leaves it alone; with none active, that failure is what the
  // user waits for, until a model arrives and is active.
  EXPECT_EQ(awaited_whisper_download("ggml-tiny.bin")->id, "ggml-base.bin");
  run_whisper_download("ggml-tiny.bin", sink_, options_);
  EXPECT_EQ(state("ggml-tiny.bin"), "none");
  EXPECT_EQ(state("ggml-base.bin"), "failed: HTTP 404 Not Found");
  EXPECT_FALSE(awaited_whisper_download("ggml-tiny.bin"));
  EXPECT_EQ(awaited_whisper_download("ggml-base.bin")->failure, "HTTP 404 Not Found");

  // The next try clears it, whatever its end.
  changes.clear();
  serve_base_ = true;
  run_whisper_download("ggml-base.bin", sink_, options_);
  EXPECT_EQ(changes, (std::vector<std::string>{"ggml-base.bin running after 4", "ggml-base.bin none after 5"}));
  EXPECT_EQ(state("ggml-base.bin"), "none");
  EXPECT_EQ(diag_.lines().size(), 2u);  // the failure and the activation of tiny, nothing new
}

TEST_F(WhisperDownloadTest, APageServedAsTheModelIsRefusedAndABrokenModelIsReplaced) {
  const std::string page = "<!DOCTYPE html><html><body>Sign in to continue</body></html>";
  std::atomic<bool> html{true};
  testing::LoopbackServer hub;
  hub.server().Get("/ggml-base.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(html ? page : model_bytes(250), html ? "text/html" : "application/octet-stream");
  });
  hub.start();
  options_.base = hub.base();
  run_whisper_download("ggml-base.bin", sink_, options_);
  EXPECT_EQ(phases(sink_, "ggml-base.bin"),
            (std::vector<std::string>{"start:baixando 148 MB\u2026",
                                      "error:arquivo inválido: não começa como o formato esperado"}));
  EXPECT_FALSE(fs::exists(data_.data() / "ggml-base.bin"));
  EXPECT_FALSE(fs::exists(data_.data() / "ggml-base.part"));
  EXPECT_FALSE(active_whisper_model());

  // The same page left under the model's name by an older version is not a model.
  data_.put("ggml-base.bin", page);
  EXPECT_FALSE(whisper_catalogue()[1].downloaded);
  EXPECT_TRUE(first_use_download_needed());
  html = false;
  sink_.clear();
  run_whisper_download("ggml-base.bin", sink_, options_);
  EXPECT_EQ(phases(sink_, "ggml-base.bin").back(), "done:baixado");
  EXPECT_EQ(testing::read_file(data_.data() / "ggml-base.bin"), model_bytes(250));
  EXPECT_TRUE(whisper_catalogue()[1].downloaded);
  EXPECT_EQ(active_whisper_model(), "ggml-base.bin");
}

// A model cut short, served with its cut length and its magic intact: refused by its tensor
// table, and the same file already in place is no model either.
TEST_F(WhisperDownloadTest, AModelCutShortIsRefusedAndDoesNotCountInPlace) {
  const std::string cut = model_bytes(75000).substr(0, 150000);
  testing::LoopbackServer hub;
  hub.server().Get("/ggml-base.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(cut, "application/octet-stream");
  });
  hub.start();
  options_.base = hub.base();
  run_whisper_download("ggml-base.bin", sink_, options_);
  const auto got = phases(sink_, "ggml-base.bin");
  EXPECT_EQ(got.back().rfind("error:arquivo inválido: arquivo incompleto (", 0), 0u) << got.back();
  EXPECT_FALSE(fs::exists(data_.data() / "ggml-base.bin"));
  EXPECT_FALSE(active_whisper_model());

  data_.put("ggml-base.bin", cut);
  EXPECT_FALSE(whisper_catalogue()[1].downloaded);
  EXPECT_TRUE(first_use_download_needed());
  EXPECT_FALSE(check_whisper_model_file(data_.data() / "ggml-base.bin").ok());
}

TEST_F(WhisperDownloadTest, RefusalsBeforeTheRequest) {
  struct Case {
    const char* id;
    const char* message;
  };
  for (const auto& c : std::vector<Case>{{"ggml-huge.bin", "modelo desconhecido"},
                                         {"GGML-TINY.BIN", "modelo desconhecido"},
                                         {"../ggml-tiny.bin", "modelo desconhecido"},
                                         {"", "modelo desconhecido"}}) {
    sink_.clear();
    run_whisper_download(c.id, sink_, options_);
    EXPECT_EQ(phases(sink_, c.id), std::vector<std::string>{std::string("error:") + c.message}) << c.id;
  }

  // The data folder's parent is a file, so the folder cannot be made.
  testing::TempDir tmp;
  testing::ScopedEnv xdg("XDG_DATA_HOME", tmp.path().string());
  {
    FILE* f = fopen((tmp.path() / "Tavro").c_str(), "w");
    fclose(f);
  }
  sink_.clear();
  run_whisper_download("ggml-tiny.bin", sink_, options_);
  auto got = phases(sink_, "ggml-tiny.bin");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rfind("error:criar dir: ", 0), 0u) << got[0];
}

TEST_F(WhisperDownloadTest, WriteFailuresSayEscrever) {
  // The temporary name is taken by a folder: the file cannot be opened.
  fs::create_directories(data_.data() / "ggml-tiny.part");
  run_whisper_download("ggml-tiny.bin", sink_, options_);
  EXPECT_EQ(phases(sink_, "ggml-tiny.bin").back().rfind("error:escrever: ", 0), 0u);
  fs::remove(data_.data() / "ggml-tiny.part");

  // The final name is a folder that is not empty: the rename fails and the body goes.
  fs::create_directories(data_.data() / "ggml-tiny.bin" / "inside");
  sink_.clear();
  run_whisper_download("ggml-tiny.bin", sink_, options_);
  EXPECT_EQ(phases(sink_, "ggml-tiny.bin").back().rfind("error:escrever: ", 0), 0u);
  EXPECT_FALSE(fs::exists(data_.data() / "ggml-tiny.part"));
  EXPECT_FALSE(active_whisper_model());
}

TEST_F(WhisperDownloadTest, SecondDownloadOfTheSameFileIsRefusedWhileOneRuns) {
  auto first = start_whisper_download("ggml-large-v3-turbo.bin", sink_, options_);
  ASSERT_TRUE(first);
  wait_until_held();
  RecordingSink second;
  run_whisper_download("ggml-large-v3-turbo.bin", second, options_);
  EXPECT_EQ(phases(second, "ggml-large-v3-turbo.bin"), std::vector<std::string>{"error:download já em andamento"});
  EXPECT_TRUE(whisper_download_record("ggml-large-v3-turbo.bin")->running) << "the refusal is not the download's end";

  // Another model meanwhile is fine.
  RecordingSink other;
  run_whisper_download("ggml-tiny.bin", other, options_);
  EXPECT_EQ(phases(other, "ggml-tiny.bin").back(), "done:baixado");

  release();
  first->join();
  EXPECT_EQ(phases(sink_, "ggml-large-v3-turbo.bin"),
            (std::vector<std::string>{"start:baixando 1620 MB\u2026", "done:baixado"}));
  // Once it ended, the same file may be fetched again.
  RecordingSink again;
  run_whisper_download("ggml-large-v3-turbo.bin", again, options_);
  EXPECT_EQ(phases(again, "ggml-large-v3-turbo.bin").back(), "done:baixado");
}

TEST_F(WhisperDownloadTest, StalledTransferEndsAfterTheStallLimitOnly) {
  srv_.stop();
  // Declared before the server, so the server's thread, which reads it, ends before it goes.
  std::atomic<bool> ended{false};
  testing::LoopbackServer slow;
  // Five bytes, then nothing until the download has ended (the limit only frees the server of
  // a broken client).
  slow.server().Get("/ggml-tiny.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(10, "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0) {
        sink.write("abcde", 5);
        return true;
      }
      testing::eventually([&] { return ended.load(); });
      return false;
    });
  });
  slow.start();
  options_.base = slow.base();
  options_.stall_timeout = 1s;
  run_whisper_download("ggml-tiny.bin", sink_, options_);
  ended = true;
  EXPECT_EQ(phases(sink_, "ggml-tiny.bin").back(), "error:body: no data received for 1 s");
  // What came stays for the next try to continue.
  EXPECT_EQ(testing::read_file(data_.data() / "ggml-tiny.part"), "abcde");
}

// A body without a length is bounded by the catalogue's size (75 MB, a quarter more), not by
// the largest model's: the server would go on to twice that.
TEST_F(WhisperDownloadTest, ABodyWithoutItsLengthStopsNearTheCataloguesSize) {
  testing::LoopbackServer hub;
  std::atomic<std::uint64_t> sent{0};
  hub.server().Get("/ggml-tiny.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
      static const std::string block = "lmgg" + std::string((1 << 20) - 4, 'x');
      if (offset >= (std::uint64_t{190} << 20)) {
        sink.done();
        return true;
      }
      sent = offset + block.size();
      return sink.write(block.data(), block.size());
    });
  });
  hub.start();
  options_.base = hub.base();
  run_whisper_download("ggml-tiny.bin", sink_, options_);
  EXPECT_EQ(phases(sink_, "ggml-tiny.bin").back(), "error:arquivo inválido: maior que 93 MiB");
  EXPECT_LT(sent.load(), std::uint64_t{120} << 20);
  EXPECT_FALSE(fs::exists(data_.data() / "ggml-tiny.part"));
  EXPECT_FALSE(fs::exists(data_.data() / "ggml-tiny.bin"));
}

// The program killed mid-download (or a line gone still for longer than the stall limit):
// nothing under the final name, and the next run asks only for the rest of what the killed
// one left, which the model hub gives by range.
TEST_F(WhisperDownloadTest, KilledMidDownloadLeavesNoModelAndTheNextRunContinuesIt) {
  const std::string whole = model_bytes(75000);
  // The first run gets part of the body and then nothing more until it has been killed.
  std::atomic<bool> trickle{true};
  std::atomic<bool> killed{false};
  testing::LoopbackServer hub;
  std::string range_asked = "none";
  hub.server().Get("/ggml-base.bin", [&](const httplib::Request& req, httplib::Response& res) {
    if (!trickle) {
      range_asked = req.get_header_value("Range");
      res.set_content(whole, "application/octet-stream");  // the server applies the range
      return;
    }
    res.set_content_provider(whole.size(), "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset > 0) {
        testing::eventually([&] { return killed.load(); });
        return false;
      }
      sink.write(whole.data(), 50000);
      return true;
    });
  });
  hub.start();
  auto options = options_;
  options.base = hub.base();

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RecordingSink sink;
    run_whisper_download("ggml-base.bin", sink, options);
    ::_exit(0);
  }
  const auto part = data_.data() / "ggml-base.part";
  std::error_code ec;
  testing::eventually([&] { return fs::exists(part) && fs::file_size(part, ec) > 0; });
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  killed = true;
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the download ended before it was killed";
  EXPECT_FALSE(fs::exists(data_.data() / "ggml-base.bin"));
  EXPECT_FALSE(active_whisper_model());

  const auto left = fs::file_size(part);
  trickle = false;
  run_whisper_download("ggml-base.bin", sink_, options);
  EXPECT_EQ(phases(sink_, "ggml-base.bin").back().rfind("done:", 0), 0u);
  EXPECT_EQ(testing::read_file(data_.data() / "ggml-base.bin"), whole);
  EXPECT_EQ(range_asked, "bytes=" + std::to_string(left) + "-");
  EXPECT_FALSE(fs::exists(part));
}

TEST(FirstUse, StartsOnlyWithoutAnyModel) {
  struct Case {
    std::vector<std::string> files;
    bool active;
    bool needed;
  };
  const std::vector<Case> cases = {
      {{}, false, true},
      {{"ggml-base.part", "notes.txt", "ggml-.txt"}, false, true},
      {{"ggml-custom.bin"}, false, false},  // any ggml-*.bin model counts, even outside the catalogue
      {{"GGML-base.BIN"}, false, true},
      {{}, true, false},
  };
  for (const auto& c : cases) {
    testing::ScopedDataDir data;
    for (const auto& f : c.files) data.put(f, f.ends_with(".bin") ? model_bytes(0) : "lmgg");
    if (c.active) {
      ASSERT_TRUE(write_active_whisper("ggml-base.bin"));
    }
    EXPECT_EQ(first_use_download_needed(), c.needed) << ::testing::PrintToString(c.files);
  }
  // What is not a model is not there: a folder, a page of HTML, a dangling link.
  testing::ScopedDataDir data;
  fs::create_directories(data.data() / "ggml-folder.bin");
  data.put("ggml-base.bin", "<!DOCTYPE html><html>sign in</html>");
  fs::create_symlink(data.data() / "gone.bin", data.data() / "ggml-tiny.bin");
  EXPECT_TRUE(first_use_download_needed());
  data.put("ggml-small.bin", model_bytes(0));
  EXPECT_FALSE(first_use_download_needed());
}

TEST_F(WhisperDownloadTest, FirstUseDownloadsTheBaseModelOrOnlySaysWhyNot) {
  auto none = auto_download_first_model(nullptr, options_);
  EXPECT_FALSE(none);
  EXPECT_EQ(diag_.lines(), std::vector<std::string>{"[whisper] sem janela para reportar o download automatico"});

  serve_base_ = true;
  auto t = auto_download_first_model(&sink_, options_);
  ASSERT_TRUE(t);
  t->join();
  EXPECT_EQ(diag_.lines().at(1), "[whisper] primeiro uso: baixando ggml-base.bin automaticamente");
  EXPECT_EQ(phases(sink_, "ggml-base.bin").back(), "done:baixado");
  EXPECT_EQ(active_whisper_model(), "ggml-base.bin");
  EXPECT_FALSE(auto_download_first_model(&sink_, options_));  // a model exists now
}

}  // namespace
}  // namespace tavro::cloud
