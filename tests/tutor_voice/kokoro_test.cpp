// Kokoro through the real ONNX Runtime session on the stand-in model, whose waveform
// echoes what it was given: sample 256 i + j is (input_ids[i] / 1000 + style[j]) * speed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>

#include "tavro/testing/temp_dir.hpp"
#include "tavro/tutor_voice/es_g2p.hpp"
#include "tavro/tutor_voice/kokoro.hpp"
#include "tavro/tutor_voice/letter_spelling.hpp"
#include "tavro/tutor_voice/voice_files.hpp"

namespace tavro::tutor_voice {
namespace {

namespace fs = std::filesystem;
// Drives Kokoro from text to waveform and reads the model's inputs back out of the sound.
// Kokoro::load takes the model, config and voice paths plus a shared VoiceCache; synthesize then
// turns text into phonemes, phonemes into ids, pads them, picks a style row from the voice and
// runs the session. The voice archive is opened when a voice is first needed, so its errors appear
// at synthesis and not at load. Most checks rebuild the expected ids with the object's own
// phonemize and token_ids.
const fs::path kFixtures = fs::path(TAVRO_BINARY_DIR) / "fixtures" / "kokoro";
const fs::path kModel = kFixtures / "kokoro.onnx";
const fs::path kConfig = kFixtures / "config.json";
const fs::path kVoices = kFixtures / "voices.bin";

// What the model was given, recovered from a waveform by decode. Both vectors stay empty when the
// waveform is empty or not a multiple of 256 samples.
struct Echo {
  std::vector<std::int64_t> ids;  // input_ids as the model saw them
  std::vector<float> style;       // the style row
};

// Reverses the echo formula. The first id is the 0 pad, so the first 256 samples are the style row
// times the speed; after that the first sample of each block yields one id. With style 0.01, speed
// 0.5 and id 43 the sample is 0.0265, which gives 0.053 - 0.01 = 0.043 and so 43. Rounding absorbs
// the float error.
Echo decode(const std::vector<float>& w, float speed = 1.0f) {
  Echo e;
  if (w.size() % 256 != 0 || w.empty()) return e;
  e.style.assign(w.begin(), w.begin() + 256);
  for (float& s : e.style) s /= speed;  // input_ids[0] is the 0 pad
  for (std::size_t i = 0; i < w.size(); i += 256) {
    e.ids.push_back(std::llround((w[i] / speed - e.style[0]) * 1000.0));
  }
  return e;
}

// The row of fixture voice k whose first element this is.
long row_of(const std::vector<float>& style, int k) { return std::lround((style.at(0) - 0.01 - 0.05 * k) / 0.0005); }

// Returns null after a recorded failure, so callers assert the pointer before use. The tests
// declare the cache before the Kokoro object, since synthesis goes on filling it after the load
// and it must live longer.
std::unique_ptr<Kokoro> load(VoiceCache& cache, const fs::path& voices = kVoices) {
  auto k = Kokoro::load(kModel, voices, kConfig, cache);
  EXPECT_TRUE(k.ok()) << k.error();
  return k.ok() ? std::move(k).value() : nullptr;
}

// The ids the model should see for a text, with a 0 at both ends. The limit of 510 is not applied
// here, so this fits short texts only.
std::vector<std::int64_t> padded(const Kokoro& k, std::string_view text, std::string_view lang) {
  auto ids = k.token_ids(k.phonemize(text, lang));
  ids.insert(ids.begin(), 0);
  ids.push_back(0);
  return ids;
}

TEST(Kokoro, LoadFailuresNameTheirStep) {
  testing::TempDir tmp;
  auto write = [&](const char* name, const std::string& text) {
    FILE* f = std::fopen((tmp.path() / name).c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return tmp.path() / name;
  };
  const struct {
    fs::path model;
    fs::path config;
    std::string prefix;
  } cases[] = {
      {tmp.path() / "absent.onnx", kConfig, "carregar kokoro.onnx: "},
      {write("garbage.onnx", "not a model"), kConfig, "carregar kokoro.onnx: "},
      {kModel, tmp.path() / "absent.json", "ler config.json: "},
      {kModel, write("bad.json", "{\"vocab\": {"), "parse config.json: "},
      {kModel, write("novocab.json", "{\"n_token\": 178}"), "config.json sem 'vocab' (objeto)"},
      {kModel, write("listvocab.json", "{\"vocab\": [1, 2]}"), "config.json sem 'vocab' (objeto)"},
      {kModel, write("array.json", "[]"), "config.json sem 'vocab' (objeto)"},
  };
  VoiceCache cache;
  for (const auto& c : cases) {
    auto k = Kokoro::load(c.model, kVoices, c.config, cache);
    ASSERT_FALSE(k.ok()) << c.model << " " << c.config;
    EXPECT_TRUE(k.error().starts_with(c.prefix)) << k.error();
  }
}

// Files put in the voice folder by someone else: a FIFO would hold the loader (and the
// serial command thread waiting on it) until someone wrote to it, and a config linked to
// /dev/zero would be read for ever. Each is refused at once, with its step named.
TEST(Kokoro, HostileLocalFilesAreRefusedAtOnce) {
  testing::TempDir tmp;
  const fs::path fifo = tmp.path() / "fifo";
  // No writer ever opens this FIFO, so a plain blocking open for reading would not return.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = tmp.path() / "zero.json";
  // The link is followed before the file type is judged: the expected error speaks of a device,
  // not of a link.
  fs::create_symlink("/dev/zero", zero);
  const fs::path huge = tmp.path() / "huge.json";
  {
    // The inner block closes the stream, so the file is complete before it is loaded. The padding
    // alone fills the limit and the JSON around it adds 13 bytes, so the file is just too big. The
    // size error must come before any parsing, since the text ends in a stray comma.
    std::ofstream(huge) << "{\"vocab\":{}," << std::string(kMaxVoiceConfigBytes, ' ') << "}";
  }
  const struct {
    fs::path model, config;
    std::string error;
  } cases[] = {
      {fifo, kConfig, "carregar kokoro.onnx: não é um arquivo comum (é um FIFO)"},
      {tmp.path() / "dangling.onnx", kConfig, "carregar kokoro.onnx: No such file or directory"},
      {kModel, fifo, "ler config.json: não é um arquivo comum (é um FIFO)"},
      {kModel, zero, "ler config.json: não é um arquivo comum (é um dispositivo)"},
      {kModel, huge, "ler config.json: maior que 1048576 bytes"},
  };
  // The table above holds just the path, so the link may be made after it. Its target does not
  // exist, and the loader reports that like a missing file.
  fs::create_symlink(tmp.path() / "gone.onnx", tmp.path() / "dangling.onnx");
  VoiceCache cache;
  // A FIFO opened to read never returns and /dev/zero never ends: a refusal takes no longer
  // than a whole load of the good files does on this machine, with room to spare.
  const auto good_start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Kokoro::load(kModel, kVoices, kConfig, cache).ok());
  const auto limit = 4 * (std::chrono::steady_clock::now() - good_start) + std::chrono::seconds(30);
  for (const auto& c : cases) {
    const auto t0 = std::chrono::steady_clock::now();
    auto k = Kokoro::load(c.model, kVoices, c.config, cache);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, limit);
    ASSERT_FALSE(k.ok()) << c.model << " " << c.config;
    EXPECT_EQ(k.error(), c.error);
  }

