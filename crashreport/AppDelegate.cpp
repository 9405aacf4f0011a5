/*
 * Starts one watcher thread per watched process name, then blocks until the first watcher to
 * report has launched the crash reporter, and finally joins every thread. A report cancels all
 * watchers and claims reportStarted_ under the mutex, so any later caller returns early. Only the
 * claiming thread finds the crash file, launches the reporter and sets reportDone_, which wakes
 * run().
 */
#include "AppDelegate.h"

#include <thread>

#include "CrashFileFinder.h"
#include "FaultscoutLog.h"
#include "ReportLauncher.h"

namespace faultscout {

const std::vector<std::string>& AppDelegate::watchedProcesses() {
  static const std::vector<std::string> names{"systemd-coredump", "apport"};
  return names;
}

int AppDelegate::run() {
  for (const std::string& name : watchedProcesses())
    operations_.push_back(std::make_unique<FindCrashReporterOperation>(name, this));
  std::vector<std::thread> threads;
  // Each lambda holds a reference into operations_, so the vector must not change while these
  // threads run.
  for (auto& operation : operations_) threads.emplace_back([&operation] { operation->main(); });
  {
    std::unique_lock lock(mutex_);
    // reportDone_ is set only after launchReport returns, so the reporter has been started before
    // any thread is joined.
    reported_.wait(lock, [this] { return reportDone_; });
  }
  for (std::thread& thread : threads) thread.join();
  return 0;
}

void AppDelegate::findOperationDidFindProcess(FindCrashReporterOperation* operation, bool found) {
  // Cancelling first stops the other watcher's polling; the caller's own operation has already
  // left its loop.
  for (auto& each : operations_) each->cancel();
  logLine("process Name: %s,find:%d", operation->processName().c_str(), found ? 1 : 0);
  {
    std::lock_guard lock(mutex_);
    if (reportStarted_) return;
    reportStarted_ = true;
  }
  // Whether the process showed up or not: the report is attempted either way.
  launchReport();
  std::lock_guard lock(mutex_);
  reportDone_ = true;
  reported_.notify_all();
}

std::string AppDelegate::crashFile() const {
  // Blocks the reporting watcher's thread before searching, so the finder's time window is
  // measured from after this pause.
  std::this_thread::sleep_for(setup_.settleDelay);
  const std::string searchName = searchNameFor(parser_);
  const CrashFileFinder finder(setup_.crashFolders, setup_.crashFileTimeInterval);
  const std::string path = finder.find(searchName);
  logLine("filePath %s,searchName %s,timeinterval: %f", path.c_str(), searchName.c_str(),
          static_cast<double>(setup_.crashFileTimeInterval.count()));
  return path;
}

void AppDelegate::launchReport() const {
  const std::optional<std::vector<std::string>> arguments = prepareReport(parser_, crashFile());
  // Without arguments no reporter is started and nothing is logged.
  if (!arguments) return;
  const bool running = startDetached(setup_.reporterPath, *arguments);
  std::string list;
  for (const std::string& argument : *arguments) list += (list.empty() ? "" : " ") + argument;
  logLine("report run:%s,argv:%s", running ? "YES" : "NO", list.c_str());
}

}  // namespace faultscout
