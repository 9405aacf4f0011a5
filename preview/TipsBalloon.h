// A note that floats over the top of the picture until the user closes it.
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
  // Keeps it centred along the top of its parent.
  void place();

 signals:
  void dismissed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* label_;
  QToolButton* close_;
};
