// The application log: one file per day that begins with "LOG START", one
// time-stamped line per message, safe from any thread.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <thread>
#include <vector>

#include "core/YXLog.h"

namespace {

// Date, time, two spaces, the message, then one trailing space; capture 3 is the message and may
// be empty.
const QRegularExpression kLine("^(\\d{4}-\\d{2}-\\d{2}) (\\d{2}:\\d{2}:\\d{2})  (.*) $");

}  // namespace

class YXLogTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void firstLineCreatesTheDaysFile();
  void laterLinesAppend();
  void deletedFileIsStartedAgain();
  void textIsWrittenAsUtf8();
  void threadsNeitherLoseNorSplitLines();

 private:
  // The lines of the only log file in the folder, which must be named after
  // the date of its time stamps.
  QStringList readLog();

  QTemporaryDir root_;
  QString folder_;
};

void YXLogTest::init() {
  QVERIFY(root_.isValid());
  // Folders that do not exist yet: the log creates them.
  folder_ = root_.filePath(QString("%1/logs/Fixaro").arg(QTest::currentTestFunction()));
  YXLog::shareYXLog().setFolderForTesting(folder_);
}

// Gives an empty list on any fault (not exactly one file, an unreadable file, no final newline, or
// a line that does not match or is dated unlike the file name), which makes the callers' size
// checks fail.
QStringList YXLogTest::readLog() {
  const QStringList files = QDir(folder_).entryList(QDir::Files);
  if (files.size() != 1) {
    qWarning() << "log files:" << files;
    return {};
  }
  QFile file(folder_ + "/" + files.first());
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  if (!bytes.endsWith('\n')) {
    qWarning() << "log does not end with a newline";
    return {};
  }
  QStringList lines = QString::fromUtf8(bytes).split('\n');
  // Removes the empty piece that split leaves after the final newline.
  lines.removeLast();
  // The first line is the LOG START header and is left for the callers to check.
  for (const QString& line : lines.mid(1)) {
    const QRegularExpressionMatch match = kLine.match(line);
    if (!match.hasMatch() || files.first() != match.captured(1) + ".log") {
      qWarning() << "line" << line << "in" << files.first();
      return {};
    }
  }
  return lines;
}

void YXLogTest::firstLineCreatesTheDaysFile() {
  const QDateTime before = QDateTime::currentDateTime();
  YXLog::shareYXLog().writeMyLog("repair started");
  const QDateTime after = QDateTime::currentDateTime();

  const QStringList lines = readLog();
  QCOMPARE(lines.size(), 2);
  QCOMPARE(lines[0], QString("LOG START"));
  const QRegularExpressionMatch match = kLine.match(lines[1]);
  QCOMPARE(match.captured(3), QString("repair started"));
  const QDateTime stamp = QDateTime::fromString(match.captured(1) + " " + match.captured(2), "yyyy-MM-dd HH:mm:ss");
  QVERIFY(stamp.isValid());
  // Local time, to the second.
  QVERIFY(stamp >= before.addMSecs(-before.time().msec()));
  QVERIFY(stamp <= after);
}

void YXLogTest::laterLinesAppend() {
  YXLog::shareYXLog().writeMyLog("first");
  YXLog::shareYXLog().writeMyLog("second");
  // An empty message still gets its own line, with nothing between the spaces.
  YXLog::shareYXLog().writeMyLog("");

  const QStringList lines = readLog();
  QCOMPARE(lines.size(), 4);
  QCOMPARE(lines[0], QString("LOG START"));
  QCOMPARE(kLine.match(lines[1]).captured(3), QString("first"));
  QCOMPARE(kLine.match(lines[2]).captured(3), QString("second"));
  QCOMPARE(kLine.match(lines[3]).captured(3), QString(""));
}

void YXLogTest::deletedFileIsStartedAgain() {
  YXLog::shareYXLog().writeMyLog("before");
  // Deletes the folder together with the day's file, so the next write must create both again and
  // begin a new LOG START header.
  QVERIFY(QDir(folder_).removeRecursively());

  YXLog::shareYXLog().writeMyLog("after");
  const QStringList lines = readLog();
  QCOMPARE(lines.size(), 2);
  QCOMPARE(lines[0], QString("LOG START"));
  QCOMPARE(kLine.match(lines[1]).captured(3), QString("after"));
}

void YXLogTest::textIsWrittenAsUtf8() {
  // Mixes Latin, CJK and a character outside the Basic Multilingual Plane, which needs a surrogate
  // pair in QString.
  const QString message = QString::fromUtf8("path: /media/jürgen/CARD NAME/視頻 \U0001F3AC.mp4");
  YXLog::shareYXLog().writeMyLog(message);
  const QStringList lines = readLog();
  QCOMPARE(lines.size(), 2);
  QCOMPARE(kLine.match(lines[1]).captured(3), message);
}

void YXLogTest::threadsNeitherLoseNorSplitLines() {
  constexpr int kThreads = 8;
  constexpr int kLines = 250;
  // Long lines, so that a write cut in two would show.
  const QString padding(300, QChar('x'));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &padding] {
      for (int n = 0; n < kLines; ++n)
        YXLog::shareYXLog().writeMyLog(QString("thread %1 line %2 %3").arg(t).arg(n).arg(padding));
    });
  }
  for (std::thread& thread : threads) thread.join();

  const QStringList lines = readLog();
  // Exactly one header plus every line from every thread, so no line is lost and none is split
  // into two.
  QCOMPARE(lines.size(), 1 + kThreads * kLines);
  QCOMPARE(lines[0], QString("LOG START"));
  QSet<QString> seen;
  const QRegularExpression message("^thread (\\d+) line (\\d+) x{300}$");
  for (const QString& line : lines.mid(1)) {
    const QString text = kLine.match(line).captured(3);
    QVERIFY2(message.match(text).hasMatch(), qPrintable(text));
    seen.insert(text);
  }
  // Every line is distinct, so a full set shows that none was duplicated.
  QCOMPARE(seen.size(), kThreads * kLines);
}

QTEST_GUILESS_MAIN(YXLogTest)
#include "YXLogTest.moc"
