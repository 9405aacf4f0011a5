/*
 * Prepares, ahead of time, everything the signal path in CrashSignalPath needs. install copies
 * folders, process name, executable path and version into the fixed fields of crash::state(), then
 * builds Faultscout's argument vector as a LaunchPlan before installing the handlers. A watcher on
 * the log folder calls refreshAttachments, which rebuilds the plan under planMutex only when the
 * set of log files changed. Each plan is published by swapping the atomic pointer; the old plan is
 * left in place for a handler that may still be reading it.
 */
#include "core/CrashHandler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/CrashState.h"
#include "core/PublicFunction.h"

namespace {

// installedDatabase and currentAttachments are only read or written while this is held.
std::mutex planMutex;  // one rebuild at a time
QString installedDatabase;
QStringList currentAttachments;

// Copies into a fixed field, cut to fit.
template <size_t N>
void copyField(char (&field)[N], const QByteArray& value) {
  // Keeps room for the terminator: with N = 64, a 70-byte value keeps its first 63 bytes.
  const size_t length = std::min(static_cast<size_t>(value.size()), N - 1);
  memcpy(field, value.constData(), length);
  field[length] = '\0';
}

char* duplicate(const QByteArray& bytes) {
  // Copies size + 1 bytes to take the '\0' that QByteArray keeps after its data.
  char* copy = new char[static_cast<size_t>(bytes.size()) + 1];
  memcpy(copy, bytes.constData(), static_cast<size_t>(bytes.size()) + 1);
  return copy;
}

// Every file of the log folder whose name contains "log", by name.
QStringList logAttachments() {
  QStringList paths;
  // Hidden files count too; the match is a case-sensitive substring, so "engine.log" and "logfile"
  // match but "LOG.txt" does not.
  const QFileInfoList entries = QDir(QFile::decodeName(crash::state().logFolder))
                                    .entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& entry : entries)
    if (entry.fileName().contains(QLatin1String("log"))) paths << entry.absoluteFilePath();
  return paths;
}

QStringList argumentsFor(const QString& database, const QStringList& attachments) {
  QStringList arguments{QStringLiteral("--database"), database,
                        QStringLiteral("--appname"),  QString::fromLatin1(CrashHandler::kAppName),
                        QStringLiteral("--version"),  QStringLiteral(FIXARO_VERSION),
                        QStringLiteral("--localname"), QFile::decodeName(crash::state().processName)};
  for (const QString& path : attachments) arguments << QStringLiteral("--attachment") << path;
  return arguments;
}

// Builds a new plan and publishes it; the old one stays valid (see LaunchPlan).
void publishPlan(const QStringList& attachments) {
  const QByteArray launcher = QFile::encodeName(CrashHandler::launcherPath());
  const QStringList arguments = argumentsFor(installedDatabase, attachments);
  // One slot more than the arguments for argv[0] and one for the closing null: eight fixed
  // arguments plus two attachments need twelve slots.
  char** argv = new char*[static_cast<size_t>(arguments.size()) + 2];
  argv[0] = duplicate(launcher);
  for (qsizetype i = 0; i < arguments.size(); ++i) argv[i + 1] = duplicate(QFile::encodeName(arguments[i]));
  argv[arguments.size() + 1] = nullptr;
  // The handler derives local time from this offset, so it is refreshed with every plan.
  crash::state().utcOffset = QDateTime::currentDateTime().offsetFromUtc();
  // launcherPath shares argv[0]'s storage; the previous plan is not freed.
  crash::state().launch = new crash::LaunchPlan{argv[0], argv};
  // Kept so refreshAttachments can tell whether anything changed.
  currentAttachments = attachments;
}

void watchLogFolder() {
  QCoreApplication* application = QCoreApplication::instance();
  // Without an application there is no watcher, and new logs are picked up only by explicit
  // refreshAttachments calls.
  if (!application) return;
  // Parented to the application, so it lives as long as the application does.
  auto* watcher = new QFileSystemWatcher(application);
  // A folder's watch reports entries added or removed, not lines written.
  watcher->addPath(QFile::decodeName(crash::state().logFolder));
  QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, application,
                   [] { CrashHandler::refreshAttachments(); });
}

}  // namespace

QString CrashHandler::crashFolder() {
  return PublicFunction::logDir() + QStringLiteral("/crash");
}

QString CrashHandler::launcherPath() {
  return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath() +
         QStringLiteral("/Faultscout");
}

bool CrashHandler::install(const QString& database) {
  static bool installed = false;  // main thread only
  if (installed) {
    // The database argument of a later call is ignored; only the attachments are listed again.
    refreshAttachments();
    return true;
  }
  crash::State& state = crash::state();
  // mkpath also creates the log folder above the crash folder.
  QDir().mkpath(crashFolder());
  copyField(state.crashFolder, QFile::encodeName(crashFolder()));
  copyField(state.logFolder, QFile::encodeName(PublicFunction::logDir()));
  copyField(state.processName, QFile::encodeName(PublicFunction::executeName()));
  copyField(state.executablePath, QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))));
  copyField(state.version, QByteArray(FIXARO_VERSION));
  {
    std::lock_guard lock(planMutex);
    installedDatabase = database;
    // Publishing before the handlers go live means they have a plan from the moment they can run.
    publishPlan(logAttachments());
  }
  // On failure installed stays false, so a later call repeats the whole preparation.
  if (!crash::installSignalHandlers()) return false;
  installed = true;
  watchLogFolder();
  return true;
}

void CrashHandler::setCrashHook(Hook hook) {
  crash::state().hook = hook;
}

void CrashHandler::refreshAttachments() {
  std::lock_guard lock(planMutex);
  // The launch pointer stays null until install has published a plan.
  if (!crash::state().launch.load()) return;  // not installed
  const QStringList attachments = logAttachments();
  // The clock may have moved to or from summer time.
  crash::state().utcOffset = QDateTime::currentDateTime().offsetFromUtc();
  // The offset is updated on every call, but the plan is rebuilt only when the list of files
  // differs.
  if (attachments != currentAttachments) publishPlan(attachments);
}

QStringList CrashHandler::launcherArguments() {
  QStringList arguments;
  // Starts after argv[0] and stops at the null that closes the vector.
  if (const crash::LaunchPlan* plan = crash::state().launch.load())
    for (char* const* word = plan->argv + 1; *word; ++word) arguments << QFile::decodeName(*word);
  return arguments;
}

bool CrashHandler::armTestCrashFromEnvironment() {
  // Only the exact value "1" arms it.
  if (qEnvironmentVariable("FIXARO_TEST_CRASH") != QLatin1String("1")) return false;
  QTimer::singleShot(2000, Qt::PreciseTimer, [] {
    // A real bad access, not raise(): the path a genuine fault takes.
    volatile int* volatile address = nullptr;
    *address = 1;
  });
  return true;
}
