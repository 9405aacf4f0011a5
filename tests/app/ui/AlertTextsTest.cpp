// What the user is told: the summaries of repairs and saves, the refused
// save folders and drops, and that no text ever shows as its raw key.
#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "AppTestSupport.h"
#include "core/FixaroTranslations.h"
#include "core/PublicFunction.h"
#include "core/SaveDestination.h"
#include "ui/AlertTexts.h"

// Data-driven Qt Test cases that build alerts through AlertTexts and compare their keys, icons and
// messages with what qtTrId returns once the translations are installed.
class AlertTextsTest : public QObject {
  Q_OBJECT

 private slots:
  // The private folders are set up under root_ before anything else runs.
  void initTestCase() {
    apptest::usePrivateFolders(root_.path());
    // Every later qtTrId call depends on this install; without it qtTrId returns the id itself,
    // and the text comparisons would test nothing.
    QVERIFY(FixaroTranslations::install(*qApp));
  }

  // Reads the English .ts file named by FIXARO_TS_FILE and checks, one message at a time, that the
  // id translates at run time to exactly the source text written beside it.
  void everyKeyHasText() {
    QFile ts(FIXARO_TS_FILE);
    QVERIFY(ts.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(ts.readAll());
    // Every id of the English file resolves to its English text at run time.
    QRegularExpression message("<message id=\"([^\"]+)\">\\s*<source>([^<]*)</source>");
    int count = 0;
    for (auto match = message.globalMatch(xml); match.hasNext(); ++count) {
      const QRegularExpressionMatch found = match.next();
      const QString key = found.captured(1);
      QString source = found.captured(2);
      // The source is XML-escaped in the file, so its entities are turned back into characters
      // before it is compared with the runtime text.
      source.replace("&amp;", "&")
          .replace("&quot;", "\"")
          .replace("&apos;", "'")
          .replace("&lt;", "<")
          .replace("&gt;", ">");
      // An empty source would let an untranslated id pass unnoticed, so it fails here and names
      // the key.
      QVERIFY2(!source.isEmpty(), qPrintable("no English text for " + key));
      QCOMPARE(qtTrId(key.toUtf8().constData()), source);
    }
    // Guards against the pattern matching nothing, which would let the loop pass without checking
    // a single key.
    QVERIFY(count > 80);
  }

  // saved, not repaired, failed, stopped; the disk is blamed only for a
  // failed save without a cause of its own.
  void saveSummary_data() {
    // Each row gives four counts, the causes the engine reported, and the key and icon the summary
    // must choose.
    QTest::addColumn<QList<qint64>>("counts");
    QTest::addColumn<QStringList>("causes");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("icon");
    QTest::newRow("all saved") << QList<qint64>{3, 0, 0, 0} << QStringList{} << "SaveAllSuccess"
                               << "ic_ok_48";
    QTest::newRow("none saved, no cause") << QList<qint64>{0, 0, 2, 0} << QStringList{} << "SaveAllFail"
                                          << "ic_warning_48";
    QTest::newRow("some saved, a cause") << QList<qint64>{2, 0, 1, 0} << QStringList{"No space left on device"}
                                         << "SaveSomeSuccess"
                                         << "ic_warning_48";
    QTest::newRow("failed repairs are not save failures")
        << QList<qint64>{4, 2, 0, 0} << QStringList{} << "SaveNotRepaired"
        << "ic_warning_48";
    QTest::newRow("the user's stop is no failure") << QList<qint64>{1, 0, 0, 2} << QStringList{} << "SaveStopped"
                                                   << "ic_warning_48";
    // One of each kind still counts as a partial success, not as a stop or a repair problem.
    QTest::newRow("all kinds at once") << QList<qint64>{1, 1, 1, 1} << QStringList{} << "SaveSomeSuccess"
                                       << "ic_warning_48";
  }

  void saveSummary() {
    QFETCH(QList<qint64>, counts);
    QFETCH(QStringList, causes);
    QFETCH(QString, key);
    QFETCH(QString, icon);
    // The counts are copied in column order: saved, not repaired, failed, stopped.
    AlertTexts::SaveTally tally;
    tally.saved = counts[0];
    tally.notRepaired = counts[1];
    tally.failed = counts[2];
    tally.stopped = counts[3];
    tally.causes = causes;
    const AlertContent content = AlertTexts::saveSummary(tally);
    QCOMPARE(content.key, key);
    QCOMPARE(content.icon, icon);
    // Every save summary is shown centred, whatever its outcome.
    QVERIFY(content.centred);
    // The numbers are bold, and never the placeholders.
    QVERIFY(!content.message.contains("SSS") && !content.message.contains("FFF"));
    // With three files saved, for example, the message must contain "<b>3</b>".
    if (tally.saved > 0) QVERIFY(content.message.contains(QString("<b>%1</b>").arg(tally.saved)));
    // The translated text is HTML-escaped before %1 is filled in, so the bold tags added for the
    // number stay markup. For stopped = 2 the lookup is SaveStoppedTips with "<b>2</b>" in place
    // of %1.
    const auto has = [&](const char* id, qint64 n) {
      return content.message.contains(qtTrId(id).toHtmlEscaped().arg(QString("<b>%1</b>").arg(n)));
    };
    // Each line appears exactly when its count is above zero, so a zero count may not show as
    // "<b>0</b>".
    QCOMPARE(has("SaveStoppedTips", tally.stopped), tally.stopped > 0);
    QCOMPARE(has("SaveNotRepairedTips", tally.notRepaired), tally.notRepaired > 0);
    // The disk warning, SaveResultTips, appears only when saves failed and the engine gave no
    // cause.
    QCOMPARE(content.message.contains(qtTrId("SaveResultTips").toHtmlEscaped()), tally.failed > 0 && causes.isEmpty());
    if (tally.failed > 0 && !causes.isEmpty())
      QVERIFY(content.message.contains(qtTrId("FailCauseTips").arg(causes[0]).toHtmlEscaped()));
  }

  // repaired, warned, failed; what it suggests follows the kind of batch.
  void repairSummary_data() {
    // Here the counts are repaired, warned and failed; advice names the suggestion expected in the
    // message, and an empty value means neither.
    QTest::addColumn<QList<qint64>>("counts");
    QTest::addColumn<bool>("spaceError");
    QTest::addColumn<bool>("advance");
    QTest::addColumn<QStringList>("causes");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("advice");
    QTest::newRow("all repaired") << QList<qint64>{2, 0, 0} << false << false << QStringList{}
                                  << "VideoRepairCompleteForSuccess"
                                  << "";
    QTest::newRow("space ran out") << QList<qint64>{1, 0, 1} << true << false << QStringList{"not enough free space"}
                                   << "WillRepairNotEnoughSpaceTips"
                                   << "";
    QTest::newRow("general, some failed")
        << QList<qint64>{1, 0, 2} << false << false << QStringList{"ffmpeg could not rebuild a playable file from it"}
        << "VideoRepairCompleteForFail"
        << "TryAdvanceRepairTips";
    QTest::newRow("advanced, one failed")
        << QList<qint64>{0, 0, 1} << false << true << QStringList{"no frames like the sample's were found in it"}
        << "VideoRepairCompleteForFail"
        << "TryAnotherSampleTips";
    QTest::newRow("advanced, kept with a warning")
        << QList<qint64>{1, 1, 0} << false << true << QStringList{} << "VideoRepairCompleteWithWarning"
        << "TryAnotherSampleTips";
    QTest::newRow("several causes") << QList<qint64>{0, 0, 2} << false << false << QStringList{"a", "b"}
                                    << "VideoRepairCompleteForFail"
                                    << "TryAdvanceRepairTips";
  }

  void repairSummary() {
    QFETCH(QList<qint64>, counts);
    QFETCH(bool, spaceError);
    QFETCH(bool, advance);
    QFETCH(QStringList, causes);
    QFETCH(QString, key);
    QFETCH(QString, advice);
    // Positional initialisation: the three counts come first, then the space and advanced flags,
    // then the causes.
    AlertTexts::RepairTally tally{counts[0], counts[1], counts[2], spaceError, advance, causes};
    const AlertContent content = AlertTexts::repairSummary(tally);
    QCOMPARE(content.key, key);
    // The icon is the check mark only when nothing failed or warned; {1, 1, 0}, for example, gives
    // the warning icon.
    QCOMPARE(content.icon, QString(tally.failed + tally.warned == 0 ? "ic_ok_48" : "ic_warning_48"));
    if (spaceError) QVERIFY(content.message.endsWith('\n' + qtTrId("MoreSpaceToSaveTips")));
    // Only the advice that fits the batch: never an advanced repair after one.
    for (const char* id : {"TryAdvanceRepairTips", "TryAnotherSampleTips"})
      QCOMPARE(content.message.contains(qtTrId(id)), advice == id);
    // A full success has no count or cause lines, so the checks below would not apply to it.
    if (key == "VideoRepairCompleteForSuccess") return;
    // When space ran out, the summary explains that instead of the counts, so their lines are
    // checked only otherwise.
    if (!spaceError) {
      QCOMPARE(content.message.contains(qtTrId("NotRepairedCountTips").arg(tally.failed)), tally.failed > 0);
      QCOMPARE(content.message.contains(qtTrId("RepairedWithWarningCountTips").arg(tally.warned)), tally.warned > 0);
      // A single cause appears inline, while two or more are introduced by FailCausesInRowsTips.
      if (causes.size() == 1) QVERIFY(content.message.contains(qtTrId("FailCauseTips").arg(causes[0])));
      if (causes.size() > 1) QVERIFY(content.message.contains(qtTrId("FailCausesInRowsTips")));
    }
  }

  // 3 * 1048576 bytes are formatted with sizeStrWith, and the count of 2 must appear as its own
  // word with no "FF" placeholder left in the message.
  void notEnoughSpaceNamesTheSizeAndTheCount() {
    const AlertContent content = AlertTexts::saveDestination(SaveDestination::kNotEnoughSpace, 3 * 1048576, 2, -1);
    QCOMPARE(content.title, qtTrId("NotSpaceKey"));
    QCOMPARE(content.confirm, qtTrId("Reselect"));
    QVERIFY(content.message.contains(PublicFunction::sizeStrWith(3 * 1048576)));
    QVERIFY(!content.message.contains("FF"));
    QVERIFY(content.message.contains(" 2 "));
  }

  // The codes are SaveDestination's values written as plain ints.
  void destinationAlerts_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("button");
    QTest::newRow("read-only") << 8 << "Recovery Read_only"
                               << "Reselect";
    QTest::newRow("device gone") << 16 << "dstDeviceUnavailableForRepair"
                                 << "OK";
    QTest::newRow("empty path") << 32 << "DeviceError"
                                << "OK";
    QTest::newRow("no information") << 64 << "DeviceError"
                                    << "OK";
  }

