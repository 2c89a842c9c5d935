/*
 * Checks the arithmetic that places selection windows and the result card, and the sequence that
 * opens one window per monitor, without needing a display. Monitor rectangles go in as physical
 * pixels and placements come out in logical units, so expected values are physical ones divided by
 * a scale. The card is tested first through exact positions, then through a sweep that checks
 * geometric properties at two scales. The opening sequence runs against a fake host that records
 * calls, while a diagnostic sink collects the log lines for comparison.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "tavro/core/diag.hpp"
#include "tavro/vision/window_layout.hpp"

namespace tavro::vision {
namespace {

TEST(SnipWindows, OneWindowPerMonitorInLogicalUnitsWithItsOriginInTheAddress) {
  const SnipWindowSpec primary = snip_window_spec(0, {0, 0, 1920, 1080, 1.0});
  EXPECT_EQ(primary.label, "snip-0");
  EXPECT_EQ(primary.page, "snip.html?mx=0&my=0&label=snip-0");
  EXPECT_EQ((std::vector<double>{primary.x, primary.y, primary.width, primary.height}),
            (std::vector<double>{0, 0, 1920, 1080}));

  // Position and size are divided by the monitor's own scale (1920 / 1.5 = 1280, 1440 / 1.5 =
  // 960), while mx and my in the address stay physical.
  const SnipWindowSpec second = snip_window_spec(1, {1920, 0, 2560, 1440, 1.5});
  EXPECT_EQ(second.page, "snip.html?mx=1920&my=0&label=snip-1");
  EXPECT_DOUBLE_EQ(second.x, 1280);
  EXPECT_DOUBLE_EQ(second.width, 2560 / 1.5);
  EXPECT_DOUBLE_EQ(second.height, 960);

  // Negative origins keep their sign and are not scaled: mx stays -1920 at scale 2, not -960.
  EXPECT_EQ(snip_window_spec(2, {-1920, -200, 1920, 1080, 2.0}).page, "snip.html?mx=-1920&my=-200&label=snip-2");
}

TEST(ResultCard, SitsBesideTheRegionAtThePrimaryScale) {
  // The monitor holding (0, 0) is listed second, so taking the first entry would give 1.5 and
  // fail.
  const std::vector<ShellMonitor> monitors{{1920, 0, 2560, 1440, 1.5}, {0, 0, 1920, 1080, 1.0}};
  EXPECT_DOUBLE_EQ(primary_scale(monitors), 1.0);
  EXPECT_DOUBLE_EQ(primary_scale({{1920, 0, 2560, 1440, 1.5}}), 2.0) << "no monitor holds (0, 0)";

  // The arguments are scale, region width, then the region's physical x and y. The right edge is
  // made logical before a gap of 16 is added: 2020 + 400 + 16 = 2436 here, and 2420 / 2 + 16 =
  // 1226 at scale 2.
  EXPECT_EQ(card_position(1.0, 400, 1920 + 100, 50), (LogicalPoint{2436, 50}));
  EXPECT_EQ(card_position(2.0, 400, 1920 + 100, 50), (LogicalPoint{1226, 25}));
  // Both coordinates have a floor of 20: x would be 0 + 2 + 16 = 18 and y would be 5.
  EXPECT_EQ(card_position(1.0, 2, 0, 5), (LogicalPoint{20, 20}));
  EXPECT_EQ(card_position(1.0, 100, -1920, -300), (LogicalPoint{20, 20}));
}

struct Box {
  double x, y, w, h;
};
// Strict comparisons let boxes share an edge without counting as overlapping.
bool overlaps(const Box& a, const Box& b) { return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h; }
// The box is already logical and the monitor physical, so only the monitor is divided by the
// scale; touching its edge still counts as inside.
bool inside(const Box& a, const ShellMonitor& m, double s) {
  return a.x >= m.x / s && a.y >= m.y / s && a.x + a.w <= (m.x + double(m.w)) / s && a.y + a.h <= (m.y + double(m.h)) / s;
}

// Near every corner of a monitor, and at every scale, the card lies whole on the monitor and
// never over the region it describes; where the usual place (right of the region) has room it
// is used, even when that room is on the next monitor.
TEST(ResultCard, NeverCoversItsRegionWhenAnotherSideHasRoom) {
  for (const double s : {1.0, 2.0}) {
    const ShellMonitor left{0, 0, 1920, 1080, s}, right{1920, 0, 1920, 1080, s};
    const std::vector<ShellMonitor> one{left}, two{left, right};
    struct Case {
      const char* name;
      std::vector<ShellMonitor> monitors;
      PhysicalRect region;
    };
    const std::uint32_t w = 400, h = 80;
    // The wide and tall regions end at x = 1900, leaving 20 pixels on the right, so the card must
    // go to another side.
    const Case cases[] = {
        {"top-left", one, {40, 40, w, h}},
        {"top-right", one, {1920 - w - 40, 40, w, h}},
        {"bottom-left", one, {40, 1080 - h - 40, w, h}},
        {"bottom-right", one, {1920 - w - 40, 1080 - h - 40, w, h}},
        {"bottom-right, wide", one, {900, 1080 - h - 10, 1000, h}},
        {"bottom-right, tall", one, {1700, 500, 200, 560}},
        {"bottom-right of the second monitor", two, {3840 - w - 40, 1080 - h - 40, w, h}},
        {"right edge of the first, beside the second", two, {1920 - w - 40, 500, w, h}},
    };
    for (const auto& c : cases) {
      const LogicalPoint at = card_position(s, c.region, c.monitors);
      const Box card{at.x, at.y, kCardWidth, kCardHeight};
      const Box region{c.region.x / s, c.region.y / s, c.region.w / s, c.region.h / s};
      const std::string what = std::string(c.name) + " at scale " + std::to_string(s);
      EXPECT_FALSE(overlaps(card, region)) << what << ": card at " << at.x << ", " << at.y;
      bool whole = false;
      // One single monitor must hold the whole card; lying across two does not count.
      for (const auto& m : c.monitors) whole = whole || inside(card, m, s);
      EXPECT_TRUE(whole) << what << ": card at " << at.x << ", " << at.y;
    }
  }
  // The usual place where it has room: right of the region, level with its top.
  EXPECT_EQ(card_position(1.0, PhysicalRect{100, 50, 400, 80}, {{0, 0, 1920, 1080, 1.0}}), (LogicalPoint{516, 50}));
  // 1504 + 400 + 16 = 1920, exactly the second monitor's left edge, so the card lies whole on that
  // monitor.
  EXPECT_EQ(card_position(1.0, PhysicalRect{1504, 50, 400, 80}, {{0, 0, 1920, 1080, 1.0}, {1920, 0, 2560, 1440, 1.0}}),
            (LogicalPoint{1920, 50}));
  // Beside the region but lifted to stay on the monitor, rather than pushed over the region.
  EXPECT_EQ(card_position(1.0, PhysicalRect{100, 1000, 400, 60}, {{0, 0, 1920, 1080, 1.0}}), (LogicalPoint{516, 800}));
  // A region filling the monitor leaves no side: the usual place stands (the shell then keeps
  // the card on the screen).
  EXPECT_EQ(card_position(1.0, PhysicalRect{0, 0, 1920, 1080}, {{0, 0, 1920, 1080, 1.0}}), (LogicalPoint{1936, 20}));
  // No monitor known: the usual place.
  EXPECT_EQ(card_position(1.0, PhysicalRect{1900, 1000, 400, 80}, {}), (LogicalPoint{2316, 1000}));
}

class FakeHost final : public SnipWindowHost {
 public:
  // Starts as a successful but empty listing, which is a different case from a failed one.
  Result<std::vector<ShellMonitor>> listing = std::vector<ShellMonitor>{};
  std::vector<std::string> calls;
  std::string refuse_label;
  Result<std::vector<ShellMonitor>> monitors() override { return listing; }
  void close_snip_windows() override { calls.push_back("close"); }
  Result<std::optional<std::pair<int, int>>> create_snip_window(const SnipWindowSpec& spec) override {
    // Recorded before the refusal, so a window that fails still shows up in the call list.
    calls.push_back(spec.label);
    if (spec.label == refuse_label) return fail("BadAlloc");
    return std::optional<std::pair<int, int>>(std::pair{static_cast<int>(spec.x), static_cast<int>(spec.y)});
  }
};

TEST(SnipWindows, OpeningReplacesTheOldSelectionAndSurvivesOneWindowFailing) {
  std::vector<std::string> lines;
  std::mutex mutex;
  set_diag_sink([&](std::string_view l) {
    std::lock_guard lock(mutex);
    lines.emplace_back(l);
  });
  FakeHost host;
  host.listing = std::vector<ShellMonitor>{{0, 0, 1920, 1080, 1.0}, {1920, 0, 2560, 1440, 1.5}};
  host.refuse_label = "snip-0";
  ASSERT_TRUE(open_snip_windows(host).ok());
  EXPECT_EQ(host.calls, (std::vector<std::string>{"close", "snip-0", "snip-1"}));
  // The sink holds references to this test's locals, so it is removed before they go out of scope.
  set_diag_sink({});
  // The refused window logs its geometry and its error but no created line, and the loop goes on
  // to the next monitor.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[vision] abrindo snip em 2 monitor(es)",
                       "[vision] snip #0: monitor pos PhysicalPosition { x: 0, y: 0 } size PhysicalSize { width: "
                       "1920, height: 1080 } scale 1 → logical (0, 0) 1920x1080",
                       "[vision] snip #0 falhou: BadAlloc",
                       "[vision] snip #1: monitor pos PhysicalPosition { x: 1920, y: 0 } size PhysicalSize { width: "
                       "2560, height: 1440 } scale 1.5 → logical (1280, 0) 1706.6666666666667x960",
                       "[vision] snip #1 criada em PhysicalPosition { x: 1280, y: 0 }",
                   }));

  FakeHost none;
  auto empty = open_snip_windows(none);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "nenhum monitor disponível");
  // The same host is reused, so the final check on its calls covers both the empty and the failed
  // listing.
  none.listing = fail("no display");
  auto broken = open_snip_windows(none);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "available_monitors: no display");
  EXPECT_TRUE(none.calls.empty()) << "nothing is closed when nothing can open";
}

}  // namespace
}  // namespace tavro::vision
