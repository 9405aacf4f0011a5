// The window and the real Viewlet on a private session bus: a repaired row's
// preview shows in Viewlet, and Viewlet's Recover, advanced-repair link and
// closed window reach the list as a save of that row, the sample window for
// it, and a forgotten preview; a stranger's messages open nothing, at most
// one save panel or sample window is up at a time, and an advanced repair
// asked for during a save comes after it. Quitting ends Viewlet.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "../../preview/PreviewTestSupport.h"
#include "AppTestSupport.h"
#include "UiTestSupport.h"
#include "core/Configuration.h"
#include "core/FixaroTranslations.h"
#include "core/PreviewChannel.h"
#include "core/PublicFunction.h"
#include "core/VideoRepairProcessCtrl.h"
#include "ui/AppDelegate.h"
#include "ui/FilePanels.h"
#include "ui/VideoRepairCtrl.h"
#include "ui/VideoRepairTableModel.h"

namespace {

template <typename Window>
Window* visibleWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible()) return window;
  return nullptr;
}

// Save panels and sample windows on screen now.
int windowsUp() {
  int count = 0;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() &&
        (qobject_cast<SaveFolderPanel*>(widget) || qobject_cast<VideoAdvanceSampleCtrl*>(widget)))
      ++count;
  return count;
}

}  // namespace

class PreviewWiringTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    apptest::usePrivateFolders(root_.path());
    qputenv("VIEWLET_TEST_SEAM", "1");
    QVERIFY(FixaroTranslations::install(*qApp));
    Configuration::setLibraryFolderForTesting(REELFIX_BIN_DIR);
    QVERIFY(Configuration::shareConfig().prepareVideoRepairMgr());
    QVERIFY(apptest::makeDamagedClip(root_.path() + "/holiday.mp4", 4));
    // Large enough that its save is still running when the test asks.
    QVERIFY(apptest::makeLargeClip(root_.path() + "/large.mkv", 10));
  }

  void previewRequestsReachTheList() {
    auto channel = std::make_unique<PreviewChannel>(previewtest::viewletPath(), PublicFunction::tmpDir(),
                                                    QDBusConnection::sessionBus());
    QVERIFY(channel->available());
    AppDelegate app(std::move(channel));
    uitest::AlertAnswerer answerer;
    app.applicationDidFinishLaunching({root_.path() + "/holiday.mp4", root_.path() + "/large.mkv"});
    // Started early, before any preview.
    QTRY_VERIFY_WITH_TIMEOUT(previewtest::viewletOnBus(), 15000);
    VideoRepairListViewCtrl* list = app.repairCtrl()->listCtrl();
    app.repairCtrl()->repair();
    QVERIFY(answerer.waitFor(1, 120000));
    QCOMPARE(list->tableModel()->at(0)->fileName(), QString("holiday.mp4"));
    QCOMPARE(list->tableModel()->at(0)->repairState(), int(VideoRepairModel::RepairStateSucceeded));
    QCOMPARE(list->tableModel()->at(1)->repairState(), int(VideoRepairModel::RepairStateSucceeded));

    list->oprationAction(0, 2);  // the row's play button
    QCOMPARE(list->currentPreviewModel(), list->tableModel()->at(0));
    QTRY_VERIFY_WITH_TIMEOUT(previewtest::viewletState()["visible"].toBool(), 15000);
    QTRY_VERIFY(previewtest::viewletState()["title"].toString().startsWith("holiday.mp4 ("));
    QTRY_COMPARE_WITH_TIMEOUT(previewtest::viewletState()["view"].toString(), QString("player"), 15000);
    QVERIFY(previewtest::viewletState()["canRecover"].toBool());

    // A stranger's thousand save and advanced-repair requests open nothing.
    int panelsSeen = 0;
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, [&] {
      panelsSeen += windowsUp();
      if (auto* panel = visibleWindow<SaveFolderPanel>()) panel->reject();
      if (auto* window = visibleWindow<VideoAdvanceSampleCtrl>()) window->reject();
    });
    timer->start(20);
    AcrossProcessesNotification endMark(QDBusConnection::sessionBus(), previewtest::viewletPath());
    bool strangerDone = false;
    endMark.addObserver("ActiveParentProcessNotification",
                        [&](const QString&, const QVariantMap&) { strangerDone = true; });
    QProcess stranger;
    stranger.start(QCoreApplication::applicationFilePath(), {"--act-as-stranger"});
    QVERIFY(stranger.waitForFinished(60000));
    QTRY_VERIFY_WITH_TIMEOUT(strangerDone, 15000);
    QTest::qWait(200);
    QCOMPARE(panelsSeen, 0);
    QCOMPARE(list->currentPreviewModel(), list->tableModel()->at(0));
    QVERIFY(previewtest::viewletState()["visible"].toBool());
    disconnect(timer, nullptr, nullptr, nullptr);

    // Recover in Viewlet: the save panel opens for the previewed row, and
    // while it is up nothing opens a second panel or the sample window.
    QList<VideoRepairModelPtr> toSave;
    int mostWindowsUp = 0;
    connect(timer, &QTimer::timeout, [&] {
      if (SaveFolderPanel* panel = visibleWindow<SaveFolderPanel>()) {
        toSave = list->modelsForSaveType(VideoRepairListViewCtrl::SaveTypePreview);
        app.repairCtrl()->savePreviewVideo();
        list->previewClickAdvanceRepair();
        mostWindowsUp = qMax(mostWindowsUp, windowsUp());
        panel->reject();
      }
    });
    timer->start(20);
    QVERIFY(previewtest::press("recover"));
    QTRY_COMPARE_WITH_TIMEOUT(toSave.size(), 1, 15000);
    QCOMPARE(toSave[0], list->tableModel()->at(0));
    QCOMPARE(mostWindowsUp, 1);
    // The cancelled panel lets Viewlet's save button work again.
    QTRY_VERIFY(previewtest::viewletState()["recoverEnabled"].toBool());

    // The tips link asks for an advanced repair: the sample window opens for
    // that row, from the preview; Viewlet may not ask again while it is open.
    bool sampleWindowForRow = false;
    bool viewletHeldBack = false;
    disconnect(timer, nullptr, nullptr, nullptr);
    connect(timer, &QTimer::timeout, [&] {
      if (auto* window = visibleWindow<VideoAdvanceSampleCtrl>()) {
        sampleWindowForRow = window->currentRow() == 0 && window->fromPreview();
        viewletHeldBack = !previewtest::viewletState()["tipsLinkAllowed"].toBool();
        window->reject();
      }
    });
    QTRY_VERIFY(!previewtest::viewletState()["tipsLink"].toString().isEmpty());
    QVERIFY(previewtest::press("tips"));
    QTRY_VERIFY_WITH_TIMEOUT(sampleWindowForRow, 15000);
    QVERIFY(viewletHeldBack);
    QTRY_VERIFY(previewtest::viewletState()["tipsLinkAllowed"].toBool());

    // Asked during a save, the advanced repair is not dropped: the sample
    // window opens for the previewed row once the save has ended, and the
    // preview's link works again after it.
    sampleWindowForRow = false;
    bool sampleWindowDuringSave = false;
    disconnect(timer, nullptr, nullptr, nullptr);
    connect(timer, &QTimer::timeout, [&] {
      if (auto* window = visibleWindow<VideoAdvanceSampleCtrl>()) {
        sampleWindowDuringSave = sampleWindowDuringSave || list->isSaving();
        sampleWindowForRow = window->currentRow() == 1 && window->fromPreview();
        window->reject();
      }
    });
    list->oprationAction(1, 2);  // the large row's preview
    QTRY_VERIFY_WITH_TIMEOUT(previewtest::viewletState()["title"].toString().startsWith("large.mkv ("), 15000);
    VideoRepairProcessCtrl* process = list->processCtrl();
    // Saves the previewed row, as Recover in Viewlet would.
    QVERIFY(list->chooseSaveFolder(root_.path() + "/saved"));
    // Held before its first file, so that the request surely comes during it.
    process->setProcessState(VideoRepairProcessCtrl::ProcessStateSavePaused);
    QTRY_VERIFY(list->isSaving());
    answerer.clear();
    QVERIFY(previewtest::press("tips"));
    QTRY_VERIFY(!previewtest::viewletState()["tipsLinkAllowed"].toBool());
    QTest::qWait(500);
    QVERIFY(!sampleWindowForRow);
    process->setProcessState(VideoRepairProcessCtrl::ProcessStateSaving);
    QVERIFY(answerer.waitFor(1, 60000));  // the save's summary
    QTRY_VERIFY_WITH_TIMEOUT(sampleWindowForRow, 15000);
    QVERIFY(!sampleWindowDuringSave);
    QTRY_VERIFY(previewtest::viewletState()["tipsLinkAllowed"].toBool());
    timer->stop();

    // Closing Viewlet's window forgets the previewed row; Viewlet stays.
    QVERIFY(previewtest::press("close"));
    QTRY_VERIFY(!list->currentPreviewModel());
    QVERIFY(previewtest::viewletOnBus());

    // Quitting ends Viewlet.
    const qint64 pid = previewtest::viewletPid();
    app.applicationWillTerminate();
    QTRY_VERIFY_WITH_TIMEOUT(!previewtest::processAlive(pid), 15000);
  }

 private:
  QTemporaryDir root_;
};

int main(int argc, char** argv) {
  if (argc >= 2 && qstrcmp(argv[1], "--act-as-stranger") == 0) return previewtest::actAsStranger(argc, argv);
  QApplication app(argc, argv);
  PreviewWiringTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "PreviewWiringTest.moc"
