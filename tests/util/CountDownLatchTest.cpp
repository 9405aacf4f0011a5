/*
 * Tests RangeProgressHandler, which maps a stage's progress of 0 to 100 onto a host range [begin,
 * end] and clamps what lies outside, and CountDownLatch, whose wait blocks until the count reaches
 * zero or stop opens it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>

#include "CountDownLatch.h"
#include "RangeProgressHandler.h"

namespace {

TEST(RangeProgressHandler, MapsStageProgressIntoItsRange) {
  struct Case {
    int begin, end, progress, expected;
  };
  // Fractions are dropped: 5..10 at 50 gives 5 + 5 × 50 / 100 = 7.5, seen as 7; 10..99 at 50 gives
  // 54.5, seen as 54.
  const Case cases[] = {{5, 10, 0, 5}, {5, 10, 50, 7}, {5, 10, 100, 10}, {10, 99, 50, 54}, {0, 100, 33, 33}};
  for (const Case& c : cases) {
    int seen = -1;
    kq::RangeProgressHandler handler([&](int p) { seen = p; }, c.begin, c.end);
    handler.onProgress(c.progress);
    EXPECT_EQ(seen, c.expected) << c.begin << ".." << c.end << " at " << c.progress;
  }
}

// A stage that overshoots (a skip past the end of its file) or reports
// nonsense still yields a host percentage inside the range, with no overflow.
TEST(RangeProgressHandler, ClampsProgressOutsideZeroToHundred) {
  struct Case {
    int begin, end, progress, expected;
  };
  // The result is also kept inside 0..100: -50..250 at 75 gives -50 + 300 × 0.75 = 175, seen as
  // 100, and at 0 gives -50, seen as 0.
  const Case cases[] = {{10, 99, 101, 99},     {10, 99, 4'000'000, 99},      {10, 99, INT_MAX, 99}, {10, 99, -1, 10},
                        {10, 99, INT_MIN, 10}, {0, 100, 2'000'000'000, 100}, {-50, 250, 75, 100},   {-50, 250, 0, 0}};
  for (const Case& c : cases) {
    int seen = -1;
    kq::RangeProgressHandler handler([&](int p) { seen = p; }, c.begin, c.end);
    handler.onProgress(c.progress);
    EXPECT_EQ(seen, c.expected) << c.begin << ".." << c.end << " at " << c.progress;
  }
}

TEST(RangeProgressHandler, EmptyCallbackAndBrokenRange) {
  kq::RangeProgressHandler silent(nullptr, 5, 10);
  silent.onProgress(50);  // must not crash
  // A range whose end lies below its begin throws and leaves the old range of 5..10 in place.
  EXPECT_THROW(silent.setRange(20, 10), std::invalid_argument);
  EXPECT_EQ(silent.begin(), 5);
  EXPECT_EQ(silent.end(), 10);
}

TEST(CountDownLatch, WaitBlocksUntilCountedDown) {
  kq::CountDownLatch latch(1);
  std::atomic<bool> released{false};
  std::thread waiter([&] {
    latch.wait();
    released = true;
  });
  // The pause gives the waiter time to block, so released still being false shows that wait held
  // it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(released);
  latch.countDown();
  waiter.join();
  EXPECT_TRUE(released);
  EXPECT_EQ(latch.getCount(), 0);
}

TEST(CountDownLatch, StopOpensForGoodAndWaitOnOpenLatchReturns) {
  kq::CountDownLatch latch(3);
  std::thread waiter([&] { latch.wait(); });
  latch.stop();
  waiter.join();
  EXPECT_EQ(latch.getCount(), 0);
  latch.wait();
  // countDown after stop still counts, taking the count below zero to -1.
  latch.countDown();
  EXPECT_EQ(latch.getCount(), -1);
}

}  // namespace
