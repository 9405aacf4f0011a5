// The watchers: a process that shows up is found at once, by its kernel
// name even when that is cut to 15 bytes; one that never shows up is
// reported missing after the attempts; a cancelled watcher stays silent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>

#include <mutex>

#include "CrashTestSupport.h"
#include "FindCrashReporterOperation.h"

namespace {

class RecordingDelegate : public faultscout::FindCrashReporterDelegate {
 public:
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

// A child process that calls itself `name` until it is killed.
class NamedProcess {
 public:
  explicit NamedProcess(const char* name) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_NAME, name);
      const char byte = 1;
      (void)!write(ready[1], &byte, 1);
      for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    (void)!read(ready[0], &byte, 1);
    close(ready[0]);
  }
  ~NamedProcess() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

using Clock = std::chrono::steady_clock;

}  // namespace

TEST(FindCrashReporterOperation, FindsWatchedProcessesByTheirKernelName) {
  for (const char* name : {"systemd-coredump", "apport"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(faultscout::FindCrashReporterOperation::processIsRunning(name));
    NamedProcess process(name);
    ASSERT_TRUE(process.started());
    RecordingDelegate delegate;
    faultscout::FindCrashReporterOperation operation(name, &delegate);
    const auto start = Clock::now();
    operation.main();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(400));
    ASSERT_EQ(delegate.reports.size(), 1u);
    EXPECT_TRUE(delegate.reports[0].found);
    EXPECT_TRUE(delegate.reports[0].finishedBeforeReport);
    EXPECT_EQ(operation.noOfRuns(), 0);
    process.stop();
    EXPECT_FALSE(faultscout::FindCrashReporterOperation::processIsRunning(name));
  }
}

TEST(FindCrashReporterOperation, NameIsMatchedWholeNotAsAPrefix) {
  NamedProcess process("apport-gtk");
  ASSERT_TRUE(process.started());
  EXPECT_TRUE(faultscout::FindCrashReporterOperation::processIsRunning("apport-gtk"));
  EXPECT_FALSE(faultscout::FindCrashReporterOperation::processIsRunning("apport"));
}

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
