// One thread that runs posted tasks one after the other, in order. The
// controller's batches run on one, so two batches never overlap and engine
// calls never run on the main thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class SerialTaskQueue {
 public:
  SerialTaskQueue() = default;
  // Runs what is queued, then ends the thread.
  ~SerialTaskQueue();
  SerialTaskQueue(const SerialTaskQueue&) = delete;
  SerialTaskQueue& operator=(const SerialTaskQueue&) = delete;

  void post(std::function<void()> task);
  // True once nothing is queued or running; false when `milliseconds` passed first.
  bool waitForIdle(int milliseconds);
  bool isIdle();
  // True on the queue's own thread.
  bool isCurrentThread();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;
  bool quitting_ = false;
  std::thread thread_;
};
