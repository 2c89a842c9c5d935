#pragma once
// Text recognition with Tesseract: the user's languages that have recognition data, plus
// English; one text per recognised line, blank lines dropped, lines joined with LF.
#include <cstdint>
#include <filesystem>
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

// Recognises the text in an image (PNG or any format Leptonica reads) with a started engine,
// which is used up. Recognition runs single-threaded on the calling thread.
Result<std::string> recognise(const std::vector<std::uint8_t>& image, OcrEnginePtr engine);
// start_ocr_engine, then recognise.
Result<std::string> ocr_image(const std::vector<std::uint8_t>& image);

}  // namespace tavro::vision
