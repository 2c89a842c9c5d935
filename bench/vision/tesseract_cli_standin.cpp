// What `tesseract IMAGE stdout -l LANGS` does, as its own process: read the image file, start
// the engine with the languages, recognise with automatic page segmentation, print the text.
//
//     tesseract_cli_standin IMAGE stdout -l LANGS
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
  if (argc != 5 || std::strcmp(argv[2], "stdout") != 0 || std::strcmp(argv[3], "-l") != 0) {
    std::fprintf(stderr, "usage: tesseract_cli_standin IMAGE stdout -l LANGS\n");
    return 64;
  }
  Pix* image = pixRead(argv[1]);
  if (!image) return 1;
  tesseract::TessBaseAPI api;
  if (api.Init(nullptr, argv[4]) != 0) return 1;
  api.SetPageSegMode(tesseract::PSM_AUTO);
  api.SetImage(image);
  std::unique_ptr<char[]> text(api.GetUTF8Text());
  if (text) std::fputs(text.get(), stdout);
  api.End();
  pixDestroy(&image);
  return text ? 0 : 1;
}
