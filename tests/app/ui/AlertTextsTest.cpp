// What the user is told: the summaries of repairs and saves, the refused
// save folders and drops, and that no text ever shows as its raw key.
#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "AppTestSupport.h"
#include "core/FixaroTranslations.h"
#include "core/SaveDestination.h"
#include "core/PublicFunction.h"
#include "ui/AlertTexts.h"

class AlertTextsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    apptest::usePrivateFolders(root_.path());
    QVERIFY(FixaroTranslations::install(*qApp));
  }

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
      source.replace("&amp;", "&").replace("&quot;", "\"").replace("&apos;", "'").replace("&lt;", "<").replace("&gt;", ">");
      QVERIFY2(!source.isEmpty(), qPrintable("no English text for " + key));
      QCOMPARE(qtTrId(key.toUtf8().constData()), source);
    }
    QVERIFY(count > 80);
  }

  void saveSummary_data() {
    QTest::addColumn<qint64>("successes");
    QTest::addColumn<qint64>("failures");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("icon");
    QTest::newRow("all saved") << qint64(3) << qint64(0) << "SaveAllSuccess" << "ic_ok_48";
    QTest::newRow("none saved") << qint64(0) << qint64(2) << "SaveAllFail" << "ic_warning_48";
    QTest::newRow("some saved") << qint64(2) << qint64(1) << "SaveSomeSuccess" << "ic_warning_48";
    QTest::newRow("nothing at all") << qint64(0) << qint64(0) << "SaveSomeSuccess" << "ic_ok_48";
  }

  void saveSummary() {
    QFETCH(qint64, successes);
    QFETCH(qint64, failures);
    QFETCH(QString, key);
    QFETCH(QString, icon);
    const AlertContent content = AlertTexts::saveSummary(successes, failures);
    QCOMPARE(content.key, key);
    QCOMPARE(content.icon, icon);
    QVERIFY(content.centred);
    // The numbers are bold, and never the placeholders.
    QVERIFY(!content.message.contains("SSS") && !content.message.contains("FFF"));
    if (successes > 0 || key == "SaveSomeSuccess") QVERIFY(content.message.contains(QString("<b>%1</b>").arg(successes)));
    if (failures > 0 || key == "SaveSomeSuccess") QVERIFY(content.message.contains(QString("<b>%1</b>").arg(failures)));
    QCOMPARE(content.message.contains(qtTrId("SaveResultTips").toHtmlEscaped()), failures > 0);
  }

  void repairSummary_data() {
    QTest::addColumn<qint64>("successes");
    QTest::addColumn<qint64>("failures");
    QTest::addColumn<bool>("spaceError");
    QTest::addColumn<QString>("key");
    QTest::newRow("all repaired") << qint64(2) << qint64(0) << false << "VideoRepairCompleteForSuccess";
    QTest::newRow("space ran out") << qint64(1) << qint64(1) << true << "WillRepairNotEnoughSpaceTips";
    QTest::newRow("some failed") << qint64(1) << qint64(2) << false << "VideoRepairCompleteForFail";
  }

  void repairSummary() {
    QFETCH(qint64, successes);
    QFETCH(qint64, failures);
    QFETCH(bool, spaceError);
    QFETCH(QString, key);
    const AlertContent content = AlertTexts::repairSummary(successes, failures, spaceError);
    QCOMPARE(content.key, key);
    QCOMPARE(content.icon, QString(failures == 0 ? "ic_ok_48" : "ic_warning_48"));
    if (key == "VideoRepairCompleteForFail")
      QCOMPARE(content.message, qtTrId("VideoRepairCompleteForFail").arg(successes).arg(failures));
    if (spaceError) QVERIFY(content.message.endsWith('\n' + qtTrId("MoreSpaceToSaveTips")));
  }

  void notEnoughSpaceNamesTheSizeAndTheCount() {
    const AlertContent content = AlertTexts::saveDestination(SaveDestination::kNotEnoughSpace, 3 * 1048576, 2, -1);
    QCOMPARE(content.title, qtTrId("NotSpaceKey"));
    QCOMPARE(content.confirm, qtTrId("Reselect"));
    QVERIFY(content.message.contains(PublicFunction::sizeStrWith(3 * 1048576)));
    QVERIFY(!content.message.contains("FF"));
    QVERIFY(content.message.contains(" 2 "));
  }

  void destinationAlerts_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("button");
    QTest::newRow("read-only") << 8 << "Recovery Read_only" << "Reselect";
    QTest::newRow("device gone") << 16 << "dstDeviceUnavailableForRepair" << "OK";
    QTest::newRow("empty path") << 32 << "DeviceError" << "OK";
    QTest::newRow("no information") << 64 << "DeviceError" << "OK";
  }

  void destinationAlerts() {
    QFETCH(int, code);
    QFETCH(QString, key);
    QFETCH(QString, button);
    const AlertContent content = AlertTexts::saveDestination(code, 1, 1, 13);
    QCOMPARE(content.key, key);
    QCOMPARE(content.confirm, qtTrId(button.toUtf8().constData()));
    QVERIFY(!content.message.isEmpty());
    if (code == 32) QCOMPARE(content.message, PublicFunction::errorDesForErrno(13));
    if (code == 64) QCOMPARE(content.message, PublicFunction::errorDesForErrno(1));
  }

  void rejectedDropCountsFiles() {
    QCOMPARE(AlertTexts::rejectedDrop(1).key, QString("CannotAddFormatTipsForOne"));
    const AlertContent two = AlertTexts::rejectedDrop(2);
    QCOMPARE(two.key, QString("CannotAddFormatTips"));
    QVERIFY(two.message.contains('2'));
    QVERIFY(two.message.contains("MOV, MP4, 3GP, M2TS, MKV, MTS, AVI, FLV, M4V"));
  }

 private:
  QTemporaryDir root_;
};

QTEST_MAIN(AlertTextsTest)
#include "AlertTextsTest.moc"
