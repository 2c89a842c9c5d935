#pragma once
// The road from a selected region to the result card: close the selection windows, capture,
// recognise, translate, remember the region, store the history row, show the card. Free of
// any window toolkit: the windows are reached through VisionWindows, events through the sink.
// Every entry blocks its calling thread until it is done; callers run it off the window thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavro/core/event_sink.hpp"
#include "tavro/core/result.hpp"
#include "tavro/vision/capture.hpp"
#include "tavro/vision/ocr.hpp"
#include "tavro/vision/region.hpp"


namespace tavro::store {
class HistoryStore;
}

namespace tavro::vision {

// The window operations the flow needs; the shell implements them on its own thread.
class VisionWindows {
 public:
  virtual ~VisionWindows() = default;
  // Answers "available_monitors: {e}" or "nenhum monitor disponível" when nothing can open.
  virtual Status<> open_snip_windows() = 0;
  virtual void close_snip_windows() = 0;
  // Creates or reuses the card beside the region (absolute physical position of its top-left
  // corner) and hands it the result; "failed to open vision-card: {e}" when it cannot.
  virtual Status<> show_vision_card(const VisionResult& result, std::int64_t abs_left, std::int64_t abs_top) = 0;
  // While a region is captured with content protection on, the overlay and the card are
  // taken off the screen (true) and brought back afterwards (false).
  virtual void hide_for_capture(bool hidden) = 0;
};

// What the flow hands to the translation step.
struct VisionTranslateJob {
  std::string provider;
  std::string model;
  std::string text;
  std::string from = "auto";
  std::string to;
};

using CaptureFn = std::function<Result<std::vector<std::uint8_t>>(const CaptureRequest&)>;
// Given the image and what tells it to stop early (a later region has begun).
using OcrFn = std::function<Result<std::string>(const std::vector<std::uint8_t>&, const OcrStop&)>;
using TranslateFn = std::function<Result<std::string>(const VisionTranslateJob&)>;

// What one run reads from the rest of the program. Each getter is called when its step
// needs it, so a changed preference takes effect on the next step that reads it.
struct FlowEnv {
  EventSink* events = nullptr;
  VisionWindows* windows = nullptr;
  std::shared_ptr<store::HistoryStore> history;  // absent: nothing is stored
  std::function<std::optional<std::int64_t>()> current_session;
  std::function<bool()> translator_ready;
  std::function<std::string()> target_lang;
  std::function<bool()> history_enabled;
  std::function<bool()> content_protected;
  std::function<std::string()> active_provider;
  std::function<std::string(const std::string& provider)> model_for;
  CaptureFn capture;      // capture_region when empty
  OcrFn ocr;              // start_ocr_engine and recognise when empty
  // Builds the provider's translator for the one text and translates it, answering the
  // translation or the reason shown on the card. Without it nothing is translated.
  TranslateFn translate;
  std::chrono::milliseconds snip_close_wait{200};
  std::chrono::milliseconds reason_delay{180};
};

// The repeat shortcut's hold: a held key repeats its press many times a second, so a press
// that finds any region flow running (or another press's task) is dropped. Regions the user
// draws and repeats the pages ask for never wait for it: the newest of them replaces any
// earlier flow still running.
class RegionFlowClaim {
 public:
  // nullopt while a region flow runs or another press holds it.
  static std::optional<RegionFlowClaim> take();
  RegionFlowClaim(RegionFlowClaim&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  RegionFlowClaim& operator=(RegionFlowClaim&& other) noexcept;
  ~RegionFlowClaim();

 private:
  RegionFlowClaim() = default;
  bool held_ = true;
};

// Body of `vision_capture`: the result, or the capture's error text. It replaces any earlier
// flow still running, whose card is then never shown (its history row is, once its
// translation finished); a flow replaced in turn by a later one answers
// texts::kRegionFlowReplaced.
Result<VisionResult> vision_capture_flow(const FlowEnv& env, const Region& region, const Region& monitor);
// Body of `vision_repeat_last`: the locked region again, or "Faça um recorte primeiro — …";
// it replaces and is replaced as vision_capture_flow is.
Result<VisionResult> vision_repeat_flow(const FlowEnv& env);
// Ctrl+Alt+R: repeats the locked region, or opens the selection windows and, after the
// reason delay, tells them why (`snip:motivo` "sem-regiao"). Errors only reach the log.
void repeat_shortcut_task(const FlowEnv& env, RegionFlowClaim claim);
// Ctrl+Alt+R as the window thread sees it: runs repeat_shortcut_task on a detached thread of
// its own when no region flow runs, and drops the press (answering false) when one does, so a
// held key never piles up threads. False too when no thread could be made.
bool start_repeat_shortcut(const FlowEnv& env);

// The text the card shows as recognised when recognition gave an error or nothing.
std::string recognised_text(const Result<std::string>& ocr);
// True when the recognised text is a bracketed note ("[" first and a "]" somewhere), which is
// shown as it is instead of being translated.
bool is_bracketed_note(std::string_view text);

}  // namespace tavro::vision