  void destinationAlerts() {
    QFETCH(int, code);
    QFETCH(QString, key);
    QFETCH(QString, button);
    // For code 32 the message comes from errorDesForErrno applied to the last argument, 13; code
    // 64's message instead equals errorDesForErrno(1).
    const AlertContent content = AlertTexts::saveDestination(code, 1, 1, 13);
    QCOMPARE(content.key, key);
    QCOMPARE(content.confirm, qtTrId(button.toUtf8().constData()));
    QVERIFY(!content.message.isEmpty());
    if (code == 32) QCOMPARE(content.message, PublicFunction::errorDesForErrno(13));
    if (code == 64) QCOMPARE(content.message, PublicFunction::errorDesForErrno(1));
  }

  void rejectedDropCountsFiles() {
    // A single file gets its own key, and any larger count gets the plural text, which carries the
    // number and the list of supported formats.
    QCOMPARE(AlertTexts::rejectedDrop(1).key, QString("CannotAddFormatTipsForOne"));
    const AlertContent two = AlertTexts::rejectedDrop(2);
    QCOMPARE(two.key, QString("CannotAddFormatTips"));
    QVERIFY(two.message.contains('2'));
    QVERIFY(two.message.contains("MOV, MP4, 3GP, M2TS, MKV, MTS, AVI, FLV, M4V"));
  }

 private:
  // It is deleted with the test object, together with the private folders created under it.
  QTemporaryDir root_;
};

QTEST_MAIN(AlertTextsTest)
#include "AlertTextsTest.moc"
