// Screen-region benchmark, in one run under an X server:
//   1. capture + crop + PNG + recognition of a 1200 x 300 region of rendered text, against
//      the tesseract command on the same PNG with the same languages and one thread
//      (OMP_THREAD_LIMIT=1), the two alternated; prints the median ratio (goal <= 1.1), both
//      absolute medians and the share of capture + PNG in ours (goal < 10 %);
//   2. the time from the end of the drag to the card being handed its text, through the whole
//      flow with a loopback provider that answers at once (goal < 400 ms), without a
//      compositor (the held picture is read) and with one (the screen, after a wait).
//
//     tests/tools/with-xvfb build/dev/bench/vision/vision_bench [RUNS]
#include <fcntl.h>
#include <leptonica/allheaders.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_report.hpp"
#include "flow_fixture.hpp"
#include "screen_text.hpp"
#include "tavro/core/diag.hpp"
#include "tavro/testing/temp_dir.hpp"
#include "tavro/vision/capture.hpp"
#include "tavro/vision/held_frames.hpp"
#include "tavro/vision/ocr.hpp"
#include "tavro/vision/ocr_ahead.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

std::string command_on_path(const char* name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string dir = rest.substr(0, colon);
    const std::string candidate = dir + "/" + name;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) break;
    rest.erase(0, colon + 1);
  }
  return {};
}

