#pragma once
// A bounded single-producer, single-consumer queue with non-blocking put and take, and a take
// that waits a while for an item. Each side holds one end; dropping an end closes it, and the
// other side learns of it: a put reports the queue closed once the receiver is gone, a take
// reports it disconnected once the sender is gone and nothing is left.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

namespace tavro::audio {

enum class PutStatus { Accepted, Full, Closed };
enum class TakeStatus { Item, Empty, Disconnected };

namespace detail {

template <class T>
class BoundedQueueState {
 public:
  explicit BoundedQueueState(std::size_t capacity) : capacity_(capacity) {}

  PutStatus try_put(T& item) {
    {
      std::lock_guard lock(mu_);
      if (receiver_gone_) return PutStatus::Closed;
      if (items_.size() >= capacity_) return PutStatus::Full;
      items_.push_back(std::move(item));
    }
    // Told outside the lock, so the woken receiver does not wait for it at once.
    arrived_.notify_one();
    return PutStatus::Accepted;
  }

  // All of `items` or none: Full, with nothing moved, when they do not all fit. One wake-up
  // for the lot, so a receiver handed a burst wakes once instead of once per item.
  PutStatus try_put_all(std::span<T> items) {
    {
      std::lock_guard lock(mu_);
      if (receiver_gone_) return PutStatus::Closed;
      if (items_.size() + items.size() > capacity_) return PutStatus::Full;
      for (T& item : items) items_.push_back(std::move(item));
    }
    arrived_.notify_one();
    return PutStatus::Accepted;
  }

  TakeStatus try_take(T& out) {
    std::lock_guard lock(mu_);
    return take_locked(out);
  }

  // Waits up to `limit` for an item or the sender's end; Empty when neither came.
  TakeStatus take_for(T& out, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    arrived_.wait_for(lock, limit, [&] { return !items_.empty() || sender_gone_; });
    return take_locked(out);
  }

  std::size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

  void close_sender() {
    std::lock_guard lock(mu_);
    sender_gone_ = true;
    arrived_.notify_one();
  }
  void close_receiver() {
    std::lock_guard lock(mu_);
    receiver_gone_ = true;
    items_.clear();
  }

 private:
  TakeStatus take_locked(T& out) {
    if (items_.empty()) return sender_gone_ ? TakeStatus::Disconnected : TakeStatus::Empty;
    out = std::move(items_.front());
    items_.pop_front();
    return TakeStatus::Item;
  }

  mutable std::mutex mu_;
  std::condition_variable arrived_;
  std::deque<T> items_;
  std::size_t capacity_;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

}  // namespace detail

template <class T>
class QueueSender {
 public:
  QueueSender() = default;
  explicit QueueSender(std::shared_ptr<detail::BoundedQueueState<T>> q) : q_(std::move(q)) {}
  QueueSender(QueueSender&& o) noexcept : q_(std::move(o.q_)) {}
  QueueSender& operator=(QueueSender&& o) noexcept {
    if (this != &o) {
      close();
      q_ = std::move(o.q_);
    }
    return *this;
  }
  ~QueueSender() { close(); }

  // Moves from `item` only when it was accepted.
  PutStatus try_put(T& item) { return q_ ? q_->try_put(item) : PutStatus::Closed; }
  // Moves from every item when all were accepted, from none otherwise.
  PutStatus try_put_all(std::span<T> items) { return q_ ? q_->try_put_all(items) : PutStatus::Closed; }
  void close() {
    if (q_) q_->close_sender();
    q_.reset();
  }

 private:
  std::shared_ptr<detail::BoundedQueueState<T>> q_;
};

template <class T>
class QueueReceiver {
 public:
  QueueReceiver() = default;
  explicit QueueReceiver(std::shared_ptr<detail::BoundedQueueState<T>> q) : q_(std::move(q)) {}
  QueueReceiver(QueueReceiver&& o) noexcept : q_(std::move(o.q_)) {}
  QueueReceiver& operator=(QueueReceiver&& o) noexcept {
    if (this != &o) {
      close();
      q_ = std::move(o.q_);
    }
    return *this;
  }
  ~QueueReceiver() { close(); }

  TakeStatus try_take(T& out) { return q_ ? q_->try_take(out) : TakeStatus::Disconnected; }
  TakeStatus take_for(T& out, std::chrono::milliseconds limit) {
    return q_ ? q_->take_for(out, limit) : TakeStatus::Disconnected;
  }
  std::size_t size() const { return q_ ? q_->size() : 0; }
  void close() {
    if (q_) q_->close_receiver();
    q_.reset();
  }

 private:
  std::shared_ptr<detail::BoundedQueueState<T>> q_;
};

template <class T>
std::pair<QueueSender<T>, QueueReceiver<T>> make_bounded_queue(std::size_t capacity) {
  auto q = std::make_shared<detail::BoundedQueueState<T>>(capacity);
  return {QueueSender<T>(q), QueueReceiver<T>(q)};
}

}  // namespace tavro::audio
