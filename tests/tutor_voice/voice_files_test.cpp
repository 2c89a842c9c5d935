// Where the voice files live, which model variant a machine uses, and their download from a
// loopback stand-in for the model hub and the release site.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>

#include "tavro/testing/temp_dir.hpp"
#include "tavro/tutor_voice/voice_files.hpp"
#include "voice_hub.hpp"

namespace tavro::tutor_voice {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::VoiceHub;
using testing::voice_phases;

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
  testing::put_voice_files(data);
  fs::remove(kokoro_model_path());
  // Only the chosen variant counts.
  EXPECT_FALSE(voice_installed());
  data.put("kokoro/" + kokoro_model_path().filename().string(), testing::onnx_stand_in(10, 'm'));
  EXPECT_TRUE(voice_installed());
  fs::remove(kokoro_config_path());
  EXPECT_FALSE(voice_installed());
}

// A voice file that is not what the synthesiser reads is not there, whatever sits at its
// name; none of these holds the caller (a FIFO would block a plain open for good).
TEST(VoiceFiles, WhatFailsItsCheckIsNotInstalled) {
  testing::ScopedDataDir data;
  const std::string html = testing::kHtmlPage;
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    fs::path (*where)();
  } cases[] = {
      {"a page as config", [&](const fs::path& p) { data.put("kokoro/config.json", html); (void)p; }, kokoro_config_path},
      {"config without vocab", [&](const fs::path&) { data.put("kokoro/config.json", "{\"n_token\":1}"); },
       kokoro_config_path},
      {"config nested past the limit",
       [&](const fs::path&) { data.put("kokoro/config.json", "{\"vocab\":{}, \"x\":" + std::string(300, '[') + std::string(300, ']') + "}"); },
       kokoro_config_path},
      {"config past its size", [&](const fs::path&) { data.put("kokoro/config.json", "{\"vocab\":{}}" + std::string(kMaxVoiceConfigBytes, ' ')); },
       kokoro_config_path},
      {"config linked to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, kokoro_config_path},
      {"config as a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, kokoro_config_path},
      {"a page as voices", [&](const fs::path&) { data.put("kokoro/voices-v1.0.bin", html); }, kokoro_voices_path},
      {"voices as a folder", [](const fs::path& p) { fs::create_directories(p); }, kokoro_voices_path},
      {"voices as a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, kokoro_voices_path},
      {"a page as model", [&](const fs::path& p) { data.put("kokoro/" + p.filename().string(), html); }, kokoro_model_path},
      // An ONNX writer's model, cut to its first 200 bytes: it starts as a model does.
      {"model cut short",
       [&](const fs::path& p) { data.put("kokoro/" + p.filename().string(), testing::kokoro_fixture("kokoro.onnx").substr(0, 200)); },
       kokoro_model_path},
      {"model as a dangling link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "gone.onnx", p); },
       kokoro_model_path},
      {"model as a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, kokoro_model_path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::put_voice_files(data);
    ASSERT_TRUE(voice_installed());
    const fs::path p = c.where();
    fs::remove_all(p);
    c.make(p);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(voice_installed());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));  // a FIFO opened to read never returns
    fs::remove_all(p);
  }
}

TEST(VoiceDownload, FetchesEachMissingFileInOrderWithModelProgress) {
  testing::ScopedDataDir data;
  VoiceHub hub;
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
  EXPECT_TRUE(read_file(kokoro_voices_path()) == hub.bodies["voices"]);
  EXPECT_TRUE(read_file(kokoro_model_file(true)) == hub.bodies["q8"]);
  EXPECT_FALSE(fs::exists(kokoro_model_file(false)));  // the other variant goes
  for (const char* part : {"config.part", "voices-v1.0.part", "kokoro-v1.0-q8.part"})
    EXPECT_FALSE(fs::exists(kokoro_dir() / part)) << part;
  EXPECT_EQ(hub.hits["full"], 0);

  // Everything present: only "done", and nothing is fetched again.
  sink.clear();
  download_voice(sink, hub.sources(), true);
  EXPECT_EQ(voice_phases(sink), std::vector<std::string>{"done"});
  EXPECT_EQ(hub.hits["q8"], 1);

  // The other variant chosen: only its model is fetched, and the first one goes.
  sink.clear();
  download_voice(sink, hub.sources(), false);
  EXPECT_TRUE(read_file(kokoro_model_file(false)) == hub.bodies["full"]);
  EXPECT_FALSE(fs::exists(kokoro_model_file(true)));
  EXPECT_EQ(voice_phases(sink).front(), "start");
  EXPECT_EQ(voice_phases(sink).back(), "done");
}

TEST(VoiceDownload, AFailureEndsTheRunWithItsLabel) {
  testing::ScopedDataDir data;
  VoiceHub hub;
  RecordingSink sink;
  hub.fail_name = "config";
  download_voice(sink, hub.sources(), true);
  ASSERT_EQ(sink.events().size(), 2u);
  EXPECT_EQ(sink.events()[1].payload,
            (Json{{"phase", "error"}, {"pct", 0}, {"message", "config: HTTP 404 Not Found"}}));
  EXPECT_EQ(hub.hits["voices"], 0);
  EXPECT_EQ(hub.hits["q8"], 0);
  EXPECT_FALSE(fs::exists(kokoro_config_path()));

  // A model shorter than announced: its part file stays for the next run to continue, and so
  // do the first two files.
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
  EXPECT_EQ(fs::file_size(kokoro_dir() / "kokoro-v1.0-q8.part"), hub.bodies["q8"].size() / 3);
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
  VoiceHub hub;
  hub.chunked_name = "q8";
  RecordingSink sink;
  download_voice(sink, hub.sources(), true);
  EXPECT_EQ(voice_phases(sink), (std::vector<std::string>{"start", "start", "start", "done"}));
  EXPECT_TRUE(read_file(kokoro_model_file(true)) == hub.bodies["q8"]);
}

// A hub answering a page of HTML with 200: no such page takes a voice file's name, the run
// ends on its error, and a broken file left in place by an older version is fetched again.
TEST(VoiceDownload, APageServedAsAVoiceFileIsRefusedAndABrokenFileIsReplaced) {
  testing::ScopedDataDir data;
  VoiceHub hub;
  RecordingSink sink;
  const bool quantized = prefer_quantized_kokoro();
  for (const char* name : {"config", "voices", quantized ? "q8" : "full"}) {
    SCOPED_TRACE(name);
    hub.html_name = name;
    sink.clear();
    download_voice(sink, hub.sources(), quantized);
    const Json last = sink.events().back().payload;
    EXPECT_EQ(last["phase"], "error");
    EXPECT_TRUE(last["message"].get<std::string>().find(": arquivo inválido: ") != std::string::npos) << last;
    EXPECT_FALSE(voice_installed());
    for (const auto& entry : fs::directory_iterator(kokoro_dir()))
      EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }
  EXPECT_FALSE(fs::exists(kokoro_model_path()));

  // The page left as config.json by an older version: the healthy hub replaces it.
  hub.html_name.clear();
  data.put("kokoro/config.json", testing::kHtmlPage);
  sink.clear();
  download_voice(sink, hub.sources(), quantized);
  EXPECT_EQ(voice_phases(sink).back(), "done");
  EXPECT_EQ(read_file(kokoro_config_path()), hub.bodies["config"]);
  EXPECT_TRUE(voice_installed());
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

}  // namespace
}  // namespace tavro::tutor_voice
