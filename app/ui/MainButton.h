// A button of the main window: Enter and Return press it when it has the
// keyboard focus (as Space does), and that focus shows as a ring in the
// accent colour, which the bold default button would otherwise hide.
#pragma once

#include <QPushButton>

class MainButton : public QPushButton {
  Q_OBJECT
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};
