#include "tavro/commands/task_runner.hpp"

#include <exception>
#include <string>
#include <system_error>

#include "tavro/core/diag.hpp"
#include "tavro/core/thread_name.hpp"

namespace tavro::commands {
namespace {

// A task's failure must not take the process down from a worker thread.
void run_guarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    diag("commands", std::string("tarefa falhou: ") + e.what());
  } catch (...) {
    diag("commands", "tarefa falhou");
  }
}

}  // namespace

TaskRunner::~TaskRunner() {
  std::list<Entry> all;
  {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return running_ == 0; });
    all.swap(entries_);
  }
  for (auto& e : all) e.thread.join();
}

void TaskRunner::reap_locked(std::list<Entry>& finished) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (*it->done) {
      auto next = std::next(it);
      finished.splice(finished.end(), entries_, it);
      it = next;
    } else {
      ++it;
    }
  }
}

bool TaskRunner::spawn(std::function<void()> task) {
  std::list<Entry> finished;
  bool started = true;
  {
    std::lock_guard lock(mutex_);
    reap_locked(finished);
    auto done = std::make_shared<bool>(false);
    try {
      std::thread thread([this, done, task = std::move(task)]() mutable {
        name_this_thread("task");
        // What the task holds (a download's claim, say) goes before it counts as ended, so
        // whoever waited for it finds that let go too.
        {
          std::function<void()> body = std::move(task);
          run_guarded(body);
        }
        std::lock_guard inner(mutex_);
        *done = true;
        --running_;
        idle_.notify_all();
      });
      // Counted only once it exists: a thread that never started would hold wait_idle forever.
      ++running_;
      entries_.push_back(Entry{std::move(thread), done});
    } catch (const std::system_error& e) {
      diag("commands", std::string("tarefa não criada: ") + e.what());
      started = false;
    }
  }
  // Finished threads are joined outside the lock; they have already left their body.
  for (auto& e : finished) e.thread.join();
  return started;
}

void TaskRunner::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return running_ == 0; });
}

SerialRunner::SerialRunner(std::string name) : name_(std::move(name)), thread_([this] { loop(); }) {}

SerialRunner::~SerialRunner() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SerialRunner::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

bool SerialRunner::idle() {
  std::lock_guard lock(mutex_);
  return queue_.empty() && !busy_;
}

void SerialRunner::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

void SerialRunner::loop() {
  name_this_thread(name_);
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping with nothing left
      task = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
    }
    run_guarded(task);
    task = nullptr;  // released before idle, as for a task thread
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }
}

}  // namespace tavro::commands
