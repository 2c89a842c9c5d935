#pragma once
// The two places where command bodies run off the caller's thread: the asynchronous
// runtime (every task on a thread of its own, nothing limits how many run side by side) and
// the serial command thread (the synchronous commands that wait on a join, the network or a
// model keep their one-at-a-time order there while the windows keep painting).
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tavro::commands {

class TaskRunner {
 public:
  TaskRunner() = default;
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;
  // Waits for every task still running.
  ~TaskRunner();

  // Starts the task on a new thread and returns at once; false, with the task dropped, when
  // no thread could be created. Whatever the task throws is caught at the top of its thread.
  [[nodiscard]] bool spawn(std::function<void()> task);
  // Blocks until no task runs.
  void wait_idle();

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<bool> done;  // guarded by mutex_
  };
  void reap_locked(std::list<Entry>& finished);

  std::mutex mutex_;
  std::condition_variable idle_;
  std::list<Entry> entries_;
  std::size_t running_ = 0;
};

class SerialRunner {
 public:
  // name: the thread's name, as the system shows it.
  explicit SerialRunner(std::string name = "serial");
  SerialRunner(const SerialRunner&) = delete;
  SerialRunner& operator=(const SerialRunner&) = delete;
  // Runs what is queued, then ends the thread.
  ~SerialRunner();

  void post(std::function<void()> task);
  // Nothing queued and nothing running.
  bool idle();
  // Blocks until the queue is empty and nothing runs.
  void wait_idle();

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::string name_;  // before thread_, which reads it
  std::thread thread_;
};

}  // namespace tavro::commands
