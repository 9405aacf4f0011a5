// Messages between the desktop application and its preview program: signals
// on the D-Bus session bus, each carrying a message name, an object string
// ("" for none) and a user-info map of strings, numbers, Booleans and bytes.
//
// Every message belongs to one installation: its user info carries
// "kParentPID" (the preview program's path). An instance given a parent
// identifier hands its observers only messages with exactly that value; an
// instance with an empty identifier hears none. Since any process of the
// session can send anything, each side also names the one sender it hears
// (its peer's unique bus name).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>

class QDBusMessage;

class AcrossProcessesNotification : public QObject {
  Q_OBJECT

 public:
  using Observer = std::function<void(const QString& object, const QVariantMap& userInfo)>;

  AcrossProcessesNotification(const QDBusConnection& bus, const QString& parentID, QObject* parent = nullptr);
  ~AcrossProcessesNotification() override;

  // False without a bus connection: nothing is sent or received.
  bool isConnected() const { return subscribed_; }
  QString parentID() const { return parentID_; }
  QDBusConnection connection() const { return bus_; }

  // Sends at once to every process of the session. "kParentPID" is added to
  // the user info when it is missing. An empty name sends nothing (false).
  bool post(const QString& name, const QString& object = {}, const QVariantMap& userInfo = {});

  // One observer per name; adding another replaces it. An empty name or a
  // null observer does nothing. Observers run on this object's thread.
  void addObserver(const QString& name, Observer observer);
  void removeObserver(const QString& name);

  // Only messages whose sender (its unique bus name) passes reach the
  // observers; the check comes first, before the message is read.
  using SenderFilter = std::function<bool(const QString& sender)>;
  void setSenderFilter(SenderFilter filter) { senderFilter_ = std::move(filter); }

 private slots:
  void onSignal(const QDBusMessage& message);

 private:
  QDBusConnection bus_;
  QString parentID_;
  bool subscribed_ = false;
  std::map<QString, Observer> observers_;
  SenderFilter senderFilter_;
};
