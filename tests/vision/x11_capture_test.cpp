// Capture and recognition against a real X server (Xvfb, split into two RandR monitors) and
// the real Tesseract with Debian's language data.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <thread>

#include "flow_fixture.hpp"
#include "screen_text.hpp"
#include "tavro/vision/capture.hpp"
#include "tavro/vision/ocr.hpp"
#include "tavro/vision/ocr_ahead.hpp"
#include "tavro/vision/region_prefs.hpp"
#include "tavro/vision/texts.hpp"

namespace tavro::vision {
namespace {

using tavro::testing::ScopedEnv;
using testing::Picture;
using testing::TestScreen;

constexpr const char* kSentence = "Good morning everyone";

// The sockets this process holds open (X connections among them).
int open_sockets() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec).string().starts_with("socket:")) ++n;
  }
  return n;
}

// Captures come from any thread at once (page commands, the shortcut, window placement),
// from the first one in the process on: the display connections under them must not tear
// each other down. Opening and closing a display changes per-display lists in libXext and
// libXrandr that no lock guards, so however the threads happen to be scheduled, the whole run
// opens one display connection that stays for the process, instead of one per call. Runs
// before anything else here opens the display.
TEST(Capture, FromManyThreadsAtOnceAllSucceed) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through tests/tools/with-xvfb";
  const int sockets_before = open_sockets();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        if ((t + i) % 2 == 0) {
          auto png = capture_region({0, 0, 10, 10, 64, 32});
          if (!png.ok() || png->empty()) ++failures;
        } else if (!list_monitors().ok()) {
          ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(open_sockets(), sockets_before + 1) << "the captures did not keep one display connection";
}

// One screen for the whole file: the right monitor starts at x = 640 of the 1280 x 800 root.
class Screen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    screen_ = new TestScreen();
    ASSERT_TRUE(screen_->ok()) << "no X display";
    ASSERT_TRUE(screen_->split_into_two_monitors());
    sentence_ = new Picture(testing::render_text(kSentence, 40));
    ASSERT_GT(sentence_->width, 0) << "ImageMagick did not render";
    screen_->show(*sentence_, 640 + 40, 200);
  }
  static void TearDownTestSuite() {
    delete sentence_;
    delete screen_;
  }
  // The sentence's rectangle relative to the right monitor.
  static Region sentence_region() {
    return Region{40, 200, static_cast<std::uint32_t>(sentence_->width), static_cast<std::uint32_t>(sentence_->height)};
  }
  static Pix* decode(const std::vector<std::uint8_t>& png) { return pixReadMem(png.data(), png.size()); }

  static TestScreen* screen_;
  static Picture* sentence_;
  ScopedEnv language_{"LANGUAGE", std::nullopt};
  ScopedEnv lc_all_{"LC_ALL", std::nullopt};
  ScopedEnv lang_{"LANG", "pt_BR.UTF-8"};
};
TestScreen* Screen::screen_ = nullptr;
Picture* Screen::sentence_ = nullptr;

TEST_F(Screen, TheNearestMonitorIsCapturedPixelForPixel) {
  const Region r = sentence_region();
  // (600, 10) is nearer to the right monitor's origin (640, 0) than to the left one's.
  for (auto [mx, my] : {std::pair{640, 0}, std::pair{600, 10}}) {
    auto png = capture_region({mx, my, r.x, r.y, r.w, r.h});
    ASSERT_TRUE(png.ok()) << png.error();
    Pix* pix = decode(*png);
    ASSERT_NE(pix, nullptr);
    EXPECT_EQ(pixGetWidth(pix), sentence_->width);
    EXPECT_EQ(pixGetHeight(pix), sentence_->height);
    int differing = 0;
    for (int y = 0; y < sentence_->height; y += 3) {
      for (int x = 0; x < sentence_->width; x += 3) {
        l_int32 cr = 0, cg = 0, cb = 0;
        pixGetRGBPixel(pix, x, y, &cr, &cg, &cb);
        const std::uint32_t got = (std::uint32_t(cr) << 16) | (std::uint32_t(cg) << 8) | std::uint32_t(cb);
        differing += got != sentence_->xrgb[std::size_t(y) * sentence_->width + x];
      }
    }
    EXPECT_EQ(differing, 0);
    pixDestroy(&pix);
  }
}

