// CPU used by capturing silence from the default sink's monitor, as a fraction of one core.
// Run it against a private daemon with a silent null sink:
//
//   tests/tools/with-pulse audio_capture_cpu_bench [seconds]   (default 60)
//
// Goal: under 1 % of one core. The consumer drains the queue once a second so that its own
// polling does not count.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench_report.hpp"
#include "tavro/audio/capture.hpp"

namespace {

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavro::audio;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  CaptureSources sources;
  auto rx = start_capture(sources, AudioSource::SystemOutput);
  if (!rx) {
    std::fprintf(stderr, "%s\n", rx.error().display().c_str());
    return 1;
  }
  const auto format = *sources.format(AudioSource::SystemOutput);

  const double cpu0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  std::size_t chunks = 0;
  for (int s = 0; s < seconds; ++s) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    AudioChunk c;
    while (rx->try_take(c) == TakeStatus::Item) ++chunks;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = cpu_seconds() - cpu0;
  stop_capture(sources, AudioSource::SystemOutput);

  std::printf("captured %d s of silence from \"%s\" (%u Hz, %u ch): %zu chunks (%.1f s of audio)\n", seconds,
              format.device_name.c_str(), format.rate, static_cast<unsigned>(format.channels), chunks,
              chunks * 0.02);
  std::printf("CPU %.3f s over %.1f s wall: %.3f %% of one core (goal < 1 %%)\n", cpu, wall, 100.0 * cpu / wall);
  tavro::bench::report("audio.capture_cpu", tavro::bench::amount(cpu, "s CPU"), tavro::bench::amount(wall, "s wall"),
                       cpu / wall, "< 1 % of a core", cpu / wall < 0.01);
  return 0;
}
