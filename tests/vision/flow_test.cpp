/*
 * Runs the region flow with scripted capture and recognition and a local translator, and checks
 * what it leaves behind: window calls in order, events, the card, the stored row and the
 * remembered region. A run closes the selection, captures, recognises, translates, stores and
 * shows the card. A failed capture or card ends it with an event, while failed recognition or
 * translation becomes text on the card. The repeat tests start from the remembered region, and the
 * last two run a pair of flows on one rig to see the later one win.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include "flow_fixture.hpp"
#include "tavro/testing/diag_capture.hpp"
#include "tavro/testing/eventually.hpp"
#include "tavro/store/writes.hpp"
#include "tavro/vision/held_frames.hpp"
#include "tavro/vision/ocr.hpp"
#include "tavro/vision/region_prefs.hpp"
#include "tavro/vision/texts.hpp"

namespace tavro::vision {
namespace {

using testing::FlowRig;

// The fake recogniser ignores the content, so these need not form a picture; the flow's log
// reports their count, 4.
const std::vector<std::uint8_t> kPng{0x89, 'P', 'N', 'G'};

// A rig whose capture answers fixed bytes (noting the request) and whose recognition answers
// `text`, so only the flow itself is under test.
struct FakeEngines : FlowRig {
  // A test sets this to another text or an error before it starts the flow.
  Result<std::string> recognised = std::string("Good morning");
  std::vector<CaptureRequest> requests;
  std::atomic<int> ocr_calls{0};

  FakeEngines() {
    // The lambdas keep `this`, so a rig has to stay where it was built and must not be copied or
    // moved.
    env.capture = [this](const CaptureRequest& req) -> Result<std::vector<std::uint8_t>> {
      // Noted in the windows' own log so that the capture's place among the window calls can be
      // compared.
      windows.note("capture");
      requests.push_back(req);
      return kPng;
    };
    env.ocr = [this](const std::vector<std::uint8_t>&, const OcrStop&) {
      ++ocr_calls;
      return recognised;
    };
  }
};

TEST(VisionFlow, TranslatesRemembersStoresAndShowsTheCardBesideTheRegion) {
  FakeEngines rig;
  tavro::testing::DiagCapture lines;
  auto session = store::open_session(*rig.history, 1, "en", "pt");
  ASSERT_TRUE(session.ok());
  rig.session = *session;
  // Only the monitor's origin matters to these tests; its width and height stay 0.
  const Region region{100, 50, 400, 80}, monitor{1920, 0, 0, 0};
  auto r = vision_capture_flow(rig.env, region, monitor);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->original, "Good morning");
  EXPECT_EQ(r->translated, "OLÁ MUNDO");
  EXPECT_EQ(r->region, region);
  EXPECT_EQ(r->monitor_x, 1920);
  EXPECT_FALSE(r->is_stub);

  ASSERT_EQ(rig.requests.size(), 1u);
  EXPECT_EQ(rig.requests[0].monitor_x, 1920);
  // The request keeps the region relative to its monitor: 100, not 2020.
  EXPECT_EQ(rig.requests[0].x, 100);
  // The selection has to be closed before the capture, or it would be in the picture.
  EXPECT_EQ(rig.windows.log(), (std::vector<std::string>{"close", "capture", "card"}));
  ASSERT_EQ(rig.windows.cards().size(), 1u);
  // The card is placed in desktop coordinates: monitor origin 1920 plus region x 100. The top is 0
  // + 50.
  EXPECT_EQ(rig.windows.cards()[0].left, 2020);
  EXPECT_EQ(rig.windows.cards()[0].top, 50);
  EXPECT_TRUE(rig.events.events().empty()) << "the card gets the result through the window side";

  EXPECT_EQ(read_locked_region(), (LockedRegion{1920, 0, region}));
  auto prompt = parse_json(rig.ollama.last_prompt());
  ASSERT_TRUE(prompt);
  EXPECT_EQ((*prompt)["model"], "test-model");
  EXPECT_NE((*prompt)["prompt"].get<std::string>().find("Good morning"), std::string::npos);

  auto rows = rig.vision_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].session_id, *session);
  EXPECT_EQ(rows[0].original, "Good morning");
  EXPECT_EQ(rows[0].translated, "OLÁ MUNDO");
  EXPECT_EQ(rows[0].from_lang, "auto");
  EXPECT_EQ(rows[0].to_lang, "pt");
  EXPECT_EQ(rows[0].provider, "ollama");

  // The logged lengths are bytes: "OLÁ MUNDO" has nine characters but counts 10, because Á takes
  // two bytes in UTF-8.
  for (const char* line : {"[vision] capture invocado: region Region { x: 100, y: 50, w: 400, h: 80 } monitor "
                           "Region { x: 1920, y: 0, w: 0, h: 0 }",
                           "[vision] todas snips fechadas", "[vision] capture OK: 4 bytes",
                           "[vision] OCR retornou 12 chars: \"Good morning\"", "[vision] tradução OK: 10 chars",
                           "[vision] abrindo card com resultado"})
    EXPECT_TRUE(lines.has(line)) << line;
}

TEST(VisionFlow, ACaptureFailureReachesTheOverlayAndChangesNothingElse) {
  // A capture can fail by returning an error or by throwing; the thrown one gets the prefix "join:
  // " and otherwise ends the flow in the same way.
  for (const bool thrown : {false, true}) {
    FakeEngines rig;
    // Saved beforehand to show that a failed capture does not replace the region a repeat would
    // use.
    ASSERT_TRUE(save_locked_region(0, 0, Region{1, 2, 3, 4}).ok());
    rig.env.capture = [thrown](const CaptureRequest&) -> Result<std::vector<std::uint8_t>> {
      if (thrown) throw std::runtime_error("worker lost");
      return fail("capturar monitor: GetImage recusado");
    };
    auto r = vision_capture_flow(rig.env, Region{10, 10, 50, 50}, Region{0, 0, 0, 0});
    const std::string e = thrown ? "join: worker lost" : "capturar monitor: GetImage recusado";
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), e);
    ASSERT_EQ(rig.events.events().size(), 1u);
    EXPECT_EQ(rig.events.events()[0].name, "vision:error");
    EXPECT_EQ(rig.events.events()[0].payload,
              Json("Captura falhou: " + e + ". Verifique se a sessão gráfica (X11) está acessível."));
    // The flow ends at the capture: no recognition, no card and no row.
    EXPECT_EQ(rig.ocr_calls, 0);
    EXPECT_TRUE(rig.windows.cards().empty());
    EXPECT_EQ(read_locked_region(), (LockedRegion{0, 0, {1, 2, 3, 4}}));
    EXPECT_TRUE(rig.vision_rows().empty());
  }
}

// A recognition failure does not fail the flow. Its bracketed note becomes both original and
// translation, goes on the card and is stored like a result. Blank text, whether empty or only
// whitespace, gets a note of its own.
TEST(VisionFlow, RecognitionNotesAndBracketedTextAreShownUntranslatedAndStored) {
  struct Case {
    Result<std::string> recognised;
    std::string shown;
  };
  Case cases[] = {
      {fail(ocr_unavailable_error()), "[Falha OCR: " + ocr_unavailable_error() + "]"},
      {std::string(" \n\t "), "[Sem texto detectado na seleção]"},
      {std::string(""), "[Sem texto detectado na seleção]"},
      {std::string("[12:30] Olá"), "[12:30] Olá"},
  };
  for (auto& c : cases) {
    FakeEngines rig;
    tavro::testing::DiagCapture lines;
    rig.recognised = c.recognised;
    auto r = vision_capture_flow(rig.env, Region{0, 0, 100, 30}, Region{0, 0, 0, 0});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->original, c.shown);
    EXPECT_EQ(r->translated, c.shown);
    // size() counts bytes, as the flow's log line does: "[12:30] Olá" is 12.
    EXPECT_TRUE(lines.has("[vision] tradução OK: " + std::to_string(c.shown.size()) + " chars")) << lines.text();
    // No request at all shows that the translator was skipped, not that its answer was ignored.
    EXPECT_EQ(rig.ollama.requests(), 0u);
    auto rows = rig.vision_rows();
    ASSERT_EQ(rows.size(), 1u) << c.shown;
    EXPECT_EQ(rows[0].original, c.shown);
    EXPECT_EQ(rows[0].translated, c.shown);
  }
  FakeEngines thrown;
  // An exception is folded into the same kind of note, with "OCR join: " before its message.
  thrown.env.ocr = [](const std::vector<std::uint8_t>&, const OcrStop&) -> Result<std::string> {
    throw std::runtime_error("boom");
  };
  auto r = vision_capture_flow(thrown.env, Region{0, 0, 100, 30}, Region{0, 0, 0, 0});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->original, "[Falha OCR: OCR join: boom]");
}

TEST(VisionFlow, TextThatOnlyLooksBracketedIsTranslated) {
  // Text counts as bracketed only when its first character opens a bracket that is closed later
  // on. These begin with a letter, never close, or begin with a space, so each goes to the
  // translator.
  for (const char* text : {"Olá [mundo]", "[carregando", " [x]"}) {
    FakeEngines rig;
    rig.recognised = std::string(text);
    auto r = vision_capture_flow(rig.env, Region{0, 0, 100, 30}, Region{0, 0, 0, 0});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->translated, "OLÁ MUNDO") << text;
  }
}

// A failed translation still gives a successful flow: the card carries the reason, a blank line
// and the recognised text, while `original` holds the text alone. Such a result is kept out of the
// history.
TEST(VisionFlow, AFailedTranslationShowsItsReasonAboveTheTextAndIsNotStored) {
  struct Case {
    const char* name;
    std::function<void(FakeEngines&)> set_up;
    std::string reason;
  };
  const Case cases[] = {
      {"no translator ready", [](FakeEngines& r) { r.ready = false; },
       "Nenhum tradutor configurado. Abra Ajustes → Tradução e ative o Tavro Cloud"},
      {"no translation step", [](FakeEngines& r) { r.env.translate = nullptr; },
       "Nenhum tradutor configurado. Abra Ajustes → Tradução e ative o Tavro Cloud"},
      {"the provider refuses", [](FakeEngines& r) { r.ollama.answer_status(500); },
       "falha de tradução: Ollama status 500 Internal Server Error — o modelo `test-model` está instalado? (rode "
       "`ollama pull test-model`)"},
      {"the step fails abnormally",
       [](FakeEngines& r) {
         // A throwing step is reported with the prefix "translation join: ".
         r.env.translate = [](const VisionTranslateJob&) -> Result<std::string> { throw std::runtime_error("lost"); };
       },
       "translation join: lost"},
  };
  for (const auto& c : cases) {
    FakeEngines rig;
    // Runs on a fresh rig before the flow starts, so a case differs from a working run in just one
    // setting.
    c.set_up(rig);
    auto r = vision_capture_flow(rig.env, Region{0, 0, 100, 30}, Region{0, 0, 0, 0});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->translated, c.reason + "\n\nGood morning") << c.name;
    EXPECT_EQ(r->original, "Good morning") << c.name;
    EXPECT_TRUE(rig.vision_rows().empty()) << c.name;
    EXPECT_EQ(rig.windows.cards().size(), 1u) << c.name;
  }
}

TEST(VisionFlow, HistoryOnlyWhenEnabledAndWithoutASessionWhenNoneRuns) {
  {
    FakeEngines rig;
    rig.history_on = false;
    ASSERT_TRUE(vision_capture_flow(rig.env, Region{0, 0, 100, 30}, Region{0, 0, 0, 0}).ok());
    EXPECT_TRUE(rig.vision_rows().empty());
  }
  {
    FakeEngines rig;
    ASSERT_TRUE(vision_capture_flow(rig.env, Region{0, 0, 100, 30}, Region{0, 0, 0, 0}).ok());
    auto rows = rig.vision_rows();
    ASSERT_EQ(rows.size(), 1u);
    // Without a running session the row is still stored, with no session id.
    EXPECT_EQ(rows[0].session_id, std::nullopt);
  }
  {
    FakeEngines rig;
    // With no store to write to, the flow skips the history and still succeeds.
    rig.env.history = nullptr;
    EXPECT_TRUE(vision_capture_flow(rig.env, Region{0, 0, 100, 30}, Region{0, 0, 0, 0}).ok());
  }
}

// The selection that asked has closed by then, so the overlay says it.
TEST(VisionFlow, ACardThatCannotOpenIsTheAnswerAndReachesTheOverlay) {
  FakeEngines rig;
  rig.windows.card_error = "failed to open vision-card: no display";
  auto r = vision_capture_flow(rig.env, Region{0, 0, 100, 30}, Region{0, 0, 0, 0});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "failed to open vision-card: no display");
  ASSERT_EQ(rig.events.events().size(), 1u);
  EXPECT_EQ(rig.events.events()[0].name, "vision:error");
  // The prefix differs from the "Captura falhou: " of a failed capture, so the overlay's message
  // tells which step went wrong.
  EXPECT_EQ(rig.events.events()[0].payload, Json("Vision falhou: failed to open vision-card: no display"));
  // The region was remembered before the card was tried, so a repeat can use it even though this
  // run failed.
  EXPECT_EQ(read_locked_region(), (LockedRegion{0, 0, {0, 0, 100, 30}}));
}

TEST(VisionFlow, ProtectedWindowsLeaveTheScreenOnlyWhileCapturing) {
  FakeEngines rig;
  rig.protected_on = true;
  ASSERT_TRUE(vision_capture_flow(rig.env, Region{0, 0, 100, 30}, Region{0, 0, 0, 0}).ok());
  // The hiding spans the capture alone: it begins after the selection has closed and ends before
  // the card opens.
  EXPECT_EQ(rig.windows.log(), (std::vector<std::string>{"close", "hide", "capture", "unhide", "card"}));

  // This replacement writes no "capture" note; the log goes on from the first run, and only its
  // last entry counts here.
  rig.env.capture = [](const CaptureRequest&) -> Result<std::vector<std::uint8_t>> { return fail("x"); };
  (void)vision_capture_flow(rig.env, Region{0, 0, 100, 30}, Region{0, 0, 0, 0});
  const auto log = rig.windows.log();
  EXPECT_EQ(log.back(), "unhide") << "a failed capture brings them back too";
}

// Without a compositor the selection showed a picture held from before it opened, and the
// region is read from that picture: the screen is not read, so neither the wait for the
// selection windows to leave nor taking the protected windows off it has any use.
TEST(VisionFlow, AHeldPictureIsReadAtOnceWithoutTheScreen) {
  FakeEngines rig;
  rig.protected_on = true;
  // Far longer than the test should take, so a flow that waited would show in the elapsed time
  // below.
  rig.env.snip_close_wait = std::chrono::seconds(60);
  std::vector<std::uint8_t> seen;
  rig.env.ocr = [&](const std::vector<std::uint8_t>& png, const OcrStop&) -> Result<std::string> {
    seen = png;
    return std::string("Good morning");
  };
  RgbaImage monitor{64, 32, std::vector<std::uint8_t>(64 * 32 * 4, 200)};
  std::vector<HeldFrame> frames;
  // The held frame carries its monitor's origin, the same (1920, 0) that is passed to the flow
  // below.
  frames.push_back({1920, 0, monitor});
  hold_frames(std::move(frames));

  const auto start = std::chrono::steady_clock::now();
  auto r = vision_capture_flow(rig.env, Region{8, 4, 16, 8}, Region{1920, 0, 0, 0});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, rig.env.snip_close_wait) << "no wait";
  // Protection is on, yet there is neither "hide" nor "capture": with a held picture the screen is
  // left alone.
  EXPECT_EQ(rig.windows.log(), (std::vector<std::string>{"close", "card"}));
  // The picture is a single colour, so the comparison turns on the crop's size, 16 by 8, and on
  // its encoding.
  RgbaImage part{16, 8, std::vector<std::uint8_t>(16 * 8 * 4, 200)};
  EXPECT_EQ(seen, encode_png(part).value()) << "the held picture's crop was read";
}

TEST(VisionRepeat, NeedsARegionThenRepeatsTheLastCaptureExactly) {
  FakeEngines rig;
  auto none = vision_repeat_flow(rig.env);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Faça um recorte primeiro — aí o repetir usa a mesma região.");
  // The check for a region comes before any window call.
  EXPECT_TRUE(rig.windows.log().empty()) << "nothing opens";

  // A region partly off the monitor is remembered as requested, not clamped.
  const Region region{-20, 900, 640, 400};
  ASSERT_TRUE(vision_capture_flow(rig.env, region, Region{-1920, 0, 0, 0}).ok());
  auto again = vision_repeat_flow(rig.env);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->region, region);
  EXPECT_EQ(again->monitor_x, -1920);
  // The first request came from the capture and the second from the repeat, which must ask for the
  // same numbers, -20 included.
  ASSERT_EQ(rig.requests.size(), 2u);
  EXPECT_EQ(rig.requests[1].x, -20);
  EXPECT_EQ(rig.requests[1].h, 400u);
  EXPECT_EQ(rig.requests[1].monitor_x, -1920);
}

// The shortcut's task as the program starts it, with the claim taken first.
void press(const FlowEnv& env) {
  // At most one claim is out while a region flow runs, so a press that finds none free must not
  // start the task.
  auto claim = RegionFlowClaim::take();
  ASSERT_TRUE(claim) << "a region flow is still running";
  // The claim moves into the task and is free again once that ends, which lets the tests press
  // several times in a row.
  repeat_shortcut_task(env, std::move(*claim));
}

TEST(VisionRepeat, TheShortcutOpensTheSelectionWithItsReasonWhenNothingIsLocked) {
  FakeEngines rig;
  tavro::testing::DiagCapture lines;
  press(rig.env);
  // With no region saved, the shortcut opens the selection, and the event then tells it why it
  // appeared.
  EXPECT_EQ(rig.windows.log(), std::vector<std::string>{"open"});
  ASSERT_EQ(rig.events.events().size(), 1u);
  EXPECT_EQ(rig.events.events()[0].name, "snip:motivo");
  EXPECT_EQ(rig.events.events()[0].payload, Json("sem-regiao"));

  rig.events.clear();
  // If the selection cannot open there is nobody to read the reason, so no event is sent and the
  // failure goes to the log.
  rig.windows.open_error = "nenhum monitor disponível";
  press(rig.env);
  EXPECT_TRUE(rig.events.events().empty());
  EXPECT_TRUE(lines.has("[vision] start_snip falhou: nenhum monitor disponível"));

  ASSERT_TRUE(save_locked_region(0, 0, Region{5, 6, 70, 80}).ok());
  // `open_error` is still set, but a saved region leads straight to the capture, so the selection
  // is never asked for.
  press(rig.env);
  ASSERT_EQ(rig.windows.cards().size(), 1u);
  EXPECT_EQ(rig.windows.cards()[0].result.region, (Region{5, 6, 70, 80}));

  rig.windows.card_error = "failed to open vision-card: gone";
  press(rig.env);
  // The shortcut has no caller waiting for an answer, so a failed repeat is logged.
  EXPECT_TRUE(lines.has("[vision] repeat_last falhou: failed to open vision-card: gone"));
}

// Where the earlier flow is when a later region arrives: reading the screen, recognising,
// waiting on a slow translator, or storing its row. The later region runs at once or as soon
// as the screen is free; the earlier flow stops there, and only the later card is shown, while
// every translation that finished is stored. Ctrl+Alt+R pressed meanwhile (a held key
// repeats) is dropped.
TEST(VisionFlowTurns, ALaterRegionReplacesAnEarlierOneWhereverItIs) {
  enum class Step { Capture, Recognition, Translation, Storing };
  for (const Step held_at : {Step::Capture, Step::Recognition, Step::Translation, Step::Storing}) {
    SCOPED_TRACE(static_cast<int>(held_at));
    FakeEngines rig;
    const Region first{10, 10, 100, 30}, second{20, 200, 100, 30};
    std::promise<void> first_held;
    // The first flow waits in its step until the second has begun (it closes the selection).
    auto hold = [&](Step step, bool is_first) {
      // Only the earlier flow stops, and only in the step under test; all other calls pass
      // straight through. This also keeps set_value to a single call, as a second would throw.
      if (step != held_at || !is_first) return;
      first_held.set_value();
      // The limit only keeps a broken run from hanging; normally the loop ends at the second
      // "close".
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
      auto closes = [&] {
        const auto log = rig.windows.log();
        return std::count(log.begin(), log.end(), std::string("close"));
      };
      while (closes() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    rig.env.capture = [&](const CaptureRequest& req) -> Result<std::vector<std::uint8_t>> {
      hold(Step::Capture, req.x == first.x);
      // The picture is a single byte, the region's x, so the later steps can tell the flows apart:
      // 10 becomes "text 10" and 20 "text 20".
      return std::vector<std::uint8_t>{static_cast<std::uint8_t>(req.x)};
    };
    rig.env.ocr = [&](const std::vector<std::uint8_t>& png, const OcrStop&) -> Result<std::string> {
      hold(Step::Recognition, png.at(0) == first.x);
      return "text " + std::to_string(png.at(0));
    };
    rig.env.translate = [&](const VisionTranslateJob& job) -> Result<std::string> {
      hold(Step::Translation, job.text == "text 10");
      return "PT " + job.text;
    };
    std::atomic<int> stores{0};
    rig.env.history_enabled = [&] {
      // When storing is the step under test, the later flow has not begun at this point, so the
      // first call belongs to the earlier one.
      hold(Step::Storing, ++stores == 1);
      return true;
    };

    // The earlier flow blocks in its step, so it needs a thread of its own; a deferred launch
    // would not start before get().
    auto earlier = std::async(std::launch::async, [&] { return vision_capture_flow(rig.env, first, Region{}); });
    ASSERT_EQ(first_held.get_future().wait_for(std::chrono::minutes(5)), std::future_status::ready);
    // The earlier flow holds the claim, so each press is turned away at once and opens nothing.
    for (int press = 0; press < 3; ++press) EXPECT_FALSE(start_repeat_shortcut(rig.env)) << "press " << press;
    // Runs on the test's thread; closing the selection here is what releases the earlier flow.
    auto later = vision_capture_flow(rig.env, second, Region{});
    auto replaced = earlier.get();

    ASSERT_TRUE(later.ok()) << later.error();
    EXPECT_EQ(later->translated, "PT text 20");
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.error(), "substituída por uma região mais nova");
    const auto cards = rig.windows.cards();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].result.translated, "PT text 20");
    EXPECT_EQ(read_locked_region(), (LockedRegion{0, 0, second}));
    // Being replaced is answered to the caller only, and the overlay gets no error for it.
    EXPECT_TRUE(rig.events.events().empty());
    std::multiset<std::string> stored;
    for (const auto& row : rig.vision_rows()) stored.insert(row.translated);
    // Held in capture or recognition, the earlier flow stops before it has a translation. Held
    // later, its translation finishes and is stored, although its card is not shown.
    const bool first_translated = held_at == Step::Translation || held_at == Step::Storing;
    // A multiset, because the order of the two rows is not part of the check while duplicates
    // would still be noticed.
    const std::multiset<std::string> expected =
        first_translated ? std::multiset<std::string>{"PT text 10", "PT text 20"} : std::multiset<std::string>{"PT text 20"};
    EXPECT_EQ(stored, expected);
  }
  EXPECT_TRUE(RegionFlowClaim::take()) << "with no flow left running the shortcut runs again";
}

// A long recognition (a whole screen of small text) is told to stop as soon as a later region
// begins, and the later one reads while the earlier one finishes the line it was on. The
// earlier recognition here holds until it is told to stop, then until the later region has
// been read.
TEST(VisionFlowTurns, ALaterRegionStopsTheEarlierRecognitionAndReadsWhileItWindsDown) {
  FakeEngines rig;
  std::promise<void> reading;
  std::atomic<bool> stopped{false}, later_read{false}, read_meanwhile{false};
  rig.env.ocr = [&](const std::vector<std::uint8_t>& png, const OcrStop& stop) -> Result<std::string> {
    // The byte is the region's x again: 10 marks the earlier flow, and anything else the later
    // one, which answers at once.
    if (png.at(0) != 10) {
      later_read = true;
      return std::string("later text");
    }
    EXPECT_FALSE(stop()) << "nothing later has begun yet";
    reading.set_value();
    // Polls for up to a minute until the flow asks this recognition to stop.
    stopped = tavro::testing::eventually([&] { return stop(); }, std::chrono::minutes(1));
    // Turns true only if the later recognition runs while this one has not yet returned; if the
    // two took turns, the wait would run out and leave it false.
    read_meanwhile = tavro::testing::eventually([&] { return later_read.load(); }, std::chrono::minutes(1));
    // The answer of a recognition that was told to stop; it must not end up as a note on a card.
    return fail(std::string(texts::kRecognitionStopped));
  };
  rig.env.capture = [](const CaptureRequest& req) -> Result<std::vector<std::uint8_t>> {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(req.x)};
  };
  auto earlier = std::async(std::launch::async, [&] { return vision_capture_flow(rig.env, Region{10, 0, 50, 20}, {}); });
  ASSERT_EQ(reading.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
  auto later = vision_capture_flow(rig.env, Region{20, 0, 50, 20}, Region{});
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_EQ(later->original, "later text");
  auto replaced = earlier.get();
  // Read after get(), when the earlier flow has finished and both flags are final.
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(read_meanwhile);
  ASSERT_FALSE(replaced.ok());
  // The caller learns that the flow was replaced, not that its recognition was stopped.
  EXPECT_EQ(replaced.error(), texts::kRegionFlowReplaced);
  EXPECT_EQ(rig.windows.cards().size(), 1u);
}

}  // namespace
}  // namespace tavro::vision
