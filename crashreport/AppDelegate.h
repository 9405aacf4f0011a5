// The launcher's run: two watchers look for the system's crash handlers,
// the first to report makes the crash report once, and the program ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ArgumentParser.h"
#include "FindCrashReporterOperation.h"

namespace faultscout {

class AppDelegate : public FindCrashReporterDelegate {
 public:
  struct Setup {
    std::vector<std::string> crashFolders;
    std::chrono::seconds crashFileTimeInterval;
    std::string reporterPath;
    // Time for the system to finish writing its report.
    std::chrono::milliseconds settleDelay{3000};
  };

  // The system processes that appear when a program crashes.
  static const std::vector<std::string>& watchedProcesses();

  AppDelegate(const ArgumentParser& parser, Setup setup) : parser_(parser), setup_(std::move(setup)) {}

  // Watches, reports once, and returns the exit status.
  int run();

  void findOperationDidFindProcess(FindCrashReporterOperation* operation, bool found) override;

 private:
  std::string crashFile() const;
  void launchReport() const;

  const ArgumentParser& parser_;
  const Setup setup_;
  std::vector<std::unique_ptr<FindCrashReporterOperation>> operations_;
  std::mutex mutex_;
  std::condition_variable reported_;
  bool reportStarted_ = false;
  bool reportDone_ = false;
};

}  // namespace faultscout
