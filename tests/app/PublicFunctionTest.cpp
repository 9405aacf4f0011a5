// Folders, names, size and device-error texts of PublicFunction, with the
// English translations loaded the way the application loads them.
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "core/FixaroTranslations.h"
#include "core/PublicFunction.h"

// QTest runs the private slots in their declared order, and each _data slot feeds rows to the slot
// of the same name. initTestCase runs once before all of them and cleanup after each one, so a
// locale or XDG_STATE_HOME that a single test changes is put back before the next test.
class PublicFunctionTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanup();
  void sizeStrWith_data();
  void sizeStrWith();
  void errorDesForErrno_data();
  void errorDesForErrno();
  void namedTexts();
  void workFolderIsComputedOnceAndCreated();
  void logDirFollowsXdgState_data();
  void logDirFollowsXdgState();
  void md5WithString_data();
  void md5WithString();
  void wideRoundTrip_data();
  void wideRoundTrip();
  void emptyWideTextIsNull();

 private:
  // Holds the cache and state folders used by the whole run. QTemporaryDir removes it and
  // everything below it when the test object is destroyed.
  QTemporaryDir home_;
  // Kept so that cleanup and workFolderIsComputedOnceAndCreated can put back the environment
  // values set in initTestCase.
  QString cacheHome_;
  QString stateHome_;
};

void PublicFunctionTest::initTestCase() {
  // Without a valid temporary folder every path below would point nowhere, so the whole run stops
  // here.
  QVERIFY(home_.isValid());
  // Before any call: the work folder is computed once per process.
  cacheHome_ = home_.filePath("cache");
  stateHome_ = home_.filePath("state");
  // QFile::encodeName gives the path as the local 8-bit bytes that an environment variable holds.
  qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome_));
  qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome_));
  // A failed install stops the run, because every text compared below is the wording these
  // translations provide.
  QVERIFY(FixaroTranslations::install(*QCoreApplication::instance()));
}

void PublicFunctionTest::cleanup() {
  // sizeStrWith switches the default locale to German. Going back to the C locale stops that from
  // reaching later tests.
  QLocale::setDefault(QLocale::c());
  // logDirFollowsXdgState points XDG_STATE_HOME at other folders. Restoring it makes any later log
  // lookup land in the temporary state folder again.
  qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome_));
}

// Units step by 1024 and carry two decimals, while plain byte counts have none. The unit is chosen
// from the byte count before rounding. For example, 1536 / 1024 = 1.5 gives "1.50 KB".
void PublicFunctionTest::sizeStrWith_data() {
  QTest::addColumn<qint64>("bytes");
  QTest::addColumn<QString>("text");
  QTest::newRow("zero") << 0LL << "0 bytes";
  QTest::newRow("one") << 1LL << "1 bytes";
  QTest::newRow("largest byte count") << 1023LL << "1023 bytes";
  QTest::newRow("one KB") << 1024LL << "1.00 KB";
  QTest::newRow("KB fraction") << 1536LL << "1.50 KB";
  // 1048575 is one byte below 1 MiB, so it stays in KB. 1048575 / 1024 = 1023.999, which rounds to
  // 1024.00.
  QTest::newRow("largest KB") << 1048575LL << "1024.00 KB";
  QTest::newRow("one MB") << 1048576LL << "1.00 MB";
  QTest::newRow("MB fraction") << 5767168LL << "5.50 MB";
  // 123456789 / 1048576 = 117.7376, shown as 117.74.
  QTest::newRow("MB rounded in float") << 123456789LL << "117.74 MB";
  // The quotient 1023.999999 prints as 1024.00, yet the unit stays MB.
  QTest::newRow("largest MB rounds up in float") << 1073741823LL << "1024.00 MB";
  QTest::newRow("one GB") << 1073741824LL << "1.00 GB";
  QTest::newRow("GB fraction") << 1073741824LL * 5 / 2 << "2.50 GB";
  QTest::newRow("largest GB") << (1LL << 40) - 1 << "1024.00 GB";
  QTest::newRow("one TB") << (1LL << 40) << "1.00 TB";
  QTest::newRow("three TB") << 3 * (1LL << 40) << "3.00 TB";
  // There is no unit above TB: 2^50 / 2^40 = 1024 gives "1024.00 TB".
  QTest::newRow("beyond TB stays TB") << (1LL << 50) << "1024.00 TB";
}

void PublicFunctionTest::sizeStrWith() {
  QFETCH(qint64, bytes);
  QFETCH(QString, text);
  // The decimal point does not follow the user's locale.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QCOMPARE(PublicFunction::sizeStrWith(bytes), text);
}

