// The tutor's page commands through the headless runner, as the tutor page calls them, with
// the cloud tutor and the model hub at loopback stand-ins.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "tavro/app/tutor_texts.hpp"
#include "tavro/cloud/expired_session.hpp"
#include "tavro/testing/command_runner.hpp"
#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/model_files.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "tutor_stand_in.hpp"

namespace tavro {
namespace {

using testing::run_commands;
using testing::TutorAsk;

// EngineErrorsReachThePage searches this text for its closing "id":1 to make a second start, so
// the id must keep that exact spelling.
constexpr const char* kStart =
    R"({"cmd":"tutor_start_lesson","args":{"moodId":"warm","themeId":"ordering_food","mode":"text","level":"B1",)"
    R"("l1":"pt-BR","targetLang":"en","name":"Ana","interests":null,"provider":"cloud","scenario":null},"id":1})";

class TutorRunner : public ::testing::Test {
 protected:
  // The folder has to exist first: an ofstream does not create directories, and the marker file
  // would silently not be written.
  TutorRunner() {
    std::filesystem::create_directories(data());
    std::ofstream(data() / "medicao-uso") << "0";  // no usage events leave the test
  }
  std::filesystem::path data() const { return home.path() / "Tavro" / "models"; }
  std::vector<std::string> signed_in() const {
    return {"--api-base", stand_in.base(), "--session-token", "tok-9"};
  }

