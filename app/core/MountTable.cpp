#include "core/MountTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>

namespace MountTable {

namespace {

// mountinfo escapes space, tab, newline and backslash as \ooo (proc(5)).
QString unescape(const QString& field) {
  QString out;
  for (int i = 0; i < field.size(); ++i) {
    bool ok = false;
    const int code = field[i] == '\\' && i + 3 < field.size() ? field.mid(i + 1, 3).toInt(&ok, 8) : 0;
    if (ok) {
      out += QChar(code);
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace

QStringList mountPoints(const QString& mountinfo) {
  QStringList points;
  for (const QString& line : mountinfo.split('\n', Qt::SkipEmptyParts)) {
    const QStringList fields = line.split(' ');
    if (fields.size() > 4) points << unescape(fields[4]);
  }
  return points;
}

QStringList removed(const QString& before, const QString& after) {
  const QStringList now = mountPoints(after);
  const QSet<QString> present(now.begin(), now.end());
  QStringList gone;
  for (const QString& point : mountPoints(before))
    if (!present.contains(point) && !gone.contains(point)) gone << point;
  return gone;
}

QString sourceOf(const QString& mountinfo, const QString& mountPoint) {
  QString source;
  for (const QString& line : mountinfo.split('\n', Qt::SkipEmptyParts)) {
    const QStringList fields = line.split(' ');
    const int separator = fields.indexOf(QStringLiteral("-"));
    if (fields.size() > 4 && separator > 4 && separator + 2 < fields.size() && unescape(fields[4]) == mountPoint)
      source = unescape(fields[separator + 2]);
  }
  return source;
}

QString readCurrent() {
  QFile file(QStringLiteral("/proc/self/mountinfo"));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

}  // namespace MountTable

MountWatch::MountWatch(QObject* parent) : QObject(parent) {
  // The kernel flags the open mountinfo file with POLLPRI whenever the table
  // changes after the open or the last poll (proc(5)). The table is read after
  // the open so that no change falls between the two.
  fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  table_ = MountTable::readCurrent();
  if (fd_ < 0) return;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { onTableChanged(); });
}

MountWatch::~MountWatch() {
  if (fd_ >= 0) ::close(fd_);
}

void MountWatch::onTableChanged() {
  // The poll that reported the change has already re-armed the flag.
  const QString now = MountTable::readCurrent();
  const QStringList gone = MountTable::removed(table_, now);
  table_ = now;
  for (const QString& point : gone) emit volumeUnmounted(point);
}
