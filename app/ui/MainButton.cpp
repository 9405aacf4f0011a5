/*
 * Makes Enter and Return click the focused button, and draws a focus ring over the normal
 * painting.
 */
#include "ui/MainButton.h"

#include <QKeyEvent>
#include <QPainter>

void MainButton::keyPressEvent(QKeyEvent* event) {
  // Only with no modifier keys held; any other combination goes to the default handling.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

void MainButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  if (!hasFocus()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(palette().color(QPalette::Highlight), 2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 5, 5);
}
