// The tutor's lists, the machine check and the teacher model's download against a loopback
// model hub.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "tavro/app/tutor_cards.hpp"
#include "tavro/app/tutor_model.hpp"
#include "tavro/core/event_sink.hpp"
#include "tavro/testing/loopback_server.hpp"
#include "tavro/testing/model_files.hpp"
#include "tavro/testing/scoped_endpoints.hpp"
#include "tavro/testing/temp_dir.hpp"

namespace tavro::app {
namespace {

// A sample needs a line that starts with the name, a colon, a space and a double quote, and that
// has its closing quote before the line ends. In the first case the Student line is passed over
// and " she says" is dropped; in the second the unclosed line is skipped and the next one gives
// "closed". A missing space, single quotes or an indented line in lower case give no match, and no
// match gives an empty string.
TEST(TutorCards, PersonaSampleIsTheFirstQuotedLineOfThePersona) {
  const std::pair<const char*, const char*> cases[] = {
      {"Student: \"hi\"\nDozu: \"Hello there!\" she says\nDozu: \"Second\"", "Hello there!"},
      {"Dozu: \"never closed\r\nDozu: \"closed\"\r\n", "closed"},
      {"Dozu:\"no space\"\nDozu: 'single'\n dozu: \"indented\"", ""},
      {"Dozu: \"\"", ""},
      {"", ""},
  };
  for (const auto& [text, sample] : cases) EXPECT_EQ(persona_sample(text, "Dozu"), sample) << text;
  EXPECT_EQ(persona_sample("Mr. Hale: \"Sit.\"", "Mr. Hale"), "Sit.");
}

TEST(TutorCards, ListsFollowTheContent) {
  const Json moods = tutor_list_moods();
  ASSERT_EQ(moods.size(), 4u);
  EXPECT_EQ(moods[0], Json::parse(R"({"id":"warm","name":"Dozu","photo":"moods/dozu.png",)"
                                  R"("mood":"warm · encouraging · patient",)"
                                  R"("sample":"Oh, nice — sounds fun! What did you get up to there?"})"));
  std::vector<std::string> ids;
  for (const auto& m : moods) ids.push_back(m["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"warm", "strict", "witty", "calm"}));

  const Json themes = tutor_list_themes();
  ids.clear();
  for (const auto& t : themes) ids.push_back(t["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"introductions", "ordering_food", "shopping", "directions",
                                           "airport_checkin", "hotel", "job_interview", "storytelling",
                                           "opinions_debate", "movies_media", "doctor"}));
  // A theme with no setup answers an empty array, not null, so a page can loop over it.
  EXPECT_EQ(themes[0]["setup"], Json::array());
  std::vector<std::string> keys;
  for (auto it = themes[1].begin(); it != themes[1].end(); ++it) keys.push_back(it.key());
  // The order counts here. Sorted keys would start with "category", so this also holds Json to
  // keeping keys in the order they were added.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "category", "cefr_level", "objective", "setup"}));
}

TEST(TutorModel, TheSpeedCheckDecidesByMemoryThenByTheModel) {
  testing::ScopedDataDir data;
  const std::uint64_t gib = 1ull << 30;
  struct Case {
    std::uint64_t bytes;
    bool model;
    const char* expected;
  };
  // Memory is rounded down to whole GB and judged first: 7.5 GB becomes 7, and the answer says
  // model_present false although the file is there. Half a GB rounds to 0 yet is not called low
  // memory; it falls through to the model check. A byte count of 0 is answered as 16 GB. With
  // enough memory the model file decides between "no_model" and "cloud".
  const Case cases[] = {
      {6 * gib, false,
       R"({"ram_gb":6,"model_present":false,"tok_per_s":0.0,"load_s":0.0,"verdict":"cloud","headline":"Pouca RAM (6 GB) — recomendamos a nuvem."})"},
      {7 * gib + gib / 2, true,
       R"({"ram_gb":7,"model_present":false,"tok_per_s":0.0,"load_s":0.0,"verdict":"cloud","headline":"Pouca RAM (7 GB) — recomendamos a nuvem."})"},
      {gib / 2, false,
       R"({"ram_gb":0,"model_present":false,"tok_per_s":0.0,"load_s":0.0,"verdict":"no_model","headline":"O professor local ainda não roda no Linux — a aula vai pela nuvem."})"},
      {0, false,
       R"({"ram_gb":16,"model_present":false,"tok_per_s":0.0,"load_s":0.0,"verdict":"no_model","headline":"O professor local ainda não roda no Linux — a aula vai pela nuvem."})"},
      {32 * gib, true,
       R"({"ram_gb":32,"model_present":true,"tok_per_s":0.0,"load_s":0.0,"verdict":"cloud","headline":"O professor local ainda não roda no Linux — a aula vai pela nuvem."})"},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    // Clears the model an earlier case may have left, so each case starts from its own flag.
    std::filesystem::remove(tutor_model_path(), ec);
    if (c.model) data.put(kTutorModelFile, testing::gguf_model_bytes());
    EXPECT_EQ(tutor_model_ready(), c.model);
    // Comparing the dumped text tells 0.0 from 0, which Json's own equality treats as the same
    // number.
    EXPECT_EQ(tutor_speed_check(c.bytes).dump(), Json::parse(c.expected).dump()) << c.bytes;
  }
  // The start of a model, magic and all, is no model.
  data.put(kTutorModelFile, testing::gguf_model_bytes(1 << 20).substr(0, 104));
  EXPECT_FALSE(tutor_model_ready());
}

TEST(TutorModel, ThePathOverrideIsTakenAsGiven) {
  testing::ScopedDataDir data;
  EXPECT_EQ(tutor_model_path(), data.data() / "gemma-3-4b-it-Q4_K_M.gguf");
  // Even a folder comes back unchanged as the path; it is the readiness check that turns it down.
  testing::ScopedEnv folder("TAVRO_TUTOR_GGUF", data.root().string());
  EXPECT_EQ(tutor_model_path(), data.root());
  EXPECT_FALSE(tutor_model_ready());  // a folder is no model
  testing::ScopedEnv file("TAVRO_TUTOR_GGUF", (data.root() / "my.gguf").string());
  EXPECT_FALSE(tutor_model_ready());
  {
    // The unnamed stream is closed at the end of the statement, so the bytes are written out
    // before readiness is asked again.
    std::ofstream(data.root() / "my.gguf") << testing::gguf_model_bytes();
  }
  EXPECT_TRUE(tutor_model_ready());
}

// A stand-in model hub serving the teacher model in the ways a server can.
class TutorModelDownload : public ::testing::Test {
 protected:
  enum class Serve { Whole, NoLength, Short, Cut, Missing, Html };

  TutorModelDownload() {
    // The handler reads serve when a request comes in, so a test can change it between runs
    // without a new server. Each path is recorded before the answer is chosen, which makes paths a
    // count of requests, failed ones included.
    hub.server().Get(R"(/org/teacher/resolve/main/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      paths.push_back(req.path);
      const std::string body = testing::gguf_model_bytes(kSize);
      switch (serve) {
        case Serve::Whole: res.set_content(body, "application/octet-stream"); break;
        case Serve::NoLength:
          // A chunked answer has no Content-Length. The body is captured by value because the
          // provider runs after the handler has returned.
          res.set_chunked_content_provider("application/octet-stream", [body](std::size_t, httplib::DataSink& sink) {
            sink.write(body.data(), body.size());
            sink.done();
            return true;
          });
          break;
        case Serve::Short:
          res.set_content_provider(kSize, "application/octet-stream",
                                   [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     // The header promises kSize bytes. The first call, at offset
                                     // 0, sends half; the next comes at offset 1572864 and returns
                                     // false, which ends the connection with the other half still
                                     // owed.
                                     if (offset >= kSize / 2) return false;
                                     sink.write(body.data(), kSize / 2);
                                     return true;
                                   });
          break;
        // Its first half, with that length and the magic intact.
        case Serve::Cut: res.set_content(body.substr(0, kSize / 2), "application/octet-stream"); break;
        case Serve::Missing: res.status = 404; break;
        case Serve::Html: res.set_content("<!DOCTYPE html><html>sign in</html>", "text/html"); break;
      }
    });
    hub.start();
    hub_at(hub.base());
    tutor.tutor_repo = "org/teacher";
  }

  // Runs one download to its end and returns the payloads in order. The sink is read right after
  // the call, so this relies on the download having reported everything by the time it returns.
  std::vector<Json> run() {
    RecordingSink sink;
    run_tutor_model_download(tutor, sink);
    std::vector<Json> out;
    for (const auto& e : sink.events()) {
      EXPECT_EQ(e.name, "tutor:model-download");
      out.push_back(e.payload);
    }
    return out;
  }
  // Ends the earlier override before making the next, so two are never in force together.
  void hub_at(const std::string& base) {
    endpoints.reset();
    endpoints.emplace([&](cloud::CloudEndpoints& e) { e.hub_base = base; });
  }
  std::filesystem::path model() const { return data.data() / "gemma-3-4b-it-Q4_K_M.gguf"; }
  std::filesystem::path part() const { return data.data() / "gemma-3-4b-it-Q4_K_M.part"; }

  static constexpr std::size_t kSize = 3 << 20;
  testing::ScopedDataDir data;
  testing::LoopbackServer hub;
  // Optional because the override needs the hub's address, which the constructor takes once the
  // server has started. Declared after hub, it is destroyed before it.
  std::optional<testing::ScopedEndpoints> endpoints;
  TutorState tutor;
  Serve serve = Serve::Whole;
  std::vector<std::string> paths;
};

const Json kStart = Json::parse(R"({"phase":"start","pct":0,"message":"baixando o professor…"})");
const Json kDone = Json::parse(R"({"phase":"done","pct":100,"message":"professor pronto"})");

TEST_F(TutorModelDownload, AWholeBodyBecomesTheModelWithRisingProgress) {
  const auto events = run();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), kStart);
  EXPECT_EQ(events.back(), kDone);
  std::uint32_t last = 0;
  // Looks at what lies between the first and last event. Since last begins at 0 and each
  // percentage must be greater, neither 0% nor a repeated number may be sent as progress.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["phase"], "progress");
    const std::uint32_t pct = events[i]["pct"];
    EXPECT_GT(pct, last);
    EXPECT_EQ(events[i]["message"], "baixando o professor… " + std::to_string(pct) + "%");
    last = pct;
  }
  EXPECT_EQ(last, 100u);
  EXPECT_EQ(paths, (std::vector<std::string>{"/org/teacher/resolve/main/gemma-3-4b-it-Q4_K_M.gguf"}));
  EXPECT_EQ(std::filesystem::file_size(model()), kSize);
  EXPECT_FALSE(std::filesystem::exists(part()));

  // Once the model is there, a download only says so.
  EXPECT_EQ(run(), std::vector<Json>{kDone});
  // Still one request: the second run answered from the file on disk.
  EXPECT_EQ(paths.size(), 1u);

  // Something that is not a model at its name is not the model: it is fetched again.
  std::filesystem::remove(model());
  data.put("gemma-3-4b-it-Q4_K_M.gguf", "<html>");
  EXPECT_FALSE(tutor_model_ready());
  EXPECT_EQ(run().back(), kDone);
  EXPECT_EQ(paths.size(), 2u);
  EXPECT_TRUE(tutor_model_ready());
}

