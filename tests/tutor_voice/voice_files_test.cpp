// Where the voice files live, which model variant a machine uses, and their download from a
// loopback stand-in for the model hub and the release site.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "tavro/tutor_voice/voice_files.hpp"

namespace tavro::tutor_voice {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

constexpr std::uint64_t GiB = 1ull << 30;

TEST(VoiceFiles, MemoryPicksTheModelVariant) {
  const std::pair<std::uint64_t, bool> cases[] = {
      {0, false},           {GiB - 1, false},  {GiB, true},          {8 * GiB, true},
      {11 * GiB + GiB - 1, true}, {12 * GiB, false}, {16 * GiB, false},
  };
  for (const auto& [bytes, quantized] : cases) EXPECT_EQ(quantized_for_memory(bytes), quantized) << bytes;
}

TEST(VoiceFiles, PathsAndInstalledState) {
  testing::ScopedDataDir data;
  const fs::path dir = data.data() / "kokoro";
  EXPECT_EQ(kokoro_dir(), dir);
  EXPECT_EQ(kokoro_model_file(true), dir / "kokoro-v1.0-q8.onnx");
  EXPECT_EQ(kokoro_model_file(false), dir / "kokoro-v1.0.onnx");
  EXPECT_EQ(kokoro_model_path(), kokoro_model_file(prefer_quantized_kokoro()));
  EXPECT_EQ(kokoro_config_path(), dir / "config.json");
  EXPECT_EQ(kokoro_voices_path(), dir / "voices-v1.0.bin");
  EXPECT_FALSE(fs::exists(dir));  // nothing is created by asking
  EXPECT_EQ(part_path(dir / "config.json"), dir / "config.part");
  EXPECT_EQ(part_path(dir / "voices-v1.0.bin"), dir / "voices-v1.0.part");
  EXPECT_EQ(part_path(dir / "kokoro-v1.0-q8.onnx"), dir / "kokoro-v1.0-q8.part");

  EXPECT_FALSE(voice_installed());
  fs::create_directories(dir);
  data.put("kokoro/config.json", "{}");
  data.put("kokoro/voices-v1.0.bin", "x");
  // Only the chosen variant counts.
  data.put(std::string("kokoro/") + (prefer_quantized_kokoro() ? "kokoro-v1.0.onnx" : "kokoro-v1.0-q8.onnx"), "m");
  EXPECT_FALSE(voice_installed());
  data.put("kokoro/" + kokoro_model_path().filename().string(), "m");
  EXPECT_TRUE(voice_installed());
  fs::remove(kokoro_config_path());
  EXPECT_FALSE(voice_installed());
}

// A hub with the three files; a path may be told to fail or to come short.
class Hub {
 public:
  Hub() {
    auto serve = [this](const std::string& name) {
      return [this, name](const httplib::Request&, httplib::Response& res) {
        ++hits[name];
        if (name == "config" && gate.valid()) gate.wait();
        if (name == fail_name) {
          res.status = 404;
          return;
        }
        const std::string body = bodies.at(name);
        if (name == short_name) {
          // Announces the whole length, sends a third, then hangs up.
          res.set_content_provider(body.size(), "application/octet-stream",
                                   [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset >= body.size() / 3) return false;
                                     sink.write(body.data(), body.size() / 3);
                                     return true;
                                   });
        } else if (name == chunked_name) {
          res.set_chunked_content_provider("application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
            if (offset < body.size()) {
              sink.write(body.data() + offset, std::min<std::size_t>(body.size() - offset, 50000));
            } else {
              sink.done();
            }
            return true;
          });
        } else {
          res.set_content(body, "application/octet-stream");
        }
      };
    };
    for (const char* name : {"config", "voices", "q8", "full"}) {
      hits[name] = 0;
      server.server().Get(std::string("/") + name, serve(name));
    }
    server.start();
  }
  VoiceSources sources() const {
    return {server.base() + "/config", server.base() + "/voices", server.base() + "/q8", server.base() + "/full"};
  }

  std::map<std::string, std::string> bodies{{"config", "{\"vocab\":{}}"},
                                            {"voices", std::string(300000, 'v')},
                                            {"q8", std::string(2000000, 'q')},
                                            {"full", std::string(3000000, 'f')}};
  std::map<std::string, std::atomic<int>> hits;
  std::string fail_name, short_name, chunked_name;
  std::shared_future<void> gate;  // when set, config.json waits for it
  testing::LoopbackServer server;
};

