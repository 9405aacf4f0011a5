// The repair list's previews through the channel to Viewlet. Without a
// session bus there are no previews, and the user is told once, at the
// first one asked for.
#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/PreviewPort.h"

class PreviewChannel;

class PreviewChannelPort : public PreviewPort {
 public:
  PreviewChannelPort(PreviewChannel& channel, QWidget* window) : channel_(channel), window_(window) {}

  void showPreview(const VideoRepairModelPtr& model, const QString& previewPath, bool advance) override;
  void enableRecoverButton() override;
  void setCanPostRequests(bool canPost) override;

 private:
  PreviewChannel& channel_;
  QPointer<QWidget> window_;
  bool toldUnavailable_ = false;
};
