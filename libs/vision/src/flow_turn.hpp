#pragma once
// The order among the screen-region flows of the program. The newest flow is the one the user
// wants: any earlier one stops at its next step, without its card. The steps that hold a
// screen image and a recognition engine (capture and recognition) run for at most two flows,
// the newest and one it replaced whose recognition is still coming to its stop (which takes a
// line of text), and the capture for one flow at a time; at most two flows wait on a
// translator (the newest and one it replaced, whose provider call cannot be cut short), so a
// burst of regions holds a bounded amount of memory and threads.
#include <chrono>
#include <cstdint>
#include <functional>

namespace tavro::vision::detail {

class FlowTurn {
 public:
  // Begins the newest flow; every earlier one is replaced from here on. Waits while an earlier
  // flow is handing its card to the windows, so that card is shown before this flow counts.
  FlowTurn();
  ~FlowTurn();
  FlowTurn(const FlowTurn&) = delete;
  FlowTurn& operator=(const FlowTurn&) = delete;

  // No later flow has begun.
  bool current() const;
  // Waits `wait`; false, as soon as it happens, when a later flow begins meanwhile.
  bool pause(std::chrono::milliseconds wait);
  // Waits for the screen-reading steps (capture, recognition) to be free; false when a later
  // flow begins first. The capture is left by captured, the steps by leave_reading, both when
  // the turn ends.
  bool enter_reading();
  void captured();
  void leave_reading();
  // Waits for a place among the translating flows; false when a later flow begins first.
  bool enter_translating();
  void leave_translating();
  // Runs `show` while no later flow can begin, when this one is still current; false without
  // running it otherwise. Never called on the window thread, which `show` may wait for.
  bool show_if_current(const std::function<void()>& show);

 private:
  std::uint64_t number_;
  bool reading_ = false;
  bool capturing_ = false;
  bool translating_ = false;
};

}  // namespace tavro::vision::detail
