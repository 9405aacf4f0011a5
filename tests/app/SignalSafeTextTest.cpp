// The crash handler's hand-made formatting: dates agree with the C
// library's calendar, numbers and addresses print as printf would, and a
// full buffer cuts text instead of overrunning.
#include <QTest>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "core/SignalSafeText.h"

class SignalSafeTextTest : public QObject {
  Q_OBJECT

 private slots:
  void civilTimeAgreesWithGmtime_data();
  void civilTimeAgreesWithGmtime();
  void civilTimeOverManyYears();
  void numbersAndAddresses();
  void fullBufferCutsText();
};

// The rows cover the epoch, negative time, the 400-year leap rule (2000 has 29 February), the
// 100-year exception (2100 does not) and a value past the signed 32-bit range.
void SignalSafeTextTest::civilTimeAgreesWithGmtime_data() {
  QTest::addColumn<qint64>("seconds");
  QTest::addColumn<QString>("expected");
  QTest::newRow("epoch") << qint64(0) << "1970-01-01 00:00:00";
  QTest::newRow("last second before epoch") << qint64(-1) << "1969-12-31 23:59:59";
  QTest::newRow("leap day 2000") << qint64(951782400) << "2000-02-29 00:00:00";
  QTest::newRow("after leap day 2000") << qint64(951868799) << "2000-02-29 23:59:59";
  QTest::newRow("no leap day 2100") << qint64(4107542400) << "2100-03-01 00:00:00";
  QTest::newRow("end of 2026") << qint64(1798761599) << "2026-12-31 23:59:59";
  // This is 2^31 seconds, one past the largest signed 32-bit time.
  QTest::newRow("32-bit overflow") << qint64(2147483648) << "2038-01-19 03:14:08";
}

void SignalSafeTextTest::civilTimeAgreesWithGmtime() {
  QFETCH(qint64, seconds);
  QFETCH(QString, expected);
  crash::SignalSafeText<64> text;
  // The caller chooses the separators: a space between date and time, and colons inside the time.
  crash::appendCivilTime(text, crash::civilTime(seconds), " ", ":");
  QCOMPARE(QString::fromLatin1(text.c_str()), expected);
}

void SignalSafeTextTest::civilTimeOverManyYears() {
  // Every 7 hours and 13 seconds from 1900 to 2200, against gmtime_r.
  for (int64_t seconds = -2208988800LL; seconds < 7258118400LL; seconds += 7 * 3600 + 13) {
    const time_t value = static_cast<time_t>(seconds);
    tm expected{};
    QVERIFY(gmtime_r(&value, &expected));
    const crash::CivilTime actual = crash::civilTime(seconds);
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    if (actual.year != expected.tm_year + 1900 || actual.month != unsigned(expected.tm_mon + 1) ||
        actual.day != unsigned(expected.tm_mday) || actual.hour != unsigned(expected.tm_hour) ||
        actual.minute != unsigned(expected.tm_min) || actual.second != unsigned(expected.tm_sec))
      QFAIL(qPrintable(QString("differs at %1").arg(seconds)));
  }
}

void SignalSafeTextTest::numbersAndAddresses() {
  crash::SignalSafeText<256> text;
  // number(7, 2) pads to two digits, giving 07. UINT64_MAX and INT64_MIN are the widest values,
  // and INT64_MIN has no positive int64 counterpart.
  text.number(0).append(" ").number(7, 2).append(" ").number(UINT64_MAX).append(" ");
  // hex adds the 0x prefix and prints zero as 0x0.
  text.signedNumber(INT64_MIN).append(" ").signedNumber(-42).append(" ").hex(0).append(" ").hex(0xdeadbeef);
  char expected[256];
  snprintf(expected, sizeof expected, "0 07 %" PRIu64 " %" PRId64 " -42 0x0 0xdeadbeef", UINT64_MAX, INT64_MIN);
  QCOMPARE(QString::fromLatin1(text.c_str()), QString::fromLatin1(expected));
  // The size counts the written characters without the terminator.
  QCOMPARE(text.size(), strlen(expected));
}

void SignalSafeTextTest::fullBufferCutsText() {
  // A capacity of 8 leaves room for 7 characters plus the terminating zero.
  crash::SignalSafeText<8> text;
  // "abc" and "1234" fill the 7 places. The rest of the number and everything after it are dropped
  // without error.
  text.append("abc").number(123456).append("xyz").hex(0xff);
  QCOMPARE(QString::fromLatin1(text.c_str()), QString("abc1234"));
  QCOMPARE(text.size(), size_t(7));
  // After clear, the buffer still reads as a terminated empty string.
  text.clear();
  QCOMPARE(text.size(), size_t(0));
  QCOMPARE(text.c_str()[0], '\0');
}

QTEST_GUILESS_MAIN(SignalSafeTextTest)
#include "SignalSafeTextTest.moc"
