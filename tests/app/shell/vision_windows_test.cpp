// The screen-region windows with real WebKit windows on a private X server split into two
// RandR monitors: one selection window per monitor at its place, the card beside the region
// and reused, and the whole flow capturing through them (the selection windows and, with
// protection on, the overlay leave the screen before it is read).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "gtk/app.hpp"
#include "gtk/vision_windows.hpp"
#include "screen_text.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/shell/shell.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "tavro/vision/flow.hpp"
#include "window_driving.hpp"

namespace tavro::shell {

namespace {

using namespace std::chrono_literals;

std::string card_text(Shell& shell) {
  if (!shell.has_window("vision-card")) return "";
  return eval(ShellAccess::view(shell, "vision-card"),
              "String((document.querySelector('#content .translated') || {}).textContent)")
      .value_or("");
}

class VisionWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The monitors must exist before GDK reads them.
    screen_ = new vision::testing::TestScreen();
    ASSERT_TRUE(screen_->ok());
    ASSERT_TRUE(screen_->split_into_two_monitors());
    gtk_init(nullptr, nullptr);
    mark_main_thread();
  }
  static void TearDownTestSuite() { delete screen_; }

  VisionWindows() {
    // The pages' own reads answer null, which they take as "keep the default".
    shell.set_dispatcher([](std::string, Json, std::string, CommandReply reply) { reply(Json(nullptr)); });
  }

  static vision::testing::TestScreen* screen_;
  tavro::testing::ScopedDataDir data;
  Shell shell;
  VisionWindowHost host{shell};
};
vision::testing::TestScreen* VisionWindows::screen_ = nullptr;

TEST_F(VisionWindows, OneSelectionWindowPerMonitorAtItsPlaceAndAllCloseTogether) {
  auto monitors = host.monitors();
  ASSERT_TRUE(monitors.ok()) << monitors.error();
  ASSERT_EQ(monitors->size(), 2u);

  for (int round = 0; round < 2; ++round) {  // a second opening replaces the first
    ASSERT_TRUE(vision::open_snip_windows(host).ok());
    ASSERT_TRUE(spin_until([&] { return shell.has_window("snip-0") && shell.has_window("snip-1"); }, 10s));
  }
  spin_until([] { return false; }, 300ms);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string label = "snip-" + std::to_string(i);
    const auto& m = (*monitors)[i];
    EXPECT_EQ(shell.window_position(label), (std::pair<int, int>{m.x, m.y})) << label;
    const std::string uri = webkit_web_view_get_uri(ShellAccess::view(shell, label));
    EXPECT_NE(uri.find("snip.html?mx=" + std::to_string(m.x) + "&my=0&label=" + label), std::string::npos) << uri;
  }
  host.close_snip_windows();
  EXPECT_TRUE(spin_until([&] { return !shell.has_window("snip-0") && !shell.has_window("snip-1"); }, 10s));
}

TEST_F(VisionWindows, TheCardOpensBesideTheRegionAndIsReusedForTheNextResult) {
  vision::VisionResult result{"Good morning", "Bom dia", {100, 50, 400, 80}, 640, 0, false};
  ASSERT_TRUE(host.show_vision_card(result, 640 + 100, 50).ok());
  ASSERT_TRUE(shell.has_window("vision-card"));
  spin_until([] { return false; }, 200ms);
  // Right of the region it would pass the right monitor's edge, and left of it cross onto the
  // other monitor: it stands under the region, whole on the region's monitor.
  EXPECT_EQ(shell.window_position("vision-card"), (std::pair<int, int>{640 + 100, 50 + 80 + 16}));
  EXPECT_TRUE(spin_until([&] { return card_text(shell) == "Bom dia"; }, 15s)) << card_text(shell);

  result.translated = "Boa noite";
  result.region = {0, 5, 2, 10};
  ASSERT_TRUE(host.show_vision_card(result, 0, 5).ok());
  EXPECT_TRUE(spin_until([&] { return card_text(shell) == "Boa noite"; }, 5s)) << card_text(shell);
  EXPECT_EQ(shell.window_position("vision-card"), (std::pair<int, int>{20, 20}));
  EXPECT_EQ(shell.window_labels().size(), 1u);
}

TEST_F(VisionWindows, TheFlowCapturesWhatIsUnderTheSelectionAndTheProtectedOverlay) {
  const char* sentence = "Good morning everyone";
  const auto picture = vision::testing::render_text(sentence, 40);
  screen_->show(picture, 640 + 40, 200);
  // The overlay sits right on the text; with protection on it must be away while capturing.
  WindowSpec overlay = overlay_window_spec();
  overlay.x = 640 + 40;
  overlay.y = 200;
  ASSERT_TRUE(shell.create_window(overlay));
  App app(shell);
  ASSERT_TRUE(app.open_snip_windows().ok());
  ASSERT_TRUE(spin_until([&] { return shell.has_window("snip-1"); }, 10s));
  spin_until([] { return false; }, 500ms);

  RecordingSink events;
  vision::FlowEnv env;
  env.events = &events;
  env.windows = &app;
  env.translator_ready = [] { return true; };
  env.target_lang = [] { return std::string("pt"); };
  env.history_enabled = [] { return false; };
  env.content_protected = [] { return true; };
  env.active_provider = [] { return std::string("ollama"); };
  env.model_for = [](const std::string&) { return std::string("m"); };
  env.translate = [](const vision::VisionTranslateJob& job) -> Result<std::string> { return "PT: " + job.text; };

  std::optional<Result<vision::VisionResult>> outcome;
  std::atomic<bool> done{false};
  const vision::Region region{40, 200, static_cast<std::uint32_t>(picture.width),
                              static_cast<std::uint32_t>(picture.height)};
  std::thread flow([&] {
    outcome.emplace(vision::vision_capture_flow(env, region, vision::Region{640, 0, 0, 0}));
    done = true;
  });
  ASSERT_TRUE(spin_until([&] { return done.load(); }, 60s));
  flow.join();

  ASSERT_TRUE(outcome->ok()) << outcome->error();
  EXPECT_EQ((*outcome)->original, sentence);
  EXPECT_EQ((*outcome)->translated, std::string("PT: ") + sentence);
  EXPECT_FALSE(shell.has_window("snip-0"));
  EXPECT_FALSE(shell.has_window("snip-1"));
  EXPECT_TRUE(shell.window_visible("overlay")) << "brought back after the capture";
  ASSERT_TRUE(shell.has_window("vision-card"));
  spin_until([] { return false; }, 200ms);
  // Beside the text where the monitor has room for the card, else under it: never over it.
  const auto at = shell.window_position("vision-card");
  ASSERT_TRUE(at);
  const int right = 640 + 40 + picture.width + 16;
  const std::pair<int, int> beside{right, 200}, under{640 + 40, 200 + picture.height + 16};
  EXPECT_EQ(*at, right + 380 <= 1280 ? beside : under);
  EXPECT_TRUE(spin_until([&] { return card_text(shell) == std::string("PT: ") + sentence; }, 15s));
}

}  // namespace
}  // namespace tavro::shell