std::vector<std::string> phases(const RecordingSink& sink) {
  std::vector<std::string> out;
  for (const auto& e : sink.events()) {
    EXPECT_EQ(e.name, "tutor:voice-download");
    out.push_back(e.payload["phase"].get<std::string>());
  }
  return out;
}

TEST(VoiceDownload, FetchesEachMissingFileInOrderWithModelProgress) {
  testing::ScopedDataDir data;
  Hub hub;
  RecordingSink sink;
  data.put("kokoro/kokoro-v1.0.onnx", "other variant");
  download_voice(sink, hub.sources(), true);

  const auto events = sink.events();
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(events[0].payload, (Json{{"phase", "start"}, {"pct", 0}, {"message", "baixando config…"}}));
  EXPECT_EQ(events[1].payload, (Json{{"phase", "start"}, {"pct", 0}, {"message", "baixando vozes…"}}));
  EXPECT_EQ(events[2].payload, (Json{{"phase", "start"}, {"pct", 0}, {"message", "baixando modelo…"}}));
  EXPECT_EQ(events.back().payload, (Json{{"phase", "done"}, {"pct", 100}, {"message", "voz natural pronta"}}));
  std::uint32_t last = 0;
  for (std::size_t i = 3; i + 1 < events.size(); ++i) {
    const Json& p = events[i].payload;
    ASSERT_EQ(p["phase"], "progress");
    const auto pct = p["pct"].get<std::uint32_t>();
    EXPECT_GT(pct, last);
    EXPECT_LE(pct, 100u);
    EXPECT_EQ(p["message"], "baixando modelo… " + std::to_string(pct) + "%");
    last = pct;
  }
  EXPECT_EQ(read_file(kokoro_config_path()), hub.bodies["config"]);
  EXPECT_EQ(read_file(kokoro_voices_path()), hub.bodies["voices"]);
  EXPECT_EQ(read_file(kokoro_model_file(true)), hub.bodies["q8"]);
  EXPECT_FALSE(fs::exists(kokoro_model_file(false)));  // the other variant goes
  for (const char* part : {"config.part", "voices-v1.0.part", "kokoro-v1.0-q8.part"})
    EXPECT_FALSE(fs::exists(kokoro_dir() / part)) << part;
  EXPECT_EQ(hub.hits["full"], 0);

  // Everything present: only "done", and nothing is fetched again.
  sink.clear();
  download_voice(sink, hub.sources(), true);
  EXPECT_EQ(phases(sink), std::vector<std::string>{"done"});
  EXPECT_EQ(hub.hits["q8"], 1);

  // The other variant chosen: only its model is fetched, and the first one goes.
  sink.clear();
  download_voice(sink, hub.sources(), false);
  EXPECT_EQ(read_file(kokoro_model_file(false)), hub.bodies["full"]);
  EXPECT_FALSE(fs::exists(kokoro_model_file(true)));
  EXPECT_EQ(phases(sink).front(), "start");
  EXPECT_EQ(phases(sink).back(), "done");
}

