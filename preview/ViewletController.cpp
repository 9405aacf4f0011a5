/*
 * Connects the cross-process channel to the preview window. The two messages that carry texts pass
 * through clipped, and every message becomes a change to the window. Each user action on the
 * window becomes a post back over the same channel, most of them carrying functionType_. Shared
 * flags decide what a click does. canRecover_ chooses between sending a recovery request and
 * merely hiding. The two allowed flags let one advanced request through until the desktop
 * application resets them. balloonDismissed_ keeps the tips balloon closed once the user has
 * closed it.
 */
#include "ViewletController.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "ErrorView.h"
#include "IncomingText.h"
#include "LoadingView.h"
#include "PlayerView.h"
#include "TipsBalloon.h"
#include "platform/AcrossProcessesNotification.h"
#include "platform/PreviewMessages.h"
#include "platform/RectText.h"

namespace pm = preview_messages;

namespace {
// Window heights for a video and for the picture gallery.
constexpr int kVideoHeight = 592;
constexpr int kGalleryHeight = 682;

// Texts clipped before anything lays them out; the path stays whole.
QVariantMap clipped(const QVariantMap& info) {
  return incoming_text::clippedInfo(info, {QString::fromLatin1(pm::kPreviewPath)});
}

// A picture of sane dimensions only: a small file may still claim a huge one.
QPixmap errorPicture(const QByteArray& data) {
  QBuffer buffer;
  buffer.setData(data);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  // Only the header's claimed size is read first. An invalid size, or one over 1024 on either
  // side, gives an empty pixmap without decoding; for example, 4000 by 10 is refused for its
  // width.
  if (!size.isValid() || size.width() > 1024 || size.height() > 1024) return {};
  // A failed read yields a null image and so a null pixmap.
  return QPixmap::fromImage(reader.read());
}
}  // namespace

// Parented to the window, so the window's object tree deletes the controller.
ViewletController::ViewletController(AcrossProcessesNotification& channel, PreviewWindow& window)
    : QObject(&window), channel_(channel), window_(window) {
  channel_.addObserver(pm::kPreConfigUI,
                       [this](const QString&, const QVariantMap& info) { preConfigUI(clipped(info)); });
  channel_.addObserver(pm::kUserClickPreview,
                       [this](const QString&, const QVariantMap& info) { userClickPreview(clipped(info)); });
  channel_.addObserver(pm::kRecoverButtonEnable,
                       [this](const QString& object, const QVariantMap&) { setRecoverEnabled(object); });
  channel_.addObserver(pm::kResetVideoRepairButtonActionFlag, [this](const QString&, const QVariantMap& info) {
    // Only the exact string "YES" under kPreviewCanPostNotify allows the next request; any other
    // value, or a missing key, blocks it.
    tipsLinkAllowed_ = info.value(pm::kPreviewCanPostNotify).toString() == QLatin1String("YES");
  });
  channel_.addObserver(pm::kResetVideoAdvanceButtonActionFlag, [this](const QString&, const QVariantMap& info) {
    advanceButtonAllowed_ = info.value(pm::kPreviewCanPostNotify).toString() == QLatin1String("YES");
  });
  // Both messages end the whole process, not just the window.
  channel_.addObserver(pm::kHiddenWindow, [](const QString&, const QVariantMap&) { QApplication::quit(); });
  channel_.addObserver(pm::kFixaroTerminated, [](const QString&, const QVariantMap&) { QApplication::quit(); });

  connect(window_.recoverButton(), &QPushButton::clicked, this, &ViewletController::recoverClicked);
  connect(window_.advanceButton(), &QPushButton::clicked, this, &ViewletController::advanceButtonClicked);
  connect(&window_, &PreviewWindow::tipsLinkActivated, this, &ViewletController::tipsLinkActivated);
  connect(&window_, &PreviewWindow::closed, this, &ViewletController::windowClosed);
  // The loading view stays until the player signals loaded.
  connect(window_.player(), &PlayerView::loaded, this, [this] { window_.showView(PreviewWindow::View::Player); });
  connect(window_.player(), &PlayerView::failed, this, &ViewletController::playerFailed);
  // Nothing in this class clears the flag again, so a dismissal lasts for the rest of the process.
  connect(window_.balloon(), &TipsBalloon::dismissed, this, [this] { balloonDismissed_ = true; });
}

bool ViewletController::balloonShown() const {
  // isVisible is also false while the window itself is hidden.
  return window_.balloon()->isVisible();
}

void ViewletController::preConfigUI(const QVariantMap& info) {
  window_.setTipsLink(info.value(pm::kVideoRepairTryAdvanceTips).toString());
  const QString title = info.value(pm::kVideoAdvanceMainWindowButtonTitle).toString();
  //% "Advance Video Recovery"
  window_.advanceButton()->setText(title.isEmpty() ? qtTrId("AdvanceVideoRecovery") : title);
  window_.advanceButton()->setVisible(info.value(pm::kShowVideoAdvanceButton).toBool());

  const int type = info.value(pm::kPreviewFunctionType).toInt();
  // A true file-type flag picks the 592 video height; false or missing picks the 682 gallery
  // height.
  const int height = info.value(pm::kPreviewFileType).toBool() ? kVideoHeight : kGalleryHeight;
  // Only the first call places the window. An unreadable frame string gives an invalid QRect,
  // which placeOver centres on the screen's free area instead.
  if (firstLayout_) {
    firstLayout_ = false;
    const auto frame = rect_text::toRect(info.value(pm::kParentWindowFrame).toString());
    window_.placeOver(frame.value_or(QRect()), height);
  } else if (type != pm::kFunctionTypeVideoRepair && window_.height() != height) {
    window_.resize(window_.width(), height);
  }
}

