// Viewlet's behaviour: what each message from the desktop application does
// to the window, and which message each user action sends back.
#pragma once

#include <QObject>
#include <QVariantMap>

#include "PreviewWindow.h"

class AcrossProcessesNotification;

class ViewletController : public QObject {
  Q_OBJECT

 public:
  ViewletController(AcrossProcessesNotification& channel, PreviewWindow& window);

  int functionType() const { return functionType_; }
  bool canRecover() const { return canRecover_; }
  bool tipsLinkAllowed() const { return tipsLinkAllowed_; }
  bool advanceButtonAllowed() const { return advanceButtonAllowed_; }
  bool balloonShown() const;

 private:
  // Desktop application -> Viewlet.
  void preConfigUI(const QVariantMap& info);
  void userClickPreview(const QVariantMap& info);
  void setRecoverEnabled(const QString& object);

  // The user -> desktop application.
  void recoverClicked();
  void advanceButtonClicked();
  void tipsLinkActivated();
  void windowClosed();

  void playerFailed(const QString& detail);
  void updateBalloon(const QString& tips);
  QVariantMap withFunctionType() const;

  AcrossProcessesNotification& channel_;
  PreviewWindow& window_;
  int functionType_ = 0;
  bool canRecover_ = false;
  // One request each until the desktop application allows the next.
  bool advanceButtonAllowed_ = true;
  bool tipsLinkAllowed_ = true;
  bool firstLayout_ = true;
  bool balloonDismissed_ = false;
};
