/*
 * Produces pictures of text and puts them on a real X11 screen for tests. ImageMagick renders the
 * text to a temporary PNG, Leptonica reads it back, and the result is held row by row as 0xRRGGBB
 * values, which can be encoded as PNG again or shown in a window. The screen class owns the X
 * connection and each window and pixmap it creates until it is cleared or destroyed. Apart from
 * destruction, its methods need a connection that opened.
 */
#include "screen_text.hpp"

// Before Xlib, whose macros (Status, None) clash with the program's names.
#include "tavro/vision/capture.hpp"

#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <leptonica/allheaders.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include "tavro/testing/temp_dir.hpp"

// Handed to posix_spawnp so that magick runs with the environment of the test process.
extern char** environ;

namespace tavro::vision::testing {

namespace {

// Takes the arguments without the program name or output path, which are added here. The temporary
// folder goes away on return, so the pixels are copied out first. An empty picture comes back if
// magick can't be started or leaves no readable image.
Picture run_magick(std::vector<std::string> args) {
  tavro::testing::TempDir dir;
  const std::string out = (dir.path() / "text.png").string();
  args.insert(args.begin(), "magick");
  args.push_back(out);
  // These pointers refer into the strings of args, so args must not be changed from here until the
  // spawn. The list has to end in a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "magick", nullptr, nullptr, argv.data(), environ) != 0) return {};
  int status = 0;
  // The PNG is complete only once the child has ended, and waiting also keeps it from staying
  // behind as a zombie. A failed run shows itself below, when there is no image to read.
  waitpid(pid, &status, 0);
  Pix* pix = pixRead(out.c_str());
  if (!pix) return {};
  // The PNG may be stored as grey or with a palette; converting gives one layout to read RGB from.
  // The result is a separate reference, so both are destroyed below.
  Pix* rgb = pixConvertTo32(pix);
  Picture p{pixGetWidth(rgb), pixGetHeight(rgb), {}};
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      l_int32 r = 0, g = 0, b = 0;
      pixGetRGBPixel(rgb, x, y, &r, &g, &b);
      // Red 0x1b, green 0x1f and blue 0x27 become 0x1b1f27, the form that show() writes to the
      // screen and compares with it.
      p.xrgb.push_back((std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b));
    }
  }
  pixDestroy(&rgb);
  pixDestroy(&pix);
  return p;
}

}  // namespace

// label: sizes the picture to the text, so the caller learns width and height from the result. The
// 24-pixel border has the background's colour and keeps the glyphs off the edges.
Picture render_text(const std::string& text, int pointsize, bool light_on_dark) {
  const std::string fg = light_on_dark ? "white" : "black";
  const std::string bg = light_on_dark ? "#1b1f27" : "white";
  return run_magick({"-background", bg, "-fill", fg, "-font", "DejaVu-Sans", "-pointsize", std::to_string(pointsize),
                     "label:" + text, "-bordercolor", bg, "-border", "24"});
}

// A width of 400 wraps the text at 352, leaving 24 pixels on either side. The wrap size names no
// height, so the text grows downwards as needed; whatever exceeds the requested height is cut off
// by -extent.
Picture render_text_box(const std::string& text, int pointsize, int width, int height) {
  // caption: wraps the text to the width; the box is then padded to the exact size.
  const std::string inner = std::to_string(width - 48) + "x";
  return run_magick({"-background", "white", "-fill", "black", "-font", "DejaVu-Sans", "-pointsize",
                     std::to_string(pointsize), "-size", inner, "caption:" + text, "-gravity", "center", "-extent",
                     std::to_string(width) + "x" + std::to_string(height)});
}

// Writes four bytes per pixel with full opacity; the narrowing casts keep just the low byte of
// each shift. If encoding fails, the result is empty.
std::vector<std::uint8_t> picture_png(const Picture& p) {
  RgbaImage image{static_cast<std::uint32_t>(p.width), static_cast<std::uint32_t>(p.height), {}};
  image.pixels.reserve(p.xrgb.size() * 4);
  for (const std::uint32_t px : p.xrgb)
    image.pixels.insert(image.pixels.end(), {std::uint8_t(px >> 16), std::uint8_t(px >> 8), std::uint8_t(px), 255});
  auto png = encode_png(image);
  return png ? std::move(png).value() : std::vector<std::uint8_t>{};
}

// A null name makes Xlib use the DISPLAY variable. Without a reachable server the pointer stays
// null, which the destructor allows for.
TestScreen::TestScreen() : display_(XOpenDisplay(nullptr)) {}

TestScreen::~TestScreen() {
  if (!display_) return;
  for (Window w : windows_) XDestroyWindow(display_, w);
  for (Pixmap p : pixmaps_) XFreePixmap(display_, p);
  XCloseDisplay(display_);
}

