#pragma once
// A one-value channel from one thread to another with a timed wait. Either side may give up:
// a send to a receiver that is gone reports false, and a wait ends early when the sender is
// dropped without sending.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tavro::audio::detail {

template <class T>
struct OneShotState {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};

template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<OneShotState<T>> s) : s_(std::move(s)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&&) = delete;
  ~OneShotSender() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mu);
      s_->sender_gone = true;
    }
    s_->cv.notify_all();
  }

  // False when nobody waits any more (the value is dropped).
  bool send(T v) {
    {
      std::lock_guard lock(s_->mu);
      if (s_->receiver_gone || s_->value) return false;
      s_->value = std::move(v);
    }
    s_->cv.notify_all();
    return true;
  }

 private:
  std::shared_ptr<OneShotState<T>> s_;
};

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<OneShotState<T>> s) : s_(std::move(s)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&&) = delete;
  ~OneShotReceiver() {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    s_->receiver_gone = true;
  }

  // The value, or nothing when the time ran out or the sender went away without sending.
  std::optional<T> wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(s_->mu);
    s_->cv.wait_for(lock, timeout, [&] { return s_->value.has_value() || s_->sender_gone; });
    std::optional<T> out = std::move(s_->value);
    s_->value.reset();
    s_->receiver_gone = true;
    return out;
  }

 private:
  std::shared_ptr<OneShotState<T>> s_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot() {
  auto s = std::make_shared<OneShotState<T>>();
  return {OneShotSender<T>(s), OneShotReceiver<T>(s)};
}

}  // namespace tavro::audio::detail
