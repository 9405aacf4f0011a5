// Receives the engine's callbacks and shows progress on standard error: a
// redrawn bar on a terminal, plain percentage lines otherwise.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "reelfix/Reelfix.h"

namespace reelfix_cli {

class ProgressDisplay : public IVideoRepairDelegate {
 public:
  explicit ProgressDisplay(bool enabled);
  ~ProgressDisplay();

  // Starts showing one step ("repairing", "saving") of one file.
  void begin(const std::string& step, const std::string& name);
  // Clears the bar so that a message can be printed on a clean line.
  void end();

  int OnNotify(int code, unsigned int percent, unsigned long long reserved, void* context) override;

  // What the engine said during the current step (empty when nothing).
  std::string savedPath();
  std::string lastError();
  std::string lastWarning();
  // What the scan of an advanced repair stepped over, when it said.
  struct Skipped {
    uint64_t bytes = 0;
    uint64_t regions = 0;
  };
  std::optional<Skipped> skipped();
  void OnStart() override {}
  void OnStop() override {}
  void OnPause() override {}
  void OnResume() override {}
  void OnFinish() override {}

 private:
  void draw();
  void tick();

  const bool enabled_;
  const bool terminal_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string step_;
  std::string name_;
  int percent_ = -1;
  std::string savedPath_;
  std::string lastError_;
  std::string lastWarning_;
  std::optional<Skipped> skipped_;
  bool active_ = false;
  bool quit_ = false;
  long long startedMs_ = 0;
  std::thread ticker_;
};

}  // namespace reelfix_cli