  // The voice archive as a FIFO: the voice is refused, not waited for.
  auto k = load(cache, fifo);
  // The load succeeds even with a FIFO as archive, because the archive is not opened yet; the
  // refusal comes from synthesize.
  ASSERT_TRUE(k);
  auto w = k->synthesize("casa", "af_aoede", 1.0f, "es");
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "abrir voices.bin: não é um arquivo comum (é um FIFO)");
}

TEST(Kokoro, VocabularySkipsFractionsTextsAndNeverMatchesPairs) {
  VoiceCache cache;
  auto k = load(cache);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->vocab().count("ɘ"), 0u);   // 5.0
  EXPECT_EQ(k->vocab().count("ɞ"), 0u);   // "7"
  EXPECT_EQ(k->vocab().at("tʃ"), 900);    // stored, but looked up one character at a time
  // Lookup goes character by character, so the pair gives the ids of t and ʃ and never 900. The ɘ
  // has no entry and is dropped without an error.
  EXPECT_EQ(k->token_ids("tʃɘ"), (std::vector<std::int64_t>{k->vocab().at("t"), k->vocab().at("ʃ")}));
}

TEST(Kokoro, RunsThePaddedIdsWithTheStyleRowOfTheirCount) {
  VoiceCache cache;
  auto k = load(cache);
  ASSERT_TRUE(k);
  // The field k is the fixture voice's number, which row_of needs to undo that voice's offset. The
  // three voices are stored in the archive in different ways, so each entry also takes another
  // decoding path.
  const struct {
    const char* text;
    const char* voice;
    int k;
    float speed;
  } cases[] = {
      {"casa", "af_aoede", 0, 1.0f},                                // stored entry
      {"¿Por qué no vienes mañana a la fiesta?", "am_michael", 1, 1.0f},  // deflate
      {"el niño jugaba con el perro", "ef_dora", 3, 0.5f},          // zstd, speed passed through
  };
  for (const auto& c : cases) {
    const auto want = padded(*k, c.text, "es");
    ASSERT_GT(want.size(), 3u);
    auto w = k->synthesize(c.text, c.voice, c.speed, "es");
    ASSERT_TRUE(w.ok()) << w.error();
    ASSERT_EQ(w->size(), want.size() * 256) << c.text;
    const Echo e = decode(*w, c.speed);
    EXPECT_EQ(e.ids, want) << c.text;
    // The style row is chosen by the number of ids without the two pads. "casa" has five ids, so
    // the model gets seven, the waveform has 1792 samples and the row is 5.
    const auto n = static_cast<long>(want.size() - 2);
    EXPECT_EQ(row_of(e.style, c.k), n) << c.text;
    // The whole row, not only its first float, is the one at elements row * 256 ...
    EXPECT_NEAR(e.style[255] - e.style[0], 0.0255, 1e-5);
  }
}

