/*
 * Decides whether a folder can take a save batch and returns one code. validateSaveTo checks in a
 * fixed order: empty path, unknown volume, space, writability, then device. The first failing
 * check decides the code. volumeInfoFor supplies the facts, either from the platform or from a
 * test query kept in a function-local static.
 */
#include "core/SaveDestination.h"

#include <errno.h>

#include <algorithm>

#include "core/CommondFunc.h"
#include "core/MountTable.h"
#include "core/YXLog.h"

namespace SaveDestination {

namespace {

std::function<VolumeInfo(const QString&)>& volumeQuery() {
  static std::function<VolumeInfo(const QString&)> query;
  return query;
}

}  // namespace

qint64 neededSize(const QList<qint64>& fileSizes) {
  qint64 sum = 0;
  qint64 largest = 0;
  for (qint64 size : fileSizes) {
    sum += size;
    largest = std::max(largest, size);
  }
  // For sizes {100, 300}, this gives 400 + 300 + 1073741824. An empty list needs just the margin.
  return sum + largest + kSaveMargin;
}

void setVolumeQueryForTesting(std::function<VolumeInfo(const QString&)> query) {
  volumeQuery() = std::move(query);
}

VolumeInfo volumeInfoFor(const QString& path) {
  // A test query replaces every platform call, including the mount point lookup.
  if (volumeQuery()) return volumeQuery()(path);
  VolumeInfo info;
  info.mountPoint = CommondFunc::mountPointOfPath(path);
  // The info stays known = false with freeSpace -1.
  if (info.mountPoint.isEmpty()) return info;
  info.known = true;
  info.source = MountTable::sourceOf(MountTable::readCurrent(), info.mountPoint);
  info.freeSpace = CommondFunc::freeSizeForPath(path);
  info.writable = CommondFunc::isWritable(path);
  return info;
}

bool isDeviceUsable(const VolumeInfo& volume) {
  if (volume.mountPoint == QLatin1String("/")) return true;
  YXLog::shareYXLog().writeMyLog(QStringLiteral("open disk:%1,volume:%2").arg(volume.source, volume.mountPoint));
  // Sources not under /dev pass here, and so does an empty source for a point the mount table does
  // not list.
  if (!volume.source.startsWith(QLatin1String("/dev/"))) return true;
  if (CommondFunc::canOpenDevicePath(volume.source)) return true;
  const int error = CommondFunc::errnum();
  // Any other errno, such as ENXIO, makes the device unusable.
  return error == EACCES || error == EPERM;
}

int validateSaveTo(const QString& path, qint64 neededBytes) {
  if (path.isEmpty()) return kEmptyPath;
  const VolumeInfo volume = volumeInfoFor(path);
  if (!volume.known) return kNoInformation;
  // Exactly the needed size is not enough: the free space must exceed it.
  if (volume.freeSpace < 1 || volume.freeSpace <= neededBytes) return kNotEnoughSpace;
  if (!volume.writable) return kReadOnly;
  if (!isDeviceUsable(volume)) return kDeviceUnavailable;
  return kUsable;
}

}  // namespace SaveDestination
