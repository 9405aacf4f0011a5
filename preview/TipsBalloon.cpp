/*
 * Shows a wrapping plain-text note with a close button, painted as a rounded card in the palette's
 * Base and Mid colours. Clicking the button hides the balloon and emits dismissed, which lets its
 * owner remember that the user closed it.
 */
#include "TipsBalloon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolButton>

TipsBalloon::TipsBalloon(QWidget* parent) : QWidget(parent), label_(new QLabel(this)), close_(new QToolButton(this)) {
  // The palette's field colours: a quiet card that reads in light and dark.
  setForegroundRole(QPalette::Text);
  label_->setForegroundRole(QPalette::Text);
  label_->setWordWrap(true);
  // Plain text, so tips arriving from another process are never read as markup.
  label_->setTextFormat(Qt::PlainText);
  close_->setAutoRaise(true);
  close_->setText(QStringLiteral("✕"));
  //% "Close"
  close_->setToolTip(qtTrId("ViewletCloseTips"));
  close_->setAccessibleName(qtTrId("ViewletCloseTips"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 10, 8, 10);
  layout->setSpacing(8);
  layout->addWidget(label_, 1);
  // AlignTop keeps the button in the top corner when the text wraps onto several lines.
  layout->addWidget(close_, 0, Qt::AlignTop);
  connect(close_, &QToolButton::clicked, this, [this] {
    hide();
    emit dismissed();
  });
}

void TipsBalloon::setText(const QString& text) {
  label_->setText(text);
}

QString TipsBalloon::text() const {
  return label_->text();
}

void TipsBalloon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // The half-point inset keeps the 1-point outline inside the widget instead of half cut off at
  // its edge. The corners have radius 10.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  painter.fillPath(shape, palette().color(QPalette::Base));
  painter.setPen(QPen(palette().color(QPalette::Mid), 1));
  painter.drawPath(shape);
}
