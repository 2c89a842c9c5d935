/*
 * Checks the calculations around a screen capture on small hand-made values, without a display:
 * choosing a monitor, clamping a region, turning X pixmap rows into RGBA, encoding PNG and
 * cropping a picture of the whole screen. Most tests walk a table of inputs and expected results.
 * Leptonica decodes the PNG again, so that check compares pixels and not file bytes. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include "tavro/vision/capture.hpp"

namespace tavro::vision {
namespace {

// Distance runs to a monitor's origin, not its area, with both axes added: (1900, 10) lies inside
// A but is 20 + 10 = 30 from B's origin and 1910 from A's, so B wins.
TEST(NearestMonitor, ExactOriginNearestAndFirstOnATie) {
  const std::vector<Monitor> two{{0, 0, 1920, 1080, "A"}, {1920, 0, 1920, 1080, "B"}};
  EXPECT_EQ(nearest_monitor(two, 1920, 0), 1u);
  EXPECT_EQ(nearest_monitor(two, 1900, 10), 1u) << "30 against 1910";
  EXPECT_EQ(nearest_monitor(two, 0, 0), 0u);
  EXPECT_EQ(nearest_monitor(two, 960, 0), 0u) << "equal distance: the first listed";
  EXPECT_EQ(nearest_monitor({}, 0, 0), std::nullopt);
  // Opposite extremes of the 32-bit range must not overflow into a wrong choice.
  const std::vector<Monitor> far{{INT32_MIN, INT32_MIN, 10, 10, "far"}, {0, 0, 10, 10, "near"}};
  // Each axis is 4294967295 away from "far" and 2147483647 from "near"; neither sum fits a signed
  // 32-bit integer, so the distance needs a wider type.
  EXPECT_EQ(nearest_monitor(far, INT32_MAX, INT32_MAX), 1u);
}

// The origin is pulled onto the monitor first and the size is then cut to what remains: x 1900
// with width 100 leaves 20, and x 3000 becomes 1919 with width 1. A negative origin moves to 0 and
// keeps its full width, so -50 with 100 gives 0 with 100.
TEST(ClampRegion, PullsEdgesInsideAndRefusesOnlyAnEmptyRectangle) {
  struct Case {
    CaptureRequest req;
    std::optional<PixelRect> expected;
  };
  const Case cases[] = {
      {{0, 0, 1900, 100, 100, 50}, PixelRect{1900, 100, 20, 50}},
      {{0, 0, -50, 10, 100, 50}, PixelRect{0, 10, 100, 50}},
      {{0, 0, 3000, 10, 100, 50}, PixelRect{1919, 10, 1, 50}},
      {{0, 0, 10, 2000, 100, 50}, PixelRect{10, 1079, 100, 1}},
      {{0, 0, 0, 0, 4294967295u, 4294967295u}, PixelRect{0, 0, 1920, 1080}},
      {{0, 0, INT32_MIN, INT32_MAX, 5, 5}, PixelRect{0, 1079, 5, 1}},
      {{0, 0, 10, 10, 0, 50}, std::nullopt},
      {{0, 0, 10, 10, 50, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = clamp_region(c.req, 1920, 1080);
    ASSERT_EQ(r.ok(), c.expected.has_value()) << c.req.x << "," << c.req.y;
    if (r) {
      EXPECT_EQ(*r, *c.expected) << c.req.x << "," << c.req.y;
    }
  }
  auto off = clamp_region({0, 0, 10, 10, 0, 50}, 1920, 1080);
  EXPECT_EQ(off.error(), "região fora da tela (10, 10) 0x50 em monitor 1920x1080");
  // A monitor without pixels has no edge to pull to, so even a region with a size is refused.
  auto empty_monitor = clamp_region({0, 0, 0, 0, 10, 10}, 0, 0);
  EXPECT_EQ(empty_monitor.error(), "região fora da tela (0, 0) 10x10 em monitor 0x0");
}

TEST(ZPixmap, EveryLayoutGivesTheSameColours) {
  // Two pixels, (r, g, b) = (0x12, 0x34, 0x56) and (0xff, 0x00, 0x80), in several layouts.
  const std::vector<std::uint8_t> expected{0x12, 0x34, 0x56, 255, 0xff, 0x00, 0x80, 255};
  struct Case {
    const char* name;
    ZPixmapLayout layout;
    std::vector<std::uint8_t> row;
  };
  const Case cases[] = {
      {"32-bit, LSB first", {4, 4, true}, {0x56, 0x34, 0x12, 0, 0x80, 0x00, 0xff, 0}},
      {"32-bit, MSB first", {4, 4, false}, {0, 0x12, 0x34, 0x56, 0, 0xff, 0x00, 0x80}},
      {"32-bit, red lowest", {4, 4, true, 0xff, 0xff00, 0xff0000}, {0x12, 0x34, 0x56, 0, 0xff, 0x00, 0x80, 0}},
      {"24-bit padded to 4", {3, 4, true}, {0x56, 0x34, 0x12, 0x80, 0x00, 0xff, 0xaa, 0xbb}},
  };
  for (const auto& c : cases) {
    // The row is doubled because the second one is read correctly only if the conversion steps by
    // the stride: the 24-bit row holds 6 bytes of pixels in 8, and its 0xaa and 0xbb must not
    // reach the output.
    std::vector<std::uint8_t> two_rows = c.row;
    two_rows.insert(two_rows.end(), c.row.begin(), c.row.end());
    ASSERT_EQ(c.layout.stride(2), c.row.size()) << c.name;
    const RgbaImage image = zpixmap_to_rgba(two_rows.data(), c.layout, 2, 2);
    std::vector<std::uint8_t> both = expected;
    both.insert(both.end(), expected.begin(), expected.end());
    EXPECT_EQ(image.pixels, both) << c.name;
  }
  // 5-6-5 channels stretch to the full 8 bits.
  const std::vector<std::uint8_t> rgb565{0xff, 0xff, 0x00, 0x00};
  // A plain shift would leave white at 248 and 252 (31 << 3 and 63 << 2); the full channel value
  // must come out as 255.
  const RgbaImage wide = zpixmap_to_rgba(rgb565.data(), ZPixmapLayout{2, 4, true, 0xf800, 0x07e0, 0x001f}, 2, 1);
  EXPECT_EQ(wide.pixels, (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 0, 255}));
}

TEST(Png, RoundTripsEveryPixelAndRefusesAnIncompleteImage) {
  RgbaImage image{7, 3, {}};
  // The three channels change at different rates, so swapped channels or misplaced rows show up.
  // Pixel 7, the first of the second row, is 77, 248, 3, as 259 wraps to 3.
  for (std::uint32_t i = 0; i < image.width * image.height; ++i) {
    image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(i * 11), static_cast<std::uint8_t>(255 - i),
                                             static_cast<std::uint8_t>(i * 37), 255});
  }
  auto png = encode_png(image);
  ASSERT_TRUE(png.ok()) << png.error();
  ASSERT_GT(png->size(), 8u);
  EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");

  // The test owns the decoded picture until pixDestroy.
  Pix* decoded = pixReadMem(png->data(), png->size());
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(pixGetWidth(decoded), 7);
  EXPECT_EQ(pixGetHeight(decoded), 3);
  for (std::uint32_t i = 0; i < image.width * image.height; ++i) {
    l_int32 r = 0, g = 0, b = 0;
    pixGetRGBPixel(decoded, static_cast<l_int32>(i % 7), static_cast<l_int32>(i / 7), &r, &g, &b);
    EXPECT_EQ(r, image.pixels[i * 4]);
    EXPECT_EQ(g, image.pixels[i * 4 + 1]);
    EXPECT_EQ(b, image.pixels[i * 4 + 2]);
  }
  pixDestroy(&decoded);

  // Ten bytes where 7 * 3 * 4 = 84 are needed: the encoder must refuse and not read past the end.
  image.pixels.resize(10);
  auto broken = encode_png(image);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().rfind("png encode: ", 0), 0u);
}

// A picture of the whole screen (each pixel's red and green its column and row) cropped to a
// region in X pixels: at the X screen's size, at twice it (a scaled desktop), and at the edge.
TEST(CropScreenPicture, CutsTheRegionInThePicturesOwnPixels) {
  // Coordinates are kept in single bytes, so a picture may be at most 256 pixels on a side for a
  // cut to be located.
  auto picture_of = [](std::uint32_t w, std::uint32_t h) {
    RgbaImage p{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        p.pixels.insert(p.pixels.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0, 255});
    return p;
  };
  struct Case {
    std::uint32_t picture_w, picture_h;
    std::int32_t x, y;
    std::uint32_t w, h;
    std::uint32_t left, top, width, height;  // expected, in the picture's pixels
  };
  // In the second row the picture is twice the screen's size, so x 10 becomes 20 and width 20
  // becomes 40. In the third, 90 + 20 passes column 100 and 45 + 20 passes row 50, leaving 10 by
  // 5.
  const Case cases[] = {
      {100, 50, 10, 5, 20, 8, 10, 5, 20, 8},
      {200, 100, 10, 5, 20, 8, 20, 10, 40, 16},
      {100, 50, 90, 45, 20, 20, 90, 45, 10, 5},
  };
  for (const auto& c : cases) {
    auto cut = crop_screen_picture(picture_of(c.picture_w, c.picture_h), 100, 50, c.x, c.y, c.w, c.h);
    ASSERT_TRUE(cut.ok()) << cut.error();
    EXPECT_EQ(cut->width, c.width);
    EXPECT_EQ(cut->height, c.height);
    EXPECT_EQ(cut->pixels.size(), std::size_t{c.width} * c.height * 4);
    EXPECT_EQ(cut->pixels[0], c.left);
    EXPECT_EQ(cut->pixels[1], c.top);
    // Counted from the end, -4 is the last pixel's red and -3 its green: 20 + 40 - 1 = 59 for the
    // scaled case.
    EXPECT_EQ(cut->pixels.end()[-4], c.left + c.width - 1);
    EXPECT_EQ(cut->pixels.end()[-3], c.top + c.height - 1);
  }
  // Column 100 is one past the last; here the region is refused, whereas clamp_region pulls it
  // back.
  EXPECT_FALSE(crop_screen_picture(picture_of(100, 50), 100, 50, 100, 0, 10, 10).ok());
  EXPECT_FALSE(crop_screen_picture(RgbaImage{}, 100, 50, 0, 0, 10, 10).ok());
}

}  // namespace
}  // namespace tavro::vision
