// Save batches through the real engine, after a real repair: names, saved
// paths, progress shares, skipped failures, a volume going away, and quitting
// during a save. One controller serves the whole program, as in the app; the
// last test shuts it down.
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>

#include "AppTestSupport.h"
#include "core/Configuration.h"
#include "core/NotificationCenter.h"
#include "core/PublicFunction.h"
#include "core/VideoRepairDelegate.h"

using apptest::Event;
using apptest::Message;

namespace {

// willSave, then per model that was tried: willSaveEntity, progress that
// never goes down and stays at most 0.99, didSaveEntity; then didSave.
void checkSaveBatch(const std::vector<Message>& messages, const QList<VideoRepairModelPtr>& tried,
                    const QList<bool>& expected) {
  QVERIFY(!messages.empty());
  QCOMPARE(messages.front().event, Event::WillSave);
  QCOMPARE(messages.back().event, Event::DidSave);
  // Index 0 is willSave, checked above, so the walk starts at 1 and moves one cursor through
  // willSaveEntity, any SaveProgress messages and didSaveEntity for each tried model in turn.
  size_t at = 1;
  // Kept across files, so batch progress may not drop from the end of one file to the start of the
  // next, not only within a file.
  double last = 0;
  for (qsizetype i = 0; i < tried.size(); ++i) {
    QVERIFY2(at < messages.size() && messages[at].event == Event::WillSaveEntity,
             qPrintable(QString("no willSaveEntity for file %1").arg(i)));
    QVERIFY(messages[at].model == tried[i]);
    ++at;
    while (at < messages.size() && messages[at].event == Event::SaveProgress) {
      QVERIFY(messages[at].model == tried[i]);
      QVERIFY2(messages[at].progress >= last, "save progress went down");
      QVERIFY(messages[at].progress <= 0.99);
      last = messages[at].progress;
      ++at;
    }
    QVERIFY2(at < messages.size() && messages[at].event == Event::DidSaveEntity,
             qPrintable(QString("no didSaveEntity for file %1").arg(i)));
    QVERIFY(messages[at].model == tried[i]);
    QCOMPARE(messages[at].success, expected[i]);
    ++at;
  }
  // Only didSave may follow the last didSaveEntity, so any extra message, including ones for a
  // model left out of `tried`, leaves `at` short and fails here.
  QCOMPARE(at, messages.size() - 1);
}

// Gives an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one; callers check for non-empty contents where that matters.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class VideoRepairSaveTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(root_.isValid());
    // The private folders and the library folder are set before the manager is fetched, and every
    // later test uses what these calls set up.
    apptest::usePrivateFolders(root_.path());
    Configuration::setLibraryFolderForTesting(REELFIX_BIN_DIR);
    IVideoRepairManager* manager = Configuration::shareConfig().videoRepairMgr();
    QVERIFY(manager != nullptr);
    // Three damaged clips that the engine can repair, and one junk file whose repair fails.
    QVERIFY(apptest::makeDamagedClip(path("a.mkv"), 11));
    QVERIFY(apptest::makeDamagedClip(path("b.mp4"), 12));
    QVERIFY(apptest::makeDamagedClip(path("c.avi"), 13));
    QVERIFY(apptest::makeJunk(path("junk.mp4"), 14));

