// Loads a model through WhisperLocal and transcribes one 16 kHz mono 16-bit WAV, printing
// the load and transcription times:
//   asr_transcribe_once MODEL WAV LANG
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tavro/asr/thread_count.hpp"
#include "tavro/asr/whisper_local.hpp"
#include "tavro/core/diag.hpp"

namespace {

std::vector<std::int16_t> read_pcm16(const char* path, std::uint32_t& rate) {
  std::ifstream f(path, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> out;
  rate = 0;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    std::uint32_t len;
    std::memcpy(&len, b.data() + at + 4, 4);
    if (b.compare(at, 4, "fmt ") == 0) std::memcpy(&rate, b.data() + at + 12, 4);
    if (b.compare(at, 4, "data") == 0) {
      out.resize(std::min<std::size_t>(len, b.size() - at - 8) / 2);
      std::memcpy(out.data(), b.data() + at + 8, out.size() * 2);
      break;
    }
    at += 8 + len + (len & 1);
  }
  return out;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s MODEL WAV LANG\n", argv[0]);
    return 2;
  }
  tavro::set_diag_sink([](std::string_view) {});  // as whisper-cli -np: no library log
  std::uint32_t rate = 0;
  auto samples = read_pcm16(argv[2], rate);

  auto t0 = std::chrono::steady_clock::now();
  auto w = tavro::asr::WhisperLocal::create(argv[1], std::string(argv[3]));
  const double load_ms = ms_since(t0);
  if (!w) {
    std::fprintf(stderr, "%s\n", w.error().display().c_str());
    return 1;
  }
  auto t1 = std::chrono::steady_clock::now();
  auto t = w->transcribe(samples, rate);
  const double transcribe_ms = ms_since(t1);
  if (!t) {
    std::fprintf(stderr, "%s\n", t.error().display().c_str());
    return 1;
  }
  std::printf("threads=%d load_ms=%.1f transcribe_ms=%.1f text=%s\n", tavro::asr::whisper_threads(),
              load_ms, transcribe_ms, t->text.c_str());
  return 0;
}
