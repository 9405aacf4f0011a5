#include "TipsBalloon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolButton>

TipsBalloon::TipsBalloon(QWidget* parent) : QWidget(parent), label_(new QLabel(this)), close_(new QToolButton(this)) {
  // Tool-tip colours: the system's own pairing of a note's background and text.
  setForegroundRole(QPalette::ToolTipText);
  label_->setForegroundRole(QPalette::ToolTipText);
  label_->setWordWrap(true);
  label_->setTextFormat(Qt::PlainText);
  close_->setAutoRaise(true);
  close_->setText(QStringLiteral("✕"));
  close_->setToolTip(qtTrId("ViewletCloseTips"));
  close_->setAccessibleName(qtTrId("ViewletCloseTips"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 10, 8, 10);
  layout->setSpacing(8);
  layout->addWidget(label_, 1);
  layout->addWidget(close_, 0, Qt::AlignTop);
  connect(close_, &QToolButton::clicked, this, [this] {
    hide();
    emit dismissed();
  });
  parent->installEventFilter(this);
}

void TipsBalloon::setText(const QString& text) {
  label_->setText(text);
  place();
}

QString TipsBalloon::text() const {
  return label_->text();
}

void TipsBalloon::place() {
  const QWidget* area = parentWidget();
  const int width = qMin(area->width() - 48, 520);
  const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
  setGeometry((area->width() - width) / 2, 16, width, height);
  raise();
}

void TipsBalloon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  QColor fill = palette().color(QPalette::ToolTipBase);
  fill.setAlpha(240);
  painter.fillPath(shape, fill);
  painter.setPen(QPen(palette().color(QPalette::Mid), 1));
  painter.drawPath(shape);
}

bool TipsBalloon::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}
