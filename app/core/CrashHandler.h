// The desktop application's last words: when it dies from a fatal signal
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) it writes a crash report into
// the user's crash folder, lets the engine discard its unfinished files,
// starts Faultscout (which hands the report and the logs to the reporter),
// notes "EXCEPTION,<launcher>" in its daily log and dies of the same signal.
//
// The handler runs in a process that is already broken, so it only does
// async-signal-safe work: everything it needs (paths, Faultscout's argument
// vector) is built here beforehand, on the main thread.
#pragma once

#include <QString>
#include <QStringList>

class CrashHandler {
 public:
  // A clean-up that is safe inside a signal handler (the engine's
  // ReelfixDiscardUnfinished).
  using Hook = void (*)();

  // The crash database the reports belong to.
  static constexpr const char* kDatabase = "fixaro_linux";
  static constexpr const char* kAppName = "KQ_VideoRepair";

  // Prepares the crash path and installs the handlers, on an alternate
  // stack (so a stack overflow of the calling thread is reported too).
  // Call once from main() after the QCoreApplication exists; when it does,
  // new log files are added to the attachments as they appear. A second
  // call only refreshes. False when the handlers could not be installed.
  static bool install(const QString& database = QString::fromLatin1(kDatabase));

  // Runs in the handler before Faultscout starts; null for none.
  static void setCrashHook(Hook hook);

  // Lists the log folder again, so that log files made since install (the
  // next day's log, the engine's log) go with the report. Any thread.
  static void refreshAttachments();

  // With FIXARO_TEST_CRASH=1 in the environment, a bad memory access on the
  // main thread two seconds from now, to try the whole crash path with the
  // real application. Needs a running event loop. True when armed.
  static bool armTestCrashFromEnvironment();

  // What the handler would use, for the log and for tests: the folder of
  // crash reports, the launcher, and its arguments (without the program).
  static QString crashFolder();
  static QString launcherPath();
  static QStringList launcherArguments();
};
