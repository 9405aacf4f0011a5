// What the crash handler needs, prepared beforehand: shared by the
// preparation (CrashHandler.cpp) and the signal path (CrashSignalPath.cpp).
#pragma once

#include <climits>
#include <csignal>

#include <atomic>

namespace crash {

// Faultscout's path and argument vector (argv[0] is the path). Published
// whole through an atomic pointer and never freed: a crashing thread may
// read an older one while the list is rebuilt.
struct LaunchPlan {
  const char* launcherPath;
  char* const* argv;
};

struct State {
  char crashFolder[PATH_MAX] = {};  // without a trailing slash
  char logFolder[PATH_MAX] = {};
  char processName[256] = {};
  char executablePath[PATH_MAX] = {};
  char version[64] = {};
  std::atomic<const LaunchPlan*> launch{nullptr};
  std::atomic<void (*)()> hook{nullptr};
  // Local time minus UTC, in seconds, taken when the plan was last built.
  std::atomic<long> utcOffset{0};
};

State& state();

// Installs the handler for each fatal signal; false when one failed.
bool installSignalHandlers();

}  // namespace crash
