// A one-shot gate: closed while its count is above 0. Pausing workers wait on
// a latch of count 1; resuming counts it down. It never resets.
#pragma once

#include <condition_variable>
#include <mutex>

namespace kq {

class CountDownLatch {
 public:
  explicit CountDownLatch(int count) : count_(count) {}
  CountDownLatch(const CountDownLatch&) = delete;
  CountDownLatch& operator=(const CountDownLatch&) = delete;

  void wait();
  void countDown();
  int getCount();
  // Opens the latch for good.
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  int count_;
};

}  // namespace kq
