// Closing the main window: the question, pausing a running repair while it
// is asked, and what "No" and "Yes" do. The engine is destroyed by the last
// cases, so their order matters.
#include <QAction>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QtTest>

#include "AppTestSupport.h"
#include "UiTestSupport.h"
#include "core/Configuration.h"
#include "core/FixaroTranslations.h"
#include "core/PublicFunction.h"
#include "core/VideoRepairProcessCtrl.h"
#include "core/YXLog.h"
#include "ui/AppDelegate.h"
#include "ui/VideoRepairCtrl.h"
#include "ui/VideoRepairTableModel.h"

// All cases share one temporary root and its clips, but each case gets a new AppDelegate and alert
// answerer, so no state of a window carries over.
class LifecycleTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    apptest::usePrivateFolders(root_.path());
    QVERIFY(FixaroTranslations::install(*qApp));
    // The engine's libraries are loaded from the build's bin folder, and this must come before
    // prepareVideoRepairMgr.
    Configuration::setLibraryFolderForTesting(REELFIX_BIN_DIR);
    QVERIFY(Configuration::shareConfig().prepareVideoRepairMgr());
    // The clip is large enough that its repair is still running when the window is asked to close.
    QVERIFY(apptest::makeLargeClip(root_.path() + "/large.mkv", 4));
    QVERIFY(apptest::makeDamagedClip(root_.path() + "/clip.mp4", 5));
  }

  void init() {
    app_ = std::make_unique<AppDelegate>();
    answerer_ = std::make_unique<uitest::AlertAnswerer>();
  }

  // These are destroyed in the reverse order of their creation.
  void cleanup() {
    answerer_.reset();
    app_.reset();
  }

  void windowNamesTheApplicationAndMenusFollowTheButtons() {
    // A file named on the command line that is not there is named in the window.
    const QString gone = root_.path() + "/gone.mp4";
    // The second list names files that were asked for but do not exist, and the MissingFilesTips
    // alert ends with that path.
    app_->applicationDidFinishLaunching({root_.path() + "/clip.mp4"}, {gone});
    QVERIFY(answerer_->waitFor(1));
    QCOMPARE(answerer_->keys(), QStringList{"MissingFilesTips"});
    QVERIFY(answerer_->seen()[0].content.message.endsWith('\n' + gone));
    // Cleared so that the next key check sees only the close question.
    answerer_->clear();
    QCOMPARE(app_->mainWindow()->windowTitle(), QString("Fixaro"));
    QCOMPARE(list()->tableModel()->rowCount(), 1);
    QAction* open = action(QKeySequence::Open);
    QAction* save = action(QKeySequence::Save);
    QVERIFY(open && open->isEnabled());
    // Save stays disabled until a batch has repaired something.
    QVERIFY(save && !save->isEnabled());
    // No question with "No": the window stays.
    answerer_->queueAnswers({0});
    QVERIFY(!app_->mainWindow()->close());
    QCOMPARE(answerer_->keys(), QStringList{"ExitAppTips"});
    QVERIFY(app_->mainWindow()->isVisible());
  }

  void closingDuringRepairPausesThenNoResumesAndYesStops() {
    app_->applicationDidFinishLaunching({root_.path() + "/large.mkv"});
    VideoRepairProcessCtrl* process = list()->processCtrl();
    // Records the engine's state at the moment each alert shows, which is how the pause during the
    // question can be seen.
    answerer_->observe = [process] { return process->processState(); };
    app_->repairCtrl()->repair();
    QTRY_VERIFY(list()->isWorking());
    QVERIFY(!action(QKeySequence::Open)->isEnabled());

    answerer_->queueAnswers({0});
    QVERIFY(!app_->mainWindow()->close());
    QCOMPARE(answerer_->seen().size(), 1);
    // While the question was up the repair was paused; after "No" it is running again.
    QCOMPARE(answerer_->seen()[0].observed.toInt(), int(VideoRepairProcessCtrl::ProcessStateRepairPaused));
    QCOMPARE(process->processState(), int(VideoRepairProcessCtrl::ProcessStateRepairing));
    QVERIFY(list()->isWorking());

    // The folder that PublicFunction::lalala returns must exist now and be gone after "Yes".
    const QString workFolder = PublicFunction::lalala();
    QVERIFY(QFileInfo(workFolder).isDir());
    answerer_->queueAnswers({1});
    QVERIFY(app_->mainWindow()->close());
    QCOMPARE(answerer_->seen().size(), 2);
    // The batch ended without a summary and the engine's work folder is gone.
    QVERIFY(!list()->isWorking());
    // Waits so that a summary arriving late would still be counted; the count must stay at two.
    QTest::qWait(200);
    QCOMPARE(answerer_->seen().size(), 2);
    QVERIFY(!QFileInfo::exists(workFolder));
  }

  void emptyListClosesWithoutQuestion() {
    app_->applicationDidFinishLaunching({});
    QVERIFY(app_->mainWindow()->close());
    QTest::qWait(100);
    QVERIFY(answerer_->seen().isEmpty());
  }

 private:
  VideoRepairListViewCtrl* list() const { return app_->repairCtrl()->listCtrl(); }
  // Finds a menu action by its standard shortcut, and returns nullptr when no action has that
  // shortcut.
  QAction* action(QKeySequence::StandardKey key) const {
    const auto actions = app_->mainWindow()->menuBar()->findChildren<QAction*>();
    for (QAction* action : actions)
      if (action->shortcut() == QKeySequence(key)) return action;
    return nullptr;
  }

  QTemporaryDir root_;
  std::unique_ptr<AppDelegate> app_;
  std::unique_ptr<uitest::AlertAnswerer> answerer_;
};

QTEST_MAIN(LifecycleTest)
#include "LifecycleTest.moc"
