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
// a save folder may not have been created yet. Symbolic links are resolved,
// since a link may lead onto another file system. "" for an empty path.
QString nearestExisting(const QString& path) {
  if (path.isEmpty()) return QString();
  QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  while (!at.isEmpty() && at != "/" && !QFileInfo::exists(at)) at = QFileInfo(at).absolutePath();
  const QString real = QFileInfo(at).canonicalFilePath();
  return real.isEmpty() ? at : real;
}

}  // namespace

void CommondFunc::setFreeSizeQueryForTesting(std::function<qint64(const QString&)> query) {
  freeSizeQuery() = std::move(query);
}

qint64 CommondFunc::freeSizeForPath(const QString& path) {
  if (freeSizeQuery()) return freeSizeQuery()(path);
  if (path.isEmpty()) return -1;
  struct statvfs info {};
  if (statvfs(QFile::encodeName(nearestExisting(path)).constData(), &info) != 0) return -1;
  return static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
}

bool CommondFunc::isWritable(const QString& path) {
  if (path.isEmpty()) return false;
  const QByteArray folder = QFile::encodeName(nearestExisting(path));
  struct statvfs info {};
  if (statvfs(folder.constData(), &info) != 0) return false;
  if (info.f_flag & ST_RDONLY) return false;
  return access(folder.constData(), W_OK) == 0;
}

QString CommondFunc::mountPointOfPath(const QString& path) {
  if (path.isEmpty()) return QString();
  const QString target = nearestExisting(path);
  QString best;
  for (const QString& mountPoint : MountTable::mountPoints(MountTable::readCurrent())) {
    const bool inside = target == mountPoint || mountPoint == "/" || target.startsWith(mountPoint + "/");
    if (inside && mountPoint.size() > best.size()) best = mountPoint;
  }
  return best;
}

bool CommondFunc::isExternalMount(const QString& mountPoint) {
  if (mountPoint.isEmpty()) return false;
  const QString point = QDir::cleanPath(mountPoint);
  for (const char* root : {"/media", "/run/media", "/mnt"}) {
    const QString folder = QString::fromLatin1(root);
    // /mnt itself is where a disk is mounted by hand.
    if (point == folder || point.startsWith(folder + "/")) return true;
  }
  return false;
}
