// One run of `reelfix repair`: checks the inputs, repairs each file through
// the engine, saves the repaired copies and collects the outcomes.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "JsonReport.h"
#include "ProgressDisplay.h"
#include "reelfix/Reelfix.h"

namespace reelfix_cli {

class RepairSession {
 public:
  RepairSession(IVideoRepairManager& manager, const Options& options);

  // Folders and engine set-up; false with a one-line `error`.
  bool prepare(std::string& error);
  void run();
  // Stops the operation that is running now (called from the signal watcher).
  void interrupt();
  // Deletes the engine's work folder, and the output folders this run
  // created when they stayed empty.
  void finish();

  const std::vector<FileOutcome>& outcomes() const { return outcomes_; }
  bool interrupted() const { return interrupted_; }
  bool allSaved() const;

 private:
  FileOutcome repairOne(const std::string& file);
  bool checkInput(const std::string& path, const char* what, std::string& error) const;

  IVideoRepairManager& manager_;
  Options options_;
  ProgressDisplay display_;
  std::string outputFolder_;
  std::string sample_;
  std::string framesList_;
  std::string workFolder_;
  std::atomic<int> phase_{0};  // 0 repairing, 1 saving: the kind Stop needs
  std::atomic<bool> interrupted_{false};
  bool initialised_ = false;
  std::vector<std::string> createdFolders_;
  std::vector<FileOutcome> outcomes_;
};

// The report of a run that could not start: every file failed, for `why`.
std::vector<FileOutcome> NotStarted(const Options& options, const std::string& why);

}  // namespace reelfix_cli
