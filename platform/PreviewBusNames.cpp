#include "platform/PreviewBusNames.h"

#include <QCryptographicHash>

namespace preview_bus {

namespace {

// A bus name element may not begin with a digit: hence the letter before the digest.
QString installationElement(const QString& previewAppPath) {
  return QStringLiteral("i") +
         QString::fromLatin1(QCryptographicHash::hash(previewAppPath.toUtf8(), QCryptographicHash::Md5).toHex());
}

}  // namespace

QString previewServiceName(const QString& previewAppPath) {
  return QStringLiteral("org.fixaro.Viewlet.") + installationElement(previewAppPath);
}

QString desktopServiceName(const QString& previewAppPath) {
  return QStringLiteral("org.fixaro.Fixaro.") + installationElement(previewAppPath);
}

}  // namespace preview_bus
