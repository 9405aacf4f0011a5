/*
 * Takes a snapshot of a file's path, size and date once, at construction; the accessors substitute
 * the translated "Unknown" text when there is no path or name.
 */
#include "core/FileModel.h"

#include <QFileInfo>

namespace {
QString unknownText() {
  //% "Unknown"
  return qtTrId("UnKnown");
}
}  // namespace

FileModel::FileModel(const QString& path) {
  const QFileInfo info(path);
  // An empty or missing path leaves the size at 0 and the date invalid, so createDateInterval
  // returns 0 and createDateStr returns an empty string.
  if (path.isEmpty() || !info.exists()) return;
  filePath_ = path;
  fileSize_ = info.size();
  // Many Linux file systems do not report a birth time.
  createDate_ = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
}

QString FileModel::filePath() const {
  return filePath_.isEmpty() ? unknownText() : filePath_;
}

QString FileModel::fileName() const {
  const QString name = QFileInfo(filePath_).fileName();
  return name.isEmpty() ? unknownText() : name;
}

QString FileModel::createDateStr() const {
  return createDate_.toString(QStringLiteral("MM-dd-yyyy"));
}

qint64 FileModel::createDateInterval() const {
  return createDate_.isValid() ? createDate_.toSecsSinceEpoch() : 0;
}
