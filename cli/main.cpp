// reelfix: repairs damaged video files from the command line, through the
// same engine library and interface as the desktop application.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "EngineLibrary.h"
#include "InterruptWatcher.h"
#include "JsonReport.h"
#include "RepairSession.h"

using namespace reelfix_cli;

namespace {

constexpr int kAllSaved = 0;
constexpr int kSomethingFailed = 1;
constexpr int kBadUsage = 2;

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseCommandLine(argc, argv, options, error)) {
    std::fprintf(stderr, "reelfix: %s\n%s", error.c_str(), UsageText());
    if (AsksForJson(argc, argv)) std::fputs(JsonReport({}, false, error).c_str(), stdout);
    return kBadUsage;
  }
  if (options.action == Options::Action::Help || options.action == Options::Action::Version) {
    if (options.action == Options::Action::Help)
      std::fputs(UsageText(), stdout);
    else
      std::printf("reelfix (Fixaro) %s\n", REELFIX_VERSION);
    // "reelfix --help > /dev/full" must not claim success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "reelfix: write error: %s\n", std::strerror(errno));
      return kSomethingFailed;
    }
    return kAllSaved;
  }

  // Ready before any interrupt can come: a second one quits at once, from
  // the watcher's thread, with this report.
  static std::string quickExitReport;
  if (options.json) {
    std::vector<FileOutcome> stopped = NotStarted(options, "interrupted twice: quit at once");
    for (FileOutcome& outcome : stopped) outcome.status = "stopped";
    quickExitReport = JsonReport(stopped, true, "interrupted twice: quit at once");
  }
  std::atomic<RepairSession*> session{nullptr};
  // Created first, so that every later thread blocks the signals it handles.
  InterruptWatcher watcher(
      [&session] {
        std::fputs("\nreelfix: stopping...\n", stderr);
        if (RepairSession* running = session.load()) running->interrupt();
      },
      [] {
        if (const ReelfixDiscardUnfinishedFunction discard = EngineDiscardFunction()) discard();
        std::fflush(stdout);
        for (size_t done = 0; done < quickExitReport.size();) {
          const ssize_t wrote = write(STDOUT_FILENO, quickExitReport.data() + done, quickExitReport.size() - done);
          if (wrote <= 0) break;
          done += static_cast<size_t>(wrote);
        }
      });

  IVideoRepairManager* manager = LoadEngine(error);
  if (!manager) {
    std::fprintf(stderr, "reelfix: %s\n", error.c_str());
    if (options.json) std::fputs(JsonReport(NotStarted(options, error), false, error).c_str(), stdout);
    return kSomethingFailed;
  }
  RepairSession repair(*manager, options);
  if (!repair.prepare(error)) {
    std::fprintf(stderr, "reelfix: %s\n", error.c_str());
    repair.finish();
    if (options.json) std::fputs(JsonReport(NotStarted(options, error), false).c_str(), stdout);
    return kSomethingFailed;
  }
  session = &repair;
  if (!watcher.interrupted()) repair.run();
  session = nullptr;
  repair.finish();

  // An interrupt that came after the last save stopped nothing: the exit
  // status, the message and the report all say the same.
  const bool interrupted = repair.interrupted() && !repair.allSaved();
  if (options.json) std::fputs(JsonReport(repair.outcomes(), interrupted).c_str(), stdout);
  if (interrupted) std::fputs("reelfix: interrupted\n", stderr);
  return repair.allSaved() ? kAllSaved : kSomethingFailed;
}
