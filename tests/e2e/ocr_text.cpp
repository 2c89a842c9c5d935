// Prints the text Tesseract reads in an image, for the end-to-end test's look at the real
// overlay window (the build root has the library and its language data, not its command).
//
//     e2e-ocr IMAGE [LANG]
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: e2e-ocr IMAGE [LANG]\n");
    return 64;
  }
  Pix* image = pixRead(argv[1]);
  if (!image) {
    std::fprintf(stderr, "e2e-ocr: cannot read %s\n", argv[1]);
    return 1;
  }
  tesseract::TessBaseAPI api;
  if (api.Init(nullptr, argc == 3 ? argv[2] : "eng") != 0) {
    std::fprintf(stderr, "e2e-ocr: Tesseract did not start\n");
    pixDestroy(&image);
    return 1;
  }
  api.SetPageSegMode(tesseract::PSM_AUTO);
  api.SetImage(image);
  std::unique_ptr<char[]> text(api.GetUTF8Text());
  if (text) std::fputs(text.get(), stdout);
  api.End();
  pixDestroy(&image);
  return text ? 0 : 1;
}
