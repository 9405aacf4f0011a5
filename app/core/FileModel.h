// One file of the list as it was when it was added: path, size, creation date.
// Set at construction and never changed, so any thread may read it.
#pragma once

#include <QDateTime>
#include <QString>

class FileModel {
 public:
  // Reads size and creation date when a file exists at `path`; otherwise
  // everything stays empty.
  explicit FileModel(const QString& path);
  virtual ~FileModel() = default;

  // "UnKnown" (translated) when there is no path.
  QString filePath() const;
  // The path itself, possibly empty: what the engine is given.
  const QString& rawFilePath() const { return filePath_; }
  qint64 fileSize() const { return fileSize_; }
  QDateTime createDate() const { return createDate_; }
  QString fileName() const;
  // "MM-dd-yyyy"
  QString createDateStr() const;
  // Whole seconds since 1970, for sorting.
  qint64 createDateInterval() const;

 private:
  QString filePath_;
  qint64 fileSize_ = 0;
  QDateTime createDate_;
};
