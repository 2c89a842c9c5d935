#pragma once
// Text recognition with Tesseract: the user's languages that have recognition data, plus
// English; one text per recognised line, blank lines dropped, lines joined with LF.
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/core/result.hpp"

namespace tavro::vision {

// The fixed text of a missing recognition language, naming the packages that add one.
std::string ocr_unavailable_error();

// Tesseract language codes for the user's languages, most preferred first: LANGUAGE (a
// colon list), then LC_ALL, LC_MESSAGES, LANG. "pt_BR.UTF-8" gives "por".
std::vector<std::string> locale_ocr_languages();
// Tesseract's code for a POSIX locale or language tag ("pt_BR.UTF-8", "zh_TW", "es"), or
// nullopt for one without a known code (and for "C"/"POSIX").
std::optional<std::string> tesseract_code_for_locale(std::string_view locale);
// The wanted languages that are installed, in order, each once, then English when installed.
std::vector<std::string> choose_ocr_languages(const std::vector<std::string>& wanted,
                                              const std::vector<std::string>& installed);

// Where the recognition data lives: TESSDATA_PREFIX when set, else Debian's folder.
std::filesystem::path tessdata_dir();
// The languages with a `.traineddata` file in that folder.
std::vector<std::string> installed_ocr_languages(const std::filesystem::path& dir);

// The recognised lines with the blank ones dropped (the others unchanged), joined with LF.
std::string join_ocr_lines(const std::vector<std::string>& lines);

// How much a crop is enlarged before recognition so that capitals stand about 20 to 32 px
// tall, from the median height of its lines of ink: 1 when the text is big enough.
double ocr_upscale_factor(const std::vector<std::uint32_t>& ink_line_heights);

// Rows [top, bottom) of a crop: a run of rows holding ink, or a band recognised on its own,
// enlarged by `factor`.
struct InkRun {
  std::uint32_t top = 0, bottom = 0;
};
struct OcrBand {
  std::uint32_t top = 0, bottom = 0;
  double factor = 1.0;
  bool operator==(const OcrBand&) const = default;
};
// Recognition's time and memory grow with the pixels it is given. Past the first budget the
// enlargement shrinks (never below none); past the second the crop is read in bands cut
// between lines of ink, each alone in memory, so Tesseract's page layout, which no stop
// reaches, never takes long at a time.
inline constexpr std::uint64_t kOcrPixelBudget = 16'000'000;
inline constexpr std::uint64_t kOcrBandPixels = 1'000'000;
// A screen full of small print holds far more text than a card can show or a translator take,
// and reading it all takes minutes: once this long has gone by and some text has been read,
// the reading ends with the text so far and a last line kOcrCutNote.
inline constexpr std::chrono::milliseconds kOcrTimeLimit{8'000};
inline constexpr const char* kOcrCutNote = "[…]";
// The bands of a crop `width` x `height` whose runs of ink (top to bottom) ask for `factor`:
// one band, the whole crop, while it fits the band budget.
std::vector<OcrBand> plan_ocr_bands(const std::vector<InkRun>& runs, std::uint32_t width, std::uint32_t height,
                                    double factor, std::uint64_t total_budget = kOcrPixelBudget,
                                    std::uint64_t band_budget = kOcrBandPixels);

// A recognition engine started with the user's languages, for one image. Starting one costs
// more than recognising a screen crop, so a caller that knows an image is coming (the flow,
// while the selection windows go away) starts it beforehand on another thread.
class OcrEngine;
struct OcrEngineDeleter {
  void operator()(OcrEngine* engine) const;
};
using OcrEnginePtr = std::unique_ptr<OcrEngine, OcrEngineDeleter>;
// The `ocr_unavailable_error` text when no language can be loaded.
Result<OcrEnginePtr> start_ocr_engine();

// Asked while a recognition runs (between its words and its bands): true ends it early.
using OcrStop = std::function<bool()>;

// Recognises the text in an image (PNG or any format Leptonica reads) with a started engine,
// which is used up. Recognition runs single-threaded on the calling thread; when `stop` says so
// it ends with texts::kRecognitionStopped. Past `time_limit` it answers what it has read (see
// kOcrTimeLimit).
Result<std::string> recognise(const std::vector<std::uint8_t>& image, OcrEnginePtr engine, const OcrStop& stop = {},
                              std::chrono::milliseconds time_limit = kOcrTimeLimit);
// start_ocr_engine, then recognise.
Result<std::string> ocr_image(const std::vector<std::uint8_t>& image);

}  // namespace tavro::vision
