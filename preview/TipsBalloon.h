// A note above the picture until the user closes it. It takes its own row:
// the video surface would paint over a widget laid on top of it.
#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

class TipsBalloon : public QWidget {
  Q_OBJECT

 public:
  explicit TipsBalloon(QWidget* parent);
  void setText(const QString& text);
  QString text() const;

 signals:
  void dismissed();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* label_;
  QToolButton* close_;
};
