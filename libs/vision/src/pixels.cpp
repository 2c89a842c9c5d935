#include <png.h>

#include <csetjmp>

#include "tavro/vision/capture.hpp"

namespace tavro::vision {
namespace {

struct WriteState {
  std::vector<std::uint8_t>* out;
  std::string error;
};

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  state->out->insert(state->out->end(), data, data + length);
}

void on_flush(png_structp) {}

// libpng reports errors by longjmp; the message is kept for the answer first.
void on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
  state->error = message ? message : "erro desconhecido";
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Scales a channel of any width to 8 bits.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = __builtin_ctz(mask);
  const std::uint32_t max = mask >> shift;
  const std::uint32_t v = (pixel & mask) >> shift;
  return static_cast<std::uint8_t>(max == 255 ? v : (v * 255 + max / 2) / max);
}

}  // namespace

RgbaImage zpixmap_to_rgba(const std::uint8_t* data, const ZPixmapLayout& layout, std::uint32_t w, std::uint32_t h) {
  RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  std::uint8_t* out = image.pixels.data();
  const std::size_t stride = layout.stride(w);
  const std::uint32_t bpp = layout.bytes_per_pixel;
  // The common case (32-bit pixels, blue in the lowest byte, least significant byte first)
  // is a byte shuffle.
  if (bpp == 4 && layout.lsb_first && layout.red_mask == 0xff0000 && layout.green_mask == 0xff00 &&
      layout.blue_mask == 0xff) {
    for (std::uint32_t row = 0; row < h; ++row) {
      const std::uint8_t* p = data + row * stride;
      for (std::uint32_t col = 0; col < w; ++col, p += 4, out += 4) {
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
        out[3] = 255;
      }
    }
    return image;
  }
  for (std::uint32_t row = 0; row < h; ++row) {
    const std::uint8_t* p = data + row * stride;
    for (std::uint32_t col = 0; col < w; ++col, p += bpp, out += 4) {
      std::uint32_t pixel = 0;
      for (std::uint32_t b = 0; b < bpp; ++b) pixel |= std::uint32_t{p[layout.lsb_first ? b : bpp - 1 - b]} << (8 * b);
      out[0] = channel(pixel, layout.red_mask);
      out[1] = channel(pixel, layout.green_mask);
      out[2] = channel(pixel, layout.blue_mask);
      out[3] = 255;
    }
  }
  return image;
}

Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() < std::size_t{image.width} * image.height * 4)
    return fail("png encode: imagem vazia ou incompleta");
  std::vector<std::uint8_t> out;
  out.reserve(image.pixels.size() / 4 + 1024);
  WriteState state{&out, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
  if (!png) return fail("png encode: sem memória");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return fail("png encode: sem memória");
  }
  // Nothing with a destructor may be created between setjmp and the end of the encoding.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail("png encode: " + state.error);
  }
  png_set_write_fn(png, &state, on_write, on_flush);
  // The image only travels in memory to the next step (recognition, the selection page), so
  // the fastest compression wins: several times quicker than the default on a screen, at
  // about half the compression.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t stride = std::size_t{image.width} * 4;
  for (std::uint32_t row = 0; row < image.height; ++row)
    png_write_row(png, const_cast<png_bytep>(image.pixels.data() + row * stride));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace tavro::vision
