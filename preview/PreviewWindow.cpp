#include "PreviewWindow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "ErrorView.h"
#include "LoadingView.h"
#include "PlayerView.h"
#include "TipsBalloon.h"

namespace {
constexpr int kWidth = 900;
constexpr int kHeight = 592;
// Points kept free below a window whose frame is not known yet.
constexpr int kTitleBarAllowance = 40;
}  // namespace

PreviewWindow::PreviewWindow()
    : views_(new QStackedWidget(this)),
      loading_(new LoadingView),
      player_(new PlayerView),
      error_(new ErrorView),
      balloon_(new TipsBalloon(this)),
      tipsLink_(new QLabel(this)),
      advance_(new QPushButton(this)),
      recover_(new QPushButton(this)) {
  //% "Preview"
  setWindowTitle(qtTrId("ViewletWindowTitle"));
  resize(kWidth, kHeight);
  setMinimumSize(320, 240);

  views_->addWidget(loading_);
  views_->addWidget(player_);
  views_->addWidget(error_);
  balloon_->hide();

  tipsLink_->setTextFormat(Qt::RichText);
  tipsLink_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  tipsLink_->setWordWrap(true);
  tipsLink_->hide();
  connect(tipsLink_, &QLabel::linkActivated, this, &PreviewWindow::tipsLinkActivated);
  advance_->hide();
  //% "Recover"
  recover_->setText(qtTrId("Recover"));
  recover_->setDefault(true);
  recover_->setMinimumWidth(112);

  auto* separator = new QFrame(this);
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Plain);
  separator->setForegroundRole(QPalette::Mid);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(20, 12, 20, 14);
  bar->setSpacing(12);
  bar->addWidget(tipsLink_, 1);
  bar->addStretch(0);
  bar->addWidget(advance_);
  bar->addWidget(recover_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* note = new QHBoxLayout;
  note->setContentsMargins(16, 12, 16, 12);
  note->addWidget(balloon_);
  layout->addLayout(note);
  layout->addWidget(views_, 1);
  layout->addWidget(separator);
  layout->addLayout(bar);
}

void PreviewWindow::showView(View view) {
  QWidget* page = view == View::Loading  ? static_cast<QWidget*>(loading_)
                  : view == View::Player ? static_cast<QWidget*>(player_)
                                         : static_cast<QWidget*>(error_);
  views_->setCurrentWidget(page);
}

PreviewWindow::View PreviewWindow::currentView() const {
  if (views_->currentWidget() == player_) return View::Player;
  if (views_->currentWidget() == error_) return View::Error;
  return View::Loading;
}

void PreviewWindow::setTipsLink(const QString& text) {
  // The palette's link colour, so that it reads on light and dark alike.
  tipsLink_->setText(QStringLiteral("<a href=\"advance\" style=\"color:%1; text-decoration:underline\">%2</a>")
                         .arg(palette().color(QPalette::Link).name(), text.toHtmlEscaped()));
  tipsLink_->setVisible(!text.isEmpty());
}

void PreviewWindow::placeOver(const QRect& parentFrame, int height) {
  placedOver_ = parentFrame;
  placedHeight_ = height;
  placedWithFrame_ = frameMarginsNow();
  QScreen* screen = parentFrame.isValid() ? QGuiApplication::screenAt(parentFrame.center()) : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect();
  // The frame the window manager draws is known once the window has been
  // shown; before that, room for a title bar is kept below the window.
  const QMargins frame = frameMarginsNow();
  const QMargins reserve = frame.isNull() ? QMargins(0, 0, 0, kTitleBarAllowance) : QMargins();

  QSize size(kWidth, height);
  if (available.isValid()) {
    const QSize most = QSize(available.width() * 9 / 10, available.height() * 9 / 10).shrunkBy(frame);
    size = size.boundedTo(most).expandedTo(minimumSize());
  }
  resize(size);

  QRect outer(QPoint(), size.grownBy(frame));
  outer.moveCenter(parentFrame.isValid() ? parentFrame.center() : available.center());
  if (available.isValid()) {
    // The top left corner wins: the title bar and its close button stay on screen.
    outer.moveLeft(qMax(available.left(), qMin(outer.left(), available.right() + 1 - outer.width())));
    outer.moveTop(qMax(available.top(), qMin(outer.top(), available.bottom() + 1 - outer.height() - reserve.bottom())));
  }
  // A top-level window's position is that of its frame.
  move(outer.topLeft());
}

void PreviewWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // The window manager has framed the window since it was placed: place it
  // again with the frame it really has, so that the frame fits too.
  if (placedHeight_ > 0 && isVisible() && frameMarginsNow() != placedWithFrame_)
    QTimer::singleShot(0, this, [this] { placeOver(placedOver_, placedHeight_); });
}

QMargins PreviewWindow::frameMarginsNow() const {
  const QRect outer = frameGeometry();
  const QRect inner = geometry();
  return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                  outer.bottom() - inner.bottom());
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  hide();
  emit closed();
}
