#include "ui/OperationCell.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include "core/VideoRepairModel.h"
#include "ui/Pictures.h"

namespace {

QToolButton* iconButton(const QString& picture, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setIcon(Pictures::icon(picture));
  button->setIconSize(QSize(22, 22));
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

OperationCell::OperationCell(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(false);
  delete_ = iconButton(QStringLiteral("btn_delete"), this);
  delete_->setObjectName(QStringLiteral("deleteButton"));
  preview_ = iconButton(QStringLiteral("btn_play"), this);
  preview_->setObjectName(QStringLiteral("previewButton"));
  link_ = new QPushButton(this);
  link_->setObjectName(QStringLiteral("operationLink"));
  link_->setFlat(true);
  link_->setCursor(Qt::PointingHandCursor);
  link_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 4px; color: palette(link);"
                                      " text-decoration: underline; text-align: left; }"
                                      "QPushButton:focus { outline: 1px dotted palette(link); }"));
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("operationLabel"));
  label_->setAlignment(Qt::AlignCenter);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 0, 8, 0);
  layout->setSpacing(6);
  layout->addWidget(delete_);
  layout->addWidget(preview_);
  layout->addWidget(link_);
  layout->addWidget(label_, 1);
  layout->addStretch(0);

  connect(delete_, &QToolButton::clicked, this, [this] { emit action(ActionDelete); });
  connect(preview_, &QToolButton::clicked, this, [this] { emit action(ActionPreview); });
  connect(link_, &QPushButton::clicked, this, [this] {
    emit action(state_ == VideoRepairModel::RepairStateFailed ? ActionAdvanceRepair : ActionSave);
  });
}

void OperationCell::show(int state, double progress, const QString& fileName, const QString& detail) {
  state_ = state;
  progress_ = progress;
  const bool repaired = state == VideoRepairModel::RepairStateSucceeded || state == VideoRepairModel::RepairStateFailed;
  const bool busy = state == VideoRepairModel::RepairStateRepairing || state == VideoRepairModel::RepairStateInProgress;
  delete_->setVisible(state == VideoRepairModel::RepairStateNone);
  preview_->setVisible(repaired);
  link_->setVisible(repaired);
  label_->setVisible(busy || state == VideoRepairModel::RepairStateWaiting);

  //% "Remove %1 from the list"
  delete_->setAccessibleName(qtTrId("AccessibleRemoveFile").arg(fileName));
  delete_->setToolTip(delete_->accessibleName());
  //% "Preview the repaired %1"
  preview_->setAccessibleName(qtTrId("AccessiblePreviewFile").arg(fileName));
  preview_->setToolTip(preview_->accessibleName());
  //% "Save to Folder"
  //: A link in a repaired row: saves this one file.
  const QString save = qtTrId("SaveToFolder");
  //% "Advanced Repair"
  const QString advance = qtTrId("AdvanceRepair");
  link_->setText(state == VideoRepairModel::RepairStateFailed ? advance : save);
  link_->setAccessibleName(link_->text() + QStringLiteral(": ") + fileName);
  link_->setToolTip(detail);

  if (state == VideoRepairModel::RepairStateWaiting) {
    //% "Waiting"
    label_->setText(qtTrId("Waiting"));
  } else if (busy) {
    label_->setText(progressText());
  }
  label_->setAccessibleName(label_->text());
  setToolTip(repaired ? detail : QString());
  update();
}

QString OperationCell::progressText() const {
  return QString::asprintf("%d%%", int(progress_ * 100));
}

QString OperationCell::linkText() const {
  return link_->isVisible() ? link_->text() : QString();
}

void OperationCell::paintEvent(QPaintEvent*) {
  if (state_ != VideoRepairModel::RepairStateRepairing && state_ != VideoRepairModel::RepairStateInProgress) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(8, height() / 2.0 - 9, -8, -(height() / 2.0 - 9));
  QColor trackColour = palette().color(QPalette::Highlight);
  trackColour.setAlphaF(0.14);
  p.setPen(Qt::NoPen);
  p.setBrush(trackColour);
  p.drawRoundedRect(track, 9, 9);
  QColor fill = palette().color(QPalette::Highlight);
  fill.setAlphaF(0.45);
  p.setBrush(fill);
  QRectF done = track;
  done.setWidth(track.width() * progress_);
  if (done.width() > 0.5) p.drawRoundedRect(done, 9, 9);
}

void OperationCell::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && state_ == VideoRepairModel::RepairStateNone) {
    emit action(ActionDelete);
    return;
  }
  QWidget::keyPressEvent(event);
}
