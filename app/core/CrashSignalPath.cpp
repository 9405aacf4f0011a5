// The signal handler itself. Only async-signal-safe calls from here on
// (open, write, close, mkdir, access, _Fork, execv, sigaction, raise, ...):
// no allocation, no locks, no stdio, no Qt.
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/CrashState.h"
#include "core/SignalSafeText.h"

namespace crash {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kAlternateStackSize = 256 * 1024;
constexpr int kMaxFrames = 128;

std::atomic<bool> handling{false};
// Constant-initialised: reading it needs no guard, even in the handler.
constinit State preparedState;

const char* signalName(int signalNumber) {
  switch (signalNumber) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void writeAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

template <size_t N>
void writeText(int fd, const SignalSafeText<N>& text) {
  writeAll(fd, text.c_str(), text.size());
}

CivilTime localNow() {
  return civilTime(static_cast<int64_t>(time(nullptr)) + state().utcOffset.load());
}

// "<crash folder>/<process>-<yyyy-MM-dd-HHmmss>-<pid>.crash": the process
// name is what Faultscout looks for.
int createReport(const CivilTime& now) {
  SignalSafeText<PATH_MAX> path;
  path.append(state().crashFolder).append("/").append(state().processName).append("-");
  appendCivilTime(path, now, "-", "");
  path.append("-").number(static_cast<uint64_t>(getpid())).append(".crash");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == ENOENT) {
    // The folders were removed while the application ran.
    mkdir(state().logFolder, 0775);
    mkdir(state().crashFolder, 0775);
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  return fd;
}

void writeReport(int fd, int signalNumber, const siginfo_t* info, const CivilTime& now) {
  SignalSafeText<2 * PATH_MAX> text;
  text.append("Process: ").append(state().processName).append(" [").number(static_cast<uint64_t>(getpid()));
  text.append("]\nExecutable: ").append(state().executablePath);
  text.append("\nVersion: ").append(state().version);
  text.append("\nSignal: ").number(static_cast<uint64_t>(signalNumber)).append(" (").append(signalName(signalNumber));
  text.append(")\nCode: ").signedNumber(info ? info->si_code : 0);
  text.append("\nAddress: ").hex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
  text.append("\nThread: ").number(static_cast<uint64_t>(syscall(SYS_gettid)));
  text.append("\nTime: ");
  appendCivilTime(text, now, " ", ":");
  text.append(" (UTC").append(state().utcOffset.load() < 0 ? "-" : "+");
  const long offset = state().utcOffset.load() < 0 ? -state().utcOffset.load() : state().utcOffset.load();
  text.number(static_cast<uint64_t>(offset / 3600), 2).append(":").number(static_cast<uint64_t>(offset / 60 % 60), 2);
  text.append(")\n\nBacktrace:\n");
  writeText(fd, text);
  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  backtrace_symbols_fd(frames, count, fd);
}

// A detached Faultscout: its own session, so it outlives the application,
// and none of the application's descriptors or blocked signals. The caller
// has checked that it exists.
bool startLauncher(const LaunchPlan* plan) {
  const pid_t pid = _Fork();
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setsid();
    syscall(SYS_close_range, 3U, ~0U, 0U);
    execv(plan->launcherPath, plan->argv);
    _exit(127);
  }
  return pid > 0;
}

// Appends lines to the day's application log the way the application's own
// log does: "LOG START" heads a new file, "yyyy-MM-dd HH:mm:ss  message \n".
void writeLogLines(const CivilTime& now, const char* const* messages, size_t count) {
  SignalSafeText<PATH_MAX> dayFile;
  dayFile.append(state().logFolder).append("/").number(static_cast<uint64_t>(now.year), 4).append("-");
  dayFile.number(now.month, 2).append("-").number(now.day, 2).append(".log");

  SignalSafeText<2 * PATH_MAX> lines;
  int fd = open(dayFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    lines.append("LOG START\n");
  } else {
    fd = open(dayFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
  }
  for (size_t i = 0; i < count; ++i) {
    appendCivilTime(lines, now, " ", ":");
    lines.append("  ").append(messages[i]).append(" \n");
  }
  writeText(fd, lines);
  close(fd);
}

void onFatalSignal(int signalNumber, siginfo_t* info, void*) {
  // Another thread crashing meanwhile waits: the first one reports, then
  // the re-raised signal ends the whole process.
  if (handling.exchange(true)) {
    for (;;) pause();
  }
  const int savedErrno = errno;
  const CivilTime now = localNow();

  const int report = createReport(now);
  if (report >= 0) {
    writeReport(report, signalNumber, info, now);
    close(report);
  }

  if (void (*hook)() = state().hook.load()) hook();

  // A missing launcher is skipped, and only the EXCEPTION line tells.
  const LaunchPlan* plan = state().launch.load();
  const char* messages[2];
  size_t count = 0;
  SignalSafeText<64> started;
  if (plan && access(plan->launcherPath, X_OK) == 0) {
    started.append("running crash report find process ").number(startLauncher(plan) ? 1 : 0);
    messages[count++] = started.c_str();
  }
  SignalSafeText<PATH_MAX + 16> exception;
  exception.append("EXCEPTION,").append(plan ? plan->launcherPath : "");
  messages[count++] = exception.c_str();
  writeLogLines(now, messages, count);

  // Die of the same signal, with the default action, as if never caught.
  struct sigaction original;
  memset(&original, 0, sizeof original);
  original.sa_handler = SIG_DFL;
  sigemptyset(&original.sa_mask);
  sigaction(signalNumber, &original, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signalNumber);
  errno = savedErrno;
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signalNumber);
}

}  // namespace

State& state() {
  return preparedState;
}

bool installSignalHandlers() {
  // The alternate stack belongs to the installing thread: there a stack
  // overflow can still be reported. Other threads run the handler on their
  // own stacks.
  static void* const alternateStack = malloc(kAlternateStackSize);
  if (!alternateStack) return false;
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = kAlternateStackSize;
  if (sigaltstack(&stack, nullptr) != 0) return false;

  // backtrace() loads libgcc on first use, which allocates: do it now.
  void* frames[4];
  backtrace(frames, 4);

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // One fatal signal at a time on the thread that handles it.
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kFatalSignals) sigaddset(&action.sa_mask, signalNumber);
  bool installed = true;
  for (int signalNumber : kFatalSignals) installed &= sigaction(signalNumber, &action, nullptr) == 0;
  return installed;
}

}  // namespace crash
