#include "ErrorView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kPicturePoints = 96;
}

ErrorView::ErrorView(QWidget* parent)
    : QWidget(parent), picture_(new QLabel(this)), reason_(new QLabel(this)), detail_(new QLabel(this)) {
  picture_->setFixedSize(kPicturePoints, kPicturePoints);
  picture_->setScaledContents(true);
  for (QLabel* text : {reason_, detail_}) {
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setMaximumWidth(560);
  }
  QFont larger = reason_->font();
  larger.setPointSizeF(larger.pointSizeF() * 1.25);
  reason_->setFont(larger);
  detail_->setForegroundRole(QPalette::PlaceholderText);
  detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->addStretch(1);
  layout->addWidget(picture_, 0, Qt::AlignHCenter);
  layout->addSpacing(20);
  layout->addWidget(reason_, 0, Qt::AlignHCenter);
  layout->addSpacing(6);
  layout->addWidget(detail_, 0, Qt::AlignHCenter);
  layout->addStretch(1);
}

void ErrorView::showReason(const QPixmap& picture, const QString& reason, const QString& detail) {
  picture_->setPixmap(picture);
  picture_->setVisible(!picture.isNull());
  reason_->setText(reason);
  detail_->setText(detail);
  detail_->setVisible(!detail.isEmpty());
}

QString ErrorView::reason() const {
  return reason_->text();
}

bool ErrorView::hasPicture() const {
  return !picture_->pixmap().isNull();
}
