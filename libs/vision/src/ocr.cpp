#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "tavro/vision/ocr.hpp"
#include "tavro/vision/texts.hpp"
#include "tesseract_calls.hpp"

namespace tavro::vision {
namespace {

struct PixFree {
  const TesseractCalls* t;
  void operator()(Pix* p) const { t->pix_destroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

// Tesseract's OpenMP loops ask for several threads each; on one screen crop that burns a
// multiple of the CPU for no gain. Allowing no active parallel level on this thread makes
// every such loop run on it alone, without touching other threads' OpenMP use. The symbol is
// looked up so a Tesseract built without OpenMP needs nothing.
class SingleThreadedOpenMp {
 public:
  explicit SingleThreadedOpenMp(const TesseractCalls& t) : set_(t.omp_set_max_active_levels) {
    if (!set_) return;
    previous_ = t.omp_get_max_active_levels();
    set_(0);
  }
  ~SingleThreadedOpenMp() {
    if (set_) set_(previous_);
  }
  SingleThreadedOpenMp(const SingleThreadedOpenMp&) = delete;
  SingleThreadedOpenMp& operator=(const SingleThreadedOpenMp&) = delete;

 private:
  void (*set_)(int) = nullptr;
  int previous_ = 0;
};

// The runs of rows that hold ink, top to bottom. Ink is the smaller side of an Otsu split of
// the grey levels, so light text on a dark screen counts as well as dark text on a light one.
std::vector<InkRun> ink_runs(const TesseractCalls& t, Pix* grey) {
  const l_int32 w = t.pix_width(grey), h = t.pix_height(grey), wpl = t.pix_wpl(grey);
  const l_uint32* data = t.pix_data(grey);
  double histogram[256] = {};
  for (l_int32 y = 0; y < h; ++y) {
    const l_uint32* line = data + y * wpl;
    for (l_int32 x = 0; x < w; ++x) histogram[GET_DATA_BYTE(line, x)] += 1;
  }
  const double total = static_cast<double>(w) * h;
  double sum_all = 0;
  for (int i = 0; i < 256; ++i) sum_all += i * histogram[i];
  double below = 0, sum_below = 0, best_score = -1;
  int threshold = 0;
  for (int t = 0; t < 256; ++t) {
    below += histogram[t];
    sum_below += t * histogram[t];
    const double above = total - below;
    if (below == 0 || above == 0) continue;
    const double diff = sum_below / below - (sum_all - sum_below) / above;
    const double score = below * above * diff * diff;
    if (score > best_score) {
      best_score = score;
      threshold = t;
    }
  }
  if (best_score < 0) return {};  // one grey level only: nothing written
  double dark = 0;
  for (int i = 0; i <= threshold; ++i) dark += histogram[i];
  const bool dark_ink = dark <= total / 2;

  std::vector<InkRun> runs;
  std::optional<std::uint32_t> top;
  for (l_int32 y = 0; y < h; ++y) {
    const l_uint32* line = data + y * wpl;
    bool ink = false;
    for (l_int32 x = 0; x < w && !ink; ++x) ink = (static_cast<int>(GET_DATA_BYTE(line, x)) <= threshold) == dark_ink;
    if (ink && !top) top = static_cast<std::uint32_t>(y);
    if (!ink && top) runs.push_back({*std::exchange(top, std::nullopt), static_cast<std::uint32_t>(y)});
  }
  if (top) runs.push_back({*top, static_cast<std::uint32_t>(h)});
  return runs;
}

// Lines of ink shorter than three rows are specks, not text: they take no part in the size.
double enlargement(const std::vector<InkRun>& runs) {
  std::vector<std::uint32_t> heights;
  for (const auto& r : runs)
    if (r.bottom - r.top >= 3) heights.push_back(r.bottom - r.top);
  return ocr_upscale_factor(heights);
}

// One band of the grey crop, enlarged by its factor.
PixPtr band_image(const TesseractCalls& t, Pix* grey, const OcrBand& band, bool whole) {
  PixPtr part(nullptr, PixFree{&t});
  if (whole) {
    part.reset(t.pix_clone(grey));
  } else {
    BOX* box = t.box_create(0, static_cast<l_int32>(band.top), t.pix_width(grey),
                            static_cast<l_int32>(band.bottom - band.top));
    if (!box) return part;
    part.reset(t.pix_clip_rectangle(grey, box, nullptr));
    t.box_destroy(&box);
  }
  if (!part || band.factor <= 1.0) return part;
  const auto f = static_cast<l_float32>(band.factor);
  PixPtr scaled(t.pix_scale(part.get(), f, f), PixFree{&t});
  return scaled ? std::move(scaled) : std::move(part);
}

// Tesseract asks its monitor between words; the monitor asks this.
bool asks_stop(void* stop, int) { return (*static_cast<const OcrStop*>(stop))(); }

struct MonitorFree {
  const TesseractCalls* t;
  void operator()(ETEXT_DESC* m) const { t->monitor_delete(m); }
};

// Appends the text lines Tesseract found in the image it was last given.
void collect_lines(const TesseractCalls& t, TessBaseAPI* api, std::vector<std::string>& lines) {
  struct IteratorFree {
    const TesseractCalls* t;
    void operator()(TessResultIterator* it) const { t->iterator_delete(it); }
  };
  std::unique_ptr<TessResultIterator, IteratorFree> it(t.get_iterator(api), IteratorFree{&t});
  // An iterator over a page without text gives no line and stops at once.
  if (!it) return;
  do {
    char* text = t.iterator_text(it.get(), tesseract::RIL_TEXTLINE);
    if (!text) continue;
    std::string line(text);
    t.delete_text(text);
    // Tesseract ends every line's text with a line feed of its own.
    while (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(std::move(line));
  } while (t.iterator_next(it.get(), tesseract::RIL_TEXTLINE));
}

}  // namespace

class OcrEngine {
 public:
  const TesseractCalls* t;
  TessBaseAPI* api;
};

void OcrEngineDeleter::operator()(OcrEngine* engine) const {
  if (engine) {
    engine->t->end(engine->api);
    engine->t->destroy(engine->api);
  }
  delete engine;
}

std::string ocr_unavailable_error() { return texts::kOcrUnavailable; }

Result<OcrEnginePtr> start_ocr_engine() {
  const auto dir = tessdata_dir();
  const auto languages = choose_ocr_languages(locale_ocr_languages(), installed_ocr_languages(dir));
  if (languages.empty()) return fail(ocr_unavailable_error());
  auto calls = tesseract_calls();
  if (!calls) return fail(std::move(calls).error());
  const TesseractCalls& t = **calls;
  std::string joined;
  for (const auto& l : languages) joined += (joined.empty() ? "" : "+") + l;
  TessBaseAPI* api = t.create();
  if (!api) return fail(ocr_unavailable_error());
  OcrEnginePtr engine(new OcrEngine{&t, api});
  // Tesseract's own chatter (resolution guesses and the like) would reach stderr otherwise.
  // The setting is process-wide, so it is made once rather than by engines starting at once.
  static std::once_flag quiet;
  std::call_once(quiet, [&] { t.set_variable(api, "debug_file", "/dev/null"); });
  if (t.init(api, dir.c_str(), joined.c_str()) != 0) return fail(ocr_unavailable_error());
  t.set_page_seg_mode(api, tesseract::PSM_AUTO);
  return engine;
}

Result<std::string> recognise(const std::vector<std::uint8_t>& image, OcrEnginePtr engine, const OcrStop& stop,
                              std::chrono::milliseconds time_limit) {
  const TesseractCalls& t = *engine->t;
  PixPtr decoded(t.pix_read_mem(image.data(), image.size()), PixFree{&t});
  if (!decoded) return fail("imagem ilegível: formato não reconhecido pelo decodificador");
  SingleThreadedOpenMp single_thread(t);
  TessBaseAPI* api = engine->api;
  PixPtr grey(t.pix_convert_to_8(decoded.get(), 0), PixFree{&t});
  std::vector<OcrBand> bands;
  if (grey) {
    decoded.reset();
    const auto runs = ink_runs(t, grey.get());
    bands = plan_ocr_bands(runs, static_cast<std::uint32_t>(t.pix_width(grey.get())),
                           static_cast<std::uint32_t>(t.pix_height(grey.get())), enlargement(runs));
  } else {
    grey = std::move(decoded);  // read as it is, whole
    bands = {{0, static_cast<std::uint32_t>(t.pix_height(grey.get())), 1.0}};
  }

  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  std::vector<std::string> lines;
  const auto late = [&] { return !lines.empty() && std::chrono::steady_clock::now() >= deadline; };
  const auto stopped = [&] { return stop && stop(); };
  // A band cut short by the time limit is left out whole: its words so far may not be its first.
  const OcrStop cut_short = [&] { return stopped() || late(); };
  std::unique_ptr<ETEXT_DESC, MonitorFree> monitor(t.monitor_create(), MonitorFree{&t});
  if (monitor) {
    t.monitor_set_cancel_func(monitor.get(), asks_stop);
    t.monitor_set_cancel_this(monitor.get(), const_cast<OcrStop*>(&cut_short));
  }
  for (const OcrBand& band : bands) {
    if (stopped()) return fail(std::string(texts::kRecognitionStopped));
    if (late()) {
      lines.push_back(kOcrCutNote);
      break;
    }
    PixPtr part = band_image(t, grey.get(), band, bands.size() == 1);
    if (!part) return fail("reconhecimento falhou: sem memória para a imagem");
    t.set_image(api, part.get());
    const int recognised = t.recognize(api, monitor.get());
    if (stopped()) return fail(std::string(texts::kRecognitionStopped));
    if (recognised != 0 && late()) {
      lines.push_back(kOcrCutNote);
      break;
    }
    if (recognised != 0) return fail("reconhecimento falhou: o Tesseract recusou a imagem");
    collect_lines(t, api, lines);
  }
  return join_ocr_lines(lines);
}

Result<std::string> ocr_image(const std::vector<std::uint8_t>& image) {
  // Without a language nothing can be recognised, whatever the image holds.
  auto engine = start_ocr_engine();
  if (!engine) return fail(std::move(engine).error());
  return recognise(image, std::move(engine).value());
}

}  // namespace tavro::vision
