// The screen-region commands through the table: arguments decoded, bodies reaching the
// preference files, the windows and the flow.
#include "command_fixture.hpp"
#include "tavro/commands/vision_flow.hpp"
#include "tavro/testing/scoped_secret_store.hpp"
#include "tavro/vision/texts.hpp"
#include "tavro/vision/region_prefs.hpp"

namespace tavro::commands {
namespace {

// Adds nothing to the shared fixture; the name only groups these tests, which use its data folder,
// event sink, state and command helpers.
class VisionCommands : public testing::CommandFixture {};

TEST_F(VisionCommands, LockedRegionAndDismissTimeRoundTripThroughTheirFiles) {
  EXPECT_EQ(value_of("get_vision_locked_region"), Json(nullptr));
  // The request nests the rectangle under "region" and spells the monitor keys in camelCase, while
  // the stored region reads back flat and in snake_case.
  EXPECT_EQ(value_of("vision_lock_region",
                     Json{{"monitorX", -1920}, {"monitorY", 0}, {"region", {{"x", 120}, {"y", 900}, {"w", 640}, {"h", 80}}}}),
            Json(nullptr));
  // The file holds monitor x, monitor y, then x, y, w, h. The rectangle stays as it was given: x
  // is written as 120, not shifted by the monitor's -1920 to -1800.
  EXPECT_EQ(testing::read_file(data.data() / ".vision-locked-region"), "-1920,0,120,900,640,80");
  // Compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(dump_compact(value_of("get_vision_locked_region")),
            R"({"monitor_x":-1920,"monitor_y":0,"x":120,"y":900,"w":640,"h":80})");
  EXPECT_EQ(value_of("clear_vision_locked"), Json(nullptr));
  // This clear changes nothing yet is still announced, so one lock and two clears make the three
  // events expected below.
  EXPECT_EQ(value_of("clear_vision_locked"), Json(nullptr)) << "a missing file clears fine";
  EXPECT_EQ(value_of("get_vision_locked_region"), Json(nullptr));
  // Every page hears each change of the region in force, as the files hold it.
  ASSERT_EQ(sink.names(), std::vector<std::string>(3, "vision:locked-region"));
  EXPECT_EQ(dump_compact(sink.events()[0].payload), R"({"monitor_x":-1920,"monitor_y":0,"x":120,"y":900,"w":640,"h":80})");
  EXPECT_EQ(sink.events()[1].payload, Json(nullptr));
  // Without this the single event expected after the dismiss time is set would be counted on top
  // of those three.
  sink.clear();

  EXPECT_EQ(value_of("get_vision_dismiss_secs"), Json(12));
  // The 2 is not kept, though the answer is null as for a success: the next read and the event
  // both give 12, so a page learns the value in force from the event.
  EXPECT_EQ(value_of("set_vision_dismiss_secs", Json{{"seconds", 2}}), Json(nullptr));
  EXPECT_EQ(value_of("get_vision_dismiss_secs"), Json(12));
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].name, "vision:dismiss-secs");
  EXPECT_EQ(sink.events()[0].payload, Json(12));
}

TEST_F(VisionCommands, SelectionWindowsComeFromTheWindowOperations) {
  EXPECT_EQ(error_of("vision_start_snip"), "nenhum monitor disponível") << "a run without windows";
  // Cancelling succeeds even though the start above failed and left no selection to close.
  EXPECT_EQ(value_of("vision_cancel_snip"), Json(nullptr));
}

TEST_F(VisionCommands, CaptureFailuresAnswerTheirTextAndReachTheOverlay) {
  // Points at a display that should not exist, so the capture fails while listing monitors and its
  // error names :987.
  testing::ScopedEnv display("DISPLAY", ":987");
  EXPECT_EQ(error_of("vision_repeat_last"), "Faça um recorte primeiro — aí o repetir usa a mesma região.");

  const Json args{{"region", {10, 20, 300, 40}}, {"monitor", {{"x", 0}, {"y", 0}, {"w", 0}, {"h", 0}}}};
  EXPECT_EQ(error_of("vision_capture", args), "listar monitores: não foi possível abrir o display X :987");
  // Both failed commands are covered here: one event in all means the refused repeat only answered
  // its caller.
  const auto events = sink.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "vision:error");
  // The overlay's text wraps the error the caller got, adding a prefix and advice about the
  // session.
  EXPECT_EQ(events[0].payload, Json("Captura falhou: listar monitores: não foi possível abrir o display X :987. "
                                    "Verifique se a sessão gráfica (X11) está acessível."));
  EXPECT_FALSE(vision::read_locked_region().has_value());
}

// The flow translates with what the captions use: MT_PROVIDER, MT_MODEL and LANG_TO over the
// stored choices.
TEST_F(VisionCommands, FlowTranslatesWithTheProviderAndLanguageInForce) {
  testing::ScopedSecretStore secrets;
  // The stored choices differ from the variables set below, so each check shows which source won.
  data.put(".active-mt-provider", "tavro-cloud");
  data.put(".target-lang", "es");
  {
    testing::ScopedEnv provider("MT_PROVIDER", std::string("ollama"));
    testing::ScopedEnv model("MT_MODEL", std::string("qwen3:8b"));
    testing::ScopedEnv lang("LANG_TO", std::string("fr"));
    auto env = vision_flow_env(state);
    EXPECT_EQ(env.active_provider(), "ollama");
    EXPECT_EQ(env.model_for("ollama"), "qwen3:8b");
    EXPECT_EQ(env.target_lang(), "fr");
    EXPECT_TRUE(env.translator_ready()) << "no cloud sign-in is asked for";
    EXPECT_EQ(value_of("get_target_lang"), "fr");
  }
  // Unset rather than left alone, so values from the developer's own shell cannot outrank the
  // files.
  testing::ScopedEnv provider("MT_PROVIDER", std::nullopt);
  testing::ScopedEnv model("MT_MODEL", std::nullopt);
  testing::ScopedEnv lang("LANG_TO", std::nullopt);
  auto env = vision_flow_env(state);
  EXPECT_EQ(env.active_provider(), "tavro-cloud");
  EXPECT_EQ(env.model_for("tavro-cloud"), "tavro-cloud");
  EXPECT_EQ(env.target_lang(), "es");
  // Signed out, the card says the sign-in is missing rather than that no translator is set.
  ASSERT_TRUE(env.translator_ready());
  auto signed_out = env.translate({"tavro-cloud", "tavro-cloud", "hello", "auto", "es"});
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error(), vision::texts::kCloudNeedsAccount);
  EXPECT_EQ(value_of("get_target_lang"), "es");
}

}  // namespace
}  // namespace tavro::commands
