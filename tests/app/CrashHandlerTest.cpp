// The crash path: a process with the handler installed dies of the signal
// that hit it, leaving a crash report with a backtrace, the engine hook run
// and an "EXCEPTION" line in its log; with Faultscout beside it, the report
// and the logs end up in an archive in the user's crash folder.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <optional>

#include "core/CrashHandler.h"

namespace {

const QString kHelper = QStringLiteral(CRASH_HANDLER_HELPER);
const QString kBinDir = QStringLiteral(REELFIX_BIN_DIR);

// Runs the helper with XDG_STATE_HOME set and `extra` ("NAME=value") added,
// and returns its wait status, or -1 when it had to be killed.
int runHelper(const QString& program, const QString& mode, const QString& state, const QList<QByteArray>& extra = {}) {
  QList<QByteArray> environment{"XDG_STATE_HOME=" + QFile::encodeName(state)};
  environment << extra;
  for (char** entry = environ; *entry; ++entry) {
    const QByteArray text(*entry);
    const QByteArray name = text.left(text.indexOf('=') + 1);
    if (!name.isEmpty() && name != "FIXARO_TEST_CRASH=" &&
        std::none_of(environment.begin(), environment.end(), [&](const QByteArray& set) { return set.startsWith(name); }))
      environment << text;
  }
  std::vector<char*> envp;
  for (QByteArray& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  QByteArray path = QFile::encodeName(program);
  QByteArray word = mode.toLocal8Bit();
  char* argv[] = {path.data(), word.data(), nullptr};

  pid_t pid = 0;
  if (posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  QElapsedTimer timer;
  timer.start();
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (timer.elapsed() > 20000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    QThread::msleep(20);
  }
  return status;
}

QString describe(int status) {
  if (status == -1) return QStringLiteral("did not end");
  if (WIFSIGNALED(status)) return QStringLiteral("signal %1").arg(WTERMSIG(status));
  return QStringLiteral("exit %1").arg(WEXITSTATUS(status));
}

QStringList crashReports(const QString& state) {
  return QDir(state + "/Fixaro/crash").entryList({"*.crash"}, QDir::Files, QDir::Name);
}

QString readText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The day's log of a process whose clock is UTC shifted by `utcOffset`
// seconds, or the local clock.
QString todaysLog(const QString& state, std::optional<int> utcOffset = std::nullopt) {
  const QDate today = utcOffset ? QDateTime::currentDateTimeUtc().addSecs(*utcOffset).date() : QDate::currentDate();
  return readText(state + "/Fixaro/" + today.toString("yyyy-MM-dd") + ".log");
}

// Checks the one crash report in the folder and returns its name. The
// report's time is local time, or UTC shifted by `utcOffset` seconds.
QString checkReport(const QString& state, int signalNumber, const char* signalName,
                    std::optional<int> utcOffset = std::nullopt) {
  const QStringList reports = crashReports(state);
  if (reports.size() != 1) {
    qWarning() << "reports:" << reports;
    return {};
  }
  const QString path = state + "/Fixaro/crash/" + reports[0];
  const QString text = readText(path);
  const auto fail = [&](const char* what) {
    qWarning().noquote() << what << "\n" << text;
    return QString();
  };
  // Named after the process, which is what Faultscout searches for.
  if (!QRegularExpression("^CrashHandlerHelper-\\d{4}-\\d{2}-\\d{2}-\\d{6}-\\d+\\.crash$").match(reports[0]).hasMatch())
    return fail("report name");
  if (!text.contains(QStringLiteral("\nSignal: %1 (%2)\n").arg(signalNumber).arg(signalName))) return fail("signal");
  if (!text.startsWith("Process: CrashHandlerHelper [")) return fail("process");
  // Frames of the helper itself, as backtrace_symbols_fd prints them.
  const qsizetype backtrace = text.indexOf("\nBacktrace:\n");
  if (backtrace < 0 || text.indexOf("CrashHandlerHelper(", backtrace) < 0) return fail("backtrace");
  // The time, formatted by hand in the handler, is the local time of the crash.
  const QRegularExpressionMatch time = QRegularExpression("\nTime: (\\S+ \\S+) ").match(text);
  QDateTime stamp = QDateTime::fromString(time.captured(1), "yyyy-MM-dd HH:mm:ss");
  QDateTime now = QDateTime::currentDateTime();
  if (utcOffset) {
    stamp.setTimeSpec(Qt::UTC);
    now = QDateTime::currentDateTimeUtc().addSecs(*utcOffset);
  }
  if (!stamp.isValid() || qAbs(stamp.secsTo(now)) > 60) return fail("time");
  if ((QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup)) != 0) return fail("permissions");
  return reports[0];
}

QStringList archiveMembers(const QString& archive) {
  QProcess tar;
  tar.start("tar", {"-tzf", archive});
  if (!tar.waitForFinished(10000) || tar.exitCode() != 0) return {};
  return QString::fromUtf8(tar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

bool copyExecutable(const QString& from, const QString& to) {
  return QFile::copy(from, to) &&
         QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                       QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

}  // namespace

class CrashHandlerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void launcherArgumentsFollowTheLogFolder();
  void fatalSignalsAreReportedAndKill_data();
  void fatalSignalsAreReportedAndKill();
  void unarmedApplicationRunsOn();
  void armedCrashEndsInAnArchive();

 private:
  QTemporaryDir root_;
};

void CrashHandlerTest::initTestCase() {
  QVERIFY(root_.isValid());
  QVERIFY(QFileInfo(kHelper).isExecutable());
}

void CrashHandlerTest::launcherArgumentsFollowTheLogFolder() {
  // This process gets the handler too: its own folders, its own logs.
  const QString state = root_.filePath("in-process");
  qputenv("XDG_STATE_HOME", QFile::encodeName(state));
  const QString logs = state + "/Fixaro";
  QVERIFY(QDir().mkpath(logs + "/digests.log.d"));
  for (const char* name : {"2026-01-02.log", "KqVideoRepair.log", "notes.txt", "catalog.db"}) {
    QFile file(logs + "/" + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
  }

  QVERIFY(CrashHandler::install(QStringLiteral("D")));
  QCOMPARE(CrashHandler::crashFolder(), logs + "/crash");
  QVERIFY(QFileInfo(CrashHandler::crashFolder()).isDir());
  QCOMPARE(CrashHandler::launcherPath(), QCoreApplication::applicationDirPath() + "/Faultscout");
  const QStringList fixed{"--database", "D", "--appname", "KQ_VideoRepair", "--version", FIXARO_VERSION,
                          "--localname", "CrashHandlerTest"};
  // Files whose names contain "log", in name order; no folders.
  const QStringList atInstall{"--attachment", logs + "/2026-01-02.log", "--attachment", logs + "/KqVideoRepair.log",
                              "--attachment", logs + "/catalog.db"};
  QCOMPARE(CrashHandler::launcherArguments(), fixed + atInstall);

  // A new day's log shows up by itself while the event loop runs.
  {
    QFile file(logs + "/2026-01-03.log");
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  QTRY_VERIFY_WITH_TIMEOUT(CrashHandler::launcherArguments().contains(logs + "/2026-01-03.log"), 5000);

  // One removed is dropped at the next refresh.
  QVERIFY(QFile::remove(logs + "/catalog.db"));
  CrashHandler::refreshAttachments();
  const QStringList refreshed{"--attachment", logs + "/2026-01-02.log", "--attachment", logs + "/2026-01-03.log",
                              "--attachment", logs + "/KqVideoRepair.log"};
  QCOMPARE(CrashHandler::launcherArguments(), fixed + refreshed);
}

void CrashHandlerTest::fatalSignalsAreReportedAndKill_data() {
  QTest::addColumn<QString>("mode");
  QTest::addColumn<int>("signalNumber");
  QTest::addColumn<QString>("signalName");
  QTest::addColumn<QByteArray>("timeZone");  // POSIX TZ, empty for the test's own
  QTest::addColumn<int>("utcOffset");
  QTest::addColumn<QString>("offsetText");
  QTest::newRow("bad access on a worker thread") << "thread" << SIGSEGV << "SIGSEGV" << QByteArray("XYZ-05:45")
                                                 << 20700 << "(UTC+05:45)";
  QTest::newRow("abort") << "abort" << SIGABRT << "SIGABRT" << QByteArray("ABC+09:30") << -34200 << "(UTC-09:30)";
  // Reported from the alternate stack.
  QTest::newRow("stack overflow") << "overflow" << SIGSEGV << "SIGSEGV" << QByteArray("UTC0") << 0 << "(UTC+00:00)";
}

void CrashHandlerTest::fatalSignalsAreReportedAndKill() {
  QFETCH(QString, mode);
  QFETCH(int, signalNumber);
  QFETCH(QString, signalName);
  QFETCH(QByteArray, timeZone);
  QFETCH(int, utcOffset);
  QFETCH(QString, offsetText);
  const QString state = root_.filePath(mode);

  // The helper where it was built: no Faultscout beside it.
  const int status = runHelper(kHelper, mode, state, {"TZ=" + timeZone});
  QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber, qPrintable(describe(status)));
  const QString report = checkReport(state, signalNumber, qPrintable(signalName), utcOffset);
  QVERIFY(!report.isEmpty());
  QVERIFY(readText(state + "/Fixaro/crash/" + report).contains(offsetText));
  QVERIFY(QFile::exists(state + "/Fixaro/hook-ran"));
  // The handler's lines go into the same day's file as the application's.
  const QString log = todaysLog(state, utcOffset);
  QVERIFY2(log.contains("  helper start \n"), qPrintable(log));
  QVERIFY2(!log.contains("running crash report find process"), qPrintable(log));
  QVERIFY2(log.contains("  EXCEPTION," + QFileInfo(kHelper).absolutePath() + "/Faultscout \n"), qPrintable(log));
}

void CrashHandlerTest::unarmedApplicationRunsOn() {
  const QString state = root_.filePath("unarmed");
  const int status = runHelper(kHelper, "armed", state);
  QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(describe(status)));
  QVERIFY(crashReports(state).isEmpty());
  QVERIFY(!todaysLog(state).contains("EXCEPTION"));
}

void CrashHandlerTest::armedCrashEndsInAnArchive() {
  const QString state = root_.filePath("archive/state");
  const QString bin = root_.filePath("archive/bin");
  QVERIFY(QDir().mkpath(bin));
  QVERIFY(copyExecutable(kHelper, bin + "/CrashHandlerHelper"));
  QVERIFY(copyExecutable(kBinDir + "/Faultscout", bin + "/Faultscout"));
  QVERIFY(copyExecutable(kBinDir + "/FaultscoutReporter", bin + "/FaultscoutReporter"));
  QVERIFY(QFile::copy(kBinDir + "/Faultscout.conf", bin + "/Faultscout.conf"));

  QElapsedTimer sinceStart;
  sinceStart.start();
  const int status = runHelper(bin + "/CrashHandlerHelper", "armed", state, {"FIXARO_TEST_CRASH=1"});
  QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV, qPrintable(describe(status)));
  // Armed for two seconds from the start.
  QVERIFY2(sinceStart.elapsed() >= 2000, qPrintable(QString::number(sinceStart.elapsed())));
  const QString report = checkReport(state, SIGSEGV, "SIGSEGV");
  QVERIFY(!report.isEmpty());
  QVERIFY(QFile::exists(state + "/Fixaro/hook-ran"));
  const QString log = todaysLog(state);
  QVERIFY2(log.contains("  running crash report find process 1 \n"), qPrintable(log));
  QVERIFY2(log.contains("  EXCEPTION," + bin + "/Faultscout \n"), qPrintable(log));

  // Faultscout outlives the helper and hands everything to the reporter.
  const QDir crashFolder(state + "/Fixaro/crash");
  QTRY_VERIFY_WITH_TIMEOUT(!crashFolder.entryList({"*.tar.gz"}, QDir::Files).isEmpty(), 15000);
  const QStringList archives = crashFolder.entryList({"*.tar.gz"}, QDir::Files);
  QCOMPARE(archives.size(), 1);
  const QStringList members = archiveMembers(crashFolder.filePath(archives[0]));
  const QString today = QDate::currentDate().toString("yyyy-MM-dd") + ".log";
  for (const QString& expected : QStringList{"./Report.txt", "./" + report, "./" + today, "./late.log"})
    QVERIFY2(members.contains(expected), qPrintable(expected + " in " + members.join(", ")));
  // The report stays where Faultscout found it.
  QVERIFY(crashFolder.exists(report));
}

QTEST_GUILESS_MAIN(CrashHandlerTest)
#include "CrashHandlerTest.moc"
