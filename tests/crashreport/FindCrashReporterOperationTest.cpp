// The watchers: a process that shows up is found at once, by its kernel
// name even when that is cut to 15 bytes; one that never shows up is
// reported missing after the attempts; a cancelled watcher stays silent.
#include <gtest/gtest.h>

#include <mutex>

#include "CrashTestSupport.h"
#include "FindCrashReporterOperation.h"

namespace {

// Keeps one Report per callback, taking the lock because in the cancel test main() runs on a
// second thread. The tests read `reports` only after main() has returned or that thread has been
// joined.
class RecordingDelegate : public faultscout::FindCrashReporterDelegate {
 public:
  // Stores isFinished() as it is at the moment of the callback, so a test can check that the
  // operation was already marked finished when the delegate heard from it.
  void findOperationDidFindProcess(faultscout::FindCrashReporterOperation* operation, bool found) override {
    std::lock_guard lock(mutex_);
    reports.push_back({operation, found, operation->isFinished()});
  }
  struct Report {
    faultscout::FindCrashReporterOperation* operation;
    bool found;
    bool finishedBeforeReport;
  };
  std::mutex mutex_;
  std::vector<Report> reports;
};

using Clock = std::chrono::steady_clock;

}  // namespace

// "systemd-coredump" has 16 characters, so its kernel name is cut, while "apport" fits whole; both
// must be found.
TEST(FindCrashReporterOperation, FindsWatchedProcessesByTheirKernelName) {
  for (const char* name : {"systemd-coredump", "apport"}) {
    SCOPED_TRACE(name);
    // Checked before the fake process starts, so a process of that name already running on the
    // machine fails the test instead of letting it pass without proving anything.
    EXPECT_FALSE(faultscout::FindCrashReporterOperation::processIsRunning(name));
    crashtest::NamedProcess process(name);
    ASSERT_TRUE(process.started());
    RecordingDelegate delegate;
    faultscout::FindCrashReporterOperation operation(name, &delegate);
    const auto start = Clock::now();
    operation.main();
    // The 400 ms bound expects a process that is already running to be reported on the first look,
    // without waiting out any interval.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(400));
    ASSERT_EQ(delegate.reports.size(), 1u);
    EXPECT_TRUE(delegate.reports[0].found);
    EXPECT_TRUE(delegate.reports[0].finishedBeforeReport);
    EXPECT_EQ(operation.noOfRuns(), 0);
    process.stop();
    EXPECT_FALSE(faultscout::FindCrashReporterOperation::processIsRunning(name));
  }
}

// "apport" is a prefix of "apport-gtk", yet it must not match.
TEST(FindCrashReporterOperation, NameIsMatchedWholeNotAsAPrefix) {
  crashtest::NamedProcess process("apport-gtk");
  ASSERT_TRUE(process.started());
  EXPECT_TRUE(faultscout::FindCrashReporterOperation::processIsRunning("apport-gtk"));
  EXPECT_FALSE(faultscout::FindCrashReporterOperation::processIsRunning("apport"));
}

// Four attempts with 50 ms given: the at-least-200 ms bound (4 × 50) expects a wait to follow
// every attempt, the last one included.
TEST(FindCrashReporterOperation, ReportsMissingAfterItsAttempts) {
  RecordingDelegate delegate;
  faultscout::FindCrashReporterOperation operation("no-such-process", &delegate, 4, std::chrono::milliseconds(50));
  const auto start = Clock::now();
  operation.main();
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
  ASSERT_EQ(delegate.reports.size(), 1u);
  EXPECT_FALSE(delegate.reports[0].found);
  EXPECT_EQ(operation.noOfRuns(), 4);
  EXPECT_TRUE(operation.isFinished());
}

// 1000 attempts at 20 ms would take at least 20 s. The watcher is cancelled after about 100 ms and
// must return within 500 ms, with fewer runs than allowed and no report at all.
TEST(FindCrashReporterOperation, CancelledWatcherEndsSoonAndStaysSilent) {
  RecordingDelegate delegate;
  faultscout::FindCrashReporterOperation operation("no-such-process", &delegate, 1000, std::chrono::milliseconds(20));
  std::thread watcher([&operation] { operation.main(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto cancelled = Clock::now();
  operation.cancel();
  watcher.join();
  EXPECT_LT(Clock::now() - cancelled, std::chrono::milliseconds(500));
  EXPECT_TRUE(operation.isFinished());
  EXPECT_LT(operation.noOfRuns(), 1000);
  EXPECT_TRUE(delegate.reports.empty());
}
