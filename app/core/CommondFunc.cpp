#include "core/CommondFunc.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "core/MountTable.h"

namespace {

std::function<qint64(const QString&)>& freeSizeQuery() {
  static std::function<qint64(const QString&)> query;
  return query;
}

// The path itself when it exists, else the nearest folder above it that does:
// a save folder may not have been created yet.
QString nearestExisting(const QString& path) {
  QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  while (!at.isEmpty() && at != "/" && !QFileInfo::exists(at)) at = QFileInfo(at).absolutePath();
  return at.isEmpty() ? QStringLiteral("/") : at;
}

}  // namespace

void CommondFunc::setFreeSizeQueryForTesting(std::function<qint64(const QString&)> query) {
  freeSizeQuery() = std::move(query);
}

qint64 CommondFunc::freeSizeForPath(const QString& path) {
  if (freeSizeQuery()) return freeSizeQuery()(path);
  struct statvfs info {};
  if (statvfs(QFile::encodeName(nearestExisting(path)).constData(), &info) != 0) return -1;
  return static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
}

bool CommondFunc::isWritable(const QString& path) {
  const QByteArray folder = QFile::encodeName(nearestExisting(path));
  struct statvfs info {};
  if (statvfs(folder.constData(), &info) != 0) return false;
  if (info.f_flag & ST_RDONLY) return false;
  return access(folder.constData(), W_OK) == 0;
}

QString CommondFunc::mountPointOfPath(const QString& path) {
  const QString target = nearestExisting(path);
  QString best;
  for (const QString& mountPoint : MountTable::mountPoints(MountTable::readCurrent())) {
    const bool inside = target == mountPoint || mountPoint == "/" || target.startsWith(mountPoint + "/");
    if (inside && mountPoint.size() > best.size()) best = mountPoint;
  }
  return best;
}
