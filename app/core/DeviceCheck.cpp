// Whether a disk device can be read at all: the save destination's device is
// tested before a save, so a pulled or busy card is reported up front.
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QFile>
#include <vector>

#include "core/CommondFunc.h"
#include "core/YXLog.h"

namespace {

// One process-wide value, read by the caller right after its own test on
// the main thread.
int lastDeviceError = -1;

}  // namespace

bool CommondFunc::canOpenDevicePath(const QString& devicePath) {
  lastDeviceError = -1;
  if (devicePath.isEmpty()) return false;
  const QByteArray path = QFile::encodeName(devicePath);
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    lastDeviceError = errno;
    YXLog::shareYXLog().writeMyLog(
        QString::asprintf("open device fail,device path: %s,errno: %d", path.constData(), lastDeviceError));
    return false;
  }
  ssize_t got = -1;
  int blockSize = 0;
  int error = 0;
  if (::ioctl(fd, BLKSSZGET, &blockSize) != 0) {
    // ENOTTY: not a block device.
    error = errno;
  } else {
    std::vector<char> block(blockSize > 0 ? static_cast<size_t>(blockSize) : 512);
    got = ::read(fd, block.data(), block.size());
    if (got < 0) error = errno;
    // A device with nothing to read is as unusable as one that fails.
    if (got == 0) error = EIO;
  }
  ::close(fd);
  if (got > 0) return true;
  lastDeviceError = error;
  YXLog::shareYXLog().writeMyLog(
      QString::asprintf("read blocksize fail,device path: %s, errno: %d", path.constData(), lastDeviceError));
  return false;
}

bool CommondFunc::isValidDeviceFor(const QString& deviceName) {
  if (deviceName.isEmpty()) {
    // No test ran: an older error must not be reported for this one.
    lastDeviceError = -1;
    YXLog::shareYXLog().writeMyLog(QString::asprintf("%s device is nil", "CommondFunc::isValidDeviceFor"));
    return false;
  }
  if (canOpenDevicePath(QStringLiteral("/dev/") + deviceName)) return true;
  // Only root may read a disk: refusing us says the device is there.
  return lastDeviceError == EACCES || lastDeviceError == EPERM;
}

int CommondFunc::errnum() {
  return lastDeviceError;
}
