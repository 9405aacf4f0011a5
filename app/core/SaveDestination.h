// Whether a folder can take a save batch: enough free space, writable, on a
// device that still answers. Checked before the save panel closes, so the
// user can pick another folder at once.
#pragma once

#include <QList>
#include <QString>
#include <functional>

// What the platform tells about the file system holding a path.
struct VolumeInfo {
  bool known = false;     // false: no mount point could be found
  QString mountPoint;
  QString source;         // "/dev/sdb1", "tmpfs", "server:/export", ...
  qint64 freeSpace = -1;  // bytes an unprivileged user may fill; -1 unknown
  bool writable = false;
};

namespace SaveDestination {

enum Code : int {
  kUsable = 2,
  kNotEnoughSpace = 4,
  kReadOnly = 8,
  kDeviceUnavailable = 16,
  kEmptyPath = 32,
  kNoInformation = 64,
};

// 1 GiB on top of the files and of the largest one again: the save writes
// each file through a private copy before it takes its name.
constexpr qint64 kSaveMargin = 1073741824;
qint64 neededSize(const QList<qint64>& fileSizes);

int validateSaveTo(const QString& path, qint64 neededBytes);

// The real query (statvfs and /proc/self/mountinfo) unless a test set one.
VolumeInfo volumeInfoFor(const QString& path);
void setVolumeQueryForTesting(std::function<VolumeInfo(const QString&)> query);

// The root file system is usable; a block device must answer a read (a
// permission refusal still proves it is there); a file system without a
// device under /dev (tmpfs, network, fuse) has nothing to test.
bool isDeviceUsable(const VolumeInfo& volume);

}  // namespace SaveDestination
