// Runs a program from an argument vector (never through a shell), drains its
// standard output and error together so neither pipe can stall it, and lets
// another thread end it. Each child leads its own process group, so ending
// it also ends whatever it started, and nothing else of the user's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace util {

struct ChildResult {
  bool started = false;  // false: the program could not be started at all
  bool killed = false;   // ended by StopAllChildren() or StopChildrenOf()
  int exitStatus = -1;   // exit code when it exited normally, else -1
  int termSignal = 0;    // the signal that ended it, else 0
  std::string standardOutput;
  std::string standardError;

  bool succeeded() const { return started && !killed && exitStatus == 0; }
};

// Each stream keeps at most `outputLimit` bytes: its beginning and its end.
// `owner` (any address, may be null) lets StopChildrenOf find the child.
// `inputFd`, when not -1, becomes the child's descriptor 3 (ffmpeg's
// "pipe:3") and is closed here once the child holds it, started or not: the
// writer on the other end then sees the reader go when the child ends.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     size_t outputLimit = 4u << 20, const void* owner = nullptr, int inputFd = -1);

// Ends (SIGKILL to the process group) every child that RunChild is waiting
// on. Returns how many were signalled.
int StopAllChildren();

// Sends `signal` to the process groups of the children started for `owner`
// only. Returns how many were signalled.
int StopChildrenOf(const void* owner, int signal);

// Holds (SIGSTOP) or lets go on (SIGCONT) the process groups of the children
// started for `owner`, without counting them as ended.
int HoldChildrenOf(const void* owner, bool hold);

// SIGKILL to every running child's process group, with async-signal-safe
// calls only: for a host that must quit at once.
void KillChildrenNow();

}  // namespace util
