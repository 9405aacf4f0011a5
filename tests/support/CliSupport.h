// Drives the reelfix command line as a child process in a chosen folder, with
// its output captured, so a test can watch it, signal it and wait for it; and
// looks over folder trees before and after a run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct CliOutcome {
  int exitCode = -1;      // the exit code when the program exited
  int signal = 0;         // the signal that ended it, else 0
  bool timedOut = false;  // ended by the test after its time limit
  std::string out;
  std::string err;
  // "exit 1", "killed by signal 11", "still running after the time limit"
  std::string describe() const;
};

// Children given the same gate start their programs together, when it opens.
class StartGate {
 public:
  StartGate();
  ~StartGate();
  StartGate(const StartGate&) = delete;
  StartGate& operator=(const StartGate&) = delete;
  void open();
  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

// A started program; it leads its own process group, which is killed when the
// object goes away while the program still runs.
class CliProcess {
 public:
  CliProcess(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
             const StartGate* gate = nullptr);
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  void signal(int number);
  void killGroup();
  // Waits for the end; past `limit` the group is killed and timedOut set.
  CliOutcome wait(std::chrono::milliseconds limit = std::chrono::seconds(90));

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  std::string outPath_;
  std::string errPath_;
};

std::string ReelfixProgram();
// `reelfix repair ARGUMENTS...` run in `folder`.
CliOutcome RunReelfixRepair(const std::vector<std::string>& arguments, const std::string& folder);

// Every regular file below `root` (symbolic links not followed) with its SHA-1.
std::map<std::string, std::string> HashFilesBelow(const std::string& root);
// Every path below `root` (any kind) whose own name starts with `prefix`, or equals it when `whole`.
std::vector<std::string> NamesBelow(const std::string& root, const std::string& prefix, bool whole = false);
// True when `root` is missing or holds nothing.
bool MissingOrEmpty(const std::string& root);

bool ContainsNoCase(const std::string& text, const std::string& fragment);
bool IsValidUtf8(const std::string& text);

// A small healthy clip, re-encoded for `extension` (".mp4", ".mkv", ".ts", ...).
void MakeHealthyClip(const std::string& path, const std::string& extension, double seconds = 1);
// A clip that a remux mends: garbage after its end.
void MakeDamagedClip(const std::string& path, double seconds = 2);

}  // namespace testing_support