TEST(Kokoro, CutsLongTextsTo510IdsAndTakesTheLastRowPastTheEnd) {
  VoiceCache cache;
  auto k = load(cache);
  ASSERT_TRUE(k);
  std::string text;
  // Each round adds five ids for the word and one for the space.
  for (int i = 0; i < 100; ++i) text += "casa ";  // ˈkasa and a space: 600 ids (the last space dropped)
  const auto ids = k->token_ids(k->phonemize(text, "es"));
  ASSERT_EQ(ids.size(), 599u);
  auto w = k->synthesize(text, "af_aoede", 1.0f, "es");
  ASSERT_TRUE(w.ok()) << w.error();
  ASSERT_EQ(w->size(), 512u * 256u);
  const Echo e = decode(*w);
  EXPECT_EQ(e.ids.front(), 0);
  EXPECT_EQ(e.ids.back(), 0);
  // The cut keeps the first 510 ids and drops the tail; the pads are added afterwards, which gives
  // 512.
  EXPECT_EQ(std::vector<std::int64_t>(e.ids.begin() + 1, e.ids.end() - 1),
            std::vector<std::int64_t>(ids.begin(), ids.begin() + 510));
  // 510 ids would ask for row 510, but the rows run from 0 to 509, so the last one is used.
  EXPECT_EQ(row_of(e.style, 0), 509);

  EXPECT_EQ(pad_ids(std::vector<std::int64_t>(510, 7)).size(), 512u);
  EXPECT_EQ(pad_ids(std::vector<std::int64_t>(511, 7)).size(), 512u);
  EXPECT_EQ(pad_ids({5}), (std::vector<std::int64_t>{0, 5, 0}));
}

