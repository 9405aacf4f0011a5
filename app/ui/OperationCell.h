// The operation cell of one list row. What it shows follows the row state:
// a delete button (0), the progress (1 and 3, "N%" over a bar), "Waiting"
// (2), and for a repaired row a preview button with the link "SaveToFolder"
// (4) or, after a failure, "AdvanceRepair" (5). A finished row also says in
// words how it ended (repaired, repaired with a warning, failed) and why,
// under its buttons: nobody has to hover to learn it. Its buttons are real
// buttons: reachable with Tab and named for screen readers.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

class OperationCell : public QWidget {
  Q_OBJECT
 public:
  // The flags sent with action().
  enum Action : int { ActionDelete = 1, ActionPreview = 2, ActionAdvanceRepair = 3, ActionSave = 4 };

  // How a finished row ended; the cell shows it in words.
  enum Outcome : int { OutcomeNone, OutcomeRepaired, OutcomeWarning, OutcomeFailed };

  explicit OperationCell(QWidget* parent = nullptr);

  // `fileName` names the buttons for screen readers; `detail` (a failure's
  // cause, a warning, a saved path) is shown under the verdict and is the
  // tooltip too. `warning`: a repaired result was kept with a warning.
  void show(int state, double progress, const QString& fileName, const QString& detail, bool warning = false);
  int state() const { return state_; }
  QString progressText() const;
  QString linkText() const;
  // What the row says about its end, as shown: the verdict and the detail.
  QString verdictText() const;
  QString detailText() const;
  Outcome outcome() const { return outcome_; }
  // The height the cell needs at `width`, with the detail wrapped.
  int heightFor(int width) const;

 signals:
  void action(int flag);

 protected:
  void paintEvent(QPaintEvent*) override;
  // Delete on a row that still offers its delete button removes it.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int state_ = -1;
  Outcome outcome_ = OutcomeNone;
  double progress_ = 0;
  QToolButton* delete_ = nullptr;
  QToolButton* preview_ = nullptr;
  QPushButton* link_ = nullptr;
  QLabel* label_ = nullptr;
  QLabel* outcomeLabel_ = nullptr;
  QString verdict_;
  QString detail_;
};
