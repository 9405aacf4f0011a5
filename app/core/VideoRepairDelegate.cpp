/*
 * Turns the engine's callbacks into posts on the default NotificationCenter. Progress codes carry
 * their code and percent. Text codes carry their code and a QString copy of the wide string passed
 * as context. A stop becomes its own notification with no data.
 */
#include "core/VideoRepairDelegate.h"

#include "core/NotificationCenter.h"
#include "core/PublicFunction.h"

VideoRepairDelegate* VideoRepairDelegate::shared() {
  // A function-local static is built on the first call and stays the same object until the process
  // exits.
  static VideoRepairDelegate delegate;
  return &delegate;
}

int VideoRepairDelegate::OnNotify(int code, unsigned int percent, unsigned long long, void* context) {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  switch (code) {
    case kNotifyRepairProgress:
    case kNotifySaveProgress:
      center.post(QString::fromLatin1(kVideoRepairProgressNotification),
                  {{QString::fromLatin1(kNotificationTypeKey), code},
                   {QString::fromLatin1(kNotificationProgressKey), percent}});
      break;
    case kNotifySaved:
    case kNotifyError:
    case kNotifyWarning:
    // kNotifySkippedData also travels as text; the receiver parses the counts out of it.
    case kNotifySkippedData:
      // The text lives only for this call: copy it now.
      center.post(QString::fromLatin1(kVideoRepairMessageNotification),
                  {{QString::fromLatin1(kNotificationTypeKey), code},
                   {QString::fromLatin1(kNotificationTextKey),
                    PublicFunction::stringFromWChar(static_cast<const wchar_t*>(context))}});
      break;
    default:
      // Codes of a newer engine: nothing here knows them.
      break;
  }
  // The return value is 0 for every code, known or not.
  return 0;
}

void VideoRepairDelegate::OnStop() {
  NotificationCenter::defaultCenter().post(QString::fromLatin1(kVideoRepairStopNotification));
}
