/*
 * Builds the main window around the repair controller, gives it a menu bar whose items mirror the
 * controller's buttons, and routes the preview program's requests to the repair list. The
 * constructor prepares everything, and applicationDidFinishLaunching then shows the window and
 * adds the command-line files. applicationWillTerminate runs on aboutToQuit. Closing the window,
 * from the close box or the Quit item, goes through windowShouldClose, which asks before running
 * or unsaved work is lost. terminateNow ends on a signal without asking and sets the flag that
 * lets later close requests through at once.
 */
#include "ui/AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include "core/Configuration.h"
#include "core/PreviewChannel.h"
#include "core/PublicFunction.h"
#include "core/YXLog.h"
#include "ui/AboutDialog.h"
#include "ui/AlertTexts.h"
#include "ui/Pictures.h"
#include "ui/PreviewChannelPort.h"
#include "ui/VideoRepairCtrl.h"
#include "ui/YXAlert.h"

namespace {

void log(const QString& line) {
  YXLog::shareYXLog().writeMyLog(line);
}

}  // namespace

// Without a shouldClose hook the window always closes; with one, a false answer keeps the window
// open.
void FixaroMainWindow::closeEvent(QCloseEvent* event) {
  if (shouldClose && !shouldClose()) {
    event->ignore();
    return;
  }
  event->accept();
}

AppDelegate::AppDelegate(std::unique_ptr<PreviewChannel> preview, QObject* parent)
    : QObject(parent), preview_(preview ? std::move(preview) : std::make_unique<PreviewChannel>()) {
  Configuration& config = Configuration::shareConfig();
  // The manager is null when the engine cannot be prepared; the window is still built, and the
  // launch reports the load error.
  IVideoRepairManager* manager = config.prepareVideoRepairMgr() ? config.videoRepairMgr() : nullptr;

  window_ = new FixaroMainWindow;
  window_->setObjectName(QStringLiteral("FixaroMainWindow"));
  window_->setWindowTitle(PublicFunction::displayName());
  window_->setWindowIcon(Pictures::icon(QStringLiteral("app_icon")));
  // Roomy where the screen allows, never larger than it (a laptop at 200 %).
  const QSize room = window_->screen()->availableGeometry().size() * 0.92;
  window_->setMinimumSize(QSize(900, 560).boundedTo(room));
  window_->resize(QSize(1120, 680).boundedTo(room));
  repairCtrl_ = new VideoRepairCtrl(manager, window_);
  window_->setCentralWidget(repairCtrl_);
  window_->shouldClose = [this] { return windowShouldClose(); };

  // The preview program's requests come back here, already checked for
  // this installation and for the video-repair function type.
  previewPort_ = std::make_unique<PreviewChannelPort>(*preview_, window_);
  VideoRepairListViewCtrl* list = repairCtrl_->listCtrl();
  // The list reaches the preview program through this port; the destructor clears the pointer
  // before the window and its list are deleted.
  list->setPreviewPort(previewPort_.get());
  connect(preview_.get(), &PreviewChannel::userRecoverRequested, repairCtrl_, &VideoRepairCtrl::savePreviewVideo);
  connect(preview_.get(), &PreviewChannel::advanceRepairRequested, list,
          &VideoRepairListViewCtrl::previewClickAdvanceRepair);
  connect(preview_.get(), &PreviewChannel::previewClosed, list, &VideoRepairListViewCtrl::closePreviewWindow);
  // The menu items follow the controller's state each time it announces a change, and once at the
  // end of the constructor for the starting state.
  connect(repairCtrl_, &VideoRepairCtrl::actionsChanged, this, [this] { updateActions(); });
  buildMenus();
  updateActions();
}

AppDelegate::~AppDelegate() {
  repairCtrl_->listCtrl()->setPreviewPort(nullptr);
  delete window_;
}