void ViewletController::userClickPreview(const QVariantMap& info) {
  functionType_ = info.value(pm::kPreviewFunctionType).toInt();
  const QString path = info.value(pm::kPreviewPath).toString();
  const QString loadingText = info.value(pm::kLoadPreviewFileTips).toString();
  //% "Loading the preview…"
  window_.loading()->setText(loadingText.isEmpty() ? qtTrId("ViewletLoading") : loadingText);

  QString refused;
  // Three cases. Ready-loading shows the loading view with no file; a path starts playback behind
  // the loading view; neither shows the error reason with its picture.
  if (info.value(pm::kReadyLoading).toBool()) {
    window_.player()->release();
    window_.showView(PreviewWindow::View::Loading);
  } else if (!path.isEmpty()) {
    // Loading until the player has the file open.
    window_.showView(PreviewWindow::View::Loading);
    // A non-empty result means the player refused the file. It is acted on only at the end, so
    // playerFailed's "OK" title and canRecover_ = false override the values set from the message
    // below.
    refused = window_.player()->play(path);
  } else {
    window_.player()->release();
    window_.error()->showReason(errorPicture(info.value(pm::kPreviewErrorIcon).toByteArray()),
                                info.value(pm::kPreviewErrorReason).toString());
    window_.showView(PreviewWindow::View::Error);
    window_.recoverButton()->setEnabled(true);
  }

  const QString buttonTitle = info.value(pm::kPreviewButtonTitle).toString();
  window_.recoverButton()->setText(buttonTitle.isEmpty() ? qtTrId("Recover") : buttonTitle);
  window_.setWindowTitle(info.value(pm::kPreviewWindowTitle).toString());
  canRecover_ = info.value(pm::kCanRecover).toBool();
  window_.advanceButton()->setVisible(info.value(pm::kShowVideoAdvanceButton).toBool());

  window_.show();
  window_.raise();
  window_.activateWindow();
  updateBalloon(info.value(pm::kPreviewRepairVideoPlayTips).toString());
  if (!refused.isEmpty()) playerFailed(refused);
}

// Only "YES" enables the button; any other value disables it.
void ViewletController::setRecoverEnabled(const QString& object) {
  window_.recoverButton()->setEnabled(object == QLatin1String("YES"));
}

void ViewletController::playerFailed(const QString& detail) {
  // The desktop application offered a file the player cannot show: say why,
  // and let the button only close the window, since nothing was seen.
  window_.player()->release();
  //% "This video cannot be played here."
  window_.error()->showReason(QPixmap(QStringLiteral(":/viewlet/unablePlayVideo.png")), qtTrId("ViewletCannotPlay"),
                              detail);
  window_.showView(PreviewWindow::View::Error);
  // With this false, the next Recover click only hides the window.
  canRecover_ = false;
  //% "OK"
  window_.recoverButton()->setText(qtTrId("ViewletOK"));
  window_.recoverButton()->setEnabled(true);
  updateBalloon(QString());
}

void ViewletController::recoverClicked() {
  // hide() does not go through closeEvent, so no close message is posted here.
  if (!canRecover_) {
    window_.hide();
    return;
  }
  // Stays disabled until a kRecoverButtonEnable message with "YES" arrives, so one click sends one
  // request.
  window_.recoverButton()->setEnabled(false);
  QVariantMap info = withFunctionType();
  // No gallery: the selected index is always the first.
  info.insert(pm::kSimilaritySelectIndex, QStringLiteral("0"));
  channel_.post(pm::kUserRecoverInPreview, QString(), info);
}

void ViewletController::advanceButtonClicked() {
  // While a request is outstanding, the click posts only kActiveParentProcess.
  if (!advanceButtonAllowed_) {
    channel_.post(pm::kActiveParentProcess);
    return;
  }
  advanceButtonAllowed_ = false;
  channel_.post(pm::kPreviewProcessStartVideoAdvanceRecovery);
}

void ViewletController::tipsLinkActivated() {
  if (!tipsLinkAllowed_) {
    channel_.post(pm::kActiveParentProcess);
    return;
  }
  // Cleared until a reset message with "YES" arrives; until then a second click takes the branch
  // above.
  tipsLinkAllowed_ = false;
  channel_.post(pm::kAdvanceVideoRepair, QString(), withFunctionType());
}

void ViewletController::windowClosed() {
  // The window is already hidden by closeEvent; the player and the balloon are let go here.
  window_.player()->release();
  window_.balloon()->hide();
  // With the function type, so that the desktop application, which accepts
  // only function type 1, forgets the previewed entry.
  channel_.post(pm::kClosePreviewWindow, QString(), withFunctionType());
}

void ViewletController::updateBalloon(const QString& tips) {
  TipsBalloon* balloon = window_.balloon();
  // Shown only for the video-repair type, with non-empty tips, and only while the user has not
  // closed it. Otherwise it is hidden; playerFailed, for example, passes an empty text and so
  // hides it.
  if (functionType_ == pm::kFunctionTypeVideoRepair && !tips.isEmpty() && !balloonDismissed_) {
    balloon->setText(tips);
    balloon->show();
  } else {
    balloon->hide();
  }
}

QVariantMap ViewletController::withFunctionType() const {
  // Just the function type from the last userClickPreview, or 0 before any.
  return {{pm::kPreviewFunctionType, functionType_}};
}
