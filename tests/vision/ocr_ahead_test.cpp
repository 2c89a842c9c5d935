#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "tavro/vision/ocr_ahead.hpp"

namespace tavro::vision {
namespace {

// The engine a selection starts ahead may still be starting when the selection closes and
// another opens: given up, the next selection takes it back; taken by a flow, it stays that
// flow's and the next selection starts its own, so each owner gets an engine of its own.
TEST(OcrEngineAhead, AnEngineAFlowTookIsNeverHandedOnWhileItStarts) {
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  std::atomic<int> starts{0};
  auto slow_start = [&]() -> Result<OcrEnginePtr> {
    ++starts;
    gate.wait();
    return start_ocr_engine();
  };

  start_ocr_engine_ahead(slow_start);
  drop_ocr_engine_ahead();
  start_ocr_engine_ahead(slow_start);  // the one given up, still starting, is taken back
  OcrEngineAhead first = take_ocr_engine_ahead();
  start_ocr_engine_ahead(slow_start);  // the next selection, while the flow's engine starts
  OcrEngineAhead second = take_ocr_engine_ahead();
  go.set_value();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);

  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_NE(a->get(), b->get());
  EXPECT_EQ(starts.load(), 2);
  EXPECT_FALSE(first.get().ok()) << "an engine is handed out once";
}

}  // namespace
}  // namespace tavro::vision
