#include "platform/PreviewBusNames.h"

#include <QCryptographicHash>

namespace preview_bus {

namespace {

// A bus name element may not begin with a digit: hence the letter before the digest.
QString element(char letter, const QString& text) {
  return QLatin1Char(letter) +
         QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

}  // namespace

QString previewServiceName(const QString& previewAppPath, const QString& desktopUniqueName) {
  return QStringLiteral("org.fixaro.Viewlet.") + element('i', previewAppPath) + QLatin1Char('.') +
         element('u', desktopUniqueName);
}

}  // namespace preview_bus
