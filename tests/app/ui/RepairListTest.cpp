// The repair list against the real engine, as a user drives it: files are
// dropped on the table, a general batch runs, rows move through their
// states, the real save panel takes a folder (after refusing one), and the
// sample window starts advanced repairs with "Apply All" on and off.
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include "AppTestSupport.h"
#include "UiTestSupport.h"
#include "core/Configuration.h"
#include "core/FixaroTranslations.h"
#include "core/PublicFunction.h"
#include "core/SaveDestination.h"
#include "core/VideoRepairProcessCtrl.h"
#include "ui/AlertTexts.h"
#include "ui/FilePanels.h"
#include "ui/OperationCell.h"
#include "ui/ProgressWindowCtrl.h"
#include "ui/RepairTableView.h"
#include "ui/StepView.h"
#include "ui/VideoRepairCtrl.h"
#include "ui/VideoRepairTableModel.h"

namespace {

// A batch's summary when none of its `count` rows failed: a clip with foreign
// bytes spliced in may keep a picture that decodes with errors, which the
// summary counts apart as repaired with a warning.
bool repairedAll(const AlertContent& summary, int count) {
  if (summary.key == QLatin1String("VideoRepairCompleteWithWarning")) return true;
  return summary.key == QLatin1String("VideoRepairCompleteForSuccess") &&
         summary.message == qtTrId("VideoRepairCompleteForSuccess").arg(count);
}

constexpr int kSplicedBytes = 16384;

// A clip whose index was never written: cut at 60 %, as a battery dying
// mid-recording leaves it. ffmpeg cannot remux it; a sample can rebuild it.
bool makeCutClip(const QString& path, const QString& healthy) {
  QFile source(healthy);
  if (!source.open(QIODevice::ReadOnly)) return false;
  QFile cut(path);
  return cut.open(QIODevice::WriteOnly) && cut.write(source.read(source.size() * 6 / 10)) > 0;
}

// Cut the same way, with foreign bytes spliced in at a third: an advanced
// repair steps over them and says how much it could not use.
bool makeSplicedCutClip(const QString& path, const QString& healthy, int junkBytes) {
  QFile source(healthy);
  if (!source.open(QIODevice::ReadOnly)) return false;
  const QByteArray whole = source.readAll();
  QByteArray junk(junkBytes, 0);
  uint32_t state = 12345;
  for (char& c : junk) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  const qsizetype third = whole.size() / 3;
  QFile cut(path);
  return cut.open(QIODevice::WriteOnly) &&
         cut.write(whole.left(third) + junk + whole.mid(third, whole.size() * 6 / 10 - third)) > 0;
}

bool makeHealthyClip(const QString& path, int seconds) {
  return apptest::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                             "sine=frequency=440", "-t", QString::number(seconds), "-pix_fmt", "yuv420p", "-c:v",
                             "libx264", "-c:a", "aac", path});
}

// Sends a real drag and drop of `paths` to the table; true when accepted.
bool drop(RepairTableView* table, const QStringList& paths) {
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  mime.setUrls(urls);
  const QPoint at = table->viewport()->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(table->viewport(), &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent dropEvent(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(table->viewport(), &dropEvent);
  return dropEvent.isAccepted();
}

template <typename Window>
Window* visibleWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible()) return window;
  for (QWidget* widget : QApplication::topLevelWidgets())
    for (Window* window : widget->findChildren<Window*>())
      if (window->isVisible()) return window;
  return nullptr;
}

// Runs `work` on the first visible window of that type, once it shows.
template <typename Window>
void whenShown(std::function<void(Window*)> work) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, work] {
    if (Window* window = visibleWindow<Window>()) {
      timer->stop();
      timer->deleteLater();
      work(window);
    }
  });
  timer->start();
}

// Counts how often a widget was shown: a quick save opens and closes its
// sheet between two polls.
struct ShowCounter : QObject {
  explicit ShowCounter(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) ++count;
    return false;
  }
  int count = 0;
};

QList<int> states(const VideoRepairTableModel* model) {
  QList<int> values;
  for (const VideoRepairModelPtr& entry : model->videoRepairList()) values << entry->repairState();
  return values;
}

}  // namespace

class RepairListTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(QDir().mkpath(QT_TESTCASE_BUILDDIR "/screenshots"));
    apptest::usePrivateFolders(root_.path());
    qputenv("HOME", QFile::encodeName(root_.path() + "/home"));
    QVERIFY(QDir().mkpath(root_.path() + "/home/Documents"));
    QVERIFY(FixaroTranslations::install(*qApp));
    Configuration::setLibraryFolderForTesting(REELFIX_BIN_DIR);
    QVERIFY(Configuration::shareConfig().prepareVideoRepairMgr());
    media_ = root_.path() + "/media";
    QVERIFY(QDir().mkpath(media_));
    QVERIFY(makeHealthyClip(media_ + "/sample.mp4", 3));
    QVERIFY(apptest::makeDamagedClip(media_ + "/tail_garbage.mp4", 7));
    QVERIFY(makeCutClip(media_ + "/cut_a.mp4", media_ + "/sample.mp4"));
    QVERIFY(makeSplicedCutClip(media_ + "/cut_b.mp4", media_ + "/sample.mp4", kSplicedBytes));
    QVERIFY(apptest::makeJunk(media_ + "/junk.mp4", 3));
    QFile notes(media_ + "/notes.txt");
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("not a video") > 0);
    QFile other(media_ + "/readme.TXT");
    QVERIFY(other.open(QIODevice::WriteOnly) && other.write("nor this") > 0);
    QFile::copy(media_ + "/tail_garbage.mp4", media_ + "/CAPS.MP4");
    // Names in the reverse order of their sizes, so the two sorts differ.
    for (const auto& [name, size] : {std::pair{"c_small.mp4", 1000}, {"b_mid.mp4", 5000}, {"a_big.mp4", 9000}})
      QVERIFY(apptest::appendBytes(media_ + "/" + name, size, 1));
  }

  void init() {
    view_ = std::make_unique<VideoRepairCtrl>(Configuration::shareConfig().videoRepairMgr());
    view_->resize(1000, 600);
    view_->show();
    list()->setRevealFolder([this](const QString& folder) { revealed_ << folder; });
    answerer_ = std::make_unique<uitest::AlertAnswerer>();
    revealed_.clear();
  }

  void cleanup() {
    SaveDestination::setVolumeQueryForTesting({});
    answerer_.reset();
    view_.reset();
  }

  void dropRules_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("rowsAdded");
    QTest::addColumn<QString>("alertKey");
    QTest::newRow("capital MP4 and two texts")
        << QStringList{"CAPS.MP4", "notes.txt", "readme.TXT"} << true << 1 << "CannotAddFormatTips";
    QTest::newRow("one text among videos")
        << QStringList{"cut_a.mp4", "notes.txt", "cut_b.mp4"} << true << 2 << "CannotAddFormatTipsForOne";
    QTest::newRow("only texts are refused outright") << QStringList{"notes.txt", "readme.TXT"} << false << 0 << "";
    QTest::newRow("the same file twice gives two rows") << QStringList{"cut_a.mp4", "cut_a.mp4"} << true << 2 << "";
  }

  void dropRules() {
    QFETCH(QStringList, names);
    QFETCH(bool, accepted);
    QFETCH(int, rowsAdded);
    QFETCH(QString, alertKey);
    QStringList paths;
    for (const QString& name : names) paths << media_ + "/" + name;
    QCOMPARE(drop(list()->tableView(), paths), accepted);
    QCOMPARE(model()->rowCount(), rowsAdded);
    // The count alert comes once the drag is over; give it time to show.
    QTest::qWait(150);
    if (alertKey.isEmpty()) {
      QVERIFY(answerer_->seen().isEmpty());
    } else {
      QVERIFY(answerer_->waitFor(1));
      QCOMPARE(answerer_->seen().size(), 1);
      QCOMPARE(answerer_->seen()[0].content.key, alertKey);
    }
    // Every row starts with its delete button.
    for (int row = 0; row < model()->rowCount(); ++row) QCOMPARE(list()->operationCell(row)->state(), 0);
  }

  // The main path: a general batch, the refused and the accepted save folder,
  // the files found under their own names.
  void generalBatchThenSaveAll() {
    QVERIFY(drop(list()->tableView(), {media_ + "/tail_garbage.mp4", media_ + "/junk.mp4", media_ + "/CAPS.MP4"}));
    QCOMPARE(view_->repairTitleKey(), QString("Repair"));
    view_->repair();
    QCOMPARE(view_->addTitleKey(), QString("RemoveAll"));
    QVERIFY(answerer_->waitFor(1, 120000));
    QCOMPARE(answerer_->seen()[0].content.key, QString("VideoRepairCompleteForFail"));
    QCOMPARE(states(model()), (QList<int>{4, 5, 4}));
    // The summary counts and names the engine's cause; each row says how it
    // ended without hovering.
    const QString cause = model()->videoRepairList()[1]->errorText();
    QVERIFY(cause.startsWith("ffmpeg could not rebuild"));
    const QString summary = answerer_->seen()[0].content.message;
    QVERIFY2(summary.contains(qtTrId("RepairedCountTips").arg(2)) &&
                 summary.contains(qtTrId("NotRepairedCountTips").arg(1)) &&
                 summary.contains(qtTrId("FailCauseTips").arg(cause)) &&
                 summary.contains(qtTrId("TryAdvanceRepairTips")),
             qPrintable(summary));
    QCOMPARE(list()->operationCell(0)->verdictText(), qtTrId("RowRepaired"));
    QCOMPARE(list()->operationCell(1)->verdictText(), qtTrId("RowRepairFailed"));
    QCOMPARE(list()->operationCell(1)->detailText(), cause);
    QVERIFY(list()->operationCell(1)->findChild<QLabel*>("outcomeLabel")->isVisible());
    QCOMPARE(view_->step(), 2);
    QCOMPARE(view_->repairTitleKey(), QString("Save"));
    QVERIFY(view_->addButton()->isEnabled());
    QCOMPARE(list()->operationCell(0)->linkText(), qtTrId("SaveToFolder"));
    QCOMPARE(list()->operationCell(1)->linkText(), qtTrId("AdvanceRepair"));
    // For a person to look at: the rows after a batch.
    QDir().mkpath(QT_TESTCASE_BUILDDIR "/screenshots");
    QVERIFY(view_->grab().save(QT_TESTCASE_BUILDDIR "/screenshots/list-after-repair.png"));

    // The list is closed to drops now, and a second general batch has nothing to do.
    QVERIFY(!drop(list()->tableView(), {media_ + "/cut_a.mp4"}));
    answerer_->clear();
    QVERIFY(!list()->startRepairForAdvance(false));
    QVERIFY(answerer_->waitFor(1));
    QCOMPARE(answerer_->seen()[0].content.key, QString("NoFileTipsForRepair"));

    // The save panel refuses a full disk and stays open; the next folder is taken.
    answerer_->clear();
    const QString full = root_.path() + "/full";
    const QString folder = root_.path() + "/saved/repaired videos";
    SaveDestination::setVolumeQueryForTesting([full](const QString& path) {
      VolumeInfo info;
      info.known = true;
      info.mountPoint = "/";
      info.writable = true;
      info.freeSpace = path == full ? 1024 : qint64(1) << 50;
      return info;
    });
    bool panelStayedOpen = false;
    QString proposed;
    whenShown<SaveFolderPanel>([&](SaveFolderPanel* panel) {
      proposed = panel->chosenPath();
      // Typed as a user would: the panel's own file selection settles later.
      auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
      name->setText(full);
      panel->accept();
      panelStayedOpen = panel->isVisible();
      name->setText(folder);
      panel->accept();
    });
    ShowCounter sheetShows(list()->progressSheet());
    view_->repair();
    QVERIFY2(answerer_->waitFor(2, 120000), qPrintable(answerer_->keys().join(", ")));
    QVERIFY(panelStayedOpen);
    QCOMPARE(QFileInfo(proposed).path(), PublicFunction::documentDir());
    QVERIFY(QFileInfo(proposed).fileName().startsWith("Fixaro Recovery "));
    QCOMPARE(answerer_->seen()[0].content.key, QString("NotSpaceForSelectSize"));
    // The failed repair is not blamed on the destination disk.
    const AlertContent saved = answerer_->seen()[1].content;
    QCOMPARE(saved.key, QString("SaveNotRepaired"));
    QVERIFY(saved.message.contains("<b>2</b>"));
    QVERIFY(saved.message.contains(qtTrId("SaveNotRepairedTips").toHtmlEscaped().arg("<b>1</b>")));
    QVERIFY(!saved.message.contains(qtTrId("SaveResultTips").toHtmlEscaped()));
    QCOMPARE(sheetShows.count, 1);
    QVERIFY(!list()->progressSheet()->isVisible());
    QVERIFY(QFileInfo(folder + "/tail_garbage.mp4").size() > 0);
    QVERIFY(QFileInfo(folder + "/CAPS.MP4").size() > 0);
    QVERIFY(!QFileInfo::exists(folder + "/junk.mp4"));
    QCOMPARE(revealed_, QStringList{folder});
    QVERIFY(list()->operationCell(0)->detailText().contains(qtTrId("SavedAsTips").arg(folder + "/tail_garbage.mp4")));

    // Remove All opens the list again.
    view_->addOrRemoveFilesAction();
    QCOMPARE(model()->rowCount(), 0);
    QCOMPARE(view_->step(), 0);
    QCOMPARE(view_->addTitleKey(), QString("AddFiles"));
    QVERIFY(drop(list()->tableView(), {media_ + "/cut_a.mp4"}));
  }

  // A general batch first (one file repairs, two cut ones do not), then the
  // sample window from a failed row: an empty path is refused, then the
  // sample applies to all rows not yet repaired.
  void advancedRepairApplyAllThenOne() {
    QVERIFY(drop(list()->tableView(), {media_ + "/tail_garbage.mp4", media_ + "/cut_a.mp4", media_ + "/cut_b.mp4"}));
    view_->repair();
    QVERIFY(answerer_->waitFor(1, 120000));
    QCOMPARE(states(model()), (QList<int>{4, 5, 5}));
    answerer_->clear();

    bool refusedEmpty = false;
    bool openedEmptyWithApplyAll = false;
    whenShown<VideoAdvanceSampleCtrl>([&](VideoAdvanceSampleCtrl* window) {
      openedEmptyWithApplyAll = window->samplePath().isEmpty() && window->applyAll();
      window->repairButton()->click();
      window->grab().save(QT_TESTCASE_BUILDDIR "/screenshots/sample-window-refused.png");
      refusedEmpty = window->isVisible() && window->isWarning();
      window->setSamplePath(media_ + "/sample.mp4");
      window->repairButton()->click();
    });
    // The failed row's link asks for an advanced repair.
    QPushButton* link = list()->operationCell(1)->findChild<QPushButton*>("operationLink");
    QVERIFY(link && link->isVisible());
    link->click();
    QVERIFY(openedEmptyWithApplyAll);
    QVERIFY(refusedEmpty);
    QVERIFY(answerer_->waitFor(1, 180000));
    QVERIFY2(repairedAll(answerer_->seen()[0].content, 2), qPrintable(answerer_->seen()[0].content.message));
    QCOMPARE(states(model()), (QList<int>{4, 4, 4}));
    const auto& entries = model()->videoRepairList();
    QVERIFY(!entries[0]->advance());
    QVERIFY(entries[1]->advance() && entries[2]->advance());
    QCOMPARE(entries[1]->sampleFilePath(), media_ + "/sample.mp4");
    QCOMPARE(entries[2]->sampleFilePath(), media_ + "/sample.mp4");
    // The spliced bytes were stepped over, and the row's link says so.
    QVERIFY2(entries[2]->skippedBytes() >= static_cast<uint64_t>(kSplicedBytes),
             qPrintable(QString::number(entries[2]->skippedBytes())));
    QVERIFY(entries[2]->skippedRegions() >= 1);
    QPushButton* splicedLink = list()->operationCell(2)->findChild<QPushButton*>("operationLink");
    QVERIFY(splicedLink);
    QVERIFY2(splicedLink->toolTip().contains(qtTrId("SkippedDataTips")
                                                 .arg(PublicFunction::sizeStrWith(qint64(entries[2]->skippedBytes())))
                                                 .arg(entries[2]->skippedRegions())),
             qPrintable(splicedLink->toolTip()));

    // "Apply All" off: only the chosen row, even though it was repaired.
    answerer_->clear();
    whenShown<VideoAdvanceSampleCtrl>([&](VideoAdvanceSampleCtrl* window) {
      window->setApplyAll(false);
      window->setSamplePath(media_ + "/sample.mp4");
      window->repairButton()->click();
    });
    list()->popAdvanceRepairFor(0, false);
    QVERIFY(answerer_->waitFor(1, 180000));
    QCOMPARE(answerer_->seen()[0].content.message, qtTrId("VideoRepairCompleteForSuccess").arg(1));
    QVERIFY(entries[0]->advance());
    QCOMPARE(entries[0]->sampleFilePath(), media_ + "/sample.mp4");
  }

  // A save asked for while a repair runs pauses it, says why, and resumes it;
  // Cancel then stops the batch after asking.
  void saveWhileRepairingAndCancel() {
    QVERIFY(apptest::makeLargeClip(media_ + "/large.mkv", 10));
    QVERIFY(drop(list()->tableView(), {media_ + "/large.mkv"}));
    VideoRepairProcessCtrl* process = list()->processCtrl();
    answerer_->observe = [process] { return process->processState(); };
    view_->repair();
    QTRY_COMPARE(view_->step(), 1);
    QCOMPARE(view_->repairTitleKey(), QString("Cancel"));
    QVERIFY(!view_->addButton()->isEnabled());
    view_->saveActionWith(VideoRepairListViewCtrl::SaveTypeSingle);
    QCOMPARE(answerer_->seen().size(), 1);
    QCOMPARE(answerer_->seen()[0].content.key, QString("VideoRpeiaringTips"));
    QCOMPARE(answerer_->seen()[0].observed.toInt(), int(VideoRepairProcessCtrl::ProcessStateRepairPaused));
    QCOMPARE(process->processState(), int(VideoRepairProcessCtrl::ProcessStateRepairing));
    QVERIFY(!visibleWindow<SaveFolderPanel>());
    QVERIFY(view_->grab().save(QT_TESTCASE_BUILDDIR "/screenshots/list-repairing.png"));

    answerer_->queueAnswers({0});
    view_->repair();  // Cancel, then "No": the batch goes on
    QCOMPARE(answerer_->seen().last().content.key, QString("WillStopRepairTips"));
    QCOMPARE(process->processState(), int(VideoRepairProcessCtrl::ProcessStateRepairing));
    answerer_->queueAnswers({1});
    view_->repair();  // Cancel, then "Yes"
    QTRY_VERIFY_WITH_TIMEOUT(!list()->isWorking(), 60000);
    QCOMPARE(view_->repairTitleKey(), QString("Save"));
  }

  // A sample from another camera (its frames open with a unit these never
  // have): the repair keeps what little fits, and the row says the sample
  // is the likely cause.
  void sampleFromAnotherCameraIsNamed() {
    QVERIFY(apptest::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                                "sine=frequency=440", "-t", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-x264opts",
                                "aud=1", "-c:a", "aac", media_ + "/other_camera.mp4"}));
    QVERIFY(drop(list()->tableView(), {media_ + "/cut_a.mp4"}));
    whenShown<VideoAdvanceSampleCtrl>([&](VideoAdvanceSampleCtrl* window) {
      window->setSamplePath(media_ + "/other_camera.mp4");
      window->repairButton()->click();
    });
    list()->popAdvanceRepairFor(0, false);
    QVERIFY(answerer_->waitFor(1, 180000));
    const VideoRepairModelPtr entry = model()->videoRepairList()[0];
    QCOMPARE(entry->repairState(), int(VideoRepairModel::RepairStateSucceeded));
    QVERIFY2(entry->skippedBytes() * 2 > uint64_t(entry->fileSize()),
             qPrintable(QString::number(entry->skippedBytes())));
    QPushButton* link = list()->operationCell(0)->findChild<QPushButton*>("operationLink");
    QVERIFY(link);
    QVERIFY2(link->toolTip().contains(
                 qtTrId("SampleMismatchTips").arg(PublicFunction::sizeStrWith(qint64(entry->skippedBytes())))),
             qPrintable(link->toolTip()));
    // What the user sees on hovering the link.
    QToolTip::showText(link->mapToGlobal(QPoint(0, link->height())), link->toolTip(), link);
    QWidget* tip = nullptr;
    QTRY_VERIFY((tip = visibleWindow<QLabel>()) != nullptr && tip->inherits("QTipLabel"));
    QVERIFY(tip->grab().save(QT_TESTCASE_BUILDDIR "/screenshots/tooltip-sample-mismatch.png"));
    QToolTip::hideText();
  }

  // A sample whose pictures have another size: none of the result's first
  // pictures decode. The engine keeps it with a warning (or fails it); the
  // row says which in words, the summary counts it apart and suggests
  // another sample, never an advanced repair.
  void wrongSampleIsShownInTheRow() {
    QVERIFY(apptest::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i",
                                "sine=frequency=440", "-t", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-c:a",
                                "aac", media_ + "/wrong_size.mp4"}));
    QVERIFY(drop(list()->tableView(), {media_ + "/cut_a.mp4"}));
    QString windowSays;
    whenShown<VideoAdvanceSampleCtrl>([&](VideoAdvanceSampleCtrl* window) {
      windowSays = window->targetText();
      window->setSamplePath(media_ + "/wrong_size.mp4");
      window->repairButton()->click();
    });
    list()->popAdvanceRepairFor(0, false);
    QVERIFY(answerer_->waitFor(1, 180000));
    const VideoRepairModelPtr entry = model()->videoRepairList()[0];
    OperationCell* cell = list()->operationCell(0);
    const QString summary = answerer_->seen()[0].content.message;
    QVERIFY2(summary.contains(qtTrId("TryAnotherSampleTips")) && !summary.contains(qtTrId("TryAdvanceRepairTips")),
             qPrintable(summary));
    if (entry->repairState() == VideoRepairModel::RepairStateSucceeded) {
      QVERIFY2(entry->warningText().contains("do not decode"), qPrintable(entry->warningText()));
      QCOMPARE(answerer_->seen()[0].content.key, QString("VideoRepairCompleteWithWarning"));
      QVERIFY(summary.contains(qtTrId("RepairedWithWarningCountTips").arg(1)));
      QCOMPARE(cell->outcome(), OperationCell::OutcomeWarning);
      QCOMPARE(cell->verdictText(), qtTrId("RowRepairedWithWarning"));
      QVERIFY(cell->detailText().startsWith(entry->warningText()));
    } else {
      QCOMPARE(entry->repairState(), int(VideoRepairModel::RepairStateFailed));
      QVERIFY2(entry->errorText().contains("sample"), qPrintable(entry->errorText()));
      QVERIFY(summary.contains(qtTrId("FailCauseTips").arg(entry->errorText())));
      QCOMPARE(cell->outcome(), OperationCell::OutcomeFailed);
      QCOMPARE(cell->detailText(), entry->errorText());
    }
    // The row grew to show all of it.
    QVERIFY(list()->tableView()->rowHeight(0) >=
            cell->heightFor(list()->tableView()->columnWidth(VideoRepairTableModel::ColumnOperation)));
    QVERIFY(list()->tableView()->rowHeight(0) > VideoRepairListViewCtrl::kRowHeight);
    QVERIFY(view_->grab().save(QT_TESTCASE_BUILDDIR "/screenshots/list-wrong-sample.png"));
    QCOMPARE(windowSays, qtTrId("SampleForFileTips").arg("cut_a.mp4"));
  }

  // Save after a batch in which nothing could be repaired: the user is told,
  // and no empty "Fixaro Recovery" folder appears.
  void saveWithNothingRepairedMakesNoFolder() {
    QVERIFY(drop(list()->tableView(), {media_ + "/junk.mp4"}));
    view_->repair();
    QVERIFY(answerer_->waitFor(1, 120000));
    QCOMPARE(view_->repairTitleKey(), QString("Save"));
    const QStringList before = QDir(PublicFunction::documentDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // A watch that ends with this test: no panel is expected to show.
    bool panelShown = false;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, [&] {
      if (SaveFolderPanel* panel = visibleWindow<SaveFolderPanel>()) {
        panelShown = true;
        panel->reject();
      }
    });
    watch.start();
    view_->repair();
    QVERIFY(answerer_->waitFor(2));
    QCOMPARE(answerer_->seen()[1].content.key, QString("NothingToSaveTips"));
    QTest::qWait(100);
    QVERIFY(!panelShown);
    QCOMPARE(QDir(PublicFunction::documentDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
  }

  // A save in which every copy fails names the engine's cause, not the
  // disk, and takes back the folder it made.
  void failedSaveNamesItsCauseAndLeavesNoFolder() {
    QVERIFY(drop(list()->tableView(), {media_ + "/tail_garbage.mp4"}));
    view_->repair();
    QVERIFY(answerer_->waitFor(1, 120000));
    const VideoRepairModelPtr entry = model()->videoRepairList()[0];
    QCOMPARE(entry->repairState(), int(VideoRepairModel::RepairStateSucceeded));
    // The engine forgets the copy: its save has nothing to copy.
    QVERIFY(list()->processCtrl()->discardRepaired(entry->rawFilePath()));
    const QString folder = root_.path() + "/saved/nothing here";
    whenShown<SaveFolderPanel>([&](SaveFolderPanel* panel) {
      panel->findChild<QLineEdit*>("fileNameEdit")->setText(folder);
      panel->accept();
    });
    view_->repair();
    QVERIFY2(answerer_->waitFor(2, 60000), qPrintable(answerer_->keys().join(", ")));
    const AlertContent summary = answerer_->seen()[1].content;
    QCOMPARE(summary.key, QString("SaveAllFail"));
    QVERIFY(!entry->errorText().isEmpty());
    QVERIFY2(summary.message.contains(qtTrId("FailCauseTips").arg(entry->errorText()).toHtmlEscaped()),
             qPrintable(summary.message));
    QVERIFY(!summary.message.contains(qtTrId("SaveResultTips").toHtmlEscaped()));
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(revealed_.isEmpty());
    QCOMPARE(list()->operationCell(0)->detailText(), entry->errorText());
  }

  // Remove All asks before it throws away repairs that were not saved; the
  // engine's copies go with the rows, so the work folder does not grow.
  void removeAllAsksAndDiscardsWorkCopies() {
    QVERIFY(drop(list()->tableView(), {media_ + "/tail_garbage.mp4"}));
    view_->repair();
    QVERIFY(answerer_->waitFor(1, 120000));
    QString copy;
    QVERIFY(list()->processCtrl()->preview(model()->videoRepairList()[0], copy));
    QVERIFY2(QFileInfo(copy).isFile(), qPrintable(copy));
    answerer_->queueAnswers({0});
    view_->addOrRemoveFilesAction();
    QCOMPARE(answerer_->seen().last().content.key, QString("RemoveUnsavedTips"));
    QCOMPARE(model()->rowCount(), 1);
    QCOMPARE(view_->addTitleKey(), QString("RemoveAll"));
    QVERIFY(QFileInfo(copy).isFile());
    answerer_->queueAnswers({1});
    view_->addOrRemoveFilesAction();
    QCOMPARE(answerer_->seen().size(), 3);
    QCOMPARE(model()->rowCount(), 0);
    QCOMPARE(view_->addTitleKey(), QString("AddFiles"));
    QVERIFY(!QFileInfo::exists(copy));
  }

  // A single-file choice whose batch could not start (a save was running)
  // does not narrow the next advanced batch to that file.
  void refusedAdvancedStartLeavesNoSingleEntry() {
    QVERIFY(drop(list()->tableView(), {media_ + "/tail_garbage.mp4", media_ + "/cut_a.mp4", media_ + "/cut_b.mp4"}));
    view_->repair();
    QVERIFY(answerer_->waitFor(1, 120000));
    QCOMPARE(states(model()), (QList<int>{4, 5, 5}));
    answerer_->clear();
    VideoRepairProcessCtrl* process = list()->processCtrl();
    const QString folder = root_.path() + "/refused";
    QVERIFY(QDir().mkpath(folder));
    bool refused = false;
    whenShown<VideoAdvanceSampleCtrl>([&](VideoAdvanceSampleCtrl* window) {
      // A save holds the engine while the user picks one file's sample.
      process->saveRepairVideos({model()->videoRepairList()[0]}, folder);
      process->setProcessState(VideoRepairProcessCtrl::ProcessStateSavePaused);
      QTRY_VERIFY(list()->isSaving());
      window->setApplyAll(false);
      window->setSamplePath(media_ + "/sample.mp4");
      window->repairButton()->click();
    });
    list()->popAdvanceRepairFor(1, false);
    refused = list()->isSaving() && !list()->isWorking();
    process->setProcessState(VideoRepairProcessCtrl::ProcessStateSaving);
    QVERIFY(refused);
    QVERIFY(answerer_->waitFor(1, 60000));  // the save's summary
    QTRY_VERIFY(!list()->isSaving());
    for (const VideoRepairModelPtr& entry : model()->videoRepairList())
      entry->setSampleFilePath(media_ + "/sample.mp4");
    QVERIFY(list()->startRepairForAdvance(true));
    QVERIFY(answerer_->waitFor(2, 180000));
    QVERIFY2(repairedAll(answerer_->seen()[1].content, 2), qPrintable(answerer_->seen()[1].content.message));
    QCOMPARE(states(model()), (QList<int>{4, 4, 4}));
  }

  // A question about the running batch goes away when the batch ends, and
  // the summary then stands alone.
  void questionGoesAwayWhenItsBatchEnds() {
    answerer_.reset();
    if (!QFileInfo::exists(media_ + "/large.mkv")) QVERIFY(apptest::makeLargeClip(media_ + "/large.mkv", 10));
    QVERIFY(drop(list()->tableView(), {media_ + "/large.mkv"}));
    view_->repair();
    QTRY_VERIFY(list()->isWorking());
    QStringList summaries;
    bool questionHiddenAtSummary = false;
    QTimer summaryAnswerer;
    summaryAnswerer.setInterval(20);
    connect(&summaryAnswerer, &QTimer::timeout, [&] {
      const auto alerts = view_->findChildren<YXAlert*>();
      for (YXAlert* alert : alerts) {
        if (!alert->isVisible() || alert->content().key == "WillStopRepairTips") continue;
        if (summaries.contains(alert->content().key)) continue;
        summaries << alert->content().key;
        questionHiddenAtSummary = std::none_of(alerts.begin(), alerts.end(), [](YXAlert* other) {
          return other->isVisible() && other->content().key == "WillStopRepairTips";
        });
        QTimer::singleShot(0, alert->confirmButton(), &QPushButton::click);
      }
    });
    summaryAnswerer.start();
    bool batchEnded = false;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(list()->askAboutRunningBatch(AlertTexts::stopRepair(false), batchEnded), 0);
    QVERIFY(batchEnded);
    QVERIFY(clock.elapsed() < 60000);
    QCOMPARE(summaries, QStringList{"VideoRepairCompleteForSuccess"});
    QVERIFY(questionHiddenAtSummary);
    QVERIFY(!list()->isWorking());
    answerer_ = std::make_unique<uitest::AlertAnswerer>();
  }

  // Every width gives the File Path heading room for its words: narrower
  // tables drop the date, then the size, before they squeeze it.
  void columnsGiveWaySensibly() {
    QVERIFY(drop(list()->tableView(), {media_ + "/cut_a.mp4"}));
    RepairTableView* table = list()->tableView();
    const QFontMetrics heading(table->horizontalHeader()->font());
    for (int width : {1200, 760, 560}) {
      view_->resize(width, 600);
      QTRY_COMPARE(view_->width(), width);
      QApplication::processEvents();
      const QString path = qtTrId("File Path");
      QVERIFY2(table->columnWidth(VideoRepairTableModel::ColumnPath) >= heading.horizontalAdvance(path) + 16,
               qPrintable(QString("%1: %2").arg(width).arg(table->columnWidth(VideoRepairTableModel::ColumnPath))));
      for (int column : {int(VideoRepairTableModel::ColumnName), int(VideoRepairTableModel::ColumnOperation)})
        QVERIFY(table->columnWidth(column) >=
                heading.horizontalAdvance(model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()) +
                    16);
      // The date gives way first.
      if (!table->isColumnHidden(VideoRepairTableModel::ColumnDate))
        QVERIFY(!table->isColumnHidden(VideoRepairTableModel::ColumnSize));
      if (width == 1200) QVERIFY(!table->isColumnHidden(VideoRepairTableModel::ColumnDate));
      if (width == 560) QVERIFY(table->isColumnHidden(VideoRepairTableModel::ColumnDate));
      QVERIFY(view_->grab().save(QString(QT_TESTCASE_BUILDDIR "/screenshots/list-columns-%1.png").arg(width)));
    }
  }

  void sortingAndRemovingRows() {
    QVERIFY(drop(list()->tableView(), {media_ + "/b_mid.mp4", media_ + "/a_big.mp4", media_ + "/c_small.mp4"}));
    auto names = [this] {
      QStringList values;
      for (const VideoRepairModelPtr& entry : model()->videoRepairList()) values << entry->fileName();
      return values;
    };
    QHeaderView* header = list()->tableView()->horizontalHeader();
    emit header->sectionClicked(VideoRepairTableModel::ColumnSize);
    QCOMPARE(names(), (QStringList{"c_small.mp4", "b_mid.mp4", "a_big.mp4"}));
    QCOMPARE(header->sortIndicatorSection(), int(VideoRepairTableModel::ColumnSize));
    emit header->sectionClicked(VideoRepairTableModel::ColumnSize);
    QCOMPARE(names(), (QStringList{"a_big.mp4", "b_mid.mp4", "c_small.mp4"}));
    emit header->sectionClicked(VideoRepairTableModel::ColumnName);
    QCOMPARE(names(), (QStringList{"a_big.mp4", "b_mid.mp4", "c_small.mp4"}));
    QCOMPARE(header->sortIndicatorSection(), int(VideoRepairTableModel::ColumnName));
    emit header->sectionClicked(VideoRepairTableModel::ColumnName);
    QCOMPARE(names(), (QStringList{"c_small.mp4", "b_mid.mp4", "a_big.mp4"}));
    emit header->sectionClicked(VideoRepairTableModel::ColumnOperation);
    QCOMPARE(names(), (QStringList{"c_small.mp4", "b_mid.mp4", "a_big.mp4"}));
    // Each row's cell still belongs to its own file after the sort.
    QVERIFY(list()->operationCell(0)->findChild<QToolButton*>("deleteButton")->accessibleName().contains("c_small"));

    // The delete button and the Delete key remove their own rows.
    QToolButton* remove = list()->operationCell(1)->findChild<QToolButton*>("deleteButton");
    QVERIFY(remove->accessibleName().contains("b_mid.mp4"));
    remove->click();
    QCOMPARE(names(), (QStringList{"c_small.mp4", "a_big.mp4"}));
    // Tab reaches the rows' own buttons from the table.
    view_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(view_.get()));
    list()->tableView()->setFocus();
    QVERIFY(list()->tableView()->hasFocus());
    QTest::keyClick(list()->tableView(), Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() && list()->operationCell(0)->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(list()->operationCell(1), Qt::Key_Delete);
    QCOMPARE(names(), (QStringList{"c_small.mp4"}));
    // Enter presses a focused row button as Space does.
    QVERIFY(drop(list()->tableView(), {media_ + "/b_mid.mp4"}));
    QToolButton* focused = list()->operationCell(1)->findChild<QToolButton*>("deleteButton");
    focused->setFocus();
    QVERIFY(focused->hasFocus());
    QTest::keyClick(focused, Qt::Key_Return);
    QCOMPARE(names(), (QStringList{"c_small.mp4"}));
    list()->operationCell(0)->findChild<QToolButton*>("deleteButton")->click();
    QCOMPARE(model()->rowCount(), 0);

    // The empty list invites a click that opens the panel, which names the formats.
    QVERIFY(view_->grab().save(QT_TESTCASE_BUILDDIR "/screenshots/list-empty.png"));
    QString panelMessage;
    whenShown<OpenVideoPanel>([&](OpenVideoPanel* panel) {
      if (auto* message = panel->findChild<QLabel*>("panelMessage")) panelMessage = message->text();
      panel->reject();
    });
    QWidget* viewport = list()->tableView()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, viewport->rect().center());
    QCOMPARE(panelMessage, qtTrId("SupportFormatTips").arg("MOV, MP4, 3GP, M2TS, MKV, MTS, AVI, FLV, M4V"));
    // Enter on the focused Add Files button opens the panel too, in the
    // folder the files were last added from.
    QString openedIn;
    whenShown<OpenVideoPanel>([&](OpenVideoPanel* panel) {
      openedIn = panel->directory().absolutePath();
      panel->reject();
    });
    view_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(view_.get()));
    view_->addButton()->setFocus();
    QVERIFY(view_->addButton()->hasFocus());
    QTest::keyClick(view_->addButton(), Qt::Key_Return);
    QCOMPARE(openedIn, QDir(media_).absolutePath());
  }

 private:
  VideoRepairListViewCtrl* list() const { return view_->listCtrl(); }
  VideoRepairTableModel* model() const { return list()->tableModel(); }

  QTemporaryDir root_;
  QString media_;
  std::unique_ptr<VideoRepairCtrl> view_;
  std::unique_ptr<uitest::AlertAnswerer> answerer_;
  QStringList revealed_;
};

QTEST_MAIN(RepairListTest)
#include "RepairListTest.moc"
