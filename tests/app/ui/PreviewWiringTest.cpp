// The window and the real Viewlet on a private session bus: a repaired row's
// preview shows in Viewlet, and Viewlet's Recover, advanced-repair link and
// closed window reach the list as a save of that row, the sample window for
// it, and a forgotten preview. Quitting ends Viewlet.
#include <QTemporaryDir>
#include <QtTest>

#include "AppTestSupport.h"
#include "UiTestSupport.h"
#include "../../preview/PreviewTestSupport.h"
#include "core/Configuration.h"
#include "core/FixaroTranslations.h"
#include "core/PreviewChannel.h"
#include "core/PublicFunction.h"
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
  }

  void previewRequestsReachTheList() {
    auto channel = std::make_unique<PreviewChannel>(previewtest::viewletPath(), PublicFunction::tmpDir(),
                                                    QDBusConnection::sessionBus());
    QVERIFY(channel->available());
    AppDelegate app(std::move(channel));
    uitest::AlertAnswerer answerer;
    app.applicationDidFinishLaunching({root_.path() + "/holiday.mp4"});
    // Started early, before any preview.
    QTRY_VERIFY_WITH_TIMEOUT(previewtest::viewletOnBus(), 15000);
    VideoRepairListViewCtrl* list = app.repairCtrl()->listCtrl();
    app.repairCtrl()->repair();
    QVERIFY(answerer.waitFor(1, 120000));
    QCOMPARE(list->tableModel()->at(0)->repairState(), int(VideoRepairModel::RepairStateSucceeded));

    list->oprationAction(0, 2);  // the row's play button
    QCOMPARE(list->currentPreviewModel(), list->tableModel()->at(0));
    QTRY_VERIFY_WITH_TIMEOUT(previewtest::viewletState()["visible"].toBool(), 15000);
    QTRY_VERIFY(previewtest::viewletState()["title"].toString().startsWith("holiday.mp4 ("));
    QTRY_COMPARE_WITH_TIMEOUT(previewtest::viewletState()["view"].toString(), QString("player"), 15000);
    QVERIFY(previewtest::viewletState()["canRecover"].toBool());

    // Recover in Viewlet: the save panel opens for the previewed row.
    QList<VideoRepairModelPtr> toSave;
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, [&] {
      if (SaveFolderPanel* panel = visibleWindow<SaveFolderPanel>()) {
        toSave = list->modelsForSaveType(VideoRepairListViewCtrl::SaveTypePreview);
        panel->reject();
      }
    });
    timer->start(20);
    QVERIFY(previewtest::press("recover"));
    QTRY_COMPARE_WITH_TIMEOUT(toSave.size(), 1, 15000);
    QCOMPARE(toSave[0], list->tableModel()->at(0));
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

QTEST_MAIN(PreviewWiringTest)
#include "PreviewWiringTest.moc"
