#pragma once
// A bounded single-producer, single-consumer queue with non-blocking put and take. Each side
// holds one end; dropping an end closes it, and the other side learns of it: a put reports
// the queue closed once the receiver is gone, a take reports it disconnected once the sender
// is gone and nothing is left.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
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
    std::lock_guard lock(mu_);
    if (receiver_gone_) return PutStatus::Closed;
    if (items_.size() >= capacity_) return PutStatus::Full;
    items_.push_back(std::move(item));
    return PutStatus::Accepted;
  }

  TakeStatus try_take(T& out) {
    std::lock_guard lock(mu_);
    if (items_.empty()) return sender_gone_ ? TakeStatus::Disconnected : TakeStatus::Empty;
    out = std::move(items_.front());
    items_.pop_front();
    return TakeStatus::Item;
  }

  std::size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

  void close_sender() {
    std::lock_guard lock(mu_);
    sender_gone_ = true;
  }
  void close_receiver() {
    std::lock_guard lock(mu_);
    receiver_gone_ = true;
    items_.clear();
  }

 private:
  mutable std::mutex mu_;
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
