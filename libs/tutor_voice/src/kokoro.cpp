#include "tavro/tutor_voice/kokoro.hpp"

#include <onnxruntime_cxx_api.h>

#include <array>
#include <iostream>
#include <mutex>
#include <sstream>

#include "ort_runtime.hpp"
#include "tavro/core/regular_file.hpp"
#include "tavro/tutor_voice/es_g2p.hpp"
#include "tavro/tutor_voice/letter_spelling.hpp"
#include "tavro/tutor_voice/voice_files.hpp"

namespace tavro::tutor_voice {
namespace {

// Debian's runtime registers the operator schemas of its own copy and of the shared ONNX
// library; the second registration, made when the first session is built, prints a thousand
// "Schema error" lines to std::cerr that say nothing about our model. They are swallowed.
// Two engines may load at once (a late worker and its successor): one at a time swaps the
// stream, or the second would restore the first one's buffer after it is gone.
class QuietCerr {
 public:
  QuietCerr() : lock_(mutex()), old_(std::cerr.rdbuf(swallow_.rdbuf())) {}
  ~QuietCerr() { std::cerr.rdbuf(old_); }
  QuietCerr(const QuietCerr&) = delete;
  QuietCerr& operator=(const QuietCerr&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  std::lock_guard<std::mutex> lock_;
  std::ostringstream swallow_;
  std::streambuf* old_;
};

// One runtime environment for the process, never torn down: a worker may still hold a
// session while static destructors run at exit.
Ort::Env& ort_env() {
  static Ort::Env* env = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "tavro");
  return *env;
}

}  // namespace

struct Kokoro::Session {
  Ort::Session session{nullptr};
  std::string output_name;
  Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
};

std::vector<std::int64_t> pad_ids(const std::vector<std::int64_t>& ids) {
  const std::size_t n = std::min(ids.size(), kMaxIds);
  std::vector<std::int64_t> out;
  out.reserve(n + 2);
  out.push_back(0);
  out.insert(out.end(), ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(n));
  out.push_back(0);
  return out;
}

Kokoro::Kokoro(std::unique_ptr<Session> session, std::filesystem::path voices, PhonemeVocab vocab, EnglishG2p g2p,
               VoiceCache& cache)
    : session_(std::move(session)), voices_path_(std::move(voices)), vocab_(std::move(vocab)), g2p_(g2p), cache_(&cache) {}

Kokoro::~Kokoro() = default;

Result<std::unique_ptr<Kokoro>> Kokoro::load(const std::filesystem::path& model, const std::filesystem::path& voices,
                                             const std::filesystem::path& config, VoiceCache& cache) {
  if (auto runtime = open_ort_runtime(); !runtime) return fail("carregar kokoro.onnx: " + runtime.error());
  std::unique_ptr<Session> s;
  try {
    s = std::make_unique<Session>();
  } catch (const std::exception& e) {
    return fail(std::string("onnx session builder: ") + e.what());
  }
  // The runtime opens the model by its path and would wait on a FIFO for good.
  if (auto regular = RegularFile::open(model); !regular) return fail("carregar kokoro.onnx: " + regular.error());
  try {
    Ort::SessionOptions options;  // the library's defaults
    QuietCerr quiet;
    s->session = Ort::Session(ort_env(), model.c_str(), options);
    Ort::AllocatorWithDefaultOptions alloc;
    if (s->session.GetOutputCount() == 0) return fail(std::string("carregar kokoro.onnx: the model has no output"));
    s->output_name = s->session.GetOutputNameAllocated(0, alloc).get();
  } catch (const std::exception& e) {
    return fail(std::string("carregar kokoro.onnx: ") + e.what());
  }

  auto json = read_voice_config(config);
  if (!json) return fail(std::move(json).error());
  PhonemeVocab vocab = build_vocab((*json)["vocab"]);

  auto g2p = EnglishG2p::create();
  if (!g2p) return fail(std::move(g2p).error());
  return std::unique_ptr<Kokoro>(new Kokoro(std::move(s), voices, std::move(vocab), *g2p, cache));
}

std::string Kokoro::phonemize(std::string_view text, std::string_view lang) const {
  if (lang == "es") return es_phonemize(text);
  return join_token_phonemes(g2p_.tokenize(text));
}

std::vector<std::int64_t> Kokoro::token_ids(std::string_view phonemes) const { return phonemes_to_ids(vocab_, phonemes); }

Result<std::vector<float>> Kokoro::style(std::string_view voice, std::uint64_t n_ids) {
  return cache_->style(voices_path_, std::string(voice), n_ids);
}

Result<std::vector<float>> Kokoro::run(const std::vector<std::int64_t>& padded, const std::vector<float>& style,
                                       float speed) {
  // The runtime reads the buffers without changing them; its interface wants them mutable.
  auto* ids_data = const_cast<std::int64_t*>(padded.data());
  auto* style_data = const_cast<float*>(style.data());
  const std::array<std::int64_t, 2> ids_shape{1, static_cast<std::int64_t>(padded.size())};
  const std::array<std::int64_t, 2> style_shape{1, static_cast<std::int64_t>(style.size())};
  const std::array<std::int64_t, 1> speed_shape{1};
  std::array<Ort::Value, 3> inputs{Ort::Value(nullptr), Ort::Value(nullptr), Ort::Value(nullptr)};
  try {
    inputs[0] = Ort::Value::CreateTensor<std::int64_t>(session_->memory, ids_data, padded.size(), ids_shape.data(),
                                                       ids_shape.size());
  } catch (const std::exception& e) {
    return fail(std::string("tensor ids: ") + e.what());
  }
  try {
    inputs[1] = Ort::Value::CreateTensor<float>(session_->memory, style_data, style.size(), style_shape.data(),
                                                style_shape.size());
  } catch (const std::exception& e) {
    return fail(std::string("tensor style: ") + e.what());
  }
  try {
    inputs[2] = Ort::Value::CreateTensor<float>(session_->memory, &speed, 1, speed_shape.data(), speed_shape.size());
  } catch (const std::exception& e) {
    return fail(std::string("tensor speed: ") + e.what());
  }
  static constexpr std::array<const char*, 3> kInputNames{"input_ids", "style", "speed"};
  const char* output_name = session_->output_name.c_str();
  std::vector<Ort::Value> outputs;
  try {
    outputs = session_->session.Run(Ort::RunOptions{nullptr}, kInputNames.data(), inputs.data(), inputs.size(),
                                    &output_name, 1);
  } catch (const std::exception& e) {
    return fail(std::string("inferência kokoro: ") + e.what());
  }
  try {
    const Ort::Value& wave = outputs.at(0);
    if (!wave.IsTensor()) return fail(std::string("extrair waveform: the first output is not a tensor"));
    const auto info = wave.GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
      return fail(std::string("extrair waveform: the first output is not a 32-bit float tensor"));
    const float* data = wave.GetTensorData<float>();
    return std::vector<float>(data, data + info.GetElementCount());
  } catch (const std::exception& e) {
    return fail(std::string("extrair waveform: ") + e.what());
  }
}

Result<std::vector<float>> Kokoro::synthesize(std::string_view text, std::string_view voice, float speed,
                                              std::string_view lang) {
  const std::vector<std::int64_t> ids = token_ids(phonemize(text, lang));
  if (ids.empty()) return std::vector<float>{};
  auto row = style(voice, ids.size());
  if (!row) return fail(std::move(row).error());
  return run(pad_ids(ids), *row, speed);
}

}  // namespace tavro::tutor_voice