// Defines two RandR monitors side by side over the one screen: at 1920 wide, the left covers 0 to
// 959 and the right starts at 960. Returns true only if the server then lists exactly two.
bool TestScreen::split_into_two_monitors() {
  Window root = DefaultRootWindow(display_);
  XWindowAttributes attrs;
  XGetWindowAttributes(display_, root, &attrs);
  XRRScreenResources* res = XRRGetScreenResources(display_, root);
  if (!res || res->noutput < 1) return false;
  RROutput output = res->outputs[0];
  const int half = attrs.width / 2;
  XRRMonitorInfo* m = XRRAllocateMonitor(display_, 1);
  m->name = XInternAtom(display_, "TAVRO-LEFT", False);
  m->x = 0;
  m->y = 0;
  m->width = half;
  m->height = attrs.height;
  m->mwidth = 169;
  m->mheight = 212;
  // The left monitor claims the real output, which takes the place of the monitor the server
  // derives from it. Otherwise that one would be listed too.
  m->outputs[0] = output;
  XRRSetMonitor(display_, root, m);
  // The same structure is reused, so size and y carry over. The right half claims no output, as
  // the only one used already belongs to the left.
  m->name = XInternAtom(display_, "TAVRO-RIGHT", False);
  m->x = half;
  m->noutput = 0;
  XRRSetMonitor(display_, root, m);
  XFree(m);
  XRRFreeScreenResources(res);
  XSync(display_, False);
  int n = 0;
  XRRMonitorInfo* list = XRRGetMonitors(display_, root, False, &n);
  if (list) XRRFreeMonitors(list);
  return n == 2;
}

void TestScreen::clear() {
  for (Window w : windows_) XDestroyWindow(display_, w);
  for (Pixmap p : pixmaps_) XFreePixmap(display_, p);
  // Emptying the lists keeps the destructor from destroying the same ids a second time.
  windows_.clear();
  pixmaps_.clear();
  XSync(display_, False);
}

// The picture becomes the window's background, so the server repaints it by itself and no event
// loop is needed. The whole picture must lie on the screen, because reading root pixels outside it
// is an X error.
void TestScreen::show(const Picture& picture, int x, int y) {
  const int screen = DefaultScreen(display_);
  Window root = RootWindow(display_, screen);
  Pixmap pixmap = XCreatePixmap(display_, root, picture.width, picture.height, DefaultDepth(display_, screen));
  XImage* image = XCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen), ZPixmap, 0,
                               nullptr, picture.width, picture.height, 32, 0);
  // The buffer must come from malloc, since XDestroyImage releases it with free. The row length is
  // known only after XCreateImage has worked it out.
  image->data = static_cast<char*>(std::malloc(std::size_t(image->bytes_per_line) * picture.height));
  for (int row = 0; row < picture.height; ++row)
    for (int col = 0; col < picture.width; ++col)
      XPutPixel(image, col, row, picture.xrgb[std::size_t(row) * picture.width + col]);
  GC gc = XCreateGC(display_, pixmap, 0, nullptr);
  XPutImage(display_, pixmap, gc, image, 0, 0, 0, 0, picture.width, picture.height);
  XFreeGC(display_, gc);
  XDestroyImage(image);

  XSetWindowAttributes wa{};
  // Keeps the window manager from moving or framing the window, so it lands exactly at x, y.
  wa.override_redirect = True;
  wa.background_pixmap = pixmap;
  Window w = XCreateWindow(display_, root, x, y, picture.width, picture.height, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWBackPixmap, &wa);
  XMapWindow(display_, w);
  // Goes beneath the other windows, including pictures shown earlier, so an overlapped part stays
  // hidden.
  XLowerWindow(display_, w);
  XSync(display_, False);
  // Recorded before the wait, so they are released later even if the picture never appears.
  windows_.push_back(w);
  pixmaps_.push_back(pixmap);
  // A compositor paints the window on the screen a moment later: wait until the screen shows
  // the picture's middle row.
  const int row = picture.height / 2;
  // Up to 250 tries 20 ms apart, about five seconds. If the row never matches, the method returns
  // all the same, with no sign of it to the caller.
  for (int tries = 0; tries < 250; ++tries) {
    XImage* seen = XGetImage(display_, root, x, y + row, picture.width, 1, AllPlanes, ZPixmap);
    bool same = seen != nullptr;
    // The mask drops the bits above the 24 colour bits, which the stored pixels leave at zero.
    for (int col = 0; same && col < picture.width; ++col)
      same = (XGetPixel(seen, col, 0) & 0xffffff) == picture.xrgb[std::size_t(row) * picture.width + col];
    if (seen) XDestroyImage(seen);
    if (same) return;
    usleep(20000);
  }
}

}  // namespace tavro::vision::testing