// Runs the reference once; answers its wall time in ms (negative on failure) and its output.
// The command is called as `tesseract IMAGE stdout -l LANGS`, the stand-in as `e2e-ocr IMAGE LANGS`.
double run_reference(const std::string& program, bool standin, const std::string& image, const std::string& langs,
                     std::string& out) {
  tavro::testing::TempDir dir;
  const std::string out_path = (dir.path() / "out.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = standin ? std::vector<std::string>{program, image, langs}
                                          : std::vector<std::string>{program, image, "stdout", "-l", langs};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double elapsed = ms_since(start);
  out = tavro::testing::read_file(out_path);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

// What the program holds when the selection opens on a screen without a compositor: the
// whole monitor, decoded.
tavro::Status<> hold_monitor(const tavro::vision::Monitor& m) {
  auto png = tavro::vision::capture_region({m.x, m.y, 0, 0, m.w, m.h});
  if (!png) return tavro::fail(std::move(png).error());
  Pix* pix = pixReadMem(png->data(), png->size());
  if (!pix) return tavro::fail(std::string("PNG unreadable"));
  tavro::vision::RgbaImage image{static_cast<std::uint32_t>(pixGetWidth(pix)),
                                 static_cast<std::uint32_t>(pixGetHeight(pix)), {}};
  image.pixels.reserve(std::size_t{image.width} * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      l_int32 r = 0, g = 0, b = 0;
      pixGetRGBPixel(pix, x, y, &r, &g, &b);
      image.pixels.insert(image.pixels.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 255});
    }
  pixDestroy(&pix);
  std::vector<tavro::vision::HeldFrame> frames;
  frames.push_back({m.x, m.y, std::move(image)});
  tavro::vision::hold_frames(std::move(frames));
  return {};
}

std::string squash(const std::string& s) {
  std::string out;
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavro;
  using namespace tavro::vision;
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 11;
  // The same languages for both sides, and one thread for the command.
  ::setenv("LANG", "pt_BR.UTF-8", 1);
  ::unsetenv("LANGUAGE");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::setenv("OMP_THREAD_LIMIT", "1", 1);
  set_diag_sink([](std::string_view) {});

  vision::testing::TestScreen screen;
  if (!screen.ok()) {
    std::fprintf(stderr, "vision_bench: no X display (run it under tests/tools/with-xvfb)\n");
    return 1;
  }
  const char* text =
      "Screen text for the benchmark: the quick brown fox jumps over the lazy dog while the "
      "captions keep running, and the region translator reads this paragraph from the screen.";
  const vision::testing::Picture picture = vision::testing::render_text_box(text, 30, 1200, 300);
  if (picture.width != 1200 || picture.height != 300) {
    std::fprintf(stderr, "vision_bench: ImageMagick did not render the text box\n");
    return 1;
  }
  screen.show(picture, 40, 100);
  const CaptureRequest request{0, 0, 40, 100, 1200, 300};

  std::string langs;
  for (const auto& l : choose_ocr_languages(locale_ocr_languages(), installed_ocr_languages(tessdata_dir())))
    langs += (langs.empty() ? "" : "+") + l;
  std::string reference = command_on_path("tesseract");
  const bool standin = reference.empty();
#ifdef TAVRO_TESSERACT_STANDIN
  if (standin) reference = TAVRO_TESSERACT_STANDIN;
#endif
  if (reference.empty()) {
    std::fprintf(stderr, "vision_bench: no tesseract command and no stand-in was built\n");
    return 1;
  }

  tavro::testing::TempDir dir;
  const std::string image_path = (dir.path() / "region.png").string();
  {
    auto png = capture_region(request);
    if (!png) {
      std::fprintf(stderr, "vision_bench: capture failed: %s\n", png.error().c_str());
      return 1;
    }
    std::ofstream(image_path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
  }

  std::vector<double> ours, theirs, capture_png, cpu_share;
  std::string our_text, their_text;
  for (int i = 0; i < runs + 1; ++i) {  // the first round only warms caches
    const double cpu0 = cpu_ms();
    const auto start = Clock::now();
    auto png = capture_region(request);
    const double captured = ms_since(start);
    auto recognised = png ? ocr_image(*png) : Result<std::string>(fail(png.error()));
    const double total = ms_since(start);
    const double cpu = cpu_ms() - cpu0;
    if (!recognised) {
      std::fprintf(stderr, "vision_bench: %s\n", recognised.error().c_str());
      return 1;
    }
    our_text = *recognised;
    const double ref = run_reference(reference, standin, image_path, langs, their_text);
    if (ref < 0) {
      std::fprintf(stderr, "vision_bench: the reference failed: %s\n", reference.c_str());
      return 1;
    }
    if (i == 0) continue;
    ours.push_back(total);
    capture_png.push_back(captured);
    theirs.push_back(ref);
    cpu_share.push_back(cpu / total);
  }

  std::printf("region 1200x300, languages %s, %d alternated runs\n", langs.c_str(), runs);
  std::printf("reference: %s%s (OMP_THREAD_LIMIT=1)\n", reference.c_str(),
              standin ? " (stand-in: the tesseract command is not installed)" : "");
  std::printf("ours (capture+crop+PNG+recognition): median %.1f ms\n", median(ours));
  std::printf("tesseract command on the same PNG:   median %.1f ms\n", median(theirs));
  std::printf("ratio ours/command: %.3f (goal <= 1.1)\n", median(ours) / median(theirs));
  std::printf("capture+PNG: median %.1f ms = %.1f %% of ours (goal < 10 %%)\n", median(capture_png),
              100.0 * median(capture_png) / median(ours));
  std::printf("CPU time / wall time of ours: %.2f (1.00 = one thread)\n", median(cpu_share));
  std::printf("same text as the command: %s\n", squash(our_text) == squash(their_text) ? "yes" : "no");

  // Drag end to card: the whole flow, after the selection opened as the program opens it: the
  // recognition engine starts then, and on a screen without a compositor (this one) the
  // monitor's picture is held for the selection to show and the capture to read. With a
  // compositor nothing is held and the flow waits its 200 ms for the selection windows to
  // leave the screen before reading it; that road is measured too.
  std::vector<double> to_card, to_card_composited;
  std::string steps;
  {
    auto monitors = list_monitors();
    if (!monitors || monitors->empty()) {
      std::fprintf(stderr, "vision_bench: no monitor: %s\n", monitors ? "none listed" : monitors.error().c_str());
      return 1;
    }
    const Monitor m = monitors->front();
    vision::testing::FlowRig rig;
    rig.env.snip_close_wait = std::chrono::milliseconds(200);
    rig.history_on = true;
    static Clock::time_point flow_start;
    set_diag_sink([&steps](std::string_view line) {
      char at[32];
      std::snprintf(at, sizeof at, "  %6.1f ms  ", ms_since(flow_start));
      steps += at + std::string(line.substr(0, 70)) + "\n";
    });
    for (const bool held : {true, false}) {
      for (int i = 0; i < runs + 1; ++i) {
        start_ocr_engine_ahead();
        if (held) {
          auto picture = hold_monitor(m);
          if (!picture) {
            std::fprintf(stderr, "vision_bench: the monitor's picture: %s\n", picture.error().c_str());
            return 1;
          }
        }
        // The shortest plausible time from the selection showing to the end of a drag.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        steps.clear();
        flow_start = Clock::now();
        auto r = vision_capture_flow(rig.env, Region{40, 100, 1200, 300}, Region{m.x, m.y, 0, 0});
        const double elapsed = ms_since(flow_start);
        if (!r || r->translated != "OLÁ MUNDO") {
          std::fprintf(stderr, "vision_bench: the flow failed: %s\n", r ? r->translated.c_str() : r.error().c_str());
          return 1;
        }
        if (i > 0) (held ? to_card : to_card_composited).push_back(elapsed);
      }
      std::printf("drag end -> card has its text (%s, instant loopback provider): median %.1f ms (goal < 400 ms); "
                  "the steps of the last run:\n%s",
                  held ? "no compositor: the held picture is read" : "with a compositor: 200 ms wait, then the screen",
                  median(held ? to_card : to_card_composited), steps.c_str());
    }
    set_diag_sink([](std::string_view) {});
  }

  using tavro::bench::amount;
  const double ratio = median(ours) / median(theirs);
  tavro::bench::report("vision.capture_and_ocr", amount(median(ours), "ms"),
                       amount(median(theirs), standin ? "ms tesseract (stand-in)" : "ms tesseract"), ratio, "<= 1.1",
                       ratio <= 1.1);
  const double share = median(capture_png) / median(ours);
  tavro::bench::report("vision.capture_png_share", amount(100 * share, "%"), "-", share, "< 10 %", share < 0.1);
  tavro::bench::report("vision.drag_end_to_card", amount(median(to_card), "ms"), "-", 0, "< 400 ms",
                       median(to_card) < 400);
  tavro::bench::report("vision.drag_end_to_card_composited", amount(median(to_card_composited), "ms"), "-", 0,
                       "< 400 ms", median(to_card_composited) < 400);
  return 0;
}
