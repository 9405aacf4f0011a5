// Turns Ctrl-C (SIGINT) and SIGTERM into a clean stop of the running engine
// operation. Must be created before any other thread starts, so that every
// thread inherits the blocked signal mask and only the watcher receives them.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace reelfix_cli {

class InterruptWatcher {
 public:
  // `onInterrupt` runs on the watcher thread at the first signal; a second
  // signal runs `onQuickExit` (async-signal-safe work only) and ends the
  // process at once.
  InterruptWatcher(std::function<void()> onInterrupt, void (*onQuickExit)());
  ~InterruptWatcher();

  bool interrupted() const { return interrupted_; }

 private:
  void watch();

  std::function<void()> onInterrupt_;
  void (*onQuickExit_)() = nullptr;
  std::atomic<bool> interrupted_{false};
  std::thread thread_;
};

}  // namespace reelfix_cli
