/*
 * Asks logind on the system bus for an inhibitor lock and keeps the returned descriptor in lock_,
 * which release() drops. A missing bus, an invalid interface, an error or timed-out reply, or an
 * invalid descriptor each return false with nothing stored.
 */
#include "ui/SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

#include "core/YXLog.h"

bool SleepInhibitor::acquire(const QString& who, const QString& why) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return false;
  QDBusInterface login(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), bus);
  if (!login.isValid()) return false;
  // The timeout is in milliseconds: a logind that does not answer blocks the caller for at most 2
  // s.
  login.setTimeout(2000);
  const QDBusReply<QDBusUnixFileDescriptor> reply =
      login.call(QStringLiteral("Inhibit"), QStringLiteral("idle:sleep"), who, why, QStringLiteral("block"));
  if (!reply.isValid() || !reply.value().isValid()) return false;
  lock_ = reply.value();
  YXLog::shareYXLog().writeMyLog(QStringLiteral("assertion success"));
  return true;
}

void SleepInhibitor::release() {
  if (!lock_.isValid()) return;
  // The descriptor is the lock: closing our copy ends it.
  lock_ = QDBusUnixFileDescriptor();
  YXLog::shareYXLog().writeMyLog(QStringLiteral("release assertion success"));
}
