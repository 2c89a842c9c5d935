// Where commands run and how they answer: once, synchronously or from a task.
#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "tavro/app/tutor_state.hpp"
#include "tavro/build_config.hpp"
#include "tavro/cloud/session_token.hpp"
#include "tavro/commands/command_table.hpp"
#include "tavro/testing/scoped_endpoints.hpp"
#include "tavro/testing/eventually.hpp"
#include "tavro/testing/held_service.hpp"
#include "tavro/testing/scoped_secret_store.hpp"
#include "tavro/testing/thread_limit.hpp"

namespace tavro::commands {
namespace {

class Dispatcher : public testing::CommandFixture {};

TEST_F(Dispatcher, UnknownNamesAreLeftToTheShell) {
  bool replied = false;
  EXPECT_FALSE(invoke_handler(*ctx, "no_such_command", Json::object(), "settings",
                              [&](Result<Json, std::string>) { replied = true; }));
  EXPECT_FALSE(invoke_handler(*ctx, "Get_App_Version", Json::object(), "settings",
                              [&](Result<Json, std::string>) { replied = true; }));
  EXPECT_FALSE(replied);

  std::string text;
  dispatch_command(*ctx, "Get_App_Version", Json::object(), "settings", [&](Result<Json, std::string> r) {
    ASSERT_FALSE(r.ok());
    text = r.error();
  });
  EXPECT_EQ(text, "Command Get_App_Version not found");
}

TEST_F(Dispatcher, SyncCommandsAnswerBeforeReturning) {
  int replies = 0;
  Json value;
  EXPECT_TRUE(invoke_handler(*ctx, "get_app_version", Json::object(), "settings", [&](Result<Json, std::string> r) {
    ++replies;
    value = r.value();
  }));
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(value, Json(build::kVersion));

  // A decoding failure is answered the same way, and the body never runs.
  std::string error;
  EXPECT_TRUE(invoke_handler(*ctx, "set_bg_alpha", Json{{"value", "x"}}, "settings",
                             [&](Result<Json, std::string> r) { error = r.error(); }));
  EXPECT_EQ(error, "invalid args `value` for command `set_bg_alpha`: invalid type: string \"x\", expected f64");
  EXPECT_TRUE(sink.events().empty());
  EXPECT_FALSE(std::filesystem::exists(data.data() / ".bg-alpha"));
}

TEST_F(Dispatcher, AsyncCommandsAnswerFromTheirTask) {
  auto a = call("get_setup_status");
  ASSERT_TRUE(a.result.ok());
  EXPECT_EQ(a.replies, 1);
  EXPECT_NE(a.thread, std::this_thread::get_id());
  EXPECT_EQ(a.result.value().size(), 3u);

  // Bad keys of an asynchronous command are refused by its task, after the dispatcher has
  // returned.
  auto bad = call("set_gemini_key", Json{{"key", nullptr}});
  EXPECT_NE(bad.thread, std::this_thread::get_id());
  EXPECT_EQ(bad.replies, 1);
  ASSERT_FALSE(bad.result.ok());
  EXPECT_EQ(bad.result.error(),
            "invalid args `key` for command `set_gemini_key`: invalid type: unit value, expected a string");
}

TEST_F(Dispatcher, SerialCommandsKeepTheirOrderOffTheCallersThread) {
  // Two target-language changes land in the order they were invoked.
  std::vector<std::string> order;
  std::mutex m;
  std::promise<void> done;
  for (const char* code : {"de", "fr"}) {
    ASSERT_TRUE(invoke_handler(*ctx, "set_target_lang", Json{{"code", code}}, "settings",
                               [&, code](Result<Json, std::string> r) {
                                 EXPECT_TRUE(r.ok());
                                 std::lock_guard lock(m);
                                 order.push_back(code);
                                 if (order.size() == 2) done.set_value();
                               }));
  }
  ASSERT_EQ(done.get_future().wait_for(std::chrono::minutes(5)), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<std::string>{"de", "fr"}));
  EXPECT_EQ(testing::read_file(data.data() / ".target-lang"), "fr");
  EXPECT_EQ(state.config_copy().lang_to, "fr");
}

// A search can take the store's lock for a while, and the model list and choice read each
// model's tensor table: none runs on the caller's (the windows') thread, and the answers are
// the same.
TEST_F(Dispatcher, LongReadsRunOffTheCallersThread) {
  auto a = call("history_search", Json{{"query", "x"}, {"limit", 5}});
  ASSERT_FALSE(a.result.ok());
  EXPECT_EQ(a.result.error(), "Histórico indisponível");  // the fixture runs without a store
  EXPECT_EQ(a.replies, 1);
  EXPECT_NE(a.thread, std::this_thread::get_id());

  for (const auto& [cmd, args] : std::vector<std::pair<std::string, Json>>{
           {"list_whisper_models", Json::object()}, {"set_active_whisper", Json{{"id", "ggml-base.bin"}}},
           {"tutor_model_ready", Json::object()}, {"tutor_voice_ready", Json::object()}}) {
    auto b = call(cmd, args);
    EXPECT_EQ(b.replies, 1) << cmd;
    EXPECT_NE(b.thread, std::this_thread::get_id()) << cmd;
  }
}

// A command sent after a slow synchronous one sees its effect: the new target language is
// what get_target_lang answers, although the change waits on the serial thread.
TEST_F(Dispatcher, MainThreadCommandsWaitForEarlierSerialOnes) {
  std::promise<void> release;
  ctx->serial.post([f = release.get_future().share()] { f.wait(); });  // an earlier slow command
  std::promise<Json> answer;
  ASSERT_TRUE(invoke_handler(*ctx, "set_target_lang", Json{{"code", "ja"}}, "settings", [](Result<Json, std::string>) {}));
  ASSERT_TRUE(invoke_handler(*ctx, "get_target_lang", Json::object(), "settings",
                             [&](Result<Json, std::string> r) { answer.set_value(r.ok() ? r.value() : Json()); }));
  auto got = answer.get_future();
  EXPECT_EQ(got.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "answered before set_target_lang";
  release.set_value();
  ASSERT_EQ(got.wait_for(std::chrono::minutes(5)), std::future_status::ready);
  EXPECT_EQ(got.get(), Json("ja"));
  ctx->serial.wait_idle();

  // With nothing waiting, main-thread commands still answer before the call returns.
  int replies = 0;
  ASSERT_TRUE(invoke_handler(*ctx, "get_target_lang", Json::object(), "settings", [&](Result<Json, std::string>) { ++replies; }));
  EXPECT_EQ(replies, 1);
}

// While the tutor's cloud holds a lesson's opening, every other page's commands answer as if
// it were not there; the tutor window's own commands keep their order behind it.
TEST_F(Dispatcher, ATutorTurnHoldsOnlyTheTutorsCommands) {
  testing::ScopedSecretStore secrets;
  ASSERT_TRUE(cloud::save_session_token("tok"));
  testing::HeldService cloud(R"({"text":"Hi!"})");
  app::TutorState& tutor = app::tutor_state();
  testing::ScopedEndpoints endpoints([&](cloud::CloudEndpoints& e) { e.api_base = cloud.base(); });

  std::promise<Result<Json, std::string>> opening;
  ASSERT_TRUE(invoke_handler(*ctx, "tutor_start_lesson",
                             Json{{"moodId", "warm"}, {"themeId", "ordering_food"}, {"mode", "text"}, {"level", "B1"},
                                  {"l1", "pt-BR"}, {"provider", "cloud"}},
                             "tutor", [&](Result<Json, std::string> r) { opening.set_value(std::move(r)); }));
  ASSERT_TRUE(testing::eventually([&] { return cloud.arrived() == 1; }));

  // Main-thread commands answer before the call returns.
  std::vector<std::string> answered;
  for (const auto& [cmd, args] : std::vector<std::pair<std::string, Json>>{
           {"get_app_version", Json::object()}, {"set_bg_alpha", Json{{"value", 0.5}}}, {"get_bg_alpha", Json::object()},
           {"get_status", Json::object()}}) {
    ASSERT_TRUE(invoke_handler(*ctx, cmd, args, "settings", [&, cmd](Result<Json, std::string> r) {
      EXPECT_TRUE(r.ok()) << cmd;
      answered.push_back(cmd);
    }));
  }
  EXPECT_EQ(answered, (std::vector<std::string>{"get_app_version", "set_bg_alpha", "get_bg_alpha", "get_status"}));
  std::atomic<bool> moods_answered{false};
  ASSERT_TRUE(invoke_handler(*ctx, "tutor_list_moods", Json::object(), "tutor",
                             [&](Result<Json, std::string>) { moods_answered = true; }));
  // A search, on its own lane, answers while the opening is still held.
  std::promise<void> searched;
  ASSERT_TRUE(invoke_handler(*ctx, "history_search", Json{{"query", "x"}, {"limit", 5}}, "settings",
                             [&](Result<Json, std::string>) { searched.set_value(); }));
  auto search = searched.get_future();
  const bool search_while_held =
      testing::eventually([&] { return search.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_TRUE(cloud.holding());
  const bool moods_before_opening = moods_answered.load();

  cloud.let_go();
  auto opened = opening.get_future();
  ASSERT_EQ(opened.wait_for(std::chrono::minutes(5)), std::future_status::ready);
  ctx->wait_lanes_idle();
  {
    std::lock_guard lock(tutor.active_mutex);
    tutor.active.reset();
  }
  EXPECT_TRUE(search_while_held) << "the search waited for the tutor";
  EXPECT_FALSE(moods_before_opening) << "a tutor command overtook the lesson's opening";
  EXPECT_TRUE(moods_answered);
  auto r = opened.get();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["opening"], "Hi!");
}

// Out of threads, an asynchronous command is answered with an error and the runner's count
// stays right (wait_idle returns); once threads can be made again, tasks run as before.
TEST_F(Dispatcher, ATaskThatCannotStartIsAnErrorAnswer) {
  std::optional<Result<Json, std::string>> answer;
  {
    tavro::testing::ScopedNoThreads no_threads;
    if (!no_threads.available()) GTEST_SKIP() << "cannot limit threads here";
    ASSERT_TRUE(invoke_handler(*ctx, "get_setup_status", Json::object(), "settings",
                               [&](Result<Json, std::string> r) { answer = std::move(r); }));
  }
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->error(), "não foi possível iniciar get_setup_status: sem recursos para uma nova tarefa");
  auto idle = std::async(std::launch::async, [this] { ctx->tasks.wait_idle(); });
  EXPECT_EQ(idle.wait_for(std::chrono::minutes(5)), std::future_status::ready);
  EXPECT_TRUE(call("get_setup_status").result.ok());
}

}  // namespace
}  // namespace tavro::commands