TEST_F(Screen, RegionsAreClampedToTheChosenMonitor) {
  // 100 wide from x = 600 of a 640-wide monitor keeps 40 columns; the left monitor is chosen.
  auto png = capture_region({0, 0, 600, 100, 100, 50});
  ASSERT_TRUE(png.ok()) << png.error();
  Pix* pix = decode(*png);
  ASSERT_NE(pix, nullptr);
  EXPECT_EQ(pixGetWidth(pix), 40);
  EXPECT_EQ(pixGetHeight(pix), 50);
  pixDestroy(&pix);

  auto off = capture_region({640, 0, 10, 10, 0, 50});
  ASSERT_FALSE(off.ok());
  EXPECT_EQ(off.error(), "região fora da tela (10, 10) 0x50 em monitor 640x800");
}

TEST_F(Screen, WithoutADisplayTheListingStepSaysWhy) {
  ScopedEnv display("DISPLAY", ":987");
  auto png = capture_region({0, 0, 0, 0, 10, 10});
  ASSERT_FALSE(png.ok());
  EXPECT_EQ(png.error(), "listar monitores: não foi possível abrir o display X :987");
}

TEST_F(Screen, RecognitionReadsScreenTextInAnyColoursAndSizesOnOneThread) {
  struct Case {
    const char* text;
    int pointsize;
    bool light_on_dark;
  };
  // 11 pt capitals stand about 10 px: read only because the crop is enlarged first.
  const Case cases[] = {{"Hello world from the screen", 28, false},
                        {"Light words on a dark panel", 28, true},
                        {"Tiny interface text reads too", 11, false}};
  int row = 0;
  for (const auto& c : cases) {
    const Picture p = testing::render_text(c.text, c.pointsize, c.light_on_dark);
    const int y = 320 + row++ * 110;
    screen_->show(p, 20, y);
    auto png = capture_region({0, 0, 20, y, static_cast<std::uint32_t>(p.width), static_cast<std::uint32_t>(p.height)});
    ASSERT_TRUE(png.ok()) << png.error();

    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    auto text = ocr_image(*png);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    auto secs = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    const double cpu = secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);

    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, c.text);
    EXPECT_LE(cpu, wall * 1.3 + 0.05) << "recognition ran on more than one thread";
  }
}

Result<std::string> recognise_with(const std::vector<std::uint8_t>& png, const OcrStop& stop,
                                   std::chrono::milliseconds time_limit = kOcrTimeLimit) {
  auto engine = start_ocr_engine();
  if (!engine) return fail(std::move(engine).error());
  return recognise(png, std::move(engine).value(), stop, time_limit);
}

// The stop is asked while Tesseract reads, between words, not only before and after; told to
// stop there, the recognition ends without its text.
TEST_F(Screen, RecognitionAsksItsStopBetweenWordsAndEndsWhenTold) {
  const auto png = testing::picture_png(testing::render_text("one two three four five six seven eight", 28));
  int asked = 0;
  auto read = recognise_with(png, [&] { return ++asked > 1000; });
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, "one two three four five six seven eight");
  EXPECT_GT(asked, 2) << "asked only around the recognition, not during it";

  asked = 0;
  auto stopped = recognise_with(png, [&] { return ++asked > 1; });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), texts::kRecognitionStopped);
}

// A tall crop past the band budget is read in bands cut between its lines: every line is read,
// in order, none split or lost at a cut; out of time, it answers the bands it has read.
TEST_F(Screen, ATallCropIsReadInBandsWithEveryLineInOrderUntilItsTimeIsOut) {
  const char* lines[] = {"First line of the page", "Second line follows here", "Third one in the middle",
                         "Fourth line near the end", "Fifth and last line"};
  const Picture line = testing::render_text(lines[0], 28);
  ASSERT_GT(line.width, 0);
  const int width = 1400, pitch = 800, height = pitch * 5;
  ASSERT_GT(std::uint64_t(width) * height, kOcrBandPixels) << "the crop must need bands";
  Picture page{width, height, std::vector<std::uint32_t>(std::size_t(width) * height, 0xffffff)};
  for (int i = 0; i < 5; ++i) {
    const Picture p = testing::render_text(lines[i], 28);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width && x < width; ++x)
        page.xrgb[std::size_t(i * pitch + pitch / 2 + y) * width + x] = p.xrgb[std::size_t(y) * p.width + x];
  }
  const auto png = testing::picture_png(page);
  auto read = recognise_with(png, {});
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, std::string(lines[0]) + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n" + lines[4]);

  // Out of time after the first band: what was read, then the note that the rest was left.
  auto cut = recognise_with(png, {}, std::chrono::milliseconds(0));
  ASSERT_TRUE(cut.ok()) << cut.error();
  EXPECT_EQ(*cut, std::string(lines[0]) + "\n" + kOcrCutNote);
}

