// The voice download as the tutor page starts it: one command task at a time against a
// loopback stand-in for the hub, every outcome told through "tutor:voice-download" events;
// and the tutor model's download when it gets no thread, told through its own events.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "command_fixture.hpp"
#include "tavro/app/tutor_state.hpp"
#include "tavro/commands/dispatcher.hpp"
#include "tavro/testing/thread_limit.hpp"
#include "voice_hub.hpp"

namespace tavro::commands {
namespace {

namespace fs = std::filesystem;
using testing::voice_phases;

class VoiceDownloadCommand : public testing::CommandFixture {
 protected:
  VoiceDownloadCommand() {
    auto e = cloud::endpoints();
    const auto s = hub.sources();
    e.voice_files = {s.config, s.voices, s.model_quantized, s.model_full};
    cloud::set_endpoints(std::move(e));
  }
  ~VoiceDownloadCommand() override { ctx->tasks.wait_idle(); }

  // The command's answer, without waiting for the download it starts.
  Result<Json, std::string> start() {
    std::optional<Result<Json, std::string>> answer;
    EXPECT_TRUE(invoke_handler(*ctx, "tutor_download_voice", InvokeBody(Json::object()), "tutor",
                               [&answer](Result<Json, std::string> r) { answer = std::move(r); }));
    // A main-thread command answers before invoke_handler returns.
    if (!answer) return fail(std::string("no answer"));
    return std::move(*answer);
  }

  long count(const std::string& phase) const {
    const auto p = voice_phases(sink);
    return std::count(p.begin(), p.end(), phase);
  }

  testing::VoiceHub hub;
};

TEST_F(VoiceDownloadCommand, ASecondRequestWhileOneRunsIsIgnoredAndTheNextOneRuns) {
  std::promise<void> release;
  hub.gate = release.get_future().share();
  ASSERT_TRUE(start().ok());
  // Refused without an event: the running download's events are still coming.
  const auto refused = start();
  ASSERT_TRUE(refused.ok());
  EXPECT_TRUE(refused.value().is_null());
  release.set_value();
  ctx->tasks.wait_idle();
  EXPECT_EQ(count("start"), 3);  // one run's files only
  EXPECT_EQ(count("done"), 1);
  EXPECT_EQ(hub.hits["config"], 1);
  EXPECT_TRUE(tutor_voice::voice_installed());
  for (const char* part : {"config.part", "voices-v1.0.part", "kokoro-v1.0-q8.part", "kokoro-v1.0.part"})
    EXPECT_FALSE(fs::exists(tutor_voice::kokoro_dir() / part)) << part;

  // Once it has ended, a new request runs again: everything is there, so it only says so.
  sink.clear();
  ASSERT_TRUE(start().ok());
  ctx->tasks.wait_idle();
  EXPECT_EQ(voice_phases(sink), std::vector<std::string>{"done"});
}

// A failed run frees the download too, and the next request fetches what is still missing.
TEST_F(VoiceDownloadCommand, AFailedRunIsReportedAndTheNextOneResumes) {
  hub.short_name = tutor_voice::prefer_quantized_kokoro() ? "q8" : "full";
  ASSERT_TRUE(start().ok());
  ctx->tasks.wait_idle();
  const Json last = sink.events().back().payload;
  EXPECT_EQ(last["phase"], "error");
  EXPECT_TRUE(last["message"].get<std::string>().starts_with("modelo: download incompleto (")) << last;
  // What came stays for the next run to continue.
  EXPECT_TRUE(fs::exists(tutor_voice::part_path(tutor_voice::kokoro_model_path())));

  hub.short_name.clear();
  sink.clear();
  ASSERT_TRUE(start().ok());
  ctx->tasks.wait_idle();
  EXPECT_EQ(voice_phases(sink).front(), "start");
  EXPECT_EQ(voice_phases(sink).back(), "done");
  EXPECT_EQ(hub.hits["config"], 1);
  EXPECT_TRUE(tutor_voice::voice_installed());
}

// Out of threads, the page still hears that the download ended, and a later request runs.
TEST_F(VoiceDownloadCommand, ARunThatCannotStartIsReportedAndFreesTheDownload) {
  // A first run leaves the hub with all its threads (its server makes them while it starts
  // answering) and the files in place; the model then goes, so there is work to start.
  ASSERT_TRUE(start().ok());
  ctx->tasks.wait_idle();
  ASSERT_EQ(voice_phases(sink).back(), "done");
  fs::remove(tutor_voice::kokoro_model_path());
  sink.clear();

  Result<Json, std::string> refused = Json(nullptr);
  {
    testing::ScopedNoThreads no_threads;
    if (!no_threads.available()) GTEST_SKIP() << "cannot limit threads here";
    refused = start();
  }
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), no_task_text("tutor_download_voice"));
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].name, "tutor:voice-download");
  EXPECT_EQ(sink.events()[0].payload,
            Json::parse(R"({"phase":"error","pct":0,"message":"falha interna: não foi possível iniciar o download"})"));

  sink.clear();
  ASSERT_TRUE(start().ok());
  ctx->tasks.wait_idle();
  EXPECT_EQ(voice_phases(sink).front(), "start");
  EXPECT_EQ(voice_phases(sink).back(), "done");
  EXPECT_TRUE(tutor_voice::voice_installed());
}

class ModelDownloadCommand : public testing::CommandFixture {};

TEST_F(ModelDownloadCommand, ARunThatCannotStartIsReportedAndFreesTheDownload) {
  for (int attempt = 0; attempt < 2; ++attempt) {  // the second finds the download free again
    sink.clear();
    std::optional<Result<Json, std::string>> answer;
    {
      testing::ScopedNoThreads no_threads;
      if (!no_threads.available()) GTEST_SKIP() << "cannot limit threads here";
      ASSERT_TRUE(invoke_handler(*ctx, "tutor_download_model", InvokeBody(Json::object()), "tutor",
                                 [&answer](Result<Json, std::string> r) { answer = std::move(r); }));
    }
    ASSERT_TRUE(answer && !answer->ok());
    EXPECT_EQ(answer->error(), no_task_text("tutor_download_model"));
    ASSERT_EQ(sink.events().size(), 1u);
    EXPECT_EQ(sink.events()[0].name, "tutor:model-download");
    EXPECT_EQ(sink.events()[0].payload,
              Json::parse(R"({"phase":"error","pct":0,"message":"falha interna: não foi possível iniciar o download"})"));
  }
}

}  // namespace
}  // namespace tavro::commands
