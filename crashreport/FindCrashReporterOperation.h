// Watches for a system process that announces a crash (the core dump
// handler, the crash reporter): a few attempts half a second apart, then it
// tells its delegate whether the process showed up.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace faultscout {

class FindCrashReporterOperation;

class FindCrashReporterDelegate {
 public:
  virtual void findOperationDidFindProcess(FindCrashReporterOperation* operation, bool found) = 0;

 protected:
  ~FindCrashReporterDelegate() = default;
};

class FindCrashReporterOperation {
 public:
  static constexpr int64_t kAttempts = 15;
  static constexpr std::chrono::milliseconds kPause{500};

  explicit FindCrashReporterOperation(std::string processName, FindCrashReporterDelegate* delegate,
                                      int64_t attempts = kAttempts, std::chrono::milliseconds pause = kPause);

  // Runs the attempts on the calling thread, then reports (unless cancelled).
  void main();
  // Ends the attempts early; a cancelled operation does not report.
  void cancel() { cancelled_ = true; }

  const std::string& processName() const { return processName_; }
  bool isFinished() const { return finished_; }
  int64_t noOfRuns() const { return noOfRuns_; }

  // True when a process whose name (/proc/<pid>/comm) is `name` runs. The
  // kernel keeps only the first 15 bytes of a name, so a longer one is
  // compared by those.
  static bool processIsRunning(const std::string& name);

 private:
  const std::string processName_;
  FindCrashReporterDelegate* const delegate_;
  const int64_t attempts_;
  const std::chrono::milliseconds pause_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int64_t> noOfRuns_{0};
};

}  // namespace faultscout
