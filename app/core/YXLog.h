// The application's own log: one file per day, "yyyy-MM-dd.log" in the log
// folder, beginning with "LOG START", one time-stamped line per message. The
// file is opened and closed for every line, so a new day or a deleted file
// never leaves a stale handle. Any thread may log.
#pragma once

#include <QMutex>
#include <QString>

class YXLog {
 public:
  static YXLog& shareYXLog();
  void writeMyLog(const QString& message);

  // Tests point the log at their own folder.
  void setFolderForTesting(const QString& folder);

 private:
  YXLog() = default;
  QString folder();

  QMutex mutex_;
  QString folder_;
};
