// Shown while a file loads: a turning arc and a line of text.
#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;

class LoadingView : public QWidget {
  Q_OBJECT

 public:
  explicit LoadingView(QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  class Spinner;
  Spinner* spinner_;
  QLabel* label_;
};