  testing::TempDir home;
  testing::TutorStandIn stand_in;
};

TEST_F(TutorRunner, AWholeLessonWithItsReviewAndProgress) {
  // The commands build on each other within one process: the reflection and the detail name lesson
  // 1, which is the first id in a fresh store, and the question at the end needs the lesson that
  // was just finished.
  auto run = run_commands(home.path(),
                          {kStart,
                           R"({"cmd":"tutor_send_text","args":{"text":"I want a water"},"id":2})",
                           R"({"cmd":"tutor_end_lesson","id":3})",
                           R"({"cmd":"tutor_save_reflection","args":{"lessonId":1,"text":"  gostei  "},"id":4})",
                           R"({"cmd":"tutor_lesson_detail","args":{"id":1},"id":5})",
                           R"({"cmd":"tutor_progress","args":{"target":"en"},"id":6})",
                           R"({"cmd":"tutor_ask","args":{"question":"Why?"},"id":7})",
                           R"({"cmd":"tutor_list_lessons","id":8})"},
                          signed_in());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.reply(1), Json::parse(R"({"ok":true,"value":{"lesson_id":1,"opening":"Turn 1"},"id":1})"));
  EXPECT_EQ(run.reply(2), Json::parse(R"({"ok":true,"value":"Turn 3","id":2})"));
  const Json recap = Json::parse(testing::kStandInRecap);
  Json answered = recap;
  answered["reflection"] = "";
  EXPECT_EQ(run.reply(3)["value"], answered);
  EXPECT_EQ(run.reply(4), Json::parse(R"({"ok":true,"value":null,"id":4})"));
  answered["reflection"] = "gostei";
  EXPECT_EQ(run.reply(5)["value"]["recap"], answered);
  // Three turns are stored, not four: the message that asked for the opening is sent to the tutor
  // but is not kept as a turn.
  EXPECT_EQ(run.reply(5)["value"]["turns"],
            Json::parse(R"([{"role":"tutor","text":"Turn 1"},{"role":"learner","text":"I want a water"},)"
                        R"({"role":"tutor","text":"Turn 3"}])"));
  const Json progress = run.reply(6)["value"];
  EXPECT_EQ(progress["lessons_done"], 1);
  EXPECT_EQ(progress["recent_corrections"], Json::parse(R"(["I want a water → I'd like some water"])"));
  EXPECT_EQ(progress["recent_vocab"], Json::parse(R"(["menu","bill"])"));
  // Only the number of dates is checked, because the date itself depends on when the test runs.
  EXPECT_EQ(progress["lesson_dates"].size(), 1u);
  EXPECT_EQ(run.reply(7), Json::parse(R"({"ok":true,"value":"Because it is polite.","id":7})"));
  EXPECT_EQ(run.reply(8)["value"][0]["status"], "completed");
  EXPECT_EQ(run.reply(8)["value"][0]["has_recap"], true);
  // The chat carries the learner's name into the lesson's prompt.
  EXPECT_NE(stand_in.bodies_of(TutorAsk::Chat).at(0)["system"].get<std::string>().find("Ana"), std::string::npos);
  // Covers the requests of every kind made in this run: chat, recap and question.
  for (const auto& a : stand_in.authorizations()) EXPECT_EQ(a, "Bearer tok-9");
}

TEST_F(TutorRunner, SignedOutAndLocalRequestsAreRefusedBeforeAnythingIsSent) {
  // No session token is given here. Request 1 names the cloud provider and is stopped for the
  // sign-in; request 2 names no provider and is answered as a request for the local teacher.
  auto run = run_commands(home.path(),
                          {kStart,
                           R"({"cmd":"tutor_start_lesson","args":{"moodId":"warm","mode":"text","level":"A1","l1":"pt-BR"},"id":2})",
                           R"({"cmd":"tutor_placement_start","args":{"target":"en"},"id":3})",
                           R"({"cmd":"tutor_placement_answer","args":{"answer":"hi"},"id":4})",
                           R"({"cmd":"tutor_send_text","args":{"text":"hi"},"id":5})",
                           R"({"cmd":"tutor_end_lesson","id":6})",
                           R"({"cmd":"tutor_ask","args":{"question":"?"},"id":7})"},
                          {"--api-base", stand_in.base()});
  EXPECT_EQ(run.reply(1)["error"], cloud::kSessionExpiredText);
  EXPECT_EQ(run.reply(2)["error"], "o professor local ainda não está disponível no Linux");
  // The level test is the cloud teacher's: signed out, it asks for the sign-in.
  EXPECT_EQ(run.reply(3)["error"], cloud::kSessionExpiredText);
  // Neither start succeeded, so the commands that need an interview, a running lesson or a
  // finished one each fail with their own text.
  EXPECT_EQ(run.reply(4)["error"], "nenhum placement ativo");
  EXPECT_EQ(run.reply(5)["error"], "nenhuma aula ativa");
  EXPECT_EQ(run.reply(6)["error"], "nenhuma aula ativa");
  EXPECT_EQ(run.reply(7)["error"], "nenhuma aula recente pra perguntar");
  EXPECT_TRUE(stand_in.bodies().empty());
  EXPECT_TRUE(run.events().empty());
}

TEST_F(TutorRunner, EngineErrorsReachThePage) {
  // nth counts chat requests only. The first is the opening of the first start and gets the 401,
  // the second opens the repeated start with the default reply, and the third answers the
  // learner's text with nothing.
  stand_in.respond([](TutorAsk kind, const Json& body, int nth) {
    if (kind == TutorAsk::Chat && nth == 1) return testing::TutorStandIn::Reply{401, ""};
    if (kind == TutorAsk::Chat && nth == 3) return testing::TutorStandIn::Reply{200, ""};
    return testing::TutorStandIn::default_reply(kind, body, nth);
  });
  // Replaces the six characters of "id":1, so the replies to the two starts can be told apart.
  auto run = run_commands(home.path(),
                          {kStart, std::string(kStart).replace(std::string(kStart).rfind("\"id\":1"), 6, "\"id\":2"),
                           R"({"cmd":"tutor_send_text","args":{"text":"hello"},"id":3})"},
                          signed_in());
  EXPECT_EQ(run.reply(1)["error"], "tutor backend error: HTTP 401 Unauthorized");
  // The failed start used up no lesson id: the second one still gets 1.
  EXPECT_EQ(run.reply(2)["value"]["lesson_id"], 1);
  // An empty reply is still a reply.
  EXPECT_EQ(run.reply(3), Json::parse(R"({"ok":true,"value":"","id":3})"));
}

TEST_F(TutorRunner, TheListsAnswerTheContentsCards) {
  // Neither list needs a session or a server address, so the run is given no options.
  auto run = run_commands(home.path(), {R"({"cmd":"tutor_list_moods","id":1})", R"({"cmd":"tutor_list_themes","id":2})"});
  EXPECT_EQ(run.reply(1)["value"], Json::parse(R"([
    {"id":"warm","name":"Dozu","photo":"moods/dozu.png","mood":"warm · encouraging · patient",
     "sample":"Oh, nice — sounds fun! What did you get up to there?"},
    {"id":"strict","name":"Mr. Hale","photo":"moods/hale.png","mood":"formal · precise · demanding",
     "sample":"In English we say 'I am 28', not 'I have'. Say it correctly, please."},
    {"id":"witty","name":"Leo","photo":"moods/leo.png","mood":"witty · playful · relaxed",
     "sample":"Ha — careful, 'boring' means YOU put people to sleep! You were bored. So, what did you do?"},
    {"id":"calm","name":"Sofia","photo":"moods/sofia.png","mood":"calm · gentle · patient",
     "sample":"That's okay, take your time. You can say 'I don't understand this word.' Want to try?"}])"));
  const Json themes = run.reply(2)["value"];
  // Stops the test before an entry is read from a list that is too short.
  ASSERT_EQ(themes.size(), 11u);
  // Compares the serialized entry, so an extra, missing or changed field fails, even though only
  // this one theme is spelled out.
  EXPECT_EQ(themes[1].dump(), Json::parse(R"({"id":"ordering_food","title":"Ordering Food — Restaurant & Café",
    "category":"everyday","cefr_level":"A1-B1",
    "objective":"By the end, you can order food and drinks, ask about the menu, and handle a problem with your order or the bill.",
    "setup":[{"key":"type of place","label":"Que tipo de lugar?","placeholder":"",
              "options":["café","restaurante","fast food","padaria"]}]})").dump());
}

TEST_F(TutorRunner, TheModelDownloadReportsThroughEventsAndRunsOnce) {
  // The download is answered only once the second request has had its answer, so the two
  // overlap however slowly the runner goes. The wait's limit only keeps a broken runner from
  // hanging the test.
  std::mutex gate_mutex;
  std::condition_variable gate;
  // Shared by the server's handler and the callback for the runner's lines, so it is read and
  // written only under gate_mutex.
  bool second_answered = false;
  testing::LoopbackServer hub;
  // Matches any path, which leaves the hub's address layout out of this test.
  hub.server().Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(gate_mutex);
    // The predicate is checked before sleeping, so a second answer that comes before the download
    // request is not missed.
    gate.wait_for(lock, std::chrono::minutes(5), [&] { return second_answered; });
    // 1 << 20 is 1,048,576 bytes, the size the stored file must have at the end.
    res.set_content(testing::gguf_model_bytes(1 << 20), "application/octet-stream");
  });
  hub.start();
  auto run = run_commands(home.path(),
                          {R"({"cmd":"tutor_model_ready","id":1})", R"({"cmd":"tutor_download_model","window":"tutor","id":2})",
                           R"({"cmd":"tutor_download_model","window":"tutor","id":3})"},
                          {"--hub-base", hub.base()}, [&](const Json& line) {
                            // A line without an id reads as 0 and is passed over; only the reply
                            // to request 3 opens the gate.
                            if (line.value("id", 0) != 3) return;
                            // Setting the flag under the lock keeps the notification from falling
                            // between the handler's check and its sleep.
                            std::lock_guard lock(gate_mutex);
                            second_answered = true;
                            gate.notify_all();
                          });
  EXPECT_EQ(run.reply(1)["value"], false);
  // The finished download answers only null; its progress and its texts travel in the events.
  EXPECT_EQ(run.reply(2), Json::parse(R"({"ok":true,"value":null,"id":2})"));
  EXPECT_EQ(run.reply(3)["error"], "o professor já está sendo baixado");
  const auto events = run.events();
  // The number of progress events in between is left open; just the first and the last are fixed.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front()["payload"], Json::parse(R"({"phase":"start","pct":0,"message":"baixando o professor…"})"));
  EXPECT_EQ(events.back()["payload"], Json::parse(R"({"phase":"done","pct":100,"message":"professor pronto"})"));
  for (const auto& e : events) EXPECT_EQ(e["event"], "tutor:model-download");
  EXPECT_EQ(std::filesystem::file_size(data() / "gemma-3-4b-it-Q4_K_M.gguf"), 1u << 20);

  // A new run on the same home, with no hub address: readiness comes from the file left on disk.
  // The model is made of test bytes, so the benchmark is only required to have found one.
  auto after = run_commands(home.path(), {R"({"cmd":"tutor_model_ready","id":1})", R"({"cmd":"tutor_benchmark","id":2})"});
  EXPECT_EQ(after.reply(1)["value"], true);
  EXPECT_NE(after.reply(2)["value"]["verdict"], "no_model");
}

}  // namespace
}  // namespace tavro
