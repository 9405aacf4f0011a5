/*
 * A mutex guards the count; wait() sleeps on the condition until the count reaches 0 or below, and
 * countDown() wakes every waiter when it reaches exactly 0.
 */
#include "CountDownLatch.h"

namespace kq {

void CountDownLatch::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  condition_.wait(lock, [this] { return count_ <= 0; });
}

void CountDownLatch::countDown() {
  std::lock_guard<std::mutex> lock(mutex_);
  --count_;
  if (count_ == 0) condition_.notify_all();
}

int CountDownLatch::getCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

// Each pass relocks, so a latch left at 3 takes three countDown() calls.
void CountDownLatch::stop() {
  while (getCount() > 0) countDown();
}

}  // namespace kq
