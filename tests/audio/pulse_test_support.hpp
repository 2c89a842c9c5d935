#pragma once
// Helpers of the tests that run against the private PulseAudio daemon of
// tests/tools/with-pulse: speech made by espeak-ng, played into the null sink by paplay.
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tavro/audio/capture.hpp"
#include "tavro/audio/speech_segmenter.hpp"
#include "tavro/testing/espeak.hpp"

namespace tavro::audio::testing {

// Runs a shell command line built from fixed texts and temporary paths; its exit status.
inline int run(const std::string& cmd) {
  const int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Writes a speech WAV; its length in seconds (from the data size), or nothing on failure.
inline std::optional<double> make_speech_wav(const std::filesystem::path& wav, const std::string& text) {
  if (tavro::testing::speak_to_wav(wav, text) != 0) return std::nullopt;
  std::error_code ec;
  const auto size = std::filesystem::file_size(wav, ec);
  if (ec || size <= 44) return std::nullopt;
  return static_cast<double>(size - 44) / (22050.0 * 2);  // espeak-ng writes 22,050 Hz mono s16
}

struct Heard {
  std::vector<SpeechSegment> segments;
  std::size_t chunks = 0;
  bool disconnected = false;
};

// Feeds captured chunks to a segmenter with the pipeline's defaults while `play` runs on
// another thread, then for `tail_chunks` more chunks, and flushes.
inline Heard listen_while(ChunkReceiver& rx, AudioSource source, const std::function<void()>& play,
                          std::size_t tail_chunks = 100) {
  SpeechSegmenter seg(EnergyVad(VadConfig{300.0f, 3, 700}), source, 6000);
  Heard heard;
  std::atomic<bool> played{false};
  std::thread player([&] {
    play();
    played = true;
  });
  std::size_t after = 0;
  const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (after < tail_chunks && std::chrono::steady_clock::now() < guard) {
    AudioChunk c;
    const TakeStatus st = rx.try_take(c);
    if (st == TakeStatus::Disconnected) {
      heard.disconnected = true;
      break;
    }
    if (st == TakeStatus::Empty) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    ++heard.chunks;
    if (played) ++after;
    for (auto& e : seg.push(c)) {
      if (e.kind == SegmentEvent::Kind::Segment) heard.segments.push_back(std::move(e.segment));
    }
  }
  player.join();
  if (auto s = seg.flush()) heard.segments.push_back(std::move(*s));
  return heard;
}

// Takes chunks until the queue reports the capture ended; false if it did not within `limit`.
inline bool ends_within(ChunkReceiver& rx, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  AudioChunk c;
  while (std::chrono::steady_clock::now() < until) {
    const TakeStatus st = rx.try_take(c);
    if (st == TakeStatus::Disconnected) return true;
    if (st == TakeStatus::Empty) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace tavro::audio::testing
