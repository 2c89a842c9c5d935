#pragma once
// The screen-region translator's windows over the Shell: one selection window per monitor
// and the result card beside the captured region. Every operation here runs on the main
// thread; App hands them over from other threads and waits for their answers.
#include <cstdint>
#include <string>
#include <vector>

#include "tavro/shell/shell.hpp"
#include "tavro/vision/region.hpp"
#include "tavro/vision/window_layout.hpp"

namespace tavro::shell {

class VisionWindowHost final : public vision::SnipWindowHost {
 public:
  explicit VisionWindowHost(Shell& shell) : shell_(shell) {}

  // vision::SnipWindowHost.
  Result<std::vector<vision::ShellMonitor>> monitors() override;
  void close_snip_windows() override;
  Result<std::optional<std::pair<int, int>>> create_snip_window(const vision::SnipWindowSpec& spec) override;

  Status<> show_vision_card(const vision::VisionResult& result, std::int64_t abs_left, std::int64_t abs_top);
  // Takes the overlay and the card off the screen, or brings back those it took once every
  // hide asked for has been let go of.
  void hide_for_capture(bool hidden);
  // Before the selection opens: on a screen without a compositor, which cannot show the
  // screen through the selection's dim layer, every monitor's image as it is now, held for
  // the selection to show and the capture to read (vision/held_frames.hpp); and on any
  // screen a recognition engine started ahead for the capture (vision/ocr_ahead.hpp).
  void hold_screen();
  // Once the selection is over: captured from or given up. Lets go of both.
  void let_go_of_screen();

 private:
  Shell& shell_;
  std::vector<std::string> hidden_;
  int hide_holds_ = 0;  // hides asked for and not yet let go of
  // The held images as the selection pages show them, in the monitors' order.
  std::vector<std::string> frame_urls_;
  bool holding_ = false;  // hold_screen is taking the monitors' picture
};

WindowSpec snip_window(const vision::SnipWindowSpec& spec);
WindowSpec vision_card_window(int x, int y);

}  // namespace tavro::shell
