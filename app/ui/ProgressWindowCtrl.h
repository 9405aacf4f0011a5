// The save progress sheet: a bar, "N%", the file counts and a Stop button.
// Stop asks the owner first (shouldStopForRecover); the sheet closes only
// when the owner agrees or the save ends.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class ProgressWindowCtrl : public QDialog {
  Q_OBJECT
 public:
  explicit ProgressWindowCtrl(QWidget* parent = nullptr);

  // Asked when Stop is pressed; true lets the sheet close.
  std::function<bool()> shouldStopForRecover;

  // Opens window-modal over the parent and returns at once.
  void begin();
  void updateProgress(double progress, qint64 currentCount, qint64 totalCount);
  void end();
  void reset() { updateProgress(0, 0, 0); }

  QString percentText() const;
  QString countText() const;
  QPushButton* stopButton() const { return stop_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void askToStop();

  QLabel* tips_ = nullptr;
  QLabel* percent_ = nullptr;
  QLabel* counts_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* stop_ = nullptr;
  bool ending_ = false;
};
