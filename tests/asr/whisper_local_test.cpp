/*
 * Runs the local recogniser on small fixture models, with speech made on the spot by espeak-ng.
 * The successful cases check the form of the text and the reported language, not the words. The
 * failing ones separate a model that cannot be used, refused at creation, from audio that cannot
 * be used, refused at transcription.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "speech.hpp"
#include "tavro/asr/whisper_local.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/core/unicode.hpp"

// whisper.cpp does not free the half-built model when a load fails (its ggml context and
// weight buffer), which the corrupt-file cases provoke on purpose; that leak is the library's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libggml-base.so\n"; }

namespace tavro::asr {
namespace {

// Fixtures come from the build folder, so they must be built before these tests run.
const std::string kMini = std::string(TAVRO_BINARY_DIR) + "/fixtures/ggml-mini.bin";
const std::string kTiny = std::string(TAVRO_BINARY_DIR) + "/fixtures/ggml-tiny.bin";

class WhisperLocalTest : public ::testing::Test {
 protected:
  // The sink stores lines in this fixture, under a lock because they may come from another thread.
  // TearDown has to remove it before the fixture is gone.
  void SetUp() override {
    set_diag_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  void TearDown() override { set_diag_sink({}); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  testing::TempDir tmp_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// An empty text passes too; what fails is broken UTF-8 or whitespace left at either end.
void expect_clean_text(const std::string& text) {
  EXPECT_TRUE(is_valid_utf8(text)) << text;
  EXPECT_EQ(std::string(trim(text)), text);
}

TEST_F(WhisperLocalTest, TranscribesSpeechWithTheConfiguredLanguage) {
  auto speech = testing::speech_16k(tmp_.path(), "Hello world, this is a test of speech recognition.");
  // Over one second at 16 kHz. This also catches a failed espeak-ng, which yields no samples.
  ASSERT_GT(speech.size(), 16000u);
  auto w = WhisperLocal::create(kMini, "en");
  ASSERT_TRUE(w) << w.error().display();
  for (int run = 0; run < 2; ++run) {  // the state is reused across segments
    auto t = w->transcribe(speech, 16000);
    ASSERT_TRUE(t) << t.error().display();
    expect_clean_text(t->text);
    EXPECT_EQ(t->language, "en");
  }
  // The library's log went to the diagnostics, one tagged line each.
  auto l = lines();
  ASSERT_FALSE(l.empty());
  // rfind from position 0 matches only at the start, so it is a prefix test.
  for (const auto& line : l) EXPECT_EQ(line.rfind("[whisper] ", 0), 0u) << line;
}

TEST_F(WhisperLocalTest, AutomaticDetectionReportsNoLanguage) {
  auto w = WhisperLocal::create(kMini, std::nullopt);
  ASSERT_TRUE(w) << w.error().display();
  auto t = w->transcribe(testing::speech_16k(tmp_.path(), "Good morning"), 16000);
  ASSERT_TRUE(t) << t.error().display();
  expect_clean_text(t->text);
  // The result leaves the language empty instead of naming a detected one.
  EXPECT_FALSE(t->language.has_value());
  // Silence goes through the same path.
  auto s = w->transcribe(std::vector<std::int16_t>(16000, 0), 16000);
  ASSERT_TRUE(s) << s.error().display();
  expect_clean_text(s->text);
}

TEST_F(WhisperLocalTest, TinySizedModelLoadsAndTranscribes) {
  auto w = WhisperLocal::create(kTiny, "pt");
  ASSERT_TRUE(w) << w.error().display();
  auto t = w->transcribe(testing::speech_16k(tmp_.path(), "Bom dia a todos"), 16000);
  ASSERT_TRUE(t) << t.error().display();
  expect_clean_text(t->text);
}

TEST_F(WhisperLocalTest, WrongSampleRateFails) {
  auto w = WhisperLocal::create(kMini, "en");
  ASSERT_TRUE(w);
  // Half a second's worth of samples would be valid input; only the rate of 8000 is wrong, and the
  // audio is refused, not resampled.
  auto t = w->transcribe(std::vector<std::int16_t>(8000, 0), 8000);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().kind, AsrError::Kind::Failed);
  EXPECT_EQ(t.error().display(), "falha de transcrição: whisper espera 16 kHz, recebido 8000 Hz");
}

TEST_F(WhisperLocalTest, UnusableModelFilesAreUnavailable) {
  // The size check makes sure the fixture was read, so its first half is a real model cut short.
  const std::string model = testing::read_file(kMini);
  ASSERT_GT(model.size(), 1000000u);
  auto write = [&](const std::string& name, const std::string& bytes) {
    FILE* f = std::fopen((tmp_.path() / name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return (tmp_.path() / name).string();
  };
  const std::string cases[] = {
      (tmp_.path() / "missing.bin").string(),
      write("garbage.bin", std::string(4096, 'x')),
      write("empty.bin", ""),
      write("truncated.bin", model.substr(0, model.size() / 2)),
  };
  for (const auto& path : cases) {
    auto w = WhisperLocal::create(path, "en");
    ASSERT_FALSE(w) << path;
    EXPECT_EQ(w.error().kind, AsrError::Kind::Unavailable);
    EXPECT_EQ(w.error().display().rfind("ASR indisponível: carregar modelo: ", 0), 0u) << w.error().display();
    // A reason must follow the prefix.
    EXPECT_GT(w.error().detail.size(), std::string("carregar modelo: ").size());
  }
}

TEST_F(WhisperLocalTest, PathThatIsNotUtf8IsRefusedBeforeLoading) {
  // The bytes FF and FE never occur in UTF-8. The message lacks the "carregar modelo" prefix of
  // load failures, so the path was refused earlier.
  auto w = WhisperLocal::create((tmp_.path() / "mod\xff\xfe.bin").string(), "en");
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().display(), "ASR indisponível: caminho do modelo inválido (não-UTF8)");
}

}  // namespace
}  // namespace tavro::asr