TEST_F(Screen, MissingLanguagesFallBackToEnglishUnreadableBytesAndNoLanguageAtAllGiveTheirTexts) {
  const Region r = sentence_region();
  auto png = capture_region({640, 0, r.x, r.y, r.w, r.h});
  ASSERT_TRUE(png.ok()) << png.error();
  {
    ScopedEnv lang("LANG", "de_DE.UTF-8");  // no German data installed
    auto text = ocr_image(*png);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, kSentence);
  }
  auto garbage = ocr_image({1, 2, 3});
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error(), "imagem ilegível: formato não reconhecido pelo decodificador");

  tavro::testing::TempDir empty;
  ScopedEnv prefix("TESSDATA_PREFIX", empty.path().string());
  auto none = ocr_image(*png);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), ocr_unavailable_error());
}

TEST_F(Screen, TheFlowTranslatesStoresAndRepeatsTheLockedRegion) {
  testing::FlowRig rig;
  const Region r = sentence_region();
  auto result = vision_capture_flow(rig.env, r, Region{640, 0, 0, 0});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->original, kSentence);
  EXPECT_EQ(result->translated, "OLÁ MUNDO");
  ASSERT_EQ(rig.windows.cards().size(), 1u);
  EXPECT_EQ(rig.windows.cards()[0].left, 640 + r.x);
  EXPECT_EQ(rig.windows.cards()[0].top, r.y);
  auto rows = rig.vision_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].original, kSentence);

  auto again = vision_repeat_flow(rig.env);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->original, kSentence);
  EXPECT_EQ(again->region, r);
  EXPECT_EQ(rig.vision_rows().size(), 2u);

  tavro::testing::TempDir empty;
  ScopedEnv prefix("TESSDATA_PREFIX", empty.path().string());
  auto no_ocr = vision_capture_flow(rig.env, r, Region{640, 0, 0, 0});
  ASSERT_TRUE(no_ocr.ok());
  EXPECT_EQ(no_ocr->original, "[Falha OCR: " + ocr_unavailable_error() + "]");
  EXPECT_EQ(no_ocr->translated, no_ocr->original);
}

// The selection starts the recognition engine as it opens; the flow at the end of the drag
// reads with that one, and a selection given up lets go of it.
TEST_F(Screen, TheEngineStartedAheadReadsTheRegionAndIsLetGoWhenTheSelectionEnds) {
  testing::FlowRig rig;
  start_ocr_engine_ahead();
  start_ocr_engine_ahead();  // a second press while one starts changes nothing
  auto result = vision_capture_flow(rig.env, sentence_region(), Region{640, 0, 0, 0});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->original, kSentence);
  EXPECT_FALSE(take_ocr_engine_ahead()) << "the flow took the engine started ahead";

  start_ocr_engine_ahead();
  drop_ocr_engine_ahead();
  EXPECT_FALSE(take_ocr_engine_ahead());

  start_ocr_engine_ahead();
  auto taken = take_ocr_engine_ahead();
  ASSERT_TRUE(taken);
  auto engine = taken.get();
  ASSERT_TRUE(engine.ok()) << engine.error();
  auto png = capture_region({640, 0, sentence_region().x, sentence_region().y, sentence_region().w, sentence_region().h});
  ASSERT_TRUE(png.ok()) << png.error();
  auto text = recognise(*png, std::move(engine).value());
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, kSentence);
}

TEST_F(Screen, ACaptureFailureOfTheFlowReachesTheOverlay) {
  testing::FlowRig rig;
  auto result = vision_capture_flow(rig.env, Region{10, 10, 0, 50}, Region{640, 0, 0, 0});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "região fora da tela (10, 10) 0x50 em monitor 640x800");
  ASSERT_EQ(rig.events.events().size(), 1u);
  EXPECT_EQ(rig.events.events()[0].name, "vision:error");
  EXPECT_EQ(rig.events.events()[0].payload,
            Json("Captura falhou: região fora da tela (10, 10) 0x50 em monitor 640x800. Verifique se a sessão "
                 "gráfica (X11) está acessível."));
  EXPECT_FALSE(read_locked_region().has_value());
}

}  // namespace
}  // namespace tavro::vision
