/*
 * Bounds incoming data. clipped cuts a string to a limit and ends it with an ellipsis. clippedInfo
 * applies that to each string value of a user-info map and drops oversized byte arrays; keys in
 * keepWhole and values of other types pass through unchanged.
 */
#include "IncomingText.h"

namespace incoming_text {

QString clipped(const QString& text, qsizetype limit) {
  if (text.size() <= limit) return text;
  qsizetype cut = qMax<qsizetype>(limit - 1, 0);
  // For example, with a limit of 5 and a surrogate pair at indices 3 and 4, cut starts at 4 and
  // steps back to 3, so the result is "abc…".
  if (cut > 0 && text.at(cut - 1).isHighSurrogate()) --cut;
  return text.left(cut) + QChar(0x2026);
}

QVariantMap clippedInfo(const QVariantMap& info, const QStringList& keepWhole) {
  QVariantMap result;
  for (auto entry = info.cbegin(); entry != info.cend(); ++entry) {
    const QVariant& value = entry.value();
    if (keepWhole.contains(entry.key())) {
      result.insert(entry.key(), value);
    } else if (value.metaType().id() == QMetaType::QString) {
      result.insert(entry.key(), clipped(value.toString()));
    } else if (value.metaType().id() == QMetaType::QByteArray) {
      if (value.toByteArray().size() <= kMaxPictureBytes) result.insert(entry.key(), value);
    } else {
      result.insert(entry.key(), value);
    }
  }
  return result;
}

}  // namespace incoming_text
