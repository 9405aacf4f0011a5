// The application: its main window with the repair view, menus, the quit
// confirmation, the sleep inhibitor, a clean end on SIGTERM, and the files
// given on the command line.
#pragma once

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/PreviewChannel.h"
#include "ui/SleepInhibitor.h"

class PreviewChannelPort;
class QAction;
class VideoRepairCtrl;

// Asks its owner before it closes.
class FixaroMainWindow : public QMainWindow {
  Q_OBJECT
 public:
  using QMainWindow::QMainWindow;
  std::function<bool()> shouldClose;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

class AppDelegate : public QObject {
  Q_OBJECT
 public:
  // `preview`: the channel to Viewlet; null makes the installation's own
  // (Viewlet beside this program, on the session bus).
  explicit AppDelegate(std::unique_ptr<PreviewChannel> preview = nullptr, QObject* parent = nullptr);
  ~AppDelegate() override;

  // Shows the window, prevents idle sleep, adds `files`, names the `missing`
  // ones named on the command line, and says so when the engine could not
  // be loaded.
  void applicationDidFinishLaunching(const QStringList& files, const QStringList& missing = {});
  // The quit confirmation; true lets the main window close.
  bool windowShouldClose();
  // Once, when the event loop ends.
  void applicationWillTerminate();
  // SIGTERM and its kin: end the work without questions and quit.
  void terminateNow(int signalNumber);

  FixaroMainWindow* mainWindow() const { return window_; }
  VideoRepairCtrl* repairCtrl() const { return repairCtrl_; }
  PreviewChannel* previewChannel() const { return preview_.get(); }
  const SleepInhibitor& sleepInhibitor() const { return inhibitor_; }

  // Where "Support Center" leads.
  static QUrl supportUrl();

 private:
  void buildMenus();
  void updateActions();
  void openLogFileDir();
  void clickAbout();

  FixaroMainWindow* window_ = nullptr;
  VideoRepairCtrl* repairCtrl_ = nullptr;
  SleepInhibitor inhibitor_;
  std::unique_ptr<PreviewChannel> preview_;
  std::unique_ptr<PreviewChannelPort> previewPort_;
  QAction* addAction_ = nullptr;
  QAction* repairAction_ = nullptr;
  QAction* saveAction_ = nullptr;
  bool terminated_ = false;
  bool closing_ = false;
};
