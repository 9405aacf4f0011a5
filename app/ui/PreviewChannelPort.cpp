/*
 * Turns the repair list's preview calls into requests on the preview channel. When the channel is
 * unavailable, the first preview shows one alert and every later call is dropped. The button and
 * posting calls are skipped in that case.
 */
#include "ui/PreviewChannelPort.h"

#include "core/PreviewChannel.h"
#include "core/PreviewRequest.h"
#include "core/PublicFunction.h"
#include "ui/YXAlert.h"

void PreviewChannelPort::showPreview(const VideoRepairModelPtr& model, const QString& previewPath, bool advance) {
  if (!channel_.available()) {
    // toldUnavailable_ keeps the alert to one per port; later previews return here without showing
    // anything.
    if (toldUnavailable_) return;
    toldUnavailable_ = true;
    AlertContent content;
    content.key = QString::fromLatin1(PreviewChannel::unavailableMessageId());
    content.message = qtTrId(PreviewChannel::unavailableMessageId());
    content.confirm = qtTrId("OK");
    YXAlert::show(content, window_);
    return;
  }
  PreviewRequest request;
  request.previewPath = previewPath;
  request.fileName = model->fileName();
  request.sizeText = PublicFunction::sizeStrWith(model->fileSize());
  request.advance = advance;
  // The QPointer is null once the window is destroyed, so the parent frame is then left unset.
  if (window_) request.parentWindowFrame = window_->window()->frameGeometry();
  channel_.requestPreview(request);
}

void PreviewChannelPort::enableRecoverButton() {
  if (channel_.available()) channel_.enableRecoverButton();
}

void PreviewChannelPort::setCanPostRequests(bool canPost) {
  if (channel_.available()) channel_.setAdvanceRepairAllowed(canPost);
}
