#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>

extern char** environ;

namespace util {

namespace {

std::mutex g_childrenMutex;
struct RunningChild {
  pid_t pid;
  std::atomic<bool>* killed;
  const void* owner;
  bool operator<(const RunningChild& other) const { return pid < other.pid; }
};
std::set<RunningChild> g_children;

// The same children once more, in a table that a quick exit can walk with
// async-signal-safe calls only.
constexpr int kChildSlots = 64;
std::atomic<pid_t> g_childSlots[kChildSlots];

void rememberForQuickExit(pid_t pid) {
  for (auto& slot : g_childSlots) {
    pid_t expected = 0;
    if (slot.compare_exchange_strong(expected, pid)) return;
  }
}

void forgetForQuickExit(pid_t pid) {
  for (auto& slot : g_childSlots) {
    pid_t expected = pid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

// Keeps the head and the tail of a long stream; the middle of a multi-megabyte
// ffmpeg report holds nothing the log needs.
class BoundedText {
 public:
  explicit BoundedText(size_t limit) : limit_(limit) {}
  void append(const char* data, size_t length) {
    const size_t headRoom = limit_ / 2 > head_.size() ? limit_ / 2 - head_.size() : 0;
    const size_t toHead = std::min(headRoom, length);
    head_.append(data, toHead);
    data += toHead;
    length -= toHead;
    if (length == 0) return;
    dropped_ = true;
    tail_.append(data, length);
    const size_t tailLimit = limit_ - limit_ / 2;
    if (tail_.size() > 2 * tailLimit) tail_.erase(0, tail_.size() - tailLimit);
  }
  std::string take() {
    const size_t tailLimit = limit_ - limit_ / 2;
    if (tail_.size() > tailLimit) tail_.erase(0, tail_.size() - tailLimit);
    if (!dropped_) return head_ + tail_;
    return head_ + "\n[...]\n" + tail_;
  }

 private:
  size_t limit_;
  bool dropped_ = false;
  std::string head_;
  std::string tail_;
};

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void drain(int outFd, int errFd, BoundedText& out, BoundedText& err) {
  char buffer[65536];
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? out : err).append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// What the child needs, all prepared before the fork: after it, in a
// process with other threads, only async-signal-safe calls are allowed.
struct Launch {
  const char* program;
  char* const* argv;
  int out;
  int err;
  int input;  // -1: none
  pid_t parent;
};

[[noreturn]] void becomeChild(const Launch& launch, int reportFd) {
  // Its own process group: a stop ends it and whatever it started.
  setpgid(0, 0);
  // It dies with this process, even one killed without a chance to clean up.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != launch.parent) _exit(127);  // the parent went before the line above
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGQUIT, SIGXFSZ}) sigaction(sig, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The child gets no terminal input: ffmpeg would otherwise read keys from it.
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const bool wired = nothing >= 0 && dup2(nothing, 0) == 0 && dup2(launch.out, 1) == 1 && dup2(launch.err, 2) == 2 &&
                     (launch.input < 0 || dup2(launch.input, 3) == 3);
  if (wired) execve(launch.program, launch.argv, environ);
  const int error = errno;
  [[maybe_unused]] const ssize_t ignored = write(reportFd, &error, sizeof error);
  _exit(127);
}

// Forks and execs; the child's pid, or -1 when the program could not be
// started (reported back through a close-on-exec pipe, which an exec closes).
pid_t startChild(const Launch& launch) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  // Above the descriptors the child sets up, so none of them replaces it.
  const int high = fcntl(report[1], F_DUPFD_CLOEXEC, 10);
  close(report[1]);
  if (high < 0) {
    close(report[0]);
    return -1;
  }
  report[1] = high;
  const pid_t pid = fork();
  if (pid == 0) becomeChild(launch, report[1]);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return -1;
  }
  int error = 0;
  ssize_t got;
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got <= 0) return pid;
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  errno = error;
  return -1;
}

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments, size_t outputLimit,
                     const void* owner, int inputFd) {
  ChildResult result;
  // A copy well above 3, so that the move to 3 below always happens (a move
  // onto itself would keep close-on-exec) and never lands on a pipe's end.
  int childInput = inputFd >= 0 ? fcntl(inputFd, F_DUPFD_CLOEXEC, 10) : -1;
  closeIfOpen(inputFd);
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  if (pipe2(outPipe, O_CLOEXEC) != 0) return closeIfOpen(childInput), result;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    closeIfOpen(outPipe[0]);
    closeIfOpen(outPipe[1]);
    closeIfOpen(childInput);
    return result;
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const Launch launch{program.c_str(), argv.data(), outPipe[1], errPipe[1], childInput, getpid()};

  std::atomic<bool> killed{false};
  pid_t pid = -1;
  {
    // Registered under the lock that StopAllChildren takes, so a stop can
    // never miss a child that has just started.
    std::lock_guard<std::mutex> lock(g_childrenMutex);
    pid = startChild(launch);
    if (pid > 0) {
      g_children.insert({pid, &killed, owner});
      rememberForQuickExit(pid);
    }
  }
  closeIfOpen(outPipe[1]);
  closeIfOpen(errPipe[1]);
  closeIfOpen(childInput);
  if (pid <= 0) {
    closeIfOpen(outPipe[0]);
    closeIfOpen(errPipe[0]);
    return result;
  }
  result.started = true;

  BoundedText out(outputLimit);
  BoundedText err(outputLimit);
  drain(outPipe[0], errPipe[0], out, err);
  closeIfOpen(outPipe[0]);
  closeIfOpen(errPipe[0]);

  // Unregister before reaping: while registered the pid cannot be reused,
  // so a stop never signals a stranger.
  {
    std::lock_guard<std::mutex> lock(g_childrenMutex);
    g_children.erase({pid, &killed, owner});
    forgetForQuickExit(pid);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  result.killed = killed;
  result.standardOutput = out.take();
  result.standardError = err.take();
  return result;
}

namespace {

int signalChildren(bool (*chosen)(const RunningChild&, const void*), const void* owner, int signal, bool ends = true) {
  std::lock_guard<std::mutex> lock(g_childrenMutex);
  int count = 0;
  for (const RunningChild& child : g_children) {
    if (!chosen(child, owner)) continue;
    if (ends) child.killed->store(true);
    if (kill(-child.pid, signal) == 0 || kill(child.pid, signal) == 0) ++count;
  }
  return count;
}

}  // namespace

int StopAllChildren() {
  return signalChildren([](const RunningChild&, const void*) { return true; }, nullptr, SIGKILL);
}

void KillChildrenNow() {
  for (auto& slot : g_childSlots)
    if (const pid_t pid = slot.load(); pid > 0) kill(-pid, SIGKILL);
}

int StopChildrenOf(const void* owner, int signal) {
  if (!owner) return 0;
  return signalChildren([](const RunningChild& child, const void* o) { return child.owner == o; }, owner, signal);
}

int HoldChildrenOf(const void* owner, bool hold) {
  if (!owner) return 0;
  return signalChildren([](const RunningChild& child, const void* o) { return child.owner == o; }, owner,
                        hold ? SIGSTOP : SIGCONT, false);
}

}  // namespace util
