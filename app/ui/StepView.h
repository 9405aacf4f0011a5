// The three-step header: add, repair, save. Each step is a numbered disc with
// its text; steps before the current one show as done, the current one in
// the accent colour.
#pragma once

#include <QStringList>
#include <QWidget>

class StepView : public QWidget {
  Q_OBJECT
 public:
  explicit StepView(QWidget* parent = nullptr);

  // Translated texts, in step order.
  void setSteps(const QStringList& texts);
  int selectedIndex() const { return selected_; }
  void setSelectedIndex(int index);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QStringList steps_;
  int selected_ = 0;
};
