/*
 * Handles SIGINT, SIGTERM and SIGHUP on one dedicated thread with sigwait rather than a signal
 * handler. The constructor blocks these signals in the calling thread, and the watcher thread
 * inherits that mask. The first signal runs onInterrupt. A second signal runs onQuickExit and ends
 * the process with status 130. The destructor sends SIGUSR1 to end the watcher and then joins it.
 */
#include "InterruptWatcher.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace reelfix_cli {

namespace {

sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGUSR1);  // used only to end the watcher itself
  return set;
}

}  // namespace

InterruptWatcher::InterruptWatcher(std::function<void()> onInterrupt, void (*onQuickExit)())
    : onInterrupt_(std::move(onInterrupt)), onQuickExit_(onQuickExit) {
  const sigset_t set = watchedSignals();
  // The mask is set before the thread starts, so the watcher inherits it and sigwait can collect
  // the signals.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  thread_ = std::thread([this] { watch(); });
}

InterruptWatcher::~InterruptWatcher() {
  pthread_kill(thread_.native_handle(), SIGUSR1);
  thread_.join();
}

void InterruptWatcher::watch() {
  const sigset_t set = watchedSignals();
  for (;;) {
    int signal = 0;
    // A failed wait is simply retried.
    if (sigwait(&set, &signal) != 0) continue;
    if (signal == SIGUSR1) return;
    // exchange returns the earlier value, so only a signal that arrives after the first one takes
    // the quick exit.
    if (interrupted_.exchange(true)) {
      static const char kMessage[] = "\nreelfix: interrupted again, quitting now\n";
      // Only write and _exit are used on this path, not stdio or exit.
      [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
      // Nothing half-written may stay behind, not even under a private name.
      if (onQuickExit_) onQuickExit_();
      _exit(130);
    }
    if (onInterrupt_) onInterrupt_();
  }
}

}  // namespace reelfix_cli
