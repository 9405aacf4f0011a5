/*
 * Shows a centred column holding a picture, a larger reason line and a dimmer, selectable detail
 * line, all as plain text. showReason fills the labels. fitPicture runs after each showReason and
 * each resize, and hides the picture when the widget is too short to hold it above both texts.
 * pictureCoversReason reports whether the visible picture overlaps the reason.
 */
#include "ErrorView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// The layout and fitPicture's height check share these sizes, so changing one keeps both in step.
constexpr int kPicturePoints = 96;
constexpr int kColumnPoints = 560;
constexpr int kMarginPoints = 32;
constexpr int kPictureGapPoints = 20;
constexpr int kDetailGapPoints = 8;
}  // namespace

ErrorView::ErrorView(QWidget* parent)
    : QWidget(parent), picture_(new QLabel(this)), reason_(new QLabel(this)), detail_(new QLabel(this)) {
  picture_->setFixedSize(kPicturePoints, kPicturePoints);
  picture_->setScaledContents(true);
  for (QLabel* text : {reason_, detail_}) {
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setWordWrap(true);
    // Plain text, so incoming markup is shown as written rather than rendered.
    text->setTextFormat(Qt::PlainText);
  }
  QFont larger = reason_->font();
  larger.setPointSizeF(larger.pointSizeF() * 1.25);
  reason_->setFont(larger);
  detail_->setForegroundRole(QPalette::PlaceholderText);
  detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  // A column of readable width in the middle; the labels take its full
  // width, so that wrapped lines get their whole height.
  auto* column = new QWidget(this);
  column->setMaximumWidth(kColumnPoints);
  auto* texts = new QVBoxLayout(column);
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(0);
  texts->addWidget(picture_, 0, Qt::AlignHCenter);
  texts->addSpacing(kPictureGapPoints);
  texts->addWidget(reason_);
  texts->addSpacing(kDetailGapPoints);
  texts->addWidget(detail_);

  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(column, 100);
  row->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kMarginPoints, kMarginPoints, kMarginPoints, kMarginPoints);
  layout->addStretch(1);
  layout->addLayout(row);
  layout->addStretch(1);
}

void ErrorView::showReason(const QPixmap& picture, const QString& reason, const QString& detail) {
  picture_->setPixmap(picture);
  reason_->setText(reason);
  detail_->setText(detail);
  detail_->setVisible(!detail.isEmpty());
  fitPicture();
}

void ErrorView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitPicture();
}

void ErrorView::fitPicture() {
  // The column width the labels will get: for example, a width of 800 gives min(800 − 64, 560) =
  // 560.
  const int column = std::min(width() - 2 * kMarginPoints, kColumnPoints);
  int texts = reason_->heightForWidth(column);
  if (!detail_->text().isEmpty()) texts += kDetailGapPoints + detail_->heightForWidth(column);
  // For example, with a reason 40 high and no detail the picture needs a height of 64 + 96 + 20 +
  // 40 = 220, so at 219 it is hidden.
  const bool room = height() >= 2 * kMarginPoints + kPicturePoints + kPictureGapPoints + texts;
  // With no pixmap set, the picture stays hidden whatever the room.
  picture_->setVisible(!picture_->pixmap().isNull() && room);
}

QString ErrorView::detail() const {
  return detail_->text();
}

QString ErrorView::reason() const {
  return reason_->text();
}

bool ErrorView::hasPicture() const {
  return !picture_->pixmap().isNull();
}

bool ErrorView::pictureCoversReason() const {
  // A hidden picture cannot cover anything.
  if (!picture_->isVisible()) return false;
  const QRect picture(picture_->mapTo(this, QPoint()), picture_->size());
  const QRect reason(reason_->mapTo(this, QPoint()), reason_->size());
  return picture.intersects(reason);
}
