/*
 * Feeds the whole PNG to a gdk-pixbuf loader, then copies the decoded rows into a tightly packed
 * buffer of four bytes a pixel.
 */
#include "png_pixels.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace tavro::shell {

std::optional<vision::RgbaImage> decode_png(std::string_view png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return std::nullopt;
  const bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  // Closed even after a failed write, since a loader must be closed before its last reference
  // goes; closing also reports data that ended too early.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = read && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  const int channels = pixbuf ? gdk_pixbuf_get_n_channels(pixbuf) : 0;
  std::optional<vision::RgbaImage> out;
  if (pixbuf && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 && (channels == 4 || channels == 3)) {
    vision::RgbaImage image{static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf)),
                            static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf)), {}};
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    image.pixels.reserve(std::size_t{image.width} * image.height * 4);
    for (std::uint32_t row = 0; row < image.height; ++row) {
      // Rows may end in padding, so each starts at a multiple of the stride: three-channel pixels
      // 5 wide fill 15 bytes, in a stride of perhaps 16.
      const guchar* p = pixels + std::size_t(row) * stride;
      if (channels == 4) {
        image.pixels.insert(image.pixels.end(), p, p + std::size_t{image.width} * 4);
        continue;
      }
      for (std::uint32_t col = 0; col < image.width; ++col, p += 3) image.pixels.insert(image.pixels.end(), {p[0], p[1], p[2], 0xff});
    }
    out = std::move(image);
  }
  // The loader owns the pixbuf, so it goes only after the copy.
  g_object_unref(loader);
  return out;
}

}  // namespace tavro::shell
