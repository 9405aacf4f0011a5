// Repair batches through the real engine: message order, progress, stop,
// pause, the space check, the simulated progress and a missing engine.
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>

#include "AppTestSupport.h"
#include "core/CommondFunc.h"
#include "core/Configuration.h"
#include "core/NotificationCenter.h"
#include "core/VideoRepairDelegate.h"

using apptest::Event;
using apptest::Message;

namespace {

// Walks a finished repair batch: willRepair, then per model willRepairEntity,
// its progress (never down, at most 0.99) and didRepairEntity with the
// expected verdict, then didRepair. Every message comes off the main thread.
void checkRepairBatch(const std::vector<Message>& messages, const QList<VideoRepairModelPtr>& models,
                      const QList<bool>& expected, bool advance) {
  // front() and back() need at least one message, so an empty batch is rejected first.
  QVERIFY(!messages.empty());
  QCOMPARE(messages.front().event, Event::WillRepair);
  QCOMPARE(messages.front().advance, advance);
  QVERIFY(!messages.front().error);
  QCOMPARE(messages.back().event, Event::DidRepair);
  QCOMPARE(messages.back().advance, advance);
  // The checker runs on the test's main thread, so every recorded message must carry another
  // thread's id.
  const std::thread::id mainThread = std::this_thread::get_id();
  // at starts just past willRepair and walks the messages in order, model by model.
  size_t at = 1;
  for (qsizetype i = 0; i < models.size(); ++i) {
    QVERIFY2(at < messages.size(), qPrintable(QString("messages end before file %1").arg(i)));
    // willRepairEntity is accepted but not required before a file's progress.
    if (messages[at].event == Event::WillRepairEntity) {
      QVERIFY(messages[at].model == models[i]);
      ++at;
    }
    // Progress restarts from 0 for each file, so a file's first value may be lower than the last
    // value of the file before.
    double last = 0;
    while (at < messages.size() && messages[at].event == Event::RepairProgress) {
      QVERIFY2(messages[at].model == models[i], "progress of another file");
      QVERIFY2(messages[at].progress >= last, qPrintable(QString("progress went down in file %1").arg(i)));
      QVERIFY(messages[at].progress <= 0.99);
      last = messages[at].progress;
      ++at;
    }
    QVERIFY2(at < messages.size() && messages[at].event == Event::DidRepairEntity,
             qPrintable(QString("no didRepairEntity for file %1").arg(i)));
    QVERIFY(messages[at].model == models[i]);
    QCOMPARE(messages[at].success, expected[i]);
    ++at;
  }
  // Exactly one message, didRepair, may follow the last file's didRepairEntity.
  QCOMPARE(at, messages.size() - 1);
  for (const Message& message : messages) QVERIFY(message.thread != mainThread);
}

}  // namespace

