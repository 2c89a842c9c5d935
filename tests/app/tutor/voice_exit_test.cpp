// The headless runner ends by returning from main, so its static destructors run: a voice
// worker still speaking then would use what they tear down. Run against a private sound
// server, with the stand-in voice installed and sentences still queued at the end of input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tavro/testing/command_runner.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "tavro/tutor_voice/voice_files.hpp"

namespace tavro {
namespace {

namespace fs = std::filesystem;

TEST(RunnerExit, AVoiceStillSpeakingEndsBeforeTheProcessDoes) {
  testing::TempDir home;
  const fs::path kokoro = home.path() / "Tavro" / "models" / "kokoro";
  fs::create_directories(kokoro);
  std::ofstream(home.path() / "Tavro" / "models" / "medicao-uso") << "0";
  const fs::path fixtures = fs::path(TAVRO_BINARY_DIR) / "fixtures" / "kokoro";
  fs::copy_file(fixtures / "config.json", kokoro / "config.json");
  fs::copy_file(fixtures / "voices.bin", kokoro / "voices-v1.0.bin");
  for (bool q : {true, false}) fs::copy_file(fixtures / "kokoro.onnx", kokoro / tutor_voice::kokoro_model_file(q).filename());

  std::vector<std::string> input;
  for (int i = 0; i < 40; ++i) {
    input.push_back(R"({"cmd":"tutor_speak","args":{"text":"the quick brown fox jumps over the lazy dog again and again",)"
                    R"("moodId":"warm","targetLang":"en"},"id":)" +
                    std::to_string(i) + "}");
  }
  // The runner's diagnostics go to a file the test reads afterwards.
  const fs::path err = home.path() / "stderr.txt";
  const int saved = ::dup(2);
  const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ::dup2(fd, 2);
  ::close(fd);
  auto out = testing::run_commands(home.path(), input);
  ::dup2(saved, 2);
  ::close(saved);

  EXPECT_EQ(out.exit_code, 0);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(out.reply(i)["ok"], true) << i;
  const std::string diagnostics = testing::read_file(err);
  EXPECT_EQ(diagnostics.find("[voz]"), std::string::npos) << diagnostics;
  EXPECT_EQ(diagnostics.find("not implemented"), std::string::npos) << diagnostics;
}

}  // namespace
}  // namespace tavro
