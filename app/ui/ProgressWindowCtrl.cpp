/*
 * Builds a window-modal save sheet with a 0–1000 bar, a percent label, a count label and Stop.
 * begin() reopens it with Stop enabled and the figures at zero. updateProgress() fills all three
 * from a 0–1 fraction, and end() sets ending_ and accepts. Until end() runs, Stop, Escape and the
 * close button all go to askToStop(). That only disables Stop when the owner's callback agrees or
 * none is set, so the sheet stays open for end() to close.
 */
#include "ui/ProgressWindowCtrl.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ProgressWindowCtrl::ProgressWindowCtrl(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ProgressWindowCtrl"));
  setWindowTitle(QStringLiteral(FIXARO_DISPLAY_NAME));
  setWindowModality(Qt::WindowModal);

  //% "Saving the repaired videos. Keep the destination connected until this ends."
  tips_ = new QLabel(qtTrId("SaveToDiskTips"), this);
  tips_->setWordWrap(true);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 1000);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(8);
  percent_ = new QLabel(this);
  percent_->setObjectName(QStringLiteral("percentLabel"));
  counts_ = new QLabel(this);
  counts_->setObjectName(QStringLiteral("countLabel"));
  //% "Stop"
  stop_ = new QPushButton(qtTrId("Stop"), this);
  stop_->setObjectName(QStringLiteral("stopButton"));
  stop_->setMinimumWidth(96);
  connect(stop_, &QPushButton::clicked, this, [this] { askToStop(); });

  auto* figures = new QHBoxLayout;
  figures->addWidget(percent_);
  figures->addStretch(1);
  figures->addWidget(counts_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(stop_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 22, 24, 18);
  layout->setSpacing(12);
  layout->addWidget(tips_);
  layout->addWidget(bar_);
  layout->addLayout(figures);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  setMinimumWidth(420);
  reset();
}

void ProgressWindowCtrl::begin() {
  ending_ = false;
  stop_->setEnabled(true);
  reset();
  QDialog::open();
}

void ProgressWindowCtrl::updateProgress(double progress, qint64 currentCount, qint64 totalCount) {
  // Both values truncate: progress 0.4567 gives the bar 456 of 1000 and the label "45%". Only
  // exactly 1.0 shows "100%".
  bar_->setValue(int(progress * 1000));
  percent_->setText(QString::asprintf("%d%%", int(progress * 100)));
  counts_->setText(QString::asprintf("%lld/%lld", static_cast<long long>(currentCount), static_cast<long long>(totalCount)));
  bar_->setAccessibleDescription(percent_->text());
}

void ProgressWindowCtrl::end() {
  // From here on closeEvent lets the close through instead of turning it into a stop question.
  ending_ = true;
  QDialog::accept();
}

QString ProgressWindowCtrl::percentText() const { return percent_->text(); }
QString ProgressWindowCtrl::countText() const { return counts_->text(); }

void ProgressWindowCtrl::askToStop() {
  // An unset callback counts as yes. The sheet stays open either way, and a refused stop leaves
  // Stop enabled so it can be asked again.
  if (!shouldStopForRecover || shouldStopForRecover()) {
    // The batch ends by itself now; end() closes the sheet then.
    stop_->setEnabled(false);
  }
}

void ProgressWindowCtrl::closeEvent(QCloseEvent* event) {
  // Closing the window is the same question as Stop.
  if (!ending_) {
    // Ignoring the event keeps the sheet up during the save; only the owner's answer and a later
    // end() decide.
    event->ignore();
    askToStop();
    return;
  }
  QDialog::closeEvent(event);
}

void ProgressWindowCtrl::keyPressEvent(QKeyEvent* event) {
  // Escape is caught here because QDialog would otherwise reject and close the sheet mid-save.
  if (event->key() == Qt::Key_Escape) {
    askToStop();
    return;
  }
  QDialog::keyPressEvent(event);
}