TEST_F(TutorModelDownload, WithoutALengthThereIsNoProgressAndNoSizeCheck) {
  serve = Serve::NoLength;
  EXPECT_EQ(run(), (std::vector<Json>{kStart, kDone}));
  EXPECT_EQ(std::filesystem::file_size(model()), kSize);
}

TEST_F(TutorModelDownload, FailuresAreReportedAndLeaveNoModel) {
  struct Case {
    Serve serve;
    std::string message;
  };
  // Short and Cut both bring 1572864 of 3145728 bytes but fail at different points. Short breaks
  // the length the server announced. Cut keeps to its announced length, so it takes the check of
  // the file's own contents to find the missing half.
  const Case cases[] = {
      {Serve::Short, "download incompleto (" + std::to_string(kSize / 2) + "/" + std::to_string(kSize) +
                         " bytes) — tente de novo"},
      {Serve::Cut, "arquivo inválido: arquivo incompleto (" + std::to_string(kSize / 2) + " de " + std::to_string(kSize) +
                       " bytes)"},
      {Serve::Missing, "HTTP 404 Not Found"},
      // A page answered with 200 used to become the model and end as "done".
      {Serve::Html, "arquivo inválido: não começa como o formato esperado"},
  };
  for (const auto& c : cases) {
    serve = c.serve;
    const auto events = run();
    ASSERT_FALSE(events.empty());
    // The error goes back to 0 percent, whatever progress was reported before it.
    EXPECT_EQ(events.back(), (Json{{"phase", "error"}, {"pct", 0}, {"message", c.message}}));
    EXPECT_FALSE(std::filesystem::exists(model()));
    // A body cut on the way keeps what came, for the next try to continue.
    EXPECT_EQ(std::filesystem::exists(part()), c.serve == Serve::Short);
    // Without this the half left by Short would still be there for the next case, which expects to
    // end with no part file.
    std::filesystem::remove(part());
  }
  // Nothing is expected to listen on this port, so the connection itself fails. That gives "HTTP:
  // " and a reason, unlike the "HTTP 404" of a server that answered; the reason is not pinned.
  hub_at("http://127.0.0.1:1");
  const auto events = run();
  EXPECT_TRUE(events.back()["message"].get<std::string>().starts_with("HTTP: ")) << events.back();
}

TEST_F(TutorModelDownload, OneDownloadAtATimePerFile) {
  auto first = claim_tutor_model_download();
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE((claim_tutor_model_download() != nullptr));
  // Another spelling of the same file is the same file.
  testing::ScopedEnv same("TAVRO_TUTOR_GGUF", (data.data() / "." / "gemma-3-4b-it-Q4_K_M.gguf").string());
  EXPECT_FALSE((claim_tutor_model_download() != nullptr));
  // The claim lasts as long as its pointer. Dropping it frees the file under the second spelling
  // too, which is still the path in force on the next line.
  first.reset();
  EXPECT_TRUE((claim_tutor_model_download() != nullptr));
}

}  // namespace
}  // namespace tavro::app