// reason completes a fixed sentence. remedy, when present, is a second, bold line. Only the EBUSY
// row is left-aligned.
void PublicFunctionTest::errorDesForErrno_data() {
  QTest::addColumn<int>("error");
  QTest::addColumn<QString>("reason");
  QTest::addColumn<QString>("remedy");
  QTest::addColumn<bool>("leftAligned");
  const QString busyRemedy = "Close the programs that are using the device, then try again.";
  const QString removedRemedy = "Connect the device again, then try once more.";
  QTest::newRow("EBUSY") << 16 << "the device or resource is busy" << busyRemedy << true;
  QTest::newRow("EIO") << 5 << "an input/output error occurred" << QString() << false;
  QTest::newRow("EACCES") << 13 << "permission denied" << QString() << false;
  QTest::newRow("EPERM") << 1 << "permission denied" << QString() << false;
  QTest::newRow("ENOENT") << 2 << "the device was removed" << removedRemedy << false;
  QTest::newRow("ENXIO") << 6 << "the device was removed" << removedRemedy << false;
  QTest::newRow("other") << 99 << "unknown error" << QString() << false;
  // -1 is not an errno value and gets the same text as an unknown number.
  QTest::newRow("no error") << -1 << "unknown error" << QString() << false;
}

void PublicFunctionTest::errorDesForErrno() {
  QFETCH(int, error);
  QFETCH(QString, reason);
  QFETCH(QString, remedy);
  QFETCH(bool, leftAligned);

  const QString html = PublicFunction::errorDesForErrno(error);

  // What the user reads once the markup is rendered.
  QString shown = html;
  // Every <br>, with or without the closing slash, becomes a newline, and then every other tag is
  // dropped. What remains is the plain text, e.g. "...is busy.\nClose the programs...".
  shown.replace(QRegularExpression("<br\\s*/?>"), "\n").remove(QRegularExpression("<[^>]*>"));
  const QString message = "The device could not be opened or read: " + reason + ".";
  // Without a remedy the text is one line. With a remedy, that line follows the message after a
  // single newline.
  QCOMPARE(shown, remedy.isEmpty() ? message : message + "\n" + remedy);

  QVERIFY(html.startsWith("<p"));
  QVERIFY(html.contains("font-size:14pt"));
  // Bold and the 13pt size appear exactly when a remedy line exists.
  QCOMPARE(html.contains("font-weight:bold"), !remedy.isEmpty());
  QCOMPARE(html.contains("font-size:13pt"), !remedy.isEmpty());
  QCOMPARE(html.contains("align=\"left\""), leftAligned);

  // The error number went to the application log first.
  QFile log(PublicFunction::logDir() + "/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
  QVERIFY(log.open(QIODevice::ReadOnly));
  // The file ends with a newline, so split leaves an empty last piece and the newest entry is the
  // one before it.
  const QList<QByteArray> lines = log.readAll().split('\n');
  QVERIFY(lines.size() >= 2);
  const QByteArray last = lines[lines.size() - 2];
  // The newest entry must end with two spaces, "errno:", the number and a space. For EIO it ends
  // in "  errno: 5 ". On failure the line itself is printed.
  QVERIFY2(last.endsWith("  errno: " + QByteArray::number(error) + " "), last.constData());
}

void PublicFunctionTest::namedTexts() {
  QCOMPARE(PublicFunction::getCurrentLanguage(), QString("en"));

  // The folder name carries the current time, so it must fall between this reading and the one
  // after the call.
  const QDateTime before = QDateTime::currentDateTime();
  const QString folder = PublicFunction::recoverFolder();
  const QDateTime after = QDateTime::currentDateTime();
  // The time uses dots between its parts; hour 9, minute 5, second 7 appear as 09.05.07.
  const QRegularExpressionMatch match =
      QRegularExpression("^Fixaro Recovery (\\d{4}-\\d{2}-\\d{2}) (\\d{2})\\.(\\d{2})\\.(\\d{2})$").match(folder);
  QVERIFY2(match.hasMatch(), qPrintable(folder));
  const QDateTime stamp(QDate::fromString(match.captured(1), "yyyy-MM-dd"),
                        QTime(match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt()));
  QVERIFY(stamp.isValid());
  // The name holds whole seconds only, so the lower bound drops the milliseconds of before.
  // Otherwise a name written in the same second as before could look too early.
  QVERIFY(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after);
}

void PublicFunctionTest::workFolderIsComputedOnceAndCreated() {
  // The last part equals the digest that md5WithString_data expects for the display name, placed
  // under RootDependence in the cache folder.
  const QString expected = cacheHome_ + "/RootDependence/71482c55eadd2781fec2bba247942948";
  QCOMPARE(PublicFunction::lalala(), expected);
  // The call also creates the folder; it does not only return its path.
  QVERIFY(QFileInfo(expected).isDir());

  // The engine keeps the folder it was given: a later change of the
  // environment does not move it.
  qputenv("XDG_CACHE_HOME", QFile::encodeName(home_.filePath("elsewhere")));
  QCOMPARE(PublicFunction::lalala(), expected);
  // No folder appeared at the new location either, so the second call made nothing there.
  QVERIFY(!QFileInfo::exists(home_.filePath("elsewhere")));
  // Put back so the environment matches initTestCase again for later tests.
  qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome_));
}

