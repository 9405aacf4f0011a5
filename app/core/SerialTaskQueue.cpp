/*
 * A single worker thread, started on the first post, takes tasks from a locked deque and runs each
 * one with the lock released. running_ covers the time from pop until the task returns, so the
 * queue counts as idle only once a task has finished. One mutex and one condition variable serve
 * every waiter: changed_ wakes the worker on new work or on quitting, and it wakes waitForIdle
 * callers when a task ends.
 */
#include "core/SerialTaskQueue.h"

#include <chrono>

SerialTaskQueue::~SerialTaskQueue() {
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SerialTaskQueue::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // Started on first use: a queue that never gets work costs no thread.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  changed_.notify_all();
}

bool SerialTaskQueue::waitForIdle(int milliseconds) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return tasks_.empty() && !running_; });
}

bool SerialTaskQueue::isIdle() {
  std::lock_guard lock(mutex_);
  return tasks_.empty() && !running_;
}

bool SerialTaskQueue::isCurrentThread() {
  std::lock_guard lock(mutex_);
  return thread_.get_id() == std::this_thread::get_id();
}

void SerialTaskQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !tasks_.empty() || quitting_; });
    // The wait ends on an empty deque only once quitting_ is set, so the thread returns only after
    // the deque is drained.
    if (tasks_.empty()) return;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    running_ = true;
    lock.unlock();
    task();
    // Releases the task's captures before relocking and before idle is announced, so a waiter
    // never sees idle while they still live.
    task = nullptr;
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}
