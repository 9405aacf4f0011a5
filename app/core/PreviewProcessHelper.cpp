/*
 * Finds or starts the Viewlet program and tracks whether it owns the well-known bus name built
 * from its path and our connection's unique name. The constructor wires a service watcher and a
 * single-shot start timer. checkPreviewRunning either reports the name as already owned, reports a
 * launch still pending while the timer runs, or starts the program detached and arms the timer.
 * Registration of the name stops the timer and emits previewReady, expiry of the timer emits
 * previewStartTimedOut, and owner changes keep owner_ current for isOwnViewlet.
 */
#include "core/PreviewProcessHelper.h"

#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QProcess>

#include "core/YXLog.h"
#include "platform/PreviewBusNames.h"

PreviewProcessHelper::PreviewProcessHelper(const QString& previewAppPath, const QString& tmpDir,
                                           const QDBusConnection& bus, QObject* parent)
    : QObject(parent),
      path_(previewAppPath),
      tmpDir_(tmpDir),
      bus_(bus),
      serviceName_(preview_bus::previewServiceName(previewAppPath, bus.baseService())),
      watcher_(serviceName_, bus, QDBusServiceWatcher::WatchForOwnerChange) {
  startTimeout_.setSingleShot(true);
  startTimeout_.setInterval(10000);
  connect(&startTimeout_, &QTimer::timeout, this, &PreviewProcessHelper::onStartTimeout);
  connect(&watcher_, &QDBusServiceWatcher::serviceRegistered, this, &PreviewProcessHelper::onRegistered);
  connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &PreviewProcessHelper::onUnregistered);
  // Comes before any message of the new owner: the bus announces the name
  // when it is taken, and Viewlet posts only after taking it.
  connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& newOwner) { onOwnerChanged(newOwner); });
  // Seeds owner_ with the current owner, so messages from a Viewlet that took the name before this
  // object existed are accepted without waiting for an owner change. A failed query leaves owner_
  // empty, which isOwnViewlet never matches.
  if (bus_.isConnected()) {
    const auto owner = bus_.interface()->serviceOwner(serviceName_);
    if (owner.isValid()) owner_ = owner.value();
  }
}

PreviewProcessHelper::Check PreviewProcessHelper::checkPreviewRunning() {
  // Cleared first, so each early return (not installed, no bus, launch pending, start failed)
  // leaves previewRunning() false.
  running_ = false;
  const QFileInfo program(path_);
  if (!program.isFile() || !program.isExecutable()) return Check::NotInstalled;
  if (!bus_.isConnected()) return Check::StartFailed;

  const auto owned = bus_.interface()->isServiceRegistered(serviceName_);
  if (owned.isValid() && owned.value()) {
    running_ = true;
    startTimeout_.stop();
    return Check::Running;
  }
  // Started a moment ago and not yet on the bus: a second one would only
  // find the name taken and leave again.
  if (startTimeout_.isActive()) return Check::Starting;

  qint64 pid = 0;
  // The arguments carry the two inputs of the service name, path_ and our unique name, plus
  // tmpDir_. path_ is passed again as the first argument, after the program itself.
  if (!QProcess::startDetached(path_, {path_, tmpDir_, bus_.baseService()}, QString(), &pid)) {
    YXLog::shareYXLog().writeMyLog(QStringLiteral("preview launch path: %1, exception:%2")
                                       .arg(path_, QStringLiteral("the program did not start")));
    return Check::StartFailed;
  }
  YXLog::shareYXLog().writeMyLog(QStringLiteral("preview started: %1, pid %2").arg(path_).arg(pid));
  // While the timer runs, later calls return Starting instead of launching a second copy. It stops
  // on registration or expires after its interval, 10000 ms unless a test changed it.
  startTimeout_.start();
  return Check::Starting;
}

void PreviewProcessHelper::onRegistered() {
  running_ = true;
  startTimeout_.stop();
  emit previewReady();
}

// Only running_ changes here. owner_ follows through onOwnerChanged, which gets an empty new owner
// when the name is released.
void PreviewProcessHelper::onUnregistered() {
  running_ = false;
}

void PreviewProcessHelper::onOwnerChanged(const QString& newOwner) {
  owner_ = newOwner;
}

void PreviewProcessHelper::onStartTimeout() {
  YXLog::shareYXLog().writeMyLog(
      QStringLiteral("preview launch path: %1, exception:%2")
          .arg(path_, QStringLiteral("it did not answer within %1 ms").arg(startTimeout_.interval())));
  emit previewStartTimedOut();
}