TEST(Kokoro, StyleRowArithmetic) {
  VoiceArray v;
  v.shape = {510, 1, 256};
  v.data.resize(510 * 256);
  // Each element holds its own index, so a row's first value shows where it was read: row 20
  // starts at 20 * 256 = 5120 and ends at 5375. The indexes are small enough for a float to hold
  // exactly.
  for (std::size_t i = 0; i < v.data.size(); ++i) v.data[i] = static_cast<float>(i);
  auto row20 = style_vector(v, 20);
  ASSERT_TRUE(row20.ok());
  EXPECT_EQ(row20->front(), 5120.0f);
  EXPECT_EQ(row20->back(), 5375.0f);
  EXPECT_EQ(style_vector(v, 600)->front(), 509.0f * 256);
  // The first argument is the number of rows. With none, the last index must not wrap below zero,
  // and with one, any count lands on row 0.
  EXPECT_EQ(style_row(0, 5), 0u);
  EXPECT_EQ(style_row(1, 5), 0u);

  VoiceArray scalar{{}, {1.0f}};
  EXPECT_EQ(style_vector(scalar, 0).error(), "voices.bin: shape vazio");
  // The shape promises 510 rows but the data holds 20. Row 19 ends exactly at element 5120 and is
  // allowed; row 20 would run past the end, so the check must go by the data and not by the shape.
  VoiceArray short_rows{{510, 1, 256}, std::vector<float>(20 * 256)};
  EXPECT_TRUE(style_vector(short_rows, 19).ok());
  EXPECT_EQ(style_vector(short_rows, 20).error(), "style vector fora do range");
}

TEST(Kokoro, NothingToSayGivesSilenceWithoutTouchingTheVoice) {
  VoiceCache cache;
  auto k = load(cache);
  ASSERT_TRUE(k);
  // em_santa is not in the archive, so success here proves that the voice is never looked up when
  // the text yields no ids. The result is an empty waveform and not an error.
  for (const char* text : {"", "   ", "123 !!", "h"}) {
    auto w = k->synthesize(text, "em_santa", 1.0f, "es");
    ASSERT_TRUE(w.ok()) << text << ": " << w.error();
    EXPECT_TRUE(w->empty()) << text;
  }
  EXPECT_FALSE(cache.contains("em_santa"));
}

TEST(Kokoro, OnlyTheExactCodeEsIsSpanish) {
  VoiceCache cache;
  auto k = load(cache);
  ASSERT_TRUE(k);
  auto g2p = EnglishG2p::create();
  ASSERT_TRUE(g2p.ok()) << g2p.error();
  const std::string text = "casa grande";
  EXPECT_EQ(k->phonemize(text, "es"), es_phonemize(text));
  const std::string english = join_token_phonemes(g2p->tokenize(text));
  // Guards the loop below: if both languages gave the same string, it could not tell which path
  // was taken.
  EXPECT_NE(english, es_phonemize(text));
  for (const char* lang : {"ES", "es-ES", "pt", "", "en"}) EXPECT_EQ(k->phonemize(text, lang), english) << lang;
}

TEST(Kokoro, VoiceFailuresCacheNothingAndCachedVoicesNeedNoFile) {
  testing::TempDir tmp;
  // Works on a copy, because the test deletes the archive and puts it back.
  const fs::path voices = tmp.path() / "voices-v1.0.bin";
  fs::copy_file(kVoices, voices);
  VoiceCache cache;
  auto k = load(cache, voices);
  ASSERT_TRUE(k);

  auto missing = k->synthesize("casa", "em_santa", 1.0f, "es");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "voz 'em_santa' não está no voices.bin");
  EXPECT_FALSE(cache.contains("em_santa"));

  ASSERT_TRUE(k->synthesize("casa", "af_aoede", 1.0f, "es").ok());
  EXPECT_TRUE(cache.contains("af_aoede"));
  // With the archive gone, the cached voice must still speak, while a voice not yet used has to
  // fail on opening the file.
  fs::remove(voices);
  auto again = k->synthesize("perro", "af_aoede", 1.0f, "es");
  ASSERT_TRUE(again.ok()) << again.error();  // served from memory
  auto other = k->synthesize("casa", "am_michael", 1.0f, "es");
  ASSERT_FALSE(other.ok());
  EXPECT_TRUE(other.error().starts_with("abrir voices.bin: ")) << other.error();

  fs::copy_file(kVoices, voices);  // the next request for that voice tries again
  // The earlier failure for this voice left nothing in the cache, so the restored file is enough
  // and no reload is needed.
  EXPECT_TRUE(k->synthesize("casa", "am_michael", 1.0f, "es").ok());
}

