// A stand-in for the desktop application on its crash path: installs the
// crash handler the way main() does, then dies the way argv[1] says.
//   armed   a fault two seconds later on the main thread when
//           FIXARO_TEST_CRASH=1, else a clean exit after three seconds;
//           a log file made after install must go with the report
//   thread  a bad memory access on a worker thread
//   abort   abort()
//   overflow  the main thread's stack runs out
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/CrashHandler.h"
#include "core/PublicFunction.h"
#include "core/YXLog.h"

namespace {

char hookMarker[4096];

// What the engine's discard does in spirit: a few system calls, nothing more.
void markHookRan() {
  const int fd = open(hookMarker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

// Not a tail call, and a frame the optimiser cannot drop; the end condition
// is never met, since nothing else writes `keepGoing`.
volatile bool keepGoing = true;
int recurse(int depth) {
  volatile char frame[1024];
  frame[depth % sizeof frame] = static_cast<char>(depth);
  return keepGoing ? recurse(depth + 1) + frame[0] : frame[0];
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  YXLog::shareYXLog().writeMyLog(QStringLiteral("helper start"));
  if (!CrashHandler::install()) return 3;
  const QByteArray marker = QFile::encodeName(PublicFunction::logDir() + "/hook-ran");
  strncpy(hookMarker, marker.constData(), sizeof hookMarker - 1);
  CrashHandler::setCrashHook(markHookRan);

  if (mode == QLatin1String("thread")) {
    std::thread worker([] {
      volatile int* volatile address = nullptr;
      *address = 1;
    });
    worker.join();
    return 0;
  }
  if (mode == QLatin1String("abort")) abort();
  if (mode == QLatin1String("overflow")) return recurse(0);

  QFile late(PublicFunction::logDir() + "/late.log");
  if (!late.open(QIODevice::WriteOnly) || late.write("made after install\n") < 0) return 4;
  late.close();
  if (!CrashHandler::armTestCrashFromEnvironment()) QTimer::singleShot(3000, &application, &QCoreApplication::quit);
  return application.exec();
}
