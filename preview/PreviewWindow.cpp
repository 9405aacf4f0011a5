#include "PreviewWindow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ErrorView.h"
#include "LoadingView.h"
#include "PlayerView.h"
#include "TipsBalloon.h"

namespace {
constexpr int kWidth = 900;
constexpr int kHeight = 592;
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
  setMinimumSize(480, 360);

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
  QWidget* page = view == View::Loading ? static_cast<QWidget*>(loading_)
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
  QRect frame(0, 0, kWidth, height);
  QScreen* screen = parentFrame.isValid() ? QGuiApplication::screenAt(parentFrame.center()) : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect();
  frame.moveCenter(parentFrame.isValid() ? parentFrame.center() : available.center());
  if (available.isValid()) {
    frame.setSize(frame.size().boundedTo(available.size()));
    frame.moveLeft(qBound(available.left(), frame.left(), available.right() - frame.width() + 1));
    frame.moveTop(qBound(available.top(), frame.top(), available.bottom() - frame.height() + 1));
  }
  setGeometry(frame);
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  hide();
  emit closed();
}
