#pragma once
// A recognition engine started when the selection opens, so that the end of the drag finds it
// ready instead of paying for its start. At most one is started or kept at a time; it lives
// only while a selection is open or its flow runs, so nothing stays loaded between flows.
#include <functional>
#include <memory>
#include <optional>

#include "tavro/core/result.hpp"
#include "tavro/vision/ocr.hpp"

namespace tavro::vision {

namespace detail {
struct AheadSlot;
}

// The engine a flow took; it may still be starting on its own thread.
class OcrEngineAhead {
 public:
  OcrEngineAhead() = default;
  explicit OcrEngineAhead(std::shared_ptr<detail::AheadSlot> slot) : slot_(std::move(slot)) {}
  OcrEngineAhead(OcrEngineAhead&&) noexcept = default;
  OcrEngineAhead& operator=(OcrEngineAhead&&) noexcept = default;
  // An engine not asked for is let go (by its starting thread when it has not finished).
  ~OcrEngineAhead();
  explicit operator bool() const { return slot_ != nullptr; }
  // Waits until it has started; once only: a second call answers an error.
  Result<OcrEnginePtr> get();

 private:
  std::shared_ptr<detail::AheadSlot> slot_;
};

using OcrEngineStarter = std::function<Result<OcrEnginePtr>()>;

// Any thread; returns at once. Nothing happens when one is already starting or waiting; one
// still starting that a flow has not taken is taken back instead of starting another. The
// starter (start_ocr_engine when empty) runs on a thread of its own.
void start_ocr_engine_ahead(OcrEngineStarter starter = start_ocr_engine);
// Any thread; returns at once. Lets go of the engine started ahead, if any.
void drop_ocr_engine_ahead();
// The engine started ahead, now the caller's; empty when none was started.
OcrEngineAhead take_ocr_engine_ahead();

}  // namespace tavro::vision
