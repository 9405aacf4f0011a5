// The mount table of /proc/self/mountinfo, and a watch that reports the
// mount points that went away (a card pulled, a disk ejected).
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QSocketNotifier;

namespace MountTable {
// The mount points listed in a mountinfo text (field 5, octal escapes decoded).
QStringList mountPoints(const QString& mountinfo);
// Mount points in `before` that `after` no longer lists.
QStringList removed(const QString& before, const QString& after);
// What is mounted at `mountPoint` (the mount source after the " - "
// separator, e.g. "/dev/sdb1" or "tmpfs"); the last such mount wins, as it
// hides the ones below it. "" when the point is not listed.
QString sourceOf(const QString& mountinfo, const QString& mountPoint);
QString readCurrent();
}  // namespace MountTable

class MountWatch : public QObject {
  Q_OBJECT
 public:
  explicit MountWatch(QObject* parent = nullptr);
  ~MountWatch() override;

 signals:
  // On the thread that owns the watch (the main thread).
  void volumeUnmounted(const QString& mountPoint);

 private:
  void onTableChanged();

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  QString table_;
};
