// Where the voice files live, which model variant a machine uses, and their download from a
// loopback stand-in for the model hub and the release site.
#include <gtest/gtest.h>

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
  EXPECT_EQ(read_file(kokoro_voices_path()), hub.bodies["voices"]);
  EXPECT_EQ(read_file(kokoro_model_file(true)), hub.bodies["q8"]);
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
  EXPECT_EQ(read_file(kokoro_model_file(false)), hub.bodies["full"]);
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
  VoiceHub hub;
  hub.chunked_name = "q8";
  RecordingSink sink;
  download_voice(sink, hub.sources(), true);
  EXPECT_EQ(voice_phases(sink), (std::vector<std::string>{"start", "start", "start", "done"}));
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

}  // namespace
}  // namespace tavro::tutor_voice
