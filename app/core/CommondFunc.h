// Disk and volume queries on Linux: statvfs for free space and writability,
// /proc/self/mountinfo for mount points, a block read for device usability.
#pragma once

#include <QString>
#include <functional>

class CommondFunc {
 public:
  // Free bytes for an unprivileged user on the file system holding `path`
  // (the nearest existing folder above it); -1 when it cannot be told.
  static qint64 freeSizeForPath(const QString& path);
  // False when the file system holding `path` is mounted read-only or the
  // folder cannot be written by this user.
  static bool isWritable(const QString& path);
  // The mount point of the file system holding `path`, "" when unknown.
  static QString mountPointOfPath(const QString& path);
  // True for a removable-looking mount (below /media, /run/media or /mnt).
  static bool isExternalMount(const QString& mountPoint);
  // Opens the block device read-only and reads one block.
  static bool canOpenDevicePath(const QString& devicePath);
  // "sdb1" -> tests "/dev/sdb1"; a permission error still counts as usable.
  static bool isValidDeviceFor(const QString& deviceName);
  // errno of the last device test, -1 when it passed.
  static int errnum();

  // Tests replace the free-space query (a tiny disk cannot be made
  // everywhere); an empty function restores the real one.
  static void setFreeSizeQueryForTesting(std::function<qint64(const QString&)> query);
};
