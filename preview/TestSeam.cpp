/*
 * Exposes the preview window and its controller to test programs over D-Bus, but only when the
 * environment asks for it. installIfWanted builds the seam as a child of the window and exports
 * its public slots on the given connection at kPath. State reads the window, its views and the
 * controller at the moment of the call and answers with one compact JSON object. Press drives a
 * control through the same click or signal a user would trigger. It returns false when that
 * control could not be reached.
 */
#include "TestSeam.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <cmath>

#include "ErrorView.h"
#include "LoadingView.h"
#include "PlayerView.h"
#include "PreviewWindow.h"
#include "TipsBalloon.h"
#include "ViewletController.h"

// Parented to the window, so the window's object tree deletes the seam along with itself.
TestSeam::TestSeam(PreviewWindow& window, ViewletController& controller)
    : QObject(&window), window_(window), controller_(controller) {}

void TestSeam::installIfWanted(QDBusConnection bus, PreviewWindow& window, ViewletController& controller) {
  // Only the exact value "1" turns the seam on; an unset variable, "0" or "true" leaves it off.
  if (qEnvironmentVariable("VIEWLET_TEST_SEAM") != QLatin1String("1")) return;
  auto* seam = new TestSeam(window, controller);
  // ExportAllSlots makes both public slots, State and Press, callable as D-Bus methods under the
  // interface named in the class info.
  bus.registerObject(QString::fromLatin1(kPath), seam, QDBusConnection::ExportAllSlots);
}

namespace {

// How light the picture is on average, and how much it varies (0..255):
// black shows as 0 and 0, a test pattern as clearly more of both.
QJsonObject pictureLevels(const QImage& image) {
  // A null image reports the same 0 and 0 as a black picture.
  if (image.isNull()) return {{"level", 0}, {"spread", 0}};
  constexpr int kGrid = 32;
  double sum = 0;
  double squares = 0;
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) {
      // Samples a fixed 32 by 32 grid, 1024 pixels, whatever the image size. For a 320 by 240
      // picture x runs 0, 10, …, 310 (31*320/32) and y runs 0, 7, …, 232 (31*240/32 = 232.5,
      // truncated).
      const int value = image.pixelColor(x * image.width() / kGrid, y * image.height() / kGrid).lightness();
      sum += value;
      squares += double(value) * value;
    }
  const double count = kGrid * kGrid;
  const double mean = sum / count;
  // Spread is the standard deviation, taken as the mean of squares minus the squared mean. qMax
  // clamps a tiny negative left by rounding so sqrt never sees it. For example, all samples at 128
  // give level 128 and spread 0.
  return {{"level", mean}, {"spread", std::sqrt(qMax(0.0, squares / count - mean * mean))}};
}

QJsonArray rectArray(const QRect& rect) {
  // Always four numbers, [x, y, width, height].
  return QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()};
}

}  // namespace

QString TestSeam::State() const {
  // Anything that is neither the player nor the error view counts as loading, the same fallback
  // currentView uses.
  const char* view = window_.currentView() == PreviewWindow::View::Player  ? "player"
                     : window_.currentView() == PreviewWindow::View::Error ? "error"
                                                                           : "loading";
  // frameGeometry includes the window manager's frame; geometry, reported below as clientGeometry,
  // is the inside only.
  const QRect frame = window_.frameGeometry();
  // Values are read live. The tips link's text is reported only while the label is visible, and
  // the balloon's only while the controller says it is shown, so hidden leftovers read as empty
  // strings.
  const QJsonObject state{
      {"visible", window_.isVisible()},
      {"title", window_.windowTitle()},
      {"view", view},
      {"loadingText", window_.loading()->text()},
      {"errorReason", window_.error()->reason()},
      {"errorPicture", window_.error()->hasPicture()},
      {"errorPictureCoversReason", window_.error()->pictureCoversReason()},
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
      {"geometry", rectArray(frame)},
      {"clientGeometry", rectArray(window_.geometry())},
      {"available", rectArray(window_.screen() ? window_.screen()->availableGeometry() : QRect())},
      {"pictureArea", rectArray(window_.player()->pictureArea())},
      {"picture", pictureLevels(window_.player()->currentPicture())},
      {"errorDetail", window_.error()->detail()},
  };
  // Compact keeps the whole answer on one line without indentation.
  return QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
}

bool TestSeam::Press(const QString& control) {
  // The same paths a click takes: the buttons' own click, the label's link
  // signal, the window's close.
  if (control == QLatin1String("recover")) {
    // A hidden or disabled Recover button returns false without clicking, just as a user could not
    // press it.
    if (!window_.recoverButton()->isVisible() || !window_.recoverButton()->isEnabled()) return false;
    window_.recoverButton()->click();
  } else if (control == QLatin1String("advance")) {
    if (!window_.advanceButton()->isVisible()) return false;
    window_.advanceButton()->click();
  } else if (control == QLatin1String("tips")) {
    if (!window_.tipsLink()->isVisible()) return false;
    // Emits the label's own signal with the link's href; PreviewWindow forwards it as
    // tipsLinkActivated.
    emit window_.tipsLink()->linkActivated(QStringLiteral("advance"));
  } else if (control == QLatin1String("play-pause")) {
    // The QToolButton that findChild finds under the player is taken as the play/pause control.
    auto* button = window_.player()->findChild<QToolButton*>();
    if (!button || !window_.player()->isVisible()) return false;
    button->click();
  } else if (control == QLatin1String("close")) {
    // close() goes through PreviewWindow::closeEvent, which only hides the window and emits
    // closed.
    window_.close();
  } else if (control == QLatin1String("balloon-close")) {
    auto* close = window_.balloon()->findChild<QToolButton*>();
    if (!close || !window_.balloon()->isVisible()) return false;
    close->click();
  } else {
    // Any other control name is refused.
    return false;
  }
  return true;
}