void PublicFunctionTest::logDirFollowsXdgState_data() {
  QTest::addColumn<QByteArray>("variable");
  QTest::addColumn<QString>("folder");
  // An absolute value is used as given, with the application folder appended.
  QTest::newRow("absolute") << QByteArray("/var/tmp/state") << "/var/tmp/state/Fixaro";
  // Relative values are invalid in the XDG rules and ignored.
  QTest::newRow("relative") << QByteArray("state") << QDir::homePath() + "/.local/state/Fixaro";
  // An empty variable falls back to the same default under the home folder as a relative one.
  QTest::newRow("empty") << QByteArray() << QDir::homePath() + "/.local/state/Fixaro";
}

void PublicFunctionTest::logDirFollowsXdgState() {
  QFETCH(QByteArray, variable);
  QFETCH(QString, folder);
  // Set for this row only; cleanup restores the temporary state folder afterwards.
  qputenv("XDG_STATE_HOME", variable);
  QCOMPARE(PublicFunction::logDir(), folder);
}

void PublicFunctionTest::md5WithString_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("digest");
  // A null QString hashes the same as empty input. Each digest is 32 lowercase hex characters.
  QTest::newRow("empty") << QString() << "d41d8cd98f00b204e9800998ecf8427e";
  QTest::newRow("abc") << "abc"
                       << "900150983cd24fb0d6963f7d28e17f72";
  QTest::newRow("display name") << "Fixaro"
                                << "71482c55eadd2781fec2bba247942948";
  // The text is hashed as its UTF-8 bytes, so each non-ASCII character counts by its encoded
  // length.
  QTest::newRow("UTF-8 bytes") << QString::fromUtf8("Vidéo 視頻") << "1f00b528f0aa14d11b6dd108ef588613";
}

void PublicFunctionTest::md5WithString() {
  QFETCH(QString, text);
  QFETCH(QString, digest);
  QCOMPARE(PublicFunction::md5WithString(text), digest);
}

void PublicFunctionTest::wideRoundTrip_data() {
  QTest::addColumn<QString>("text");
  // The rows cover plain paths, spaces, accented Latin, CJK and a character outside the BMP.
  QTest::newRow("ASCII") << "/home/user/Videos/clip.mp4";
  QTest::newRow("spaces") << "/media/user/CARD NAME/DCIM/Clip 001.MP4";
  QTest::newRow("accents and CJK") << QString::fromUtf8("/home/jürgen/視頻/Überraschung.mov");
  // Outside the BMP: two UTF-16 units, one 4-byte wide character.
  QTest::newRow("emoji") << QString::fromUtf8("/tmp/\U0001F3AC take 2.mkv");
}

void PublicFunctionTest::wideRoundTrip() {
  QFETCH(QString, text);
  const std::wstring wide = PublicFunction::wcharFromString(text);
  // toUcs4 gives one entry per code point, which is the length a wide string with 4-byte
  // characters must have. The emoji row therefore has one element fewer than the QString's UTF-16
  // length.
  const QList<uint> codePoints = text.toUcs4();
  QCOMPARE(wide.size(), size_t(codePoints.size()));
  // Each wide unit must hold the whole code point, not half of a UTF-16 pair.
  for (qsizetype i = 0; i < codePoints.size(); ++i) QCOMPARE(uint(wide[size_t(i)]), codePoints[i]);
  // WideArgument turns the wstring into what stringFromWChar takes, and converting back must give
  // the original text exactly.
  QCOMPARE(PublicFunction::stringFromWChar(PublicFunction::WideArgument(wide)), text);
}

void PublicFunctionTest::emptyWideTextIsNull() {
  // An empty but non-null QString still gives an empty wstring.
  const std::wstring wide = PublicFunction::wcharFromString(QString(""));
  QVERIFY(wide.empty());
  // Empty wide text is passed on as a null pointer, not a pointer to an empty string. A null
  // pointer converts back to a null QString.
  QVERIFY(PublicFunction::WideArgument(wide) == nullptr);
  QVERIFY(PublicFunction::stringFromWChar(nullptr).isNull());
}

QTEST_GUILESS_MAIN(PublicFunctionTest)
#include "PublicFunctionTest.moc"
