/*
 * Builds an application-modal dialog where the user picks a sample video for the advanced repair
 * of one damaged file. popFor records the row and origin, stops the preview from posting, centres
 * the dialog and runs exec(). On accept it hands samplePath and applyAll to delegate_. Repair with
 * no path shows the warning border and shakes instead of closing. Accepting and rejecting both go
 * through closeWindow, which lets the preview post again. browse fills the path from a file dialog
 * filtered by filterExtensions_.
 */
#include "ui/VideoAdvanceSampleCtrl.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

VideoAdvanceSampleCtrl::VideoAdvanceSampleCtrl(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("VideoAdvanceSampleCtrl"));
  //% "Advanced Repair"
  setWindowTitle(qtTrId("AdvanceRepair"));
  setWindowModality(Qt::ApplicationModal);

  //% "Add a sample video"
  title_ = new QLabel(qtTrId("AddVideoSampleTitle"), this);
  QFont heading = title_->font();
  heading.setBold(true);
  heading.setPointSizeF(heading.pointSizeF() * 1.2);
  title_->setFont(heading);
  //% "Choose a healthy video that was shot with the same camera and the same settings as the damaged one. The repair learns from it how the camera writes its videos."
  tips_ = new QLabel(qtTrId("AddVideoSampleTips"), this);
  tips_->setWordWrap(true);
  tips_->setForegroundRole(QPalette::PlaceholderText);
  target_ = new QLabel(this);
  target_->setObjectName(QStringLiteral("targetLabel"));
  target_->setWordWrap(true);
  // Plain text keeps a file name from being read as rich text.
  target_->setTextFormat(Qt::PlainText);

  sampleBox_ = new QFrame(this);
  sampleBox_->setObjectName(QStringLiteral("sampleBox"));
  path_ = new QLabel(sampleBox_);
  path_->setObjectName(QStringLiteral("samplePathLabel"));
  path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  path_->setMinimumWidth(300);
  // An ignored horizontal policy stops a long path from widening the dialog; the tooltip holds the
  // full path.
  path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  //% "Browse…"
  browse_ = new QPushButton(qtTrId("Browse"), sampleBox_);
  browse_->setObjectName(QStringLiteral("browseButton"));
  //% "Choose the sample video"
  browse_->setAccessibleName(qtTrId("AccessibleBrowseSample"));
  auto* boxLayout = new QHBoxLayout(sampleBox_);
  boxLayout->setContentsMargins(12, 6, 6, 6);
  boxLayout->addWidget(path_, 1);
  boxLayout->addWidget(browse_);

  //% "Apply All"
  applyAll_ = new QCheckBox(qtTrId("Apply All"), this);
  applyAll_->setObjectName(QStringLiteral("applyAllCheck"));
  //% "Repair"
  repair_ = new QPushButton(qtTrId("Repair"), this);
  repair_->setObjectName(QStringLiteral("repairButton"));
  repair_->setDefault(true);
  repair_->setMinimumWidth(120);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(applyAll_);
  bottom->addStretch(1);
  bottom->addWidget(repair_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 24, 28, 20);
  layout->setSpacing(12);
  layout->addWidget(title_);
  layout->addWidget(target_);
  layout->addWidget(tips_);
  layout->addSpacing(4);
  layout->addWidget(sampleBox_);
  layout->addSpacing(8);
  layout->addLayout(bottom);
  setMinimumWidth(520);

  connect(browse_, &QPushButton::clicked, this, [this] { browse(); });
  connect(repair_, &QPushButton::clicked, this, [this] { repair(); });
  // The dialog starts with Apply All checked and a quiet border.
  setApplyAll(true);
  setWarning(false);
}

QString VideoAdvanceSampleCtrl::samplePath() const {
  return path_->text();
}

QString VideoAdvanceSampleCtrl::targetText() const {
  // A hidden target line reads as empty, even though it still holds the previous file's text.
  return target_->isHidden() ? QString() : target_->text();
}

void VideoAdvanceSampleCtrl::setSamplePath(const QString& path) {
  path_->setText(path);
  path_->setToolTip(path);
  // Choosing a path clears the warning, and an empty path leaves it as it is.
  if (!path.isEmpty()) setWarning(false);
}

