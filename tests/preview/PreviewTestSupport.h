// Shared by the preview tests: the real Viewlet beside the other programs,
// what its test seam reports, its process on the session bus, and a
// recorder of the messages it posts.
#pragma once

#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "platform/AcrossProcessesNotification.h"
#include "platform/PreviewBusNames.h"
#include "platform/PreviewMessages.h"

namespace previewtest {

inline QString viewletPath() {
  return QStringLiteral(FIXARO_BIN_DIR "/Viewlet");
}

// The unique bus name of this test's own connection: the desktop side that
// the tests' PreviewChannel objects (and their Viewlet) belong to.
inline QString ownBusName() {
  return QDBusConnection::sessionBus().baseService();
}

// The Viewlet of the desktop side whose connection has that unique name.
inline QString viewletService(const QString& desktop = ownBusName()) {
  return preview_bus::previewServiceName(viewletPath(), desktop);
}

inline QDBusMessage seamCall(const QString& method, const QString& desktop) {
  return QDBusMessage::createMethodCall(viewletService(desktop), "/org/fixaro/ViewletTestSeam",
                                        "org.fixaro.ViewletTestSeam", method);
}

// What the window shows now; empty when no Viewlet answers.
inline QJsonObject viewletState(const QString& desktop = ownBusName()) {
  const QDBusReply<QString> reply = QDBusConnection::sessionBus().call(seamCall("State", desktop), QDBus::Block, 3000);
  if (!reply.isValid()) return {};
  return QJsonDocument::fromJson(reply.value().toUtf8()).object();
}

inline bool press(const QString& control, const QString& desktop = ownBusName()) {
  QDBusMessage call = seamCall("Press", desktop);
  call << control;
  const QDBusReply<bool> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
  return reply.isValid() && reply.value();
}

inline bool viewletOnBus(const QString& desktop = ownBusName()) {
  const auto owned = QDBusConnection::sessionBus().interface()->isServiceRegistered(viewletService(desktop));
  return owned.isValid() && owned.value();
}

inline qint64 viewletPid(const QString& desktop = ownBusName()) {
  const auto pid = QDBusConnection::sessionBus().interface()->servicePid(viewletService(desktop));
  return pid.isValid() ? static_cast<qint64>(pid.value()) : 0;
}

// Alive and not a zombie waiting for a parent that does not reap it.
inline bool processAlive(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray line = stat.readAll();
  const int end = line.lastIndexOf(')');
  return end > 0 && line.size() > end + 2 && line[end + 2] != 'Z' && line[end + 2] != 'X';
}

// Whether a process talks to this test's private bus (other test programs
// may run Viewlets of the same path at the same time, on buses of their own).
inline bool onOurBus(qint64 pid) {
  QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
  if (!environment.open(QIODevice::ReadOnly)) return false;
  const QByteArray ours = "DBUS_SESSION_BUS_ADDRESS=" + qgetenv("DBUS_SESSION_BUS_ADDRESS");
  return environment.readAll().split('\0').contains(ours);
}

// Running processes on this test's bus whose executable is `path`.
inline int processesRunning(const QString& path) {
  int count = 0;
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
  for (const QString& entry : entries) {
    bool isPid = false;
    const qint64 pid = entry.toLongLong(&isPid);
    if (isPid && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == path && processAlive(pid) &&
        onOurBus(pid))
      ++count;
  }
  return count;
}

// Ends a Viewlet left by a failed case, so that the next case starts clean.
inline void endViewlet() {
  const qint64 pid = viewletPid();
  if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
  QTRY_VERIFY_WITH_TIMEOUT(!viewletOnBus(), 5000);
}

struct Received {
  QString name;
  QString object;
  QVariantMap info;
};

// Every message of the given names for one installation, as a third process
// on the bus would see it; its channel also posts as such a stranger would.
class Recorder {
 public:
  Recorder(const QString& parentID, const QStringList& names)
      : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("recorder-%1").arg(++serial()))),
        channel_(bus_, parentID) {
    for (const QString& name : names)
      channel_.addObserver(name, [this, name](const QString& object, const QVariantMap& info) {
        received_.append({name, object, info});
      });
  }
  ~Recorder() { QDBusConnection::disconnectFromBus(bus_.name()); }

  QList<Received> received() const { return received_; }
  int count(const QString& name) const {
    return static_cast<int>(
        std::count_if(received_.begin(), received_.end(), [&](const Received& r) { return r.name == name; }));
  }
  AcrossProcessesNotification& channel() { return channel_; }
  // Returns once the bus has taken everything posted so far, so that it
  // reaches every listener before whatever another connection sends next.
  void flush() { bus_.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")); }

 private:
  static int& serial() {
    static int value = 0;
    return value;
  }
  QDBusConnection bus_;
  AcrossProcessesNotification channel_;
  QList<Received> received_;
};

// A stranger on the session bus (run in a process of its own): every
// message of both sides, a thousand times each, with this installation's
// "kParentPID" and function type; then one "ActiveParentProcessNotification"
// as an end mark, and it leaves.
inline int actAsStranger(int argc, char** argv) {
  namespace pm = preview_messages;
  QCoreApplication app(argc, argv);
  AcrossProcessesNotification stranger(QDBusConnection::sessionBus(), viewletPath());
  const QVariantMap videoRepair{{pm::kPreviewFunctionType, 1}};
  for (int i = 0; i < 1000; ++i) {
    stranger.post(pm::kUserRecoverInPreview, {}, {{pm::kPreviewFunctionType, 1}, {pm::kSimilaritySelectIndex, "0"}});
    stranger.post(pm::kAdvanceVideoRepair, {}, videoRepair);
    stranger.post(pm::kClosePreviewWindow, {}, videoRepair);
  }
  stranger.post(pm::kUserClickPreview, {},
                {{pm::kPreviewFunctionType, 1},
                 {pm::kPreviewWindowTitle, "intruder"},
                 {pm::kPreviewPath, ""},
                 {pm::kCanRecover, false}});
  stranger.post(pm::kRecoverButtonEnable, "NO");
  stranger.post(pm::kResetVideoRepairButtonActionFlag, {}, {{pm::kPreviewCanPostNotify, "NO"}});
  stranger.post(pm::kHiddenWindow);
  stranger.post(pm::kFixaroTerminated);
  stranger.post(pm::kActiveParentProcess);
  // Returns once the bus has taken all of it.
  QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
  return 0;
}

}  // namespace previewtest
