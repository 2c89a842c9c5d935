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

  const SnipWindowSpec second = snip_window_spec(1, {1920, 0, 2560, 1440, 1.5});
  EXPECT_EQ(second.page, "snip.html?mx=1920&my=0&label=snip-1");
  EXPECT_DOUBLE_EQ(second.x, 1280);
  EXPECT_DOUBLE_EQ(second.width, 2560 / 1.5);
  EXPECT_DOUBLE_EQ(second.height, 960);

  EXPECT_EQ(snip_window_spec(2, {-1920, -200, 1920, 1080, 2.0}).page, "snip.html?mx=-1920&my=-200&label=snip-2");
}

TEST(ResultCard, SitsBesideTheRegionAtThePrimaryScale) {
  const std::vector<ShellMonitor> monitors{{1920, 0, 2560, 1440, 1.5}, {0, 0, 1920, 1080, 1.0}};
  EXPECT_DOUBLE_EQ(primary_scale(monitors), 1.0);
  EXPECT_DOUBLE_EQ(primary_scale({{1920, 0, 2560, 1440, 1.5}}), 2.0) << "no monitor holds (0, 0)";

  EXPECT_EQ(card_position(1.0, 400, 1920 + 100, 50), (LogicalPoint{2436, 50}));
  EXPECT_EQ(card_position(2.0, 400, 1920 + 100, 50), (LogicalPoint{1226, 25}));
  EXPECT_EQ(card_position(1.0, 2, 0, 5), (LogicalPoint{20, 20}));
  EXPECT_EQ(card_position(1.0, 100, -1920, -300), (LogicalPoint{20, 20}));
}

class FakeHost final : public SnipWindowHost {
 public:
  Result<std::vector<ShellMonitor>> listing = std::vector<ShellMonitor>{};
  std::vector<std::string> calls;
  std::string refuse_label;
  Result<std::vector<ShellMonitor>> monitors() override { return listing; }
  void close_snip_windows() override { calls.push_back("close"); }
  Result<std::optional<std::pair<int, int>>> create_snip_window(const SnipWindowSpec& spec) override {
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
  set_diag_sink({});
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
  none.listing = fail("no display");
  auto broken = open_snip_windows(none);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "available_monitors: no display");
  EXPECT_TRUE(none.calls.empty()) << "nothing is closed when nothing can open";
}

}  // namespace
}  // namespace tavro::vision