void AppDelegate::buildMenus() {
  QMenuBar* bar = window_->menuBar();
  const QString name = PublicFunction::displayName();

  //% "&File"
  QMenu* file = bar->addMenu(qtTrId("MenuItemFile"));
  //% "Add Files…"
  addAction_ = file->addAction(qtTrId("MenuItemAddFiles"), this, [this] { repairCtrl_->listCtrl()->addFilesAction(); });
  addAction_->setShortcut(QKeySequence::Open);
  //% "Repair"
  repairAction_ = file->addAction(qtTrId("MenuItemRepair"), this, [this] { repairCtrl_->repair(); });
  repairAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  //% "Save Repaired Videos…"
  saveAction_ = file->addAction(qtTrId("MenuItemSave"), this,
                                [this] { repairCtrl_->saveActionWith(VideoRepairListViewCtrl::SaveTypeAll); });
  saveAction_->setShortcut(QKeySequence::Save);
  file->addSeparator();
  //% "Quit %1"
  QAction* quit = file->addAction(qtTrId("MenuItemQuit").arg(name), window_, &QWidget::close);
  quit->setShortcut(QKeySequence::Quit);
  quit->setMenuRole(QAction::QuitRole);

  //% "&Window"
  QMenu* windowMenu = bar->addMenu(qtTrId("MenuItemWindow"));
  //% "Minimize"
  QAction* minimize = windowMenu->addAction(qtTrId("MenuItemMinimize"), window_, &QWidget::showMinimized);
  minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  //% "Hide %1"
  QAction* hide = windowMenu->addAction(qtTrId("MenuItemHide").arg(name), window_, &QWidget::showMinimized);
  hide->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  //% "Bring All to Front"
  windowMenu->addAction(qtTrId("MenuItemBringFront"), this, [this] {
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
  });

  //% "&Help"
  QMenu* help = bar->addMenu(qtTrId("MenuItemHelp"));
  //% "Support Center"
  help->addAction(qtTrId("MenuItemSupportCenter"), this, [] { QDesktopServices::openUrl(supportUrl()); });
  //% "Check for Updates…"
  help->addAction(qtTrId("MenuItemCheckUpdate"), this, [this] { YXAlert::show(AlertTexts::updates(), window_); });
  //% "Show Log Files"
  help->addAction(qtTrId("LogFile"), this, [this] { openLogFileDir(); });
  help->addSeparator();
  QAction* about = help->addAction(qtTrId("MenuItemAbout").arg(name), this, [this] { clickAbout(); });
  about->setMenuRole(QAction::AboutRole);
}

// The menu items copy the buttons: Add works only while the add button is enabled and reads Add
// Files, Repair only when the main button reads Repair and the list has rows, and Save only when
// it reads Save and no save is running.
void AppDelegate::updateActions() {
  const QPushButton* add = repairCtrl_->addButton();
  addAction_->setEnabled(add->isEnabled() && repairCtrl_->addTitleKey() == QLatin1String("AddFiles"));
  repairAction_->setEnabled(repairCtrl_->repairTitleKey() == QLatin1String("Repair") &&
                            repairCtrl_->listCtrl()->hasData());
  saveAction_->setEnabled(repairCtrl_->repairTitleKey() == QLatin1String("Save") &&
                          !repairCtrl_->listCtrl()->isSaving());
}

QUrl AppDelegate::supportUrl() {
  // A build-time URL wins; when it is empty, the README installed two levels above the library
  // folder is used, else the source tree's README.
  const QString configured = QStringLiteral(FIXARO_SUPPORT_URL);
  if (!configured.isEmpty()) return QUrl(configured);
  // The installed documentation, else the source tree's (a build run in place).
  const QString installed =
      QFileInfo(Configuration::libraryFolder() + QStringLiteral("/../../share/doc/fixaro/README.md"))
          .absoluteFilePath();
  if (QFileInfo::exists(installed)) return QUrl::fromLocalFile(installed);
  return QUrl::fromLocalFile(QStringLiteral(FIXARO_SOURCE_README));
}