bool VideoAdvanceSampleCtrl::applyAll() const {
  return applyAll_->isChecked();
}
void VideoAdvanceSampleCtrl::setApplyAll(bool on) {
  applyAll_->setChecked(on);
}

void VideoAdvanceSampleCtrl::setWarning(bool on) {
  warning_ = on;
  // Red-orange when the user must still choose a sample, a quiet grey otherwise.
  const QString border = on ? QStringLiteral("#e8541a") : QStringLiteral("palette(mid)");
  sampleBox_->setStyleSheet(
      QStringLiteral("QFrame#sampleBox { border: %1px solid %2; border-radius: 6px; }").arg(on ? 2 : 1).arg(border));
}

void VideoAdvanceSampleCtrl::popFor(int row, QWidget* window, bool fromPreview, const QString& fileName) {
  setWarning(false);
  //% "For the damaged video %1"
  target_->setText(qtTrId("SampleForFileTips").arg(fileName));
  // An empty file name hides the line rather than showing the sentence with a blank.
  target_->setVisible(!fileName.isEmpty());
  currentRow_ = row;
  fromPreview_ = fromPreview;
  // The dialog is placed over the given widget's top-level window, or else the active window, or
  // else the primary screen's free area. adjustSize runs first so rect() has the final size.
  QWidget* over = window ? window->window() : nullptr;
  if (!over) over = QApplication::activeWindow();
  adjustSize();
  if (over) {
    move(over->geometry().center() - rect().center());
  } else if (QScreen* screen = QApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  // This blocking call is paired with previewMayPost(true) in closeWindow, reached from both
  // repair() and reject().
  if (previewMayPost) previewMayPost(false);
  raise();
  activateWindow();
  // exec() runs a local event loop until repair() accepts or reject() closes the dialog.
  const bool chosen = exec() == QDialog::Accepted;
  // The delegate hears only of accepted choices. currentRow_ keeps the row after an accept and is
  // only reset on reject.
  if (chosen && delegate_) delegate_->videoAdvanceSampleCtrl(this, samplePath(), applyAll());
}

void VideoAdvanceSampleCtrl::browse() {
  QStringList patterns;
  for (const QString& extension : filterExtensions_)
    patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
  //% "Videos (%1)"
  const QString filter = patterns.isEmpty() ? QString() : qtTrId("VideoFilesFilter").arg(patterns.join(' '));
  // The dialog opens in the current sample's folder, or the dialog's default place when none is
  // chosen.
  const QString start = samplePath().isEmpty() ? QString() : QFileInfo(samplePath()).absolutePath();
  const QString chosen = QFileDialog::getOpenFileName(this, qtTrId("AccessibleBrowseSample"), start, filter);
  if (chosen.isEmpty()) return;
  setSamplePath(chosen);
  // The next step is the repair: Enter starts it.
  repair_->setFocus();
}

void VideoAdvanceSampleCtrl::repair() {
  if (samplePath().isEmpty()) {
    setWarning(true);
    shake();
    return;
  }
  closeWindow();
  // closeWindow runs before done(), so the preview may post again before exec() returns in popFor.
  done(QDialog::Accepted);
}

void VideoAdvanceSampleCtrl::closeWindow() {
  if (previewMayPost) previewMayPost(true);
}

void VideoAdvanceSampleCtrl::reject() {
  // The window's close button and Escape: no row asked any more.
  currentRow_ = -1;
  closeWindow();
  QDialog::reject();
}

void VideoAdvanceSampleCtrl::shake() {
  auto* animation = new QPropertyAnimation(this, "pos", this);
  const QPoint at = pos();
  animation->setDuration(360);
  animation->setStartValue(at);
  // Seven key values alternate between +10 and −10 px from the start position (i = 1 gives +10, i
  // = 2 gives −10). Across 360 ms that is one swing every 45 ms, ending where it began.
  for (int i = 1; i < 8; ++i) animation->setKeyValueAt(i / 8.0, at + QPoint(i % 2 ? 10 : -10, 0));
  animation->setEndValue(at);
  // DeleteWhenStopped frees the animation when it finishes, so repeated shakes do not pile up
  // objects.
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}
