#include "core/PreviewChannel.h"

#include <QFile>

#include "core/PublicFunction.h"
#include "core/YXLog.h"
#include "platform/PreviewBusNames.h"
#include "platform/PreviewMessages.h"
#include "platform/RectText.h"

namespace pm = preview_messages;

namespace {

QByteArray unablePreviewVideoPicture() {
  QFile file(QStringLiteral(":/fixaro/unablePreviewVideo.png"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The number 1, whichever integer type the sender marshalled it as.
bool isVideoRepair(const QVariant& functionType) {
  switch (functionType.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
      return functionType.toLongLong() == pm::kFunctionTypeVideoRepair;
    default:
      return false;
  }
}

}  // namespace

PreviewChannel::PreviewChannel(QObject* parent)
    : PreviewChannel(PublicFunction::previewAppPath(), PublicFunction::tmpDir(), QDBusConnection::sessionBus(),
                     parent) {}

PreviewChannel::PreviewChannel(const QString& previewAppPath, const QString& tmpDir, const QDBusConnection& bus,
                               QObject* parent)
    : QObject(parent), notification_(bus, previewAppPath), helper_(previewAppPath, tmpDir, bus) {
  available_ = notification_.isConnected();
  if (!available_) {
    YXLog::shareYXLog().writeMyLog(QStringLiteral("no session bus: previews are off"));
    return;
  }
  // Only our own Viewlet is heard: any process of the session could send
  // the same names and keys.
  notification_.setSenderFilter([this](const QString& sender) { return helper_.isOwnViewlet(sender); });

  observe(pm::kUserRecoverInPreview, &PreviewChannel::userRecoverRequested);
  observe(pm::kAdvanceVideoRepair, &PreviewChannel::advanceRepairRequested);
  observe(pm::kClosePreviewWindow, &PreviewChannel::previewClosed);
  connect(&helper_, &PreviewProcessHelper::previewReady, this, &PreviewChannel::postHeldRequest);
  connect(&helper_, &PreviewProcessHelper::previewStartTimedOut, this, [this] {
    if (!held_) return;
    held_.reset();
    YXLog::shareYXLog().writeMyLog(QStringLiteral("preview request dropped: the preview program did not start"));
    emit previewDropped();
  });
}

PreviewChannel::~PreviewChannel() = default;

void PreviewChannel::observe(const char* name, void (PreviewChannel::*signal)()) {
  // kParentPID is checked by the notification object; only function type 1
  // is this application's.
  notification_.addObserver(QString::fromLatin1(name), [this, signal](const QString&, const QVariantMap& info) {
    if (!isVideoRepair(info.value(pm::kPreviewFunctionType))) return;
    emit(this->*signal)();
  });
}

const char* PreviewChannel::unavailableMessageId() {
  // Listed here for the translation tools; the window shows it.
  //% "Previews are off: no desktop session bus was found. Repairing and saving work as usual."
  static const char* const id = QT_TRID_NOOP("PreviewNeedsSessionBus");
  return id;
}

void PreviewChannel::startEarly() {
  if (available_) helper_.checkPreviewRunning();
}

void PreviewChannel::requestPreview(const PreviewRequest& request) {
  if (!available_) return;
  switch (helper_.checkPreviewRunning()) {
    case PreviewProcessHelper::Check::Running:
      held_.reset();
      post(messagesFor(request));
      return;
    case PreviewProcessHelper::Check::Starting:
      held_ = request;
      return;
    case PreviewProcessHelper::Check::NotInstalled:
    case PreviewProcessHelper::Check::StartFailed:
      return;
  }
}

void PreviewChannel::postHeldRequest() {
  if (!held_) return;
  const PreviewRequest request = *held_;
  held_.reset();
  post(messagesFor(request));
}

void PreviewChannel::post(const QList<Message>& messages) {
  for (const Message& message : messages) notification_.post(message.name, message.object, message.userInfo);
}

QList<PreviewChannel::Message> PreviewChannel::messagesFor(const PreviewRequest& request) const {
  const QString parent = parentID();
  QList<Message> messages;
  messages.append({pm::kRecoverButtonEnable, QStringLiteral("YES"), {{pm::kParentPID, parent}}});
  //% "Not happy with the result? Try Advanced Repair"
  const QString advanceTips = qtTrId("VideoAdvanceRepairTips");
  messages.append({pm::kPreConfigUI,
                   QString(),
                   {{pm::kParentPID, parent},
                    {pm::kVideoRepairTryAdvanceTips, advanceTips},
                    {pm::kPreviewFunctionType, pm::kFunctionTypeVideoRepair},
                    {pm::kParentWindowFrame, rect_text::fromRect(request.parentWindowFrame)},
                    {pm::kPreviewFileType, true}}});

  QVariantMap click{{pm::kPreviewPath, request.previewPath},
                    {pm::kPreviewFunctionType, pm::kFunctionTypeVideoRepair},
                    {pm::kParentPID, parent},
                    {pm::kPreviewWindowTitle, QStringLiteral("%1 (%2)").arg(request.fileName, request.sizeText)}};
  // Every container the engine writes, Matroska and FLV included, is offered
  // to the player; Viewlet shows its error view when the player refuses one.
  if (!request.previewPath.isEmpty()) {
    //% "Save"
    click.insert(pm::kPreviewButtonTitle, qtTrId("Save"));
    click.insert(pm::kCanRecover, true);
    //% "The preview shows the first 30 seconds. The saved video is complete."
    const QString thirtySeconds = qtTrId("Preview30sTips");
    click.insert(pm::kPreviewRepairVideoPlayTips, request.advance ? thirtySeconds : QString());
  } else {
    click.insert(pm::kPreviewErrorIcon, unablePreviewVideoPicture());
    //% "The advanced repair found no video that can be shown."
    const QString advanceReason = qtTrId("UnablePlayVideoForAdvance");
    //% "The repair produced no video that can be shown. An advanced repair with a sample video may help."
    const QString generalReason = qtTrId("UnablePlayVideoForNormal");
    click.insert(pm::kPreviewErrorReason, request.advance ? advanceReason : generalReason);
    //% "OK"
    click.insert(pm::kPreviewButtonTitle, qtTrId("OK"));
    click.insert(pm::kCanRecover, false);
  }
  messages.append({pm::kUserClickPreview, QString(), click});
  return messages;
}

void PreviewChannel::enableRecoverButton() {
  if (available_) notification_.post(pm::kRecoverButtonEnable, QStringLiteral("YES"));
}

void PreviewChannel::setAdvanceRepairAllowed(bool allowed) {
  if (available_)
    notification_.post(pm::kResetVideoRepairButtonActionFlag, QString(),
                       {{pm::kPreviewCanPostNotify, allowed ? QStringLiteral("YES") : QStringLiteral("NO")}});
}

void PreviewChannel::postTerminated() {
  if (available_) notification_.post(pm::kFixaroTerminated);
}
