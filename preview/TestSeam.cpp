#include "TestSeam.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QToolButton>

#include "ErrorView.h"
#include "LoadingView.h"
#include "PlayerView.h"
#include "PreviewWindow.h"
#include "TipsBalloon.h"
#include "ViewletController.h"

TestSeam::TestSeam(PreviewWindow& window, ViewletController& controller)
    : QObject(&window), window_(window), controller_(controller) {}

void TestSeam::installIfWanted(QDBusConnection bus, PreviewWindow& window, ViewletController& controller) {
  if (qEnvironmentVariable("VIEWLET_TEST_SEAM") != QLatin1String("1")) return;
  auto* seam = new TestSeam(window, controller);
  bus.registerObject(QString::fromLatin1(kPath), seam, QDBusConnection::ExportAllSlots);
}

QString TestSeam::State() const {
  const char* view = window_.currentView() == PreviewWindow::View::Player  ? "player"
                     : window_.currentView() == PreviewWindow::View::Error ? "error"
                                                                           : "loading";
  const QRect frame = window_.frameGeometry();
  const QJsonObject state{
      {"visible", window_.isVisible()},
      {"title", window_.windowTitle()},
      {"view", view},
      {"loadingText", window_.loading()->text()},
      {"errorReason", window_.error()->reason()},
      {"errorPicture", window_.error()->hasPicture()},
      {"recoverTitle", window_.recoverButton()->text()},
      {"recoverEnabled", window_.recoverButton()->isEnabled()},
      {"canRecover", controller_.canRecover()},
      {"functionType", controller_.functionType()},
      {"tipsLink", window_.tipsLink()->isVisible() ? window_.tipsLink()->text() : QString()},
      {"tipsLinkAllowed", controller_.tipsLinkAllowed()},
      {"advanceButtonAllowed", controller_.advanceButtonAllowed()},
      {"advanceButton", window_.advanceButton()->isVisible()},
      {"balloon", controller_.balloonShown() ? window_.balloon()->text() : QString()},
      {"playing", window_.player()->isPlaying()},
      {"position", window_.player()->position()},
      {"duration", window_.player()->duration()},
      {"geometry", QJsonArray{frame.x(), frame.y(), frame.width(), frame.height()}},
  };
  return QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
}

bool TestSeam::Press(const QString& control) {
  // The same paths a click takes: the buttons' own click, the label's link
  // signal, the window's close.
  if (control == QLatin1String("recover")) {
    if (!window_.recoverButton()->isVisible() || !window_.recoverButton()->isEnabled()) return false;
    window_.recoverButton()->click();
  } else if (control == QLatin1String("advance")) {
    if (!window_.advanceButton()->isVisible()) return false;
    window_.advanceButton()->click();
  } else if (control == QLatin1String("tips")) {
    if (!window_.tipsLink()->isVisible()) return false;
    emit window_.tipsLink()->linkActivated(QStringLiteral("advance"));
  } else if (control == QLatin1String("play-pause")) {
    auto* button = window_.player()->findChild<QToolButton*>();
    if (!button || !window_.player()->isVisible()) return false;
    button->click();
  } else if (control == QLatin1String("close")) {
    window_.close();
  } else if (control == QLatin1String("balloon-close")) {
    auto* close = window_.balloon()->findChild<QToolButton*>();
    if (!close || !window_.balloon()->isVisible()) return false;
    close->click();
  } else {
    return false;
  }
  return true;
}
