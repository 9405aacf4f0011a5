/*
 * Converts a QRect to and from the text "{{x, y}, {width, height}}": fromRect writes integers, and
 * toRect reads them back through one regular expression and rounds.
 */
#include "platform/RectText.h"

#include <QRegularExpression>

namespace rect_text {

QString fromRect(const QRect& rect) {
  return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

std::optional<QRect> toRect(const QString& text) {
  // Numbers may carry a fraction (other writers print points as floats).
  static const QRegularExpression shape(QStringLiteral(
      R"(^\s*\{\s*\{\s*(-?[0-9.]+)\s*,\s*(-?[0-9.]+)\s*\}\s*,\s*\{\s*([0-9.]+)\s*,\s*([0-9.]+)\s*\}\s*\}\s*$)"));
  // The size captures admit no minus sign, so a negative width or height fails to match.
  const QRegularExpressionMatch match = shape.match(text);
  if (!match.hasMatch()) return std::nullopt;
  double values[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    values[i] = match.captured(i + 1).toDouble(&ok);
    // "1.2.3" matches the pattern but fails to parse; the ±1e7 bound keeps each qRound within an
    // int.
    if (!ok || values[i] < -1e7 || values[i] > 1e7) return std::nullopt;
  }
  // For example, "{{10.6, -3, 800, 600}}" gives QRect(11, -3, 800, 600).
  return QRect(qRound(values[0]), qRound(values[1]), qRound(values[2]), qRound(values[3]));
}

}  // namespace rect_text
