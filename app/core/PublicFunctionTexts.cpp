// The translated texts of PublicFunction: device errors, the default save
// folder name and the language code.
#include <errno.h>

#include <QDateTime>

#include "core/PublicFunction.h"
#include "core/YXLog.h"

namespace {

struct DeviceErrorTexts {
  QString reason;
  QString remedy;  // empty when there is nothing the user can do
};

DeviceErrorTexts deviceErrorTexts(int error) {
  switch (error) {
    case EPERM:
    case EACCES:
      //% "permission denied"
      return {qtTrId("PermissionDenied"), {}};
    case EIO:
      //% "an input/output error occurred"
      return {qtTrId("IOError"), {}};
    case ENOENT:
    case ENXIO: {
      //% "the device was removed"
      QString reason = qtTrId("DeviceRemove");
      //% "Connect the device again, then try once more."
      return {reason, qtTrId("SolveDeviceRemove")};
    }
    case EBUSY: {
      //% "the device or resource is busy"
      QString reason = qtTrId("DeviceOrResourceBusy");
      //% "Close the programs that are using the device, then try again."
      return {reason, qtTrId("SolveDeviceOrResourceBusy")};
    }
    default:
      //% "unknown error"
      return {qtTrId("UnknownError"), {}};
  }
}

}  // namespace

QString PublicFunction::errorDesForErrno(int error) {
  YXLog::shareYXLog().writeMyLog(QStringLiteral("errno: %1").arg(error));
  const DeviceErrorTexts texts = deviceErrorTexts(error);
  //% "The device could not be opened or read: %1."
  const QString message = qtTrId("OpenOrReadDeviceError").arg(texts.reason).toHtmlEscaped();
  if (texts.remedy.isEmpty())
    return QStringLiteral("<p style=\"font-size:14pt; font-weight:normal;\">%1</p>").arg(message);
  // A remedy makes the message the headline, in bold, with the remedy below.
  const QString align = error == EBUSY ? QStringLiteral(" align=\"left\"") : QString();
  return QStringLiteral(
             "<p%1 style=\"font-size:14pt; font-weight:bold; color:#34495e;\">%2<br/>"
             "<span style=\"font-size:13pt; font-weight:normal;\">%3</span></p>")
      .arg(align, message, texts.remedy.toHtmlEscaped());
}

QString PublicFunction::recoverFolder() {
  const QDateTime now = QDateTime::currentDateTime();
  // ":" cannot stand in a name on every file system a card may carry.
  //% "%1 Recovery %2 %3"
  return qtTrId("Recovery Path")
      .arg(displayName(), now.toString(QStringLiteral("yyyy-MM-dd")), now.toString(QStringLiteral("HH.mm.ss")));
}

QString PublicFunction::getCurrentLanguage() {
  //% "en"
  return qtTrId("LanguageCode");
}
