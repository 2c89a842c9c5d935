#include "tavro/audio/normalizer.hpp"

#include <algorithm>
#include <cmath>

namespace tavro::audio {

std::int16_t float_to_s16(float v) {
  // NaN would make the final truncation undefined; it carries no sound, so it is silence.
  if (std::isnan(v)) return 0;
  float c = std::clamp(v, -1.0f, 1.0f) * 32767.0f;
  c = std::clamp(c, -32768.0f, 32767.0f);
  return static_cast<std::int16_t>(c);  // truncates toward zero
}

Normalizer::Normalizer(AudioSource source, std::uint32_t input_rate, unsigned channels)
    : source_(source), rate_(input_rate), channels_(channels == 0 ? 1 : channels) {
  if (rate_ > 9) pending_mono_.reserve(rate_ / 10);
  pending_out_.reserve(kChunkSamples);
}

void Normalizer::process(std::span<const float> in, std::vector<AudioChunk>& out) {
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n; i += channels_) {
    const std::size_t group = std::min<std::size_t>(channels_, n - i);
    float sum = 0.0f;
    for (std::size_t c = 0; c < group; ++c) sum += in[i + c];
    pending_mono_.push_back(sum / static_cast<float>(group));
  }
  resample();
  emit_chunks(out);
}

void Normalizer::resample() {
  // A rate of 0 is no device's; it passes through rather than dividing by zero.
  if (rate_ == kTargetRate || rate_ == 0) {
    for (float v : pending_mono_) pending_out_.push_back(float_to_s16(v));
    pending_mono_.clear();
    return;
  }
  if (rate_ % kTargetRate == 0) {
    const std::size_t d = rate_ / kTargetRate;
    const std::size_t whole = pending_mono_.size() - pending_mono_.size() % d;
    for (std::size_t b = 0; b < whole; b += d) {
      float sum = 0.0f;
      for (std::size_t j = 0; j < d; ++j) sum += pending_mono_[b + j];
      pending_out_.push_back(float_to_s16(sum / static_cast<float>(d)));
    }
    pending_mono_.erase(pending_mono_.begin(), pending_mono_.begin() + static_cast<std::ptrdiff_t>(whole));
    return;
  }
  // Linear interpolation with step rate / 16,000. The read position is kept exactly, as a
  // count of 1/16,000ths of an input sample: accumulating a binary fraction such as 2.75625
  // would round differently at different magnitudes, and then the output would depend on
  // how the input was split into runs.
  const std::size_t count = pending_mono_.size();
  std::size_t i = 0;
  for (;;) {
    i = static_cast<std::size_t>(position_ / kTargetRate);
    if (i + 1 >= count) break;
    const float frac = static_cast<float>(static_cast<double>(position_ % kTargetRate) / kTargetRate);
    const float v = (1.0f - frac) * pending_mono_[i] + frac * pending_mono_[i + 1];
    pending_out_.push_back(float_to_s16(v));
    position_ += rate_;
  }
  const std::size_t k = std::min(i, count);
  if (k > 0) {
    pending_mono_.erase(pending_mono_.begin(), pending_mono_.begin() + static_cast<std::ptrdiff_t>(k));
    position_ -= static_cast<std::uint64_t>(k) * kTargetRate;
  }
}

void Normalizer::emit_chunks(std::vector<AudioChunk>& out) {
  std::size_t taken = 0;
  while (pending_out_.size() - taken >= kChunkSamples) {
    AudioChunk chunk;
    const auto first = pending_out_.begin() + static_cast<std::ptrdiff_t>(taken);
    chunk.samples.assign(first, first + static_cast<std::ptrdiff_t>(kChunkSamples));
    chunk.captured_at = std::chrono::steady_clock::now();
    chunk.seq = next_seq_++;
    chunk.source = source_;
    out.push_back(std::move(chunk));
    taken += kChunkSamples;
  }
  if (taken > 0) pending_out_.erase(pending_out_.begin(), pending_out_.begin() + static_cast<std::ptrdiff_t>(taken));
}

}  // namespace tavro::audio
