#include "PreviewFile.h"

#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace {

QString notRegular(mode_t mode) {
  //% "It is a folder, not a video file."
  if (S_ISDIR(mode)) return qtTrId("ViewletNotAFileFolder");
  //% "It is not a regular file (a pipe, a device or a socket) and is not opened."
  return qtTrId("ViewletNotAFileSpecial");
}

QString systemError(int error) {
  return QString::fromLocal8Bit(strerror(error));
}

}  // namespace

QString PreviewFile::open(const QString& path) {
  close();
  const QByteArray name = QFile::encodeName(path);
  if (name.isEmpty() || name.size() >= PATH_MAX) return systemError(ENAMETOOLONG);
  // stat opens nothing: a FIFO or a device is refused before any open.
  struct stat info {};
  if (::stat(name.constData(), &info) != 0) return systemError(errno);
  if (!S_ISREG(info.st_mode)) return notRegular(info.st_mode);
  // Non-blocking, in case the name was swapped for a FIFO meanwhile; the
  // descriptor is checked again.
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return systemError(errno);
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return notRegular(info.st_mode);
  }
  fd_ = fd;
  return QString();
}

void PreviewFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

QString PreviewFile::playerPath() const {
  return fd_ >= 0 ? QStringLiteral("/proc/self/fd/%1").arg(fd_) : QString();
}
