// The preview window: the picture area (loading, player or error view, with
// the tips balloon over it) above a bar with the tips link, the advanced-
// repair button and the "Recover" button. Closing it only hides it.
#pragma once

#include <QWidget>

class ErrorView;
class LoadingView;
class PlayerView;
class QLabel;
class QPushButton;
class QStackedWidget;
class TipsBalloon;

class PreviewWindow : public QWidget {
  Q_OBJECT

 public:
  enum class View { Loading, Player, Error };

  PreviewWindow();

  void showView(View view);
  View currentView() const;
  // Underlined link text; hidden when empty.
  void setTipsLink(const QString& text);
  // Centres the window over the desktop application's window, 900 points
  // wide and `height` tall, but at most 90 % of the screen's free area each
  // way, with its title bar on the screen.
  void placeOver(const QRect& parentFrame, int height);

  PlayerView* player() const { return player_; }
  LoadingView* loading() const { return loading_; }
  ErrorView* error() const { return error_; }
  TipsBalloon* balloon() const { return balloon_; }
  QPushButton* recoverButton() const { return recover_; }
  QPushButton* advanceButton() const { return advance_; }
  QLabel* tipsLink() const { return tipsLink_; }

 signals:
  void tipsLinkActivated();
  // The user closed the window (it is hidden, not destroyed).
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  QMargins frameMarginsNow() const;

  QStackedWidget* views_;
  LoadingView* loading_;
  PlayerView* player_;
  ErrorView* error_;
  TipsBalloon* balloon_;
  QLabel* tipsLink_;
  QPushButton* advance_;
  QPushButton* recover_;
  // The last placement, done again once the window manager's frame is known.
  QRect placedOver_;
  int placedHeight_ = 0;
  QMargins placedWithFrame_;
};
