/*
 * Checks how recognised text is joined, which languages OCR runs with, and how pictures are
 * enlarged and cut before reading. The language tests follow one path: environment locales become
 * Tesseract codes, the codes are matched against the data files installed, and an empty match ends
 * in a fixed error text. The scaling tests go from the heights of text lines to an enlargement
 * factor, and from runs of ink to bands held within pixel budgets. Tests that depend on the
 * environment set it through scoped objects, so the machine's own locale and language data don't
 * decide the result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tavro/testing/temp_dir.hpp"
#include "tavro/vision/capture.hpp"
#include "tavro/vision/ocr.hpp"

namespace tavro::vision {
namespace {

using tavro::testing::ScopedEnv;

// Blank means nothing but whitespace. A kept line keeps its own leading and trailing spaces, and
// the newline goes only between kept lines, so one survivor carries none.
TEST(OcrLines, BlankLinesDropTheOthersStayAsRecognised) {
  EXPECT_EQ(join_ocr_lines({"Hello", "   ", " world "}), "Hello\n world ");
  EXPECT_EQ(join_ocr_lines({"", "\t", "a"}), "a");
  EXPECT_EQ(join_ocr_lines({" ", ""}), "");
  EXPECT_EQ(join_ocr_lines({}), "");
}

// Encoding and modifier suffixes don't affect the code, and a hyphen works like an underscore.
// Chinese needs its region, since TW and CN lead to different scripts. The C and POSIX locales, an
// empty name and an unknown language give no code at all.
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
  // LANGUAGE yields spa, fra and por in its own order, and LANG adds the second por. Duplicates
  // are still allowed at this stage; choose_ocr_languages removes them.
  EXPECT_EQ(locale_ocr_languages(), (std::vector<std::string>{"spa", "fra", "por", "por"}));

  const std::vector<std::string> installed{"eng", "por", "spa"};
  // fra drops out because it isn't installed, the repeated por collapses into one, and eng is
  // appended since it is installed and wasn't asked for.
  EXPECT_EQ(choose_ocr_languages(locale_ocr_languages(), installed), (std::vector<std::string>{"spa", "por", "eng"}));
  EXPECT_EQ(choose_ocr_languages({"fra"}, installed), std::vector<std::string>{"eng"}) << "falls back to English";
  EXPECT_EQ(choose_ocr_languages({"eng", "por"}, installed), (std::vector<std::string>{"eng", "por"}));
  // English is added only when installed, and osd isn't chosen merely for being there: with osd
  // alone on offer, the list below comes out empty.
  EXPECT_EQ(choose_ocr_languages({"por"}, {"osd", "por"}), std::vector<std::string>{"por"});
  EXPECT_TRUE(choose_ocr_languages({"fra"}, {"osd"}).empty());
}

TEST(OcrLanguages, InstalledMeansATraineddataFileInTheFolder) {
  tavro::testing::TempDir dir;
  for (const char* name : {"por.traineddata", "eng.traineddata", "notes.txt"}) {
    // The files are created empty, so the name and being a regular file are what count here, not
    // the content. por is made before eng, yet the list comes back sorted.
    std::FILE* f = std::fopen((dir.path() / name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // A folder with a fitting name must not be counted as a language.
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
  // Both inputs must give the same error, so the lack of languages has to be reported ahead of any
  // complaint that the three bytes can't be decoded.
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
  // The median 14 gives capitals of about 14 * 0.75 = 10.5 px, and 26 / 10.5 is a factor of about
  // 2.48. The outlier 40 has no pull, as it would in an average. In the next case 26 / 2.25 would
  // be about 11.6, so the cap of 4 applies.
  EXPECT_NEAR(ocr_upscale_factor({13, 14, 40}), 26.0 / (14 * 0.75), 1e-9) << "the median line decides";
  EXPECT_DOUBLE_EQ(ocr_upscale_factor({3}), 4.0) << "capped";
}

// A crop within the band budget is read whole, as before; a larger one in bands that end
// halfway between lines of ink and cover every row once, each within the band budget; past
// the total budget the enlargement shrinks.
TEST(OcrBands, LargeCropsAreReadInBandsCutBetweenLinesWithinTheBudgets) {
  EXPECT_EQ(plan_ocr_bands({{10, 20}}, 400, 100, 2.0), (std::vector<OcrBand>{{0, 100, 2.0}}));
  EXPECT_TRUE(plan_ocr_bands({}, 0, 100, 1.0).empty());

  // A screen of lines 10 rows tall with 4 blank rows between them.
  std::vector<InkRun> lines;
  // Ink covers rows 2 to 11, 16 to 25 and so on, the end row being exclusive. The same list also
  // serves the 800-row case, where many runs lie below the picture.
  for (std::uint32_t top = 2; top + 10 <= 2160; top += 14) lines.push_back({top, top + 10});
  struct Case {
    std::uint32_t width, height;
    double asked, expected_factor;
  };
  // Enlarging costs the square of the factor, so the largest factor that fits the total budget is
  // the square root of budget over area. The other two cases fit and keep the factor asked for.
  const Case cases[] = {
      {3840, 2160, 2.6, std::sqrt(double(kOcrPixelBudget) / (3840.0 * 2160))},  // whole 4K screen
      {1280, 800, 2.6, 2.6},                                                  // a smaller screen
      {3840, 2160, 1.0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const auto bands = plan_ocr_bands(lines, c.width, c.height, c.asked);
    ASSERT_GT(bands.size(), 1u);
    // Each band must start where the one before ended, which rules out both gaps and rows read
    // twice.
    std::uint32_t next = 0;
    for (const auto& b : bands) {
      EXPECT_EQ(b.top, next);
      EXPECT_NEAR(b.factor, c.expected_factor, 1e-9);
      EXPECT_LE(double(c.width) * (b.bottom - b.top) * b.factor * b.factor, double(kOcrBandPixels));
      if (b.bottom != c.height) {
        // The first gap is rows 12 to 15 with its middle at 14, and (14 - 2) % 14 is 12. Later
        // gaps repeat every 14 rows, so each proper cut gives 12.
        EXPECT_EQ((b.bottom - 2) % 14, 12u) << "cut in the blank rows, not in a line";
      }
      next = b.bottom;
    }
    EXPECT_EQ(next, c.height);
  }

  // A run of ink taller than a band (a picture) is one band of its own, enlarged less.
  const auto bands = plan_ocr_bands({{0, 10}, {20, 1900}, {1910, 1920}}, 300, 2000, 2.0);
  // The cuts fall at 15, between 10 and 20, and at 1905, between 1900 and 1910. Only the tall
  // middle band of 1890 rows gets the smaller factor; its neighbours keep 2.0, and the last one
  // runs on to the picture's end at 2000.
  EXPECT_EQ(bands, (std::vector<OcrBand>{{0, 15, 2.0},
                                         {15, 1905, std::sqrt(double(kOcrBandPixels) / (300.0 * 1890))},
                                         {1905, 2000, 2.0}}));
}

}  // namespace
}  // namespace tavro::vision
