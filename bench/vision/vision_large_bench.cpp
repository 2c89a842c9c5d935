// A whole 4K screen of small text read as one region, through the flow with the real
// recognition (the capture answers the rendered screen):
//   1. the time and the peak memory of that read (goals: under 15 s, under 400 MiB);
//   2. a small region drawn while that read runs: its time from the drag's end to the card,
//      against the same region read alone in this process (goal: at most 0.5 s more).
//
//     vision_large_bench [RUNS]      (RUNS of the small region alone; default 5)
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bench_report.hpp"
#include "flow_fixture.hpp"
#include "screen_text.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/vision/capture.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tavro::vision::testing::Picture;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

using tavro::bench::median;

double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// This process's peak resident memory since the last reset, in MiB.
double peak_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }


// A 3840 x 2160 screen filled with lines of 8-point text, as a page of small print fills it.
// The lines are rendered one at a time (ImageMagick measures a text on one line before it
// wraps it, and refuses a line wider than its limit) and repeated down the screen.
Picture full_screen_of_small_text() {
  const std::string words =
      "The settings window lists every session of captions with its subject and its length, and the "
      "history keeps what was said in meetings, films and classes, searchable by any word of it. ";
  std::vector<Picture> lines;
  for (std::size_t v = 0; v < 3; ++v) {
    std::string text;
    while (text.size() < 760) text += words.substr((v * 37) % words.size()) + words;
    text.resize(760);
    lines.push_back(tavro::vision::testing::render_text(text, 8));
    if (lines.back().width <= 48 || lines.back().width > 3840) return {};
  }
  constexpr int kBorder = 24;  // render_text's margin
  Picture screen{3840, 2160, std::vector<std::uint32_t>(3840u * 2160u, 0xffffff)};
  const int glyphs = lines[0].height - 2 * kBorder, pitch = glyphs + 3;
  for (int y = 8, n = 0; y + glyphs <= 2160 - 8; y += pitch, ++n) {
    const Picture& line = lines[n % lines.size()];
    for (int row = 0; row < glyphs; ++row)
      for (int x = kBorder; x < line.width - kBorder; ++x)
        screen.xrgb[std::size_t(y + row) * 3840 + (x - kBorder + 16)] =
            line.xrgb[std::size_t(row + kBorder) * line.width + x];
  }
  return screen;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavro;
  using namespace tavro::vision;
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 5;
  ::setenv("LANG", "pt_BR.UTF-8", 1);
  ::unsetenv("LANGUAGE");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  std::atomic<bool> large_reading{false};
  set_diag_sink([&](std::string_view line) {
    if (line.find("capture OK") != std::string_view::npos) large_reading = true;
  });

  const Picture screen = full_screen_of_small_text();
  if (screen.xrgb.empty()) {
    std::fprintf(stderr, "vision_large_bench: ImageMagick did not render the screen\n");
    return 1;
  }
  const auto large_png = vision::testing::picture_png(screen);
  const auto small_png = vision::testing::picture_png(vision::testing::render_text_box(
      "Screen text for the benchmark: the quick brown fox jumps over the lazy dog while the captions keep "
      "running, and the region translator reads this paragraph from the screen.",
      30, 1200, 300));
  const Region large{0, 0, 3840, 2160}, small{40, 100, 1200, 300};

  vision::testing::FlowRig rig;
  rig.env.snip_close_wait = std::chrono::milliseconds(0);
  rig.env.capture = [&](const CaptureRequest& req) -> Result<std::vector<std::uint8_t>> {
    return req.w == large.w ? large_png : small_png;
  };
  auto read_small = [&] {
    const auto start = Clock::now();
    auto r = vision_capture_flow(rig.env, small, Region{});
    if (!r || r->original.find("quick brown fox") == std::string::npos) {
      std::fprintf(stderr, "vision_large_bench: the small region failed: %s\n",
                   r ? r->original.c_str() : r.error().c_str());
      std::exit(1);
    }
    return ms_since(start);
  };

  // The small region alone: the reference.
  std::vector<double> alone;
  for (int i = 0; i <= runs; ++i) {
    const double ms = read_small();
    if (i > 0) alone.push_back(ms);
  }
  const double alone_ms = median(alone);
  std::printf("small region 1200x300 alone: median %.1f ms of %d\n", alone_ms, runs);

  // The whole screen alone.
  const double before_mib = peak_mib();
  reset_peak();
  const double cpu0 = cpu_ms();
  const auto start = Clock::now();
  auto whole = vision_capture_flow(rig.env, large, Region{});
  const double large_ms = ms_since(start), large_cpu = cpu_ms() - cpu0, large_mib = peak_mib();
  if (!whole) {
    std::fprintf(stderr, "vision_large_bench: the screen failed: %s\n", whole.error().c_str());
    return 1;
  }
  std::printf("screen 3840x2160 of 8-point text: %.1f s, %.1f s of CPU, peak %.0f MiB (%.0f MiB before), "
              "%zu characters read\n",
              large_ms / 1e3, large_cpu / 1e3, large_mib, before_mib, whole->original.size());

  // A small region drawn while the screen is being read.
  large_reading = false;
  auto earlier = std::async(std::launch::async, [&] { return vision_capture_flow(rig.env, large, Region{}); });
  while (!large_reading) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::seconds(2));  // well inside the recognition
  const double during_ms = read_small();
  const auto replaced_at = Clock::now();
  auto replaced = earlier.get();
  std::printf("small region drawn 2 s into the screen's read: %.1f ms (alone %.1f ms); the screen's flow "
              "ended %.1f ms later: %s\n",
              during_ms, alone_ms, ms_since(replaced_at), replaced ? "finished" : replaced.error().c_str());

  using bench::amount;
  bench::report("vision.large_screen_time", amount(large_ms / 1e3, "s"), "-", 0, "< 15 s", large_ms < 15'000);
  bench::report("vision.large_screen_memory", amount(large_mib, "MiB peak"), "-", 0, "< 400 MiB", large_mib < 400);
  bench::report("vision.region_during_large", amount(during_ms, "ms"), amount(alone_ms, "ms alone"),
                during_ms / alone_ms, "<= alone + 500 ms", during_ms <= alone_ms + 500);
  return 0;
}