TEST(Kokoro, HostileVoiceArraysAreRefusedWithTheirText) {
  VoiceCache cache;
  auto k = load(cache, kFixtures / "hostile.bin");
  ASSERT_TRUE(k);
  // The prefix tells how far each array got: reading the entry, decoding it, or picking the style
  // row. The last three entries decode without error and fail at the shape or row check.
  const struct {
    const char* voice;
    const char* prefix;
  } cases[] = {
      {"f8", "decodificar voz: "},          {"i4", "decodificar voz: "},
      {"zstd_f8", "decodificar voz: "},     {"short", "decodificar voz: "},
      {"noheader", "ler voz: "},            {"scalar", "voices.bin: shape vazio"},
      {"narrow", "style vector fora do range"}, {"flat", "style vector fora do range"},
  };
  for (const auto& c : cases) {
    auto w = k->synthesize("casa grande", c.voice, 1.0f, "es");
    ASSERT_FALSE(w.ok()) << c.voice;
    EXPECT_TRUE(w.error().starts_with(c.prefix)) << c.voice << ": " << w.error();
  }
  // A cut-off archive also passes the load and is reported as an opening error at the first
  // synthesis.
  auto truncated = load(cache, kFixtures / "truncated.bin");
  ASSERT_TRUE(truncated);
  auto w = truncated->synthesize("casa", "bm_george", 1.0f, "es");
  ASSERT_FALSE(w.ok());
  EXPECT_TRUE(w.error().starts_with("abrir voices.bin: ")) << w.error();
}

TEST(Kokoro, ModelsWithOtherTensorsAreRefusedAtTheRun) {
  VoiceCache cache;
  const std::pair<const char*, const char*> cases[] = {
      {"tokens_input.onnx", "inferência kokoro: "},  // the ids input is named "tokens"
      {"int_output.onnx", "extrair waveform: "},     // the waveform is not 32-bit float
  };
  for (const auto& [model, prefix] : cases) {
    // Tensor names and types are not checked here, so both models load. The wrong input name fails
    // in the run itself, the wrong output type when the samples are taken out.
    auto k = Kokoro::load(kFixtures / model, kVoices, kConfig, cache);
    ASSERT_TRUE(k.ok()) << model << ": " << k.error();
    auto w = (*k)->synthesize("casa", "af_aoede", 1.0f, "es");
    ASSERT_FALSE(w.ok()) << model;
    EXPECT_TRUE(w.error().starts_with(prefix)) << model << ": " << w.error();
  }
}

TEST(Kokoro, SpeaksEnglishThroughEspeak) {
  VoiceCache cache;
  auto k = load(cache);
  ASSERT_TRUE(k);
  const std::string ph = k->phonemize("Hello, world!", "en");
  EXPECT_NE(ph.find("ˈ"), std::string::npos) << ph;
  // Punctuation and the space after it go through to the phonemes.
  EXPECT_NE(ph.find(", "), std::string::npos) << ph;
  EXPECT_TRUE(ph.ends_with("!")) << ph;
  auto w = k->synthesize("Hello, world!", "af_aoede", 1.0f, "en");
  ASSERT_TRUE(w.ok()) << w.error();
  // The echoed ids match those built from the phonemes, so the English path uses the same padding
  // and lookup as the Spanish one.
  EXPECT_EQ(decode(*w).ids, padded(*k, "Hello, world!", "en"));
}

}  // namespace
}  // namespace tavro::tutor_voice
