// A rectangle as text, "{{x, y}, {width, height}}", the form in which the
// desktop application sends its window's frame to the preview program.
#pragma once

#include <QRect>
#include <QString>
#include <optional>

namespace rect_text {

QString fromRect(const QRect& rect);
// Nothing for text of another shape or a negative size.
std::optional<QRect> toRect(const QString& text);

}  // namespace rect_text
