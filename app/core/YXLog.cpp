#include "core/YXLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include "core/PublicFunction.h"

YXLog& YXLog::shareYXLog() {
  // Never destroyed: a worker may still log while statics are torn down.
  static YXLog* const log = new YXLog;
  return *log;
}

void YXLog::setFolderForTesting(const QString& folder) {
  QMutexLocker lock(&mutex_);
  folder_ = folder;
}

QString YXLog::folder() {
  return folder_.isEmpty() ? PublicFunction::logDir() : folder_;
}

void YXLog::writeMyLog(const QString& message) {
  QMutexLocker lock(&mutex_);
  // One clock reading for the file name and the stamp, so a line written at
  // midnight lands in the file of the day it names.
  const QDateTime now = QDateTime::currentDateTime();
  const QString dir = folder();
  if (!QDir().mkpath(dir)) return;
  const QString path = dir + "/" + now.toString(QStringLiteral("yyyy-MM-dd")) + ".log";

  QByteArray bytes;
  // NewOnly (O_EXCL) decides which writer creates the day's file, even
  // against another running instance, so "LOG START" is written once.
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
    bytes = "LOG START\n";
  } else if (!file.open(QIODevice::Append | QIODevice::Unbuffered)) {
    return;
  }
  // UTF-8 rather than an 8-bit encoding: no message loses characters.
  bytes += (now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + "  " + message + " \n").toUtf8();
  // Unbuffered and O_APPEND: the line goes out in one write at the end.
  file.write(bytes);
  file.close();
}
