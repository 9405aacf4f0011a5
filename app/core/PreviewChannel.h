// The desktop application's side of the preview program: it starts a
// Viewlet of its own (which leaves when our bus connection goes, so a crash
// ends it too), builds and posts every message for it, and turns its
// messages, and only its, into signals.
//
// A preview requested while Viewlet is still starting is held until Viewlet
// listens (it owns its bus name), for at most the start timeout; a newer
// request replaces a held one.
#pragma once

#include <QObject>
#include <QVariantMap>
#include <optional>

#include "core/PreviewProcessHelper.h"
#include "core/PreviewRequest.h"
#include "platform/AcrossProcessesNotification.h"

class PreviewChannel : public QObject {
  Q_OBJECT

 public:
  // The session bus, PublicFunction::previewAppPath and tmpDir.
  explicit PreviewChannel(QObject* parent = nullptr);
  PreviewChannel(const QString& previewAppPath, const QString& tmpDir, const QDBusConnection& bus,
                 QObject* parent = nullptr);
  ~PreviewChannel() override;

  // False without a session bus: the application works without previews.
  // The user is told once, with qtTrId(unavailableMessageId()).
  bool available() const { return available_; }
  static const char* unavailableMessageId();

  // "kParentPID" of every message: the Viewlet path.
  QString parentID() const { return notification_.parentID(); }
  PreviewProcessHelper& processHelper() { return helper_; }

  // Starts Viewlet early (when the list is first shown), so that the first
  // preview appears without delay.
  void startEarly();
  // Shows one entry: "RecoverButtonEnableNotification", "PreConfigUINotification"
  // and "UserClickPreview", once Viewlet listens.
  void requestPreview(const PreviewRequest& request);
  // "RecoverButtonEnableNotification" "YES": the preview's save button may be
  // used again (a save refused, its panel cancelled, a save batch ended).
  void enableRecoverButton();
  // "ResetVideoRepairButtonActionFlagNotification": false while the sample
  // window is open, true when it closes and after the repairing alert.
  void setAdvanceRepairAllowed(bool allowed);
  // "FixaroTerminated": the application quits; Viewlet leaves.
  void postTerminated();

  // The messages of one request, in posting order (name, object, user info).
  struct Message {
    QString name;
    QString object;
    QVariantMap userInfo;
  };
  QList<Message> messagesFor(const PreviewRequest& request) const;

 signals:
  // "UserRecoverInPreview": save the previewed entry (save type 1).
  void userRecoverRequested();
  // "AdvanceVideoRepairNotification": open the sample window for the previewed entry.
  void advanceRepairRequested();
  // "ClosePreviewWindow": forget the previewed entry.
  void previewClosed();
  // A held request was dropped: Viewlet did not start in time.
  void previewDropped();

 private:
  void observe(const char* name, void (PreviewChannel::*signal)());
  void postHeldRequest();
  void post(const QList<Message>& messages);

  AcrossProcessesNotification notification_;
  PreviewProcessHelper helper_;
  bool available_ = false;
  std::optional<PreviewRequest> held_;
};