void AppDelegate::openLogFileDir() {
  // The folder is created first so the file manager can open it even before anything has been
  // logged.
  QDir().mkpath(PublicFunction::logDir());
  QDesktopServices::openUrl(QUrl::fromLocalFile(PublicFunction::logDir()));
}

void AppDelegate::clickAbout() {
  AboutDialog about(window_);
  about.exec();
}

// This runs before app.exec(), so the alerts are posted with a zero timer: they open once the
// event loop runs and the window is already shown.
void AppDelegate::applicationDidFinishLaunching(const QStringList& files, const QStringList& missing) {
  window_->show();
  //% "Repairing videos"
  inhibitor_.acquire(PublicFunction::displayName(), qtTrId("InhibitReason"));
  if (preview_->available()) preview_->startEarly();
  if (!files.isEmpty()) repairCtrl_->listCtrl()->addDroppedFiles(files);
  if (!missing.isEmpty())
    QTimer::singleShot(0, window_, [this, missing] { YXAlert::show(AlertTexts::missingFiles(missing), window_); });
  if (!Configuration::shareConfig().videoRepairMgr()) {
    const QString cause = Configuration::shareConfig().loadError();
    log(QStringLiteral("engine unavailable: %1").arg(cause));
    QTimer::singleShot(0, window_, [this, cause] { YXAlert::show(AlertTexts::engineUnavailable(cause), window_); });
  }
}

// Returns true to let the window close. terminated_ lets every close through after a signal, and
// closing_ turns away a second request while a question is still open.
bool AppDelegate::windowShouldClose() {
  if (terminated_) return true;
  if (closing_) return false;
  closing_ = true;
  bool close = false;
  if (repairCtrl_->isWorking()) {
    // The running file waits while the user decides; a batch that ends
    // meanwhile takes the question with it, and its summary follows.
    repairCtrl_->pauseRepair(true);
    bool batchEnded = false;
    // A result of 1 is the confirm button; batchEnded reports that the batch finished while the
    // question was open, in which case nothing is resumed.
    close = repairCtrl_->listCtrl()->askAboutRunningBatch(AlertTexts::exitApp(), batchEnded, window_) == 1;
    if (close) {
      repairCtrl_->stopWithNoUI();
      repairCtrl_->destoryMgr();
    } else if (!batchEnded) {
      repairCtrl_->pauseRepair(false);
    }
  } else if (!repairCtrl_->hasScanData()) {
    // An empty list loses nothing, so the manager is destroyed and the window closes without a
    // question.
    repairCtrl_->destoryMgr();
    close = true;
  } else {
    close = YXAlert::show(AlertTexts::exitApp(), window_) == 1;
    // A save may be running: destroying stops it first and waits for it.
    if (close) repairCtrl_->destoryMgr();
  }
  // This is reset on every path that gets here, so the next close request asks again.
  closing_ = false;
  return close;
}

// This runs at most once, and the window close at its end passes windowShouldClose through
// terminated_ without a question.
void AppDelegate::terminateNow(int signalNumber) {
  if (terminated_) return;
  terminated_ = true;
  log(QStringLiteral("terminate on signal %1").arg(signalNumber));
  // No question outlives the window: every open alert, panel or sample
  // window ends unanswered, and exit() ends every event loop, the nested
  // ones of those dialogs included, and lets no new one start.
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (QWidget* widget : windows)
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
  // exit() only tells the event loops to return; the stopping below still runs before exec() in
  // main comes back.
  QCoreApplication::exit(0);
  // The work is stopped and waited for, so no half-written file keeps a name.
  repairCtrl_->stopWithNoUI();
  repairCtrl_->destoryMgr();
  window_->close();
}

void AppDelegate::applicationWillTerminate() {
  // Tells the preview program the application is ending, then releases the inhibitor acquired in
  // applicationDidFinishLaunching.
  if (preview_->available()) preview_->postTerminated();
  inhibitor_.release();
}