// Every test shares the engine manager and the clips made once in initTestCase. init gives each
// test its own controller and recorder, and cleanup removes them.
class VideoRepairProcessCtrlTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(root_.isValid());
    apptest::usePrivateFolders(root_.path());
    // The library folder is set before shareConfig, because creating the configuration is what
    // loads the engine.
    Configuration::setLibraryFolderForTesting(REELFIX_BIN_DIR);
    // Creating the shared configuration loads the engine.
    manager_ = Configuration::shareConfig().videoRepairMgr();
    QVERIFY(manager_ != nullptr);
    // Three damaged clips, one unreadable file and a large clip are all made inside root_.
    // spaceCheck relies on c.avi being larger than a.mkv.
    QVERIFY(apptest::makeDamagedClip(path("a.mkv"), 1));
    QVERIFY(apptest::makeDamagedClip(path("b.mp4"), 2));
    QVERIFY(apptest::makeDamagedClip(path("c.avi"), 3));
    QVERIFY(apptest::makeJunk(path("junk.mp4"), 4));
    QVERIFY(apptest::makeLargeClip(path("large.mkv"), 20));
  }

  void init() {
    recorder_ = std::make_unique<apptest::Recorder>();
    ctrl_ = std::make_unique<VideoRepairProcessCtrl>();
    ctrl_->initWith(manager_);
    // The recorder keeps every delegate message together with the thread that sent it.
    ctrl_->setDelegate(recorder_.get());
  }

  void cleanup() {
    // The controller goes first, because it holds a pointer to the recorder as its delegate.
    ctrl_.reset();
    recorder_.reset();
    // Puts back the real free-space query that spaceCheck replaces.
    CommondFunc::setFreeSizeQueryForTesting({});
  }

  void generalBatchReportsEveryFileInOrder() {
    const auto models = apptest::modelsFor({path("a.mkv"), path("b.mp4"), path("c.avi")});
    // false selects the general repair. The advanced kind, chosen with true, fails without a
    // sample file, as failureCauseIsKeptOnTheModel shows.
    ctrl_->startRepair(models, false);
    QCOMPARE(ctrl_->totalCount(), 3);
    // The work runs on other threads, so the test polls for the single didRepair for up to a
    // minute.
    QTRY_VERIFY_WITH_TIMEOUT(recorder_->count(Event::DidRepair) == 1, 60000);

    checkRepairBatch(recorder_->messages(), models, {true, true, true}, false);
    QCOMPARE(ctrl_->successCount(), 3);
    QCOMPARE(ctrl_->failCount(), 0);
    // currentCount has reached the total once the batch ends.
    QCOMPARE(ctrl_->currentCount(), 3);
    QVERIFY(!ctrl_->isReparing());
    for (const auto& model : models) {
      QVERIFY(!model->advance());
      QCOMPARE(model->errorText(), QString());
      // The engine kept a playable result for each one.
      QString preview;
      // preview fills in the path only when the engine holds a result for the model.
      QVERIFY(ctrl_->preview(model, preview));
      QVERIFY2(QFileInfo(preview).size() > 0, qPrintable(preview));
    }
  }

  void failureCauseIsKeptOnTheModel_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("advance");
    QTest::addColumn<QString>("cause");
    // cause is matched as a prefix of the model's error text.
    QTest::newRow("unreadable, from the engine") << "junk.mp4" << false << "ffmpeg could not rebuild a playable file";
    QTest::newRow("advanced without a sample") << "a.mkv" << true << "no sample file was chosen";
  }

  void failureCauseIsKeptOnTheModel() {
    QFETCH(QString, file);
    QFETCH(bool, advance);
    QFETCH(QString, cause);
    const auto models = apptest::modelsFor({path(file)});
    ctrl_->startRepair(models, advance);
    QTRY_VERIFY_WITH_TIMEOUT(recorder_->count(Event::DidRepair) == 1, 60000);
    checkRepairBatch(recorder_->messages(), models, {false}, advance);
    QVERIFY2(models[0]->errorText().startsWith(cause), qPrintable(models[0]->errorText()));
    QCOMPARE(models[0]->advance(), advance);
    QCOMPARE(ctrl_->failCount(), 1);
    // A failed file leaves the preview argument unchanged.
    QString preview = "untouched";
    QVERIFY(!ctrl_->preview(models[0], preview));
    QCOMPARE(preview, QString("untouched"));
  }

  void realProgressNeverGoesBack_data() {
    QTest::addColumn<QList<uint>>("posted");
    QTest::addColumn<QList<int>>("reported");
    // The reported value is the largest seen so far, capped at 99.
    QTest::newRow("50 then 30 keeps 50") << QList<uint>{50, 30} << QList<int>{50, 50};
    QTest::newRow("100 shows 99") << QList<uint>{100} << QList<int>{99};
    QTest::newRow("rising") << QList<uint>{10, 40, 98, 99, 100} << QList<int>{10, 40, 98, 99, 99};
  }

  // Repair progress as the engine posts it from inside GeneralRepair's worker.
  void realProgressNeverGoesBack() {
    QFETCH(QList<uint>, posted);
    QFETCH(QList<int>, reported);
    const auto models = apptest::modelsFor({path("a.mkv")});
    // Set inside the hook to the position just after willRepairEntity, and -1 until then; atomic
    // because the hook runs off the main thread.
    std::atomic<int> firstIndex{-1};
    // Posting from inside the hook injects the chosen values while the file is being repaired.
    recorder_->setHook([&](const Message& message) {
      if (message.event != Event::WillRepairEntity) return;
      firstIndex = static_cast<int>(recorder_->messages().size());
      for (uint percent : posted)
        NotificationCenter::defaultCenter().post(kVideoRepairProgressNotification,
                                                 {{kNotificationTypeKey, 0}, {kNotificationProgressKey, percent}});
    });
    ctrl_->startRepair(models, false);
    QTRY_VERIFY_WITH_TIMEOUT(recorder_->count(Event::DidRepair) == 1, 60000);
    const auto messages = recorder_->messages();
    QList<int> values;
    // Only the first posted.size() progress messages sent from willRepairEntity's thread are read.
    // This leaves out the engine's later values and any ticks from other threads.
    for (size_t i = firstIndex; i < messages.size() && values.size() < posted.size(); ++i)
      if (messages[i].event == Event::RepairProgress && messages[i].thread == messages[firstIndex - 1].thread)
        values << qRound(messages[i].progress * 100);
    QCOMPARE(values, reported);
  }

  // The tick rule, at the times a test chooses: +8 after more than a period
  // without real progress, never while paused, never above 99.
  void simulatedProgressTick_data() {
    QTest::addColumn<uint>("real");  // the last real progress
    QTest::addColumn<double>("silence");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<int>("expected");
    // With a 4 s period, 4.1 s of silence adds 8 to 10, while 3.9 s adds nothing.
    QTest::newRow("silent for 4.1 s") << 10u << 4.1 << false << 18;
    QTest::newRow("silent for 3.9 s") << 10u << 3.9 << false << 10;
    QTest::newRow("paused") << 10u << 60.0 << true << 10;
    // 95 plus 8 would be 103, which is cut to 99.
    QTest::newRow("near the cap") << 95u << 5.0 << false << 99;
    // A real 100 already shows as 99, and a tick cannot pass it.
    QTest::newRow("at the cap") << 100u << 5.0 << false << 99;
  }

  void simulatedProgressTick() {
    QFETCH(uint, real);
    QFETCH(double, silence);
    QFETCH(bool, paused);
    QFETCH(int, expected);
    // A real progress post resets the moment from which the tick measures silence.
    NotificationCenter::defaultCenter().post(kVideoRepairProgressNotification,
                                             {{kNotificationTypeKey, 0}, {kNotificationProgressKey, real}});
    // Read just after the post, so the silence the controller sees is at least the row's value.
    const double progressAt = VideoRepairProcessCtrl::monotonicSeconds();
    if (paused) ctrl_->setProcessState(VideoRepairProcessCtrl::ProcessStateRepairPaused);
    // The tick takes its time as an argument, so the test needs no waiting.
    ctrl_->onSimulationTick(progressAt + silence);
    QCOMPARE(ctrl_->currentRepairProgress(), expected);
  }

  // An engine silent for 20 s: 8, 16, 24, 32, 40, one step per 4-second tick.
  void simulatedProgressWithoutRealProgress() {
    const double start = VideoRepairProcessCtrl::monotonicSeconds();
    QList<int> seen;
    for (int tick = 1; tick <= 5; ++tick) {
      ctrl_->onSimulationTick(start + 4.0 * tick);
      seen << ctrl_->currentRepairProgress();
    }
    QCOMPARE(seen, (QList<int>{8, 16, 24, 32, 40}));
    // Ticks 6 to 20 would reach 160 but stop at 99.
    for (int tick = 6; tick <= 20; ++tick) ctrl_->onSimulationTick(start + 4.0 * tick);
    QCOMPARE(ctrl_->currentRepairProgress(), 99);
  }

  // With a short period the timer shows during the remux of a large file,
  // its messages stay inside that file's will/did, and it is gone after.
  void simulatedProgressRunsOnlyDuringAGeneralBatch() {
    // Shortens the tick period so ticks can fire while a single large file is remuxed.
    ctrl_->setSimulationPeriodForTesting(100);
    const auto models = apptest::modelsFor({path("large.mkv")});
    std::atomic<bool> sawTimer{false};
    ctrl_->startRepair(models, false);
    // Waiting ends when the timer is seen or the batch has already finished; sawTimer records
    // which of the two happened.
    QTRY_VERIFY_WITH_TIMEOUT(ctrl_->simulationTimerActive() || recorder_->count(Event::DidRepair), 60000);
    sawTimer = ctrl_->simulationTimerActive();
    QTRY_VERIFY_WITH_TIMEOUT(recorder_->count(Event::DidRepair) == 1, 60000);
    // The timer may stop a moment after didRepair, so this is polled.
    QTRY_VERIFY(!ctrl_->simulationTimerActive());
    QVERIFY(sawTimer);

    const auto messages = recorder_->messages();
    checkRepairBatch(messages, models, {true}, false);
    // Progress sent from the thread that started the batch is real. Progress from any other thread
    // comes from the timer.
    const std::thread::id worker = messages.front().thread;
    QList<int> ticks;
    for (const Message& m : messages)
      if (m.event == Event::RepairProgress && m.thread != worker) ticks << qRound(m.progress * 100);
    QVERIFY2(!ticks.isEmpty(), "no simulated progress during a remux of a second or more");
    // Each silent tick adds 8 to what was shown before.
    QVERIFY2(ticks.last() >= 13, qPrintable(QString("last tick %1").arg(ticks.last())));

    // No progress may arrive in the 400 ms after the batch; any that did would come from a
    // leftover timer.
    const int before = recorder_->count(Event::RepairProgress);
    QTest::qWait(400);
    QCOMPARE(recorder_->count(Event::RepairProgress), before);

    // An advanced batch has no timer, not even while it waits between files.
    recorder_->clear();
    const auto advanced = apptest::modelsFor({path("a.mkv"), path("b.mp4")});
    recorder_->setHook([&](const Message& message) {
      if (message.event == Event::DidRepairEntity && message.model == advanced[0])
        ctrl_->setProcessState(VideoRepairProcessCtrl::ProcessStateRepairPaused);
    });
    ctrl_->startRepair(advanced, true);
    QTRY_COMPARE(recorder_->count(Event::DidRepairEntity), 1);
    QTest::qWait(400);
    QVERIFY(!ctrl_->simulationTimerActive());
    // Not even the first file reported progress, so neither the engine nor a timer sent any.
    QCOMPARE(recorder_->count(Event::RepairProgress), 0);
    // Resuming lets the second file run, so the batch ends before cleanup.
    ctrl_->setProcessState(VideoRepairProcessCtrl::ProcessStateRepairing);
    QTRY_VERIFY_WITH_TIMEOUT(recorder_->count(Event::DidRepair) == 1, 60000);
  }

  void stopDuringTheSecondFileFailsItAndTheRest() {
    const auto models = apptest::modelsFor({path("a.mkv"), path("large.mkv"), path("c.avi")});
    // Set from the notification callback, off the main thread, hence atomic.
    std::atomic<bool> engineSaidStopped{false};
    const auto token = NotificationCenter::defaultCenter().addObserver(
        kVideoRepairMessageNotification, [&](const QString&, const QVariantMap& info) {
          // Only an error-type message whose text is exactly "stopped" counts as the engine
          // acknowledging the stop.
          if (info.value(kNotificationTypeKey).toInt() == kNotifyError &&
              info.value(kNotificationTextKey).toString() == "stopped")
            engineSaidStopped = true;
        });
    ctrl_->startRepair(models, false);
    // The engine reports 5 % just before its ffmpeg starts on the large file.
    QTRY_VERIFY_WITH_TIMEOUT(apptest::percents(recorder_->messages(), Event::RepairProgress, models[1]).contains(5),
                             60000);
    // The stop arrives while the large second file is in progress.
    ctrl_->stopRepair();
    QTRY_VERIFY_WITH_TIMEOUT(recorder_->count(Event::DidRepair) == 1, 60000);
    // Removed before the checks, so the observer stops watching for the engine's stop message once
    // the batch is over.
    NotificationCenter::defaultCenter().removeObserver(token);

    checkRepairBatch(recorder_->messages(), models, {true, false, false}, false);
    // The third file is never started.
    QCOMPARE(recorder_->count(Event::WillRepairEntity, models[2]), 0);
    QVERIFY2(engineSaidStopped, "the stop did not reach the running repair");
    QCOMPARE(models[1]->errorText(), QString("stopped"));
    QCOMPARE(models[2]->errorText(), QString("stopped"));
    QCOMPARE(ctrl_->successCount(), 1);
    QCOMPARE(ctrl_->failCount(), 2);
    // currentCount also counts the third file, which was never started.
    QCOMPARE(ctrl_->currentCount(), 3);
  }

  void pauseHoldsTheBatchBetweenFilesUntilResumed() {
    const auto models = apptest::modelsFor({path("a.mkv"), path("b.mp4"), path("c.avi")});
    // Paused on the worker right after the first file, so the hold is
    // exactly between two files.
    recorder_->setHook([&](const Message& message) {
      if (message.event == Event::DidRepairEntity && message.model == models[0])
        ctrl_->setProcessState(VideoRepairProcessCtrl::ProcessStateRepairPaused);
    });
    ctrl_->startRepair(models, false);
    QTRY_VERIFY_WITH_TIMEOUT(recorder_->count(Event::DidRepairEntity) == 1, 60000);
    // Half a second of waiting shows that the second file does not start while paused.
    QTest::qWait(500);
    QCOMPARE(recorder_->count(Event::WillRepairEntity, models[1]), 0);
    // While held, the count already points at the second file.
    QCOMPARE(ctrl_->currentCount(), 2);
    QVERIFY(ctrl_->isReparing());

    // Setting Repairing again releases the hold.
    ctrl_->setProcessState(VideoRepairProcessCtrl::ProcessStateRepairing);
    QTRY_VERIFY_WITH_TIMEOUT(recorder_->count(Event::DidRepair) == 1, 60000);
    checkRepairBatch(recorder_->messages(), models, {true, true, true}, false);
    QCOMPARE(ctrl_->successCount(), 3);
  }

  void spaceCheck_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("fitting");  // the file whose size sets the free space
    QTest::addColumn<qint64>("extra");     // bytes free beyond its size + 1 GiB
    QTest::addColumn<QList<bool>>("expected");
    // Free space equal to the file's size plus the margin is enough; one byte less fails.
    QTest::newRow("exact fit") << QStringList{"a.mkv"} << "a.mkv" << qint64(0) << QList<bool>{true};
    QTest::newRow("one byte short") << QStringList{"a.mkv"} << "a.mkv" << qint64(-1) << QList<bool>{false};
    // c.avi is larger, so space sized for a.mkv fails c.avi, and a.mkv after it still succeeds.
    QTest::newRow("larger file fails, batch goes on")
        << QStringList{"c.avi", "a.mkv"} << "a.mkv" << qint64(0) << QList<bool>{false, true};
    // An empty fitting gives -1 for unknown free space, which lets the file through.
    QTest::newRow("free space unknown") << QStringList{"a.mkv"} << QString() << qint64(0) << QList<bool>{true};
  }

  void spaceCheck() {
    QFETCH(QStringList, files);
    QFETCH(QString, fitting);
    QFETCH(qint64, extra);
    QFETCH(QList<bool>, expected);
    QVERIFY(QFileInfo(path("c.avi")).size() > QFileInfo(path("a.mkv")).size());
    const qint64 free =
        fitting.isEmpty() ? -1 : QFileInfo(path(fitting)).size() + VideoRepairProcessCtrl::kSpaceMargin + extra;
    // The lambda captures by value, so the list and its mutex are shared. The lock covers calls
    // from the worker while the test reads the list.
    auto asked = std::make_shared<QStringList>();
    auto askedMutex = std::make_shared<std::mutex>();
    CommondFunc::setFreeSizeQueryForTesting([=](const QString& folder) {
      std::lock_guard lock(*askedMutex);
      *asked << folder;
      return free;
    });
    QStringList paths;
    for (const QString& file : files) paths << path(file);
    const auto models = apptest::modelsFor(paths);
    ctrl_->startRepair(models, false);
    QTRY_VERIFY_WITH_TIMEOUT(recorder_->count(Event::DidRepair) == 1, 60000);

    checkRepairBatch(recorder_->messages(), models, expected, false);
    {
      std::lock_guard lock(*askedMutex);
      // One query per file, each for the home folder.
      QCOMPARE(asked->size(), files.size());
      for (const QString& folder : *asked) QCOMPARE(folder, QDir::homePath());
    }
    // The final didRepair carries an error only when some file failed.
    const auto end = recorder_->last(Event::DidRepair);
    QCOMPARE(bool(end->error), expected.contains(false));
    for (qsizetype i = 0; i < models.size(); ++i) {
      if (expected[i]) continue;
      // Every failed row here fails for lack of space, so the batch error carries that code.
      QCOMPARE(end->error->code, ProcessError::kNotEnoughSpace);
      QVERIFY2(models[i]->errorText().startsWith("not enough free space"), qPrintable(models[i]->errorText()));
      // The engine was never asked: it has no preview for it.
      QString preview;
      QVERIFY(!ctrl_->preview(models[i], preview));
    }
  }

  void missingEngineFailsEveryFileWithACause() {
    // A separate controller with a null manager, leaving the fixture's controller untouched.
    VideoRepairProcessCtrl ctrl;
    apptest::Recorder recorder;
    ctrl.initWith(nullptr);
    ctrl.setDelegate(&recorder);
    const auto models = apptest::modelsFor({path("a.mkv"), path("b.mp4")});

    ctrl.startRepair(models, false);
    QTRY_VERIFY_WITH_TIMEOUT(recorder.count(Event::DidRepair) == 1, 10000);
    checkRepairBatch(recorder.messages(), models, {false, false}, false);
    QCOMPARE(ctrl.failCount(), 2);
    // Every file gets the same cause text.
    for (const auto& model : models) QCOMPARE(model->errorText(), QString("the repair engine could not be loaded"));

    recorder.clear();
    // Saving without an engine still sends will and did messages for each file, all failed, and
    // creates no folder.
    ctrl.saveRepairVideos(models, root_.filePath("nowhere"));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.count(Event::DidSave) == 1, 10000);
    QCOMPARE(recorder.count(Event::WillSaveEntity), 2);
    QCOMPARE(recorder.count(Event::DidSaveEntity), 2);
    for (const Message& m : recorder.messages())
      if (m.event == Event::DidSaveEntity) QVERIFY(!m.success);
    QCOMPARE(ctrl.failCount(), 2);
    QVERIFY(!QFileInfo::exists(root_.filePath("nowhere")));

    QString preview = "untouched";
    QVERIFY(!ctrl.preview(models[0], preview));
    QCOMPARE(preview, QString("untouched"));
    // The states 0 to 5, the unmount and the shutdown all run with no engine; the test passes if
    // none of them crashes.
    for (int state = 0; state <= 5; ++state) ctrl.setProcessState(state);
    ctrl.volumeUnmount(root_.filePath("nowhere"));
    ctrl.shutdown();
  }

 private:
  // Path of a fixture file inside root_.
  QString path(const QString& name) const { return root_.filePath(name); }

  // Holds the clips made in initTestCase for every test.
  QTemporaryDir root_;
  // Taken from the shared configuration, and handed to a new controller by each init.
  IVideoRepairManager* manager_ = nullptr;
  std::unique_ptr<apptest::Recorder> recorder_;
  std::unique_ptr<VideoRepairProcessCtrl> ctrl_;
};

QTEST_GUILESS_MAIN(VideoRepairProcessCtrlTest)
#include "VideoRepairProcessCtrlTest.moc"