    // One controller, delegate and set of repaired models serve every test in order, so each test
    // must leave the controller idle for the next one.
    ctrl_ = std::make_unique<VideoRepairProcessCtrl>();
    ctrl_->initWith(manager);
    ctrl_->setDelegate(&recorder_);
    models_ = apptest::modelsFor({path("a.mkv"), path("b.mp4"), path("c.avi"), path("junk.mp4")});
    ctrl_->startRepair(models_, false);
    // A real repair can be slow, hence the long timeout.
    QTRY_VERIFY_WITH_TIMEOUT(recorder_.count(Event::DidRepair) == 1, 60000);
    // Row states as the list sets them from didRepairEntity.
    for (const Message& m : recorder_.messages())
      if (m.event == Event::DidRepairEntity)
        m.model->setRepairState(m.success ? VideoRepairModel::RepairStateSucceeded
                                          : VideoRepairModel::RepairStateFailed);
    // Three clips repair and the junk fails; `repaired_` keeps the first three in `models_` order,
    // which later tests rely on when they match saved paths and progress positions.
    QCOMPARE(ctrl_->successCount(), 3);
    QCOMPARE(models_[3]->repairState(), int(VideoRepairModel::RepairStateFailed));
    repaired_ = models_.mid(0, 3);
  }

  void init() {
    // Each test starts with no hook and an empty message log, so counts such as DidSave == 1 refer
    // only to that test's batch.
    recorder_.setHook({});
    recorder_.clear();
  }

  void saveWritesEveryFileUnderAFreeName() {
    const QString dir = path("saved");
    QVERIFY(QDir().mkpath(dir));
    // A file with the first clip's name already exists, so saving must choose a free name and
    // leave this file as it is.
    QFile taken(dir + "/a.mkv");
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.write("the user's own file");
    taken.close();

    ctrl_->saveRepairVideos(repaired_, dir);
    // saveDir is already set when saveRepairVideos returns, before the batch has finished.
    QCOMPARE(ctrl_->saveDir(), dir);
    QTRY_VERIFY_WITH_TIMEOUT(recorder_.count(Event::DidSave) == 1, 60000);

    checkSaveBatch(recorder_.messages(), repaired_, {true, true, true});
    QCOMPARE(ctrl_->successCount(), 3);
    QCOMPARE(ctrl_->failCount(), 0);
    QCOMPARE(ctrl_->currentCount(), 3);
    QCOMPARE(ctrl_->totalCount(), 3);
    QVERIFY(!ctrl_->isSaving());

    QCOMPARE(contents(dir + "/a.mkv"), QByteArray("the user's own file"));
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    // Sorted names: the taken a.mkv is kept and the repaired copy becomes "a (1).mkv", while b.mp4
    // and c.avi keep their names.
    QCOMPARE(names, (QStringList{"a (1).mkv", "a.mkv", "b.mp4", "c.avi"}));
    const QStringList expected{dir + "/a (1).mkv", dir + "/b.mp4", dir + "/c.avi"};
    for (qsizetype i = 0; i < repaired_.size(); ++i) {
      QCOMPARE(repaired_[i]->savedPath(), expected[i]);
      // What was saved is the engine's repaired copy.
      QString repairedCopy;
      // preview fills `repairedCopy` with the engine's repaired file, which the saved file must
      // match byte for byte.
      QVERIFY(ctrl_->preview(repaired_[i], repairedCopy));
      const QByteArray saved = contents(expected[i]);
      QVERIFY(!saved.isEmpty());
      QVERIFY2(saved == contents(repairedCopy), qPrintable(expected[i]));
    }
  }

  void saveProgressIsTheFilesShareOfTheBatch_data() {
    // Each row reports `percent` on one file of a batch of `files` and gives the whole-percent
    // batch progress the controller must show; even a finished last file stays below 100.
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("position");  // 0-based file the engine reports on
    QTest::addColumn<uint>("percent");
    QTest::addColumn<int>("expected");  // percent of the batch
    QTest::newRow("3 files, 50 on the second") << 3 << 1 << 50u << 49;
    QTest::newRow("3 files, 100 on the first") << 3 << 0 << 100u << 33;
    QTest::newRow("3 files, 100 on the last") << 3 << 2 << 100u << 99;
    QTest::newRow("1 file, 50") << 1 << 0 << 50u << 50;
    QTest::newRow("1 file, 100 shows 99") << 1 << 0 << 100u << 99;
    QTest::newRow("7 files, 100 on the last") << 7 << 6 << 100u << 98;
  }

  // The engine's copy progress of one file, posted as the engine posts it,
  // from the worker, while that file is being saved.
  void saveProgressIsTheFilesShareOfTheBatch() {
    QFETCH(int, files);
    QFETCH(int, position);
    QFETCH(uint, percent);
    QFETCH(int, expected);
    QList<VideoRepairModelPtr> batch;
    // Models repeat cyclically when the batch is longer than `repaired_`; for example, 7 files
    // save a, b, c, a, b, c, a.
    for (int i = 0; i < files; ++i) batch << repaired_[i % repaired_.size()];
    // Atomic because the hook runs in the delegate callback while the test thread reads the result
    // after the batch.
    std::atomic<int> started{0};
    std::atomic<int> reported{-1};
    recorder_.setHook([&](const Message& message) {
      // Counts willSaveEntity messages and posts only on the one at `position`, so the report
      // arrives while that file is being saved.
      if (message.event != Event::WillSaveEntity || started++ != position) return;
      // Only messages recorded during this post are scanned, and the last SaveProgress among them
      // is the reported value.
      const size_t before = recorder_.messages().size();
      NotificationCenter::defaultCenter().post(kVideoRepairProgressNotification,
                                               {{kNotificationTypeKey, 1}, {kNotificationProgressKey, percent}});
      const auto messages = recorder_.messages();
      for (size_t i = before; i < messages.size(); ++i)
        if (messages[i].event == Event::SaveProgress) reported = qRound(messages[i].progress * 100);
    });
    // The list makes the folder before it saves into it.
    const QString dir = path(QString("progress/%1").arg(QTest::currentDataTag()));
    // Each row saves into its own folder, so file names from earlier rows cannot push this row's
    // files onto suffixed names.
    QVERIFY(QDir().mkpath(dir));
    ctrl_->saveRepairVideos(batch, dir);
    QTRY_VERIFY_WITH_TIMEOUT(recorder_.count(Event::DidSave) == 1, 60000);
    QCOMPARE(reported.load(), expected);
    // Repeated models are saved again each time and counted as separate successes.
    QCOMPARE(ctrl_->successCount(), files);
  }

  void failedRepairIsCountedWithoutMessages() {
    // The failed repair comes first; it must produce no willSaveEntity or didSaveEntity, so only
    // models_[0] appears in the message walk.
    const QList<VideoRepairModelPtr> batch{models_[3], models_[0]};
    QVERIFY(QDir().mkpath(path("with-failed")));
    ctrl_->saveRepairVideos(batch, path("with-failed"));
    QTRY_VERIFY_WITH_TIMEOUT(recorder_.count(Event::DidSave) == 1, 60000);
    checkSaveBatch(recorder_.messages(), {models_[0]}, {true});
    QCOMPARE(ctrl_->successCount(), 1);
    QCOMPARE(ctrl_->failCount(), 1);
    // Counted apart: a file never repaired is no failed save.
    QCOMPARE(ctrl_->notRepairedCount(), 1);
    QCOMPARE(ctrl_->stoppedCount(), 0);
    // currentCount includes the skipped file, while no file is written for it.
    QCOMPARE(ctrl_->currentCount(), 2);
    QCOMPARE(QDir(path("with-failed")).entryList(QDir::Files | QDir::Hidden), QStringList{"a.mkv"});
  }

  void unmountStopsTheRunningSave_data() {
    QTest::addColumn<QString>("gone");  // below the test's volume folder
    // An empty value unmounts the volume folder itself; "saves" unmounts the save folder.
    QTest::newRow("the volume holding the folder") << QString();
    QTest::newRow("the save folder itself") << QString("saves");
  }

  void unmountStopsTheRunningSave() {
    QFETCH(QString, gone);
    // Each row gets its own volume folder so the two rows cannot see each other's files.
    const QString volume = path(QString("volume-%1").arg(gone.isEmpty() ? "parent" : "self"));
    const QString dir = volume + "/saves";
    QVERIFY(QDir().mkpath(dir));
    holdFirstFile();
    ctrl_->saveRepairVideos(repaired_, dir);
    // Two progress reports on the first file mean the hook's pause has taken hold, as described at
    // holdFirstFile.
    QTRY_VERIFY_WITH_TIMEOUT(recorder_.count(Event::SaveProgress, repaired_[0]) >= 2, 60000);
    // None of these paths stops the save: the root, a string that only shares a prefix with the
    // save folder, a folder inside it, an unrelated folder and an empty string.
    for (const QString& other : {QString("/"), volume + "/sav", dir + "/inner", path("elsewhere"), QString()}) {
      ctrl_->volumeUnmount(other);
      QCOMPARE(ctrl_->processState(), int(VideoRepairProcessCtrl::ProcessStateSavePaused));
    }
    // Gives a running copy time to finish; none may while the save is paused.
    QTest::qWait(300);
    QCOMPARE(recorder_.count(Event::DidSaveEntity), 0);

    // Lets the hook stop re-pausing, so the matching unmount below can end the batch.
    hold_ = false;
    ctrl_->volumeUnmount(gone.isEmpty() ? volume : volume + "/" + gone);
    QTRY_VERIFY_WITH_TIMEOUT(recorder_.count(Event::DidSave) == 1, 60000);
    QCOMPARE(ctrl_->processState(), int(VideoRepairProcessCtrl::ProcessStateSaveStopped));
    // Only the first file was started, and its stopped copy counts as a failed save.
    checkSaveBatch(recorder_.messages(), {repaired_[0]}, {false});
    QCOMPARE(ctrl_->failCount(), 3);
    // The stopped copy and the two never started count as stopped.
    QCOMPARE(ctrl_->stoppedCount(), 3);
    QCOMPARE(ctrl_->notRepairedCount(), 0);
    QCOMPARE(ctrl_->successCount(), 0);
    // The copy that was stopped left nothing behind.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList());
  }

  // Last: the manager is gone afterwards.
  void shutdownDuringASaveWaitsForItAndDestroysTheManager() {
    // The engine's work folder must exist now and be gone once shutdown has destroyed the manager.
    const QString workFolder = PublicFunction::lalala();
    QVERIFY(QFileInfo::exists(workFolder));
    QVERIFY(QDir().mkpath(path("quitting")));
    holdFirstFile();
    ctrl_->saveRepairVideos(repaired_, path("quitting"));
    QTRY_VERIFY_WITH_TIMEOUT(recorder_.count(Event::SaveProgress, repaired_[0]) >= 2, 60000);
    // Cleared before shutdown so the hook does not pause the save again while shutdown waits for
    // the batch.
    hold_ = false;
    ctrl_->shutdown();

    // The batch had ended before shutdown returned.
    QCOMPARE(recorder_.count(Event::DidSave), 1);
    QVERIFY(!ctrl_->isSaving());
    checkSaveBatch(recorder_.messages(), {repaired_[0]}, {false});
    QCOMPARE(QDir(path("quitting")).entryList(QDir::Files | QDir::Hidden), QStringList());
    // Destroy removes the engine's work folder with every repaired copy.
    QVERIFY(!QFileInfo::exists(workFolder));
    // A sentinel value; preview must return false once the engine is gone.
    QString preview = "untouched";
    QVERIFY(!ctrl_->preview(repaired_[0], preview));

    recorder_.clear();
    // A repair after shutdown still ends with DidRepair and leaves an error text on the model
    // instead of running.
    ctrl_->startRepair({repaired_[0]}, false);
    QTRY_VERIFY_WITH_TIMEOUT(recorder_.count(Event::DidRepair) == 1, 10000);
    QCOMPARE(repaired_[0]->errorText(), QString("the repair engine has been shut down"));
  }

 private:
  QString path(const QString& name) const { return root_.filePath(name); }

  // Pauses the save of the first file inside the engine's copy: its second
  // progress report comes after SaveAs has cleared earlier pauses.
  void holdFirstFile() {
    hold_ = true;
    // While `hold_` is set, every progress report for the first file pauses the controller again
    // from inside the callback.
    recorder_.setHook([this](const Message& message) {
      if (hold_ && message.event == Event::SaveProgress && message.model == repaired_[0])
        ctrl_->setProcessState(VideoRepairProcessCtrl::ProcessStateSavePaused);
    });
  }

  // Removed when the test object is destroyed, with every folder the tests made under it.
  QTemporaryDir root_;
  apptest::Recorder recorder_;
  std::unique_ptr<VideoRepairProcessCtrl> ctrl_;
  QList<VideoRepairModelPtr> models_;
  QList<VideoRepairModelPtr> repaired_;
  // Atomic because the test thread clears it while the hook may be reading it on the thread that
  // delivers messages.
  std::atomic<bool> hold_{false};
};

QTEST_GUILESS_MAIN(VideoRepairSaveTest)
#include "VideoRepairSaveTest.moc"
