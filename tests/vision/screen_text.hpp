#pragma once
// Known text on a real X screen: rendered with ImageMagick's label: into a picture, shown by
// an override-redirect window at a fixed place, and the display's monitors split in two with
// RandR. The connection stays open for the object's life: Xvfb resets (and forgets monitors
// set by clients) when its last client leaves.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct _XDisplay;

namespace tavro::vision::testing {

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> xrgb;  // 0x00RRGGBB, rows packed
};

// Black text on white (or the reverse), DejaVu Sans at the given point size, with a margin.
Picture render_text(const std::string& text, int pointsize, bool light_on_dark = false);
// Text wrapped into a box of exactly width x height, black on white.
Picture render_text_box(const std::string& text, int pointsize, int width, int height);
// The picture as the PNG a capture of it answers.
std::vector<std::uint8_t> picture_png(const Picture& picture);

class TestScreen {
 public:
  TestScreen();
  ~TestScreen();
  TestScreen(const TestScreen&) = delete;
  TestScreen& operator=(const TestScreen&) = delete;

  bool ok() const { return display_ != nullptr; }
  // Replaces the monitors by two side by side, each half the root window wide: the left one
  // carries the real output, the right one none.
  bool split_into_two_monitors();
  // Shows the picture with its top-left corner at (x, y) of the root window, below every other
  // window (the program's windows stay above it whatever the window manager does), and waits
  // until the screen shows it.
  void show(const Picture& picture, int x, int y);
  // Takes every picture shown off the screen.
  void clear();

 private:
  // Xlib's types stay out of this header: its macros (Status, None, ...) clash with ours.
  ::_XDisplay* display_ = nullptr;
  std::vector<unsigned long> windows_;  // Window
  std::vector<unsigned long> pixmaps_;  // Pixmap
};

}  // namespace tavro::vision::testing