TEST(VoiceDownload, AFailureEndsTheRunWithItsLabel) {
  testing::ScopedDataDir data;
  Hub hub;
  RecordingSink sink;
  hub.fail_name = "config";
  download_voice(sink, hub.sources(), true);
  ASSERT_EQ(sink.events().size(), 2u);
  EXPECT_EQ(sink.events()[1].payload,
            (Json{{"phase", "error"}, {"pct", 0}, {"message", "config: HTTP 404 Not Found"}}));
  EXPECT_EQ(hub.hits["voices"], 0);
  EXPECT_EQ(hub.hits["q8"], 0);
  EXPECT_FALSE(fs::exists(kokoro_config_path()));

  // A model shorter than announced: its part file goes, the first two files stay.
  hub.fail_name.clear();
  hub.short_name = "q8";
  sink.clear();
  download_voice(sink, hub.sources(), true);
  const auto events = sink.events();
  ASSERT_FALSE(events.empty());
  const Json& last = events.back().payload;
  EXPECT_EQ(last["phase"], "error");
  EXPECT_EQ(last["message"], "modelo: download incompleto (" + std::to_string(hub.bodies["q8"].size() / 3) + "/" +
                                 std::to_string(hub.bodies["q8"].size()) + " bytes)");
  EXPECT_FALSE(fs::exists(kokoro_dir() / "kokoro-v1.0-q8.part"));
  EXPECT_FALSE(fs::exists(kokoro_model_file(true)));
  EXPECT_TRUE(fs::exists(kokoro_config_path()));
  EXPECT_TRUE(fs::exists(kokoro_voices_path()));

  // Nowhere to connect.
  VoiceSources dead = hub.sources();
  dead.model_quantized = "http://127.0.0.1:1/q8";
  sink.clear();
  download_voice(sink, dead, true);
  EXPECT_TRUE(sink.events().back().payload["message"].get<std::string>().starts_with("modelo: HTTP: "));
}

TEST(VoiceDownload, WithoutALengthThereIsNoProgressAndNoSizeCheck) {
  testing::ScopedDataDir data;
  Hub hub;
  hub.chunked_name = "q8";
  RecordingSink sink;
  download_voice(sink, hub.sources(), true);
  EXPECT_EQ(phases(sink), (std::vector<std::string>{"start", "start", "start", "done"}));
  EXPECT_EQ(read_file(kokoro_model_file(true)), hub.bodies["q8"]);
}

TEST(VoiceDownload, AFolderThatCannotBeMadeIsReported) {
  testing::ScopedDataDir data;
  data.put("kokoro", "a file where the folder should be");
  RecordingSink sink;
  download_voice(sink, VoiceSources{}, true);
  ASSERT_EQ(sink.events().size(), 1u);
  const Json p = sink.events()[0].payload;
  EXPECT_EQ(p["phase"], "error");
  EXPECT_TRUE(p["message"].get<std::string>().starts_with("criar dir: ")) << p;
}

TEST(VoiceDownload, ASecondRunIsRefusedWhileOneRuns) {
  testing::ScopedDataDir data;
  Hub hub;
  std::promise<void> release;
  hub.gate = release.get_future().share();
  RecordingSink sink;
  auto dones = [&] {
    const auto p = phases(sink);
    return std::count(p.begin(), p.end(), "done");
  };
  auto wait_dones = [&](long n) {
    for (int i = 0; i < 500 && dones() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return dones() >= n;
  };
  ASSERT_TRUE(start_voice_download(sink, hub.sources(), true));
  EXPECT_FALSE(start_voice_download(sink, hub.sources(), true));
  release.set_value();
  ASSERT_TRUE(wait_dones(1));
  const auto p = phases(sink);
  EXPECT_EQ(std::count(p.begin(), p.end(), "start"), 3);  // one run's files only
  EXPECT_EQ(hub.hits["config"], 1);
  // Once it has ended, a new run may start.
  bool again = false;
  for (int i = 0; i < 100 && !(again = start_voice_download(sink, hub.sources(), true)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(again);
  EXPECT_TRUE(wait_dones(2));
}

}  // namespace
}  // namespace tavro::tutor_voice
