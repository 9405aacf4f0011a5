// The operation cell of one list row. What it shows follows the row state:
// a delete button (0), the progress (1 and 3, "N%" over a bar), "Waiting"
// (2), and for a repaired row a preview button with the link "SaveToFolder"
// (4) or, after a failure, "AdvanceRepair" (5). Its buttons are real
// buttons: reachable with Tab and named for screen readers.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

class OperationCell : public QWidget {
  Q_OBJECT
 public:
  // The flags sent with action().
  enum Action : int { ActionDelete = 1, ActionPreview = 2, ActionAdvanceRepair = 3, ActionSave = 4 };

  explicit OperationCell(QWidget* parent = nullptr);

  // `fileName` names the buttons for screen readers; `detail` (a failure's
  // cause, a saved path) becomes the tooltip.
  void show(int state, double progress, const QString& fileName, const QString& detail);
  int state() const { return state_; }
  QString progressText() const;
  QString linkText() const;

 signals:
  void action(int flag);

 protected:
  void paintEvent(QPaintEvent*) override;
  // Delete on a row that still offers its delete button removes it.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int state_ = -1;
  double progress_ = 0;
  QToolButton* delete_ = nullptr;
  QToolButton* preview_ = nullptr;
  QPushButton* link_ = nullptr;
  QLabel* label_ = nullptr;
};
