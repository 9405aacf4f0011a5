/*
 * Exchanges named messages between processes as D-Bus broadcast signals on one fixed object path,
 * interface and member. post sends a name, an object string and an info map stamped with this
 * side's parent ID. The constructor's match rule routes each such signal to onSignal, which hands
 * it to the single observer registered under that name, and only when the info map carries the
 * same parent ID. addObserver replaces any earlier observer of that name.
 */
#include "platform/AcrossProcessesNotification.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDebug>

#include "platform/PreviewBusNames.h"
#include "platform/PreviewMessages.h"

AcrossProcessesNotification::AcrossProcessesNotification(const QDBusConnection& bus, const QString& parentID,
                                                         QObject* parent)
    : QObject(parent), bus_(bus), parentID_(parentID) {
  // Without a bus connection nothing is subscribed, post returns false and the destructor does
  // nothing.
  if (!bus_.isConnected()) return;
  // The match rule reaches the bus before anything this connection sends
  // afterwards (a name request, say), so a peer that sees our name owned
  // knows that we already listen.
  subscribed_ = bus_.connect(QString(), QString::fromLatin1(preview_bus::kObjectPath),
                             QString::fromLatin1(preview_bus::kInterface), QString::fromLatin1(preview_bus::kSignal),
                             QString::fromLatin1(preview_bus::kSignature), this, SLOT(onSignal(QDBusMessage)));
  if (!subscribed_) qWarning() << "cannot listen for preview messages:" << bus_.lastError().message();
}

AcrossProcessesNotification::~AcrossProcessesNotification() {
  if (subscribed_)
    bus_.disconnect(QString(), QString::fromLatin1(preview_bus::kObjectPath),
                    QString::fromLatin1(preview_bus::kInterface), QString::fromLatin1(preview_bus::kSignal),
                    QString::fromLatin1(preview_bus::kSignature), this, SLOT(onSignal(QDBusMessage)));
}

bool AcrossProcessesNotification::post(const QString& name, const QString& object, const QVariantMap& userInfo) {
  if (name.isEmpty() || !bus_.isConnected()) return false;
  QVariantMap info = userInfo;
  // A parent ID the caller already put in the map is kept; otherwise ours is added, so receivers
  // under the same parent accept the message.
  if (!info.contains(preview_messages::kParentPID)) info.insert(preview_messages::kParentPID, parentID_);
  QDBusMessage message = QDBusMessage::createSignal(QString::fromLatin1(preview_bus::kObjectPath),
                                                    QString::fromLatin1(preview_bus::kInterface),
                                                    QString::fromLatin1(preview_bus::kSignal));
  message << name << object << info;
  return bus_.send(message);
}

void AcrossProcessesNotification::addObserver(const QString& name, Observer observer) {
  if (name.isEmpty() || !observer) return;
  observers_[name] = std::move(observer);
}

void AcrossProcessesNotification::removeObserver(const QString& name) {
  observers_.erase(name);
}

void AcrossProcessesNotification::onSignal(const QDBusMessage& message) {
  // When a sender filter is set, it gets the sender's bus name and can drop the message before any
  // argument is read.
  if (senderFilter_ && !senderFilter_(message.service())) return;
  const QList<QVariant> arguments = message.arguments();
  // Anything other than exactly name, object and info is ignored.
  if (arguments.size() != 3) return;
  const QString name = arguments[0].toString();
  const auto observer = observers_.find(name);
  if (observer == observers_.end()) return;
  const QVariantMap info = qdbus_cast<QVariantMap>(arguments[2]);
  // An empty parent ID accepts nothing, and a message whose ID is missing or different is dropped.
  if (parentID_.isEmpty() || info.value(preview_messages::kParentPID).toString() != parentID_) return;
  // A copy: the observer may replace or remove itself.
  const Observer call = observer->second;
  call(arguments[1].toString(), info);
}
