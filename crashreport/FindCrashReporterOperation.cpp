/*
 * Polls /proc for a process whose comm equals the watched name, up to attempts_ times with pause_
 * between tries, on whichever thread calls main(). The atomics let another thread cancel the run
 * and read its progress. A cancelled run stops before its next check and does not call the
 * delegate.
 */
#include "FindCrashReporterOperation.h"

#include <dirent.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <thread>

#include "FaultscoutLog.h"

namespace faultscout {

namespace {

// TASK_COMM_LEN is 16 with the terminating zero.
constexpr size_t kCommLength = 15;

bool isNumber(const char* text) {
  if (!*text) return false;
  for (; *text; ++text)
    if (!isdigit(static_cast<unsigned char>(*text))) return false;
  return true;
}

}  // namespace

FindCrashReporterOperation::FindCrashReporterOperation(std::string processName, FindCrashReporterDelegate* delegate,
                                                       int64_t attempts, std::chrono::milliseconds pause)
    : processName_(std::move(processName)), delegate_(delegate), attempts_(attempts), pause_(pause) {}

bool FindCrashReporterOperation::processIsRunning(const std::string& name) {
  // A 16-byte name like "systemd-coredump" is compared by its first 15 bytes, "systemd-coredum".
  const std::string wanted = name.substr(0, kCommLength);
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return false;
  while (const dirent* entry = readdir(proc.get())) {
    // Only numeric entries are process folders; others such as "self" are skipped.
    if (!isNumber(entry->d_name)) continue;
    std::ifstream comm(std::string("/proc/") + entry->d_name + "/comm");
    std::string line;
    // A process that ended meanwhile has no file any more: skip it.
    if (comm && std::getline(comm, line) && line == wanted) return true;
  }
  return false;
}

void FindCrashReporterOperation::main() {
  bool found = false;
  while (!cancelled_ && noOfRuns_ < attempts_) {
    if (processIsRunning(processName_)) {
      found = true;
      break;
    }
    // Sleep comes before the log and count, so a run that never finds the process takes about 15 ×
    // 500 ms = 7.5 s by default.
    std::this_thread::sleep_for(pause_);
    logLine("%s", processName_.c_str());
    ++noOfRuns_;
  }
  finished_ = true;
  // finished_ is set before the callback, so isFinished() already reads true inside it.
  if (!cancelled_ && delegate_) delegate_->findOperationDidFindProcess(this, found);
}

}  // namespace faultscout
