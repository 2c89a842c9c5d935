#include <gtest/gtest.h>

#include "tavro/testing/temp_dir.hpp"
#include "tavro/vision/capture.hpp"
#include "tavro/vision/ocr.hpp"

namespace tavro::vision {
namespace {

using tavro::testing::ScopedEnv;

TEST(OcrLines, BlankLinesDropTheOthersStayAsRecognised) {
  EXPECT_EQ(join_ocr_lines({"Hello", "   ", " world "}), "Hello\n world ");
  EXPECT_EQ(join_ocr_lines({"", "\t", "a"}), "a");
  EXPECT_EQ(join_ocr_lines({" ", ""}), "");
  EXPECT_EQ(join_ocr_lines({}), "");
}

TEST(OcrLanguages, LocalesMapToTesseractCodes) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"pt_BR.UTF-8", "por"}, {"es_ES@euro", "spa"}, {"en_US", "eng"},    {"zh_TW.UTF-8", "chi_tra"},
      {"zh_CN", "chi_sim"},   {"pt-BR", "por"},      {"de", "deu"},       {"C", std::nullopt},
      {"POSIX", std::nullopt}, {"", std::nullopt},   {"xx_YY", std::nullopt},
  };
  for (const auto& [locale, code] : cases) EXPECT_EQ(tesseract_code_for_locale(locale), code) << locale;
}

TEST(OcrLanguages, UserLanguagesComeFirstThenEnglishEachOnce) {
  ScopedEnv language("LANGUAGE", "es:fr:pt_BR");
  ScopedEnv all("LC_ALL", std::nullopt);
  ScopedEnv messages("LC_MESSAGES", std::nullopt);
  ScopedEnv lang("LANG", "pt_BR.UTF-8");
  EXPECT_EQ(locale_ocr_languages(), (std::vector<std::string>{"spa", "fra", "por", "por"}));

  const std::vector<std::string> installed{"eng", "por", "spa"};
  EXPECT_EQ(choose_ocr_languages(locale_ocr_languages(), installed), (std::vector<std::string>{"spa", "por", "eng"}));
  EXPECT_EQ(choose_ocr_languages({"fra"}, installed), std::vector<std::string>{"eng"}) << "falls back to English";
  EXPECT_EQ(choose_ocr_languages({"eng", "por"}, installed), (std::vector<std::string>{"eng", "por"}));
  EXPECT_EQ(choose_ocr_languages({"por"}, {"osd", "por"}), std::vector<std::string>{"por"});
  EXPECT_TRUE(choose_ocr_languages({"fra"}, {"osd"}).empty());
}

TEST(OcrLanguages, InstalledMeansATraineddataFileInTheFolder) {
  tavro::testing::TempDir dir;
  for (const char* name : {"por.traineddata", "eng.traineddata", "notes.txt"}) {
    std::FILE* f = std::fopen((dir.path() / name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  std::filesystem::create_directories(dir.path() / "spa.traineddata");
  EXPECT_EQ(installed_ocr_languages(dir.path()), (std::vector<std::string>{"eng", "por"}));
  EXPECT_TRUE(installed_ocr_languages(dir.path() / "missing").empty());
  ScopedEnv prefix("TESSDATA_PREFIX", dir.path().string());
  EXPECT_EQ(tessdata_dir(), dir.path());
}

TEST(OcrImage, WithoutAnyLanguageTheAnswerIsTheFixedTextWhateverTheImage) {
  tavro::testing::TempDir empty;
  ScopedEnv prefix("TESSDATA_PREFIX", empty.path().string());
  // Whatever the image: a real picture and bytes that are no picture at all.
  auto png = encode_png(RgbaImage{2, 2, std::vector<std::uint8_t>(16, 255)});
  ASSERT_TRUE(png.ok());
  for (const auto& image : {*png, std::vector<std::uint8_t>{1, 2, 3}}) {
    auto r = ocr_image(image);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ocr_unavailable_error());
  }
  EXPECT_NE(ocr_unavailable_error().find("OCR indisponível: "), std::string::npos);
  EXPECT_NE(ocr_unavailable_error().find("tesseract-ocr-por"), std::string::npos);
}

TEST(OcrUpscale, SmallTextIsEnlargedTowardsReadableCapitalsAndBigTextIsLeftAlone) {
  EXPECT_DOUBLE_EQ(ocr_upscale_factor({}), 1.0);
  EXPECT_DOUBLE_EQ(ocr_upscale_factor({40, 40}), 1.0);
  EXPECT_DOUBLE_EQ(ocr_upscale_factor({27}), 1.0) << "capitals of about 20 px are read well";
  EXPECT_NEAR(ocr_upscale_factor({13, 14, 40}), 26.0 / (14 * 0.75), 1e-9) << "the median line decides";
  EXPECT_DOUBLE_EQ(ocr_upscale_factor({3}), 4.0) << "capped";
}

}  // namespace
}  // namespace tavro::vision
