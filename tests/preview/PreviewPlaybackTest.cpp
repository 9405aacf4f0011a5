// Viewlet on a real (virtual) X screen: a repaired clip of every container
// the engine writes plays and its pictures reach the screen, a file the
// player cannot read or show shows the error view, the window fits the
// screen; screenshots of the window at 100 % and 200 %, light and dark, go
// to the build's artefacts.
#include <QCoreApplication>
#include <QDBusVariant>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "app/AppTestSupport.h"
#include "core/FixaroTranslations.h"
#include "core/PreviewChannel.h"
#include "preview/PreviewTestSupport.h"

using previewtest::press;
using previewtest::viewletState;

namespace {

constexpr int kWait = 20000;

// Looks up one key of the state the Viewlet's test seam reports, as text; when no Viewlet answers,
// the state is an empty object and the result is an empty string.
QString stateText(const char* key) {
  return viewletState().value(QLatin1String(key)).toString();
}

// The seam reports a rectangle as the array [x, y, width, height], in that order.
QRect stateRect(const char* key) {
  const QJsonArray rect = viewletState().value(QLatin1String(key)).toArray();
  return QRect(rect[0].toInt(), rect[1].toInt(), rect[2].toInt(), rect[3].toInt());
}

// The screen's pixels in `area` (physical pixels), read back from the X server.
QImage grabScreen(const QRect& area, const QString& file) {
  // ImageMagick's import crops the root window to "WxH+X+Y": an area of 320 x 240 at 100,50
  // becomes "320x240+100+50". +repage drops the page offset so the saved file starts at 0,0. A run
  // that takes longer than 20 s or exits non-zero gives a null image.
  QProcess import;
  import.start("import", {"-window", "root", "-crop",
                          QString("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y()),
                          "+repage", file});
  if (!import.waitForFinished(20000) || import.exitCode() != 0) return {};
  return QImage(file);
}

// How much the lightness varies over a grid of the picture: a black or
// uniform area gives about 0, the test pattern about 20.
double lightnessSpread(const QImage& image) {
  // A null image counts as uniform, so a failed grab also fails the caller's spread check.
  if (image.isNull()) return 0;
  // Samples 24 x 24 = 576 evenly spaced points, not every pixel. For a width of 640, column 23
  // reads x = 23 * 640 / 24 = 613, which always stays inside the image.
  constexpr int kGrid = 24;
  double sum = 0;
  double squares = 0;
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) {
      const int value = image.pixelColor(x * image.width() / kGrid, y * image.height() / kGrid).lightness();
      sum += value;
      squares += double(value) * value;
    }
  const double mean = sum / (kGrid * kGrid);
  // Standard deviation as the square root of mean of squares minus squared mean; qMax keeps a tiny
  // negative from rounding out of sqrt.
  return std::sqrt(qMax(0.0, squares / (kGrid * kGrid) - mean * mean));
}

// The desktop's appearance setting, as the settings portal of a desktop
// session would answer it (no portal runs on this machine).
class SettingsPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  // Set by the cases before a Viewlet starts and reset to 0 by cleanup.
  uint colorScheme = 0;  // 0 no preference, 1 dark, 2 light

 public slots:
  // Answers only the appearance group's color-scheme key; any other group or key gets an empty
  // variant.
  QDBusVariant Read(const QString& group, const QString& key) {
    if (group != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(QVariant());
    // Read wraps the value in a second variant.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme)));
  }
};

}  // namespace

// initTestCase makes the clips and stands in for the settings portal once; cleanup runs after
// every case and data row, so each starts without a scale factor, with no colour preference and
// with no Viewlet running.
class PreviewPlaybackTest : public QObject {
  Q_OBJECT

 private:
  // Holds every generated clip and the private folders; its contents go when the test object is
  // destroyed.
  QTemporaryDir root_;
  QString mp4_;
  QString mkv_;
  QString junk_;
  SettingsPortal portal_;

  // The desktop window 1200 x 800 at 200,150 has its centre at 800,550, which the first case
  // checks the Viewlet window against. The size text is only shown, not derived from the file.
  PreviewRequest request(const QString& path, const QString& name, bool advance = true) const {
    return {path, name, "180.00 KB", advance, QRect(200, 150, 1200, 800)};
  }

  // Waits until the position has moved on by half a second.
  static bool positionAdvances() {
    // -1 when no Viewlet answers or no position is reported, and the wait is skipped.
    const qint64 start = viewletState().value("position").toInteger(-1);
    if (start < 0) return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kWait) {
      // Needs more than 500 ms of progress, polling every 100 ms for up to kWait; a stalled or
      // paused player returns false after 20 s.
      if (viewletState().value("position").toInteger() > start + 500) return true;
      QTest::qWait(100);
    }
    return false;
  }

 private slots:
  void initTestCase() {
    QVERIFY(root_.isValid());
    apptest::usePrivateFolders(root_.path());
    // Set in this process's environment before any case sends a preview request.
    qputenv("VIEWLET_TEST_SEAM", "1");
    // The cases read pixels back from an X server, so one must be named.
    QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
    mp4_ = root_.filePath("repaired.mp4");
    mkv_ = root_.filePath("repaired.mkv");
    junk_ = root_.filePath("unplayable.mkv");
    // 8 s of a 640 x 360 test pattern at 25 frames per second with a 440 Hz tone, H.264 and AAC.
    // The same options make both clips; ffmpeg picks the container from the output file's
    // extension.
    const QStringList source{"-f",      "lavfi",     "-i",       "testsrc2=size=640x360:rate=25",
                             "-f",      "lavfi",     "-i",       "sine=frequency=440",
                             "-t",      "8",         "-c:v",     "libx264",
                             "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                             "-c:a",    "aac"};
    QVERIFY(apptest::runFfmpeg(source + QStringList{mp4_}));
    QVERIFY(apptest::runFfmpeg(source + QStringList{mkv_}));
    QVERIFY(apptest::makeJunk(junk_, 7));

    QDBusConnection bus = QDBusConnection::sessionBus();
    // Exports portal_'s slots at the portal's object path and takes the portal's service name, so
    // a Viewlet that reads the appearance setting gets colorScheme. Registering fails if the name
    // is already owned on this bus.
    QVERIFY(bus.registerObject("/org/freedesktop/portal/desktop", &portal_, QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService("org.freedesktop.portal.Desktop"));
    QDir().mkpath(PREVIEW_ARTEFACT_DIR);
  }

  void cleanup() {
    qunsetenv("QT_SCALE_FACTOR");
    portal_.colorScheme = 0;
    previewtest::endViewlet();
  }

  void aRepairedClipPlaysCentredOverTheDesktopWindow_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("mp4") << "repaired.mp4";
    QTest::newRow("Matroska") << "repaired.mkv";
  }
  // The Viewlet must first reach the player view, then report playing, then move on by half a
  // second.
  void aRepairedClipPlaysCentredOverTheDesktopWindow() {
    QFETCH(QString, file);
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    channel.requestPreview(request(root_.filePath(file), file));
    QTRY_COMPARE_WITH_TIMEOUT(stateText("view"), QString("player"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(viewletState().value("playing").toBool(), kWait);
    QVERIFY(positionAdvances());

    // Pause holds the picture; play goes on from there.
    QVERIFY(press("play-pause"));
    QTRY_VERIFY(!viewletState().value("playing").toBool());
    // Over 700 ms while paused the position may drift by less than 100 ms.
    const qint64 paused = viewletState().value("position").toInteger();
    QTest::qWait(700);
    QVERIFY(qAbs(viewletState().value("position").toInteger() - paused) < 100);
    QVERIFY(press("play-pause"));
    QVERIFY(positionAdvances());

    const QJsonObject state = viewletState();
    QCOMPARE(state["canRecover"].toBool(), true);
    // Integer division: any duration from 8000 to 8999 ms reads as 8.
    QCOMPARE(state["duration"].toInteger() / 1000, 8);
    // No window manager here: the window is exactly where Viewlet put it.
    const QJsonArray frame = state["geometry"].toArray();
    const QRect window(frame[0].toInt(), frame[1].toInt(), frame[2].toInt(), frame[3].toInt());
    // 900 x 592 is the most the client area may take; with no frame the whole window has that
    // size. The centre may miss 800,550 by 2 to allow rounding.
    QCOMPARE(window.size(), QSize(900, 592));
    QVERIFY2((window.center() - QPoint(800, 550)).manhattanLength() <= 2,
             qPrintable(QString("centre %1,%2").arg(window.center().x()).arg(window.center().y())));
  }

  void everyContainerShowsItsPictures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("format");  // ffmpeg's output options
    const QStringList h264aac{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"};
    QTest::newRow("MP4") << "clip.mp4" << h264aac;
    QTest::newRow("MOV") << "clip.mov" << h264aac;
    QTest::newRow("M4V") << "clip.m4v" << h264aac;
    QTest::newRow("3GP") << "clip.3gp" << h264aac;
    QTest::newRow("MKV") << "clip.mkv" << h264aac;
    QTest::newRow("AVI") << "clip.avi"
                         << (QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
                                         "libmp3lame"});
    // H.264 in FLV is "stream-format=avc": it needs h264parse.
    QTest::newRow("FLV") << "clip.flv" << h264aac;
    // -mpegts_m2ts_mode 1 writes the M2TS form of transport stream, used for both .mts and .m2ts
    // rows.
    QTest::newRow("MTS") << "clip.mts" << h264aac + QStringList{"-f", "mpegts", "-mpegts_m2ts_mode", "1"};
    QTest::newRow("M2TS") << "clip.m2ts" << h264aac + QStringList{"-f", "mpegts", "-mpegts_m2ts_mode", "1"};
    QTest::newRow("TS") << "clip.ts" << h264aac + QStringList{"-f", "mpegts"};
  }
  void everyContainerShowsItsPictures() {
    QFETCH(QString, file);
    QFETCH(QStringList, format);
    const QString path = root_.filePath(file);
    QVERIFY(apptest::runFfmpeg(QStringList{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                                           "sine=frequency=440", "-t", "5"} +
                               format + QStringList{path}));
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    // advance is false here, unlike the other playback cases.
    channel.requestPreview(request(path, file, false));
    QTRY_COMPARE_WITH_TIMEOUT(stateText("view"), QString("player"), kWait);
    QVERIFY(positionAdvances());

    // The frames the player hands the window are pictures, not black...
    const QJsonObject picture = viewletState().value("picture").toObject();
    // level and spread are the seam's measure of the frames handed to the window; on failure the
    // whole picture object is printed.
    QVERIFY2(picture["level"].toDouble() > 30 && picture["spread"].toDouble() > 8,
             qPrintable(QJsonDocument(picture).toJson(QJsonDocument::Compact)));
    // ...and they are on the screen.
    const QImage shown = grabScreen(stateRect("pictureArea"),
                                    QString(PREVIEW_ARTEFACT_DIR "/container-%1.png").arg(QTest::currentDataTag()));
    QVERIFY(!shown.isNull());
    QVERIFY2(lightnessSpread(shown) > 8, qPrintable(QString::number(lightnessSpread(shown))));
    // The view must still be the player after the grab, not fallen back to the error view.
    QCOMPARE(stateText("view"), QString("player"));
  }

  void aFileWithoutPicturesSaysWhy() {
    // Sound only: it plays, but nothing would ever show.
    const QString path = root_.filePath("sound-only.mp4");
    // Audio only: the file has no video stream at all.
    QVERIFY(apptest::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440", "-t", "8", "-c:a", "aac", path}));
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    channel.requestPreview(request(path, "sound-only.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(stateText("view"), QString("error"), kWait);
    const QJsonObject state = viewletState();
    // Viewlet's own English text (this program loads only the desktop's).
    QVERIFY2(state["errorDetail"].toString().contains("no picture"), qPrintable(state["errorDetail"].toString()));
    // Neither recovery nor playing may be offered for a file with nothing to show.
    QCOMPARE(state["canRecover"].toBool(), false);
    QCOMPARE(state["playing"].toBool(), false);
  }

  void aNewRepairOfTheSameFileShowsTheNewResult() {
    // The engine writes the new result under the same name.
    const QString path = root_.filePath("again.mp4");
    const QStringList h264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    QVERIFY(apptest::runFfmpeg(QStringList{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "6"} + h264 +
                               QStringList{path}));
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    channel.requestPreview(request(path, "again.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(stateText("view"), QString("player"), kWait);
    // Polled, as the duration may arrive after the view has switched to the player.
    QTRY_COMPARE_WITH_TIMEOUT(viewletState().value("duration").toInteger() / 1000, 6, kWait);

    const QString fresh = root_.filePath("again-new.mp4");
    QVERIFY(apptest::runFfmpeg(QStringList{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "3"} + h264 +
                               QStringList{fresh}));
    // Both files sit in root_, so rename replaces the old file under the same path in one step;
    // the second request must then report 3 s, not the 6 s of the first result.
    QVERIFY(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0);
    channel.requestPreview(request(path, "again.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(viewletState().value("duration").toInteger() / 1000, 3, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(stateText("view"), QString("player"), kWait);
  }

  // Run on a large screen and on a 1024 x 600 one (PreviewSmallScreenTest).
  void theWindowFitsTheScreen_data() {
    QTest::addColumn<int>("scale");
    QTest::addColumn<QRect>("desktopWindow");
    // Rows at scale 2 give the desktop window in points, half of the pixel rectangle: 100,75 600 x
    // 400 covers the same pixels as 200,150 1200 x 800.
    QTest::newRow("100 %, centred") << 1 << QRect(200, 150, 1200, 800);
    QTest::newRow("100 %, desktop window in a corner") << 1 << QRect(900, 500, 300, 200);
    QTest::newRow("200 %, centred") << 2 << QRect(100, 75, 600, 400);
    QTest::newRow("200 %, desktop window off the top left") << 2 << QRect(-300, -200, 400, 300);
  }
  void theWindowFitsTheScreen() {
    QFETCH(int, scale);
    QFETCH(QRect, desktopWindow);
    // Set before the channel starts the Viewlet; cleanup unsets it.
    qputenv("QT_SCALE_FACTOR", QByteArray::number(scale));
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    channel.requestPreview({mp4_, "repaired.mp4", "180.00 KB", true, desktopWindow});
    QTRY_COMPARE_WITH_TIMEOUT(stateText("view"), QString("player"), kWait);
    const QRect available = stateRect("available");
    const QRect frame = stateRect("geometry");
    QVERIFY(available.isValid());
    const QString where = QString("window %1,%2 %3x%4 on %5x%6")
                              .arg(frame.x())
                              .arg(frame.y())
                              .arg(frame.width())
                              .arg(frame.height())
                              .arg(available.width())
                              .arg(available.height());
    // Title bar and all on the screen, at most 90 % of it each way...
    QVERIFY2(available.contains(frame), qPrintable(where));
    // Integer 90 %: a 1024 x 600 screen allows at most 921 x 540.
    QVERIFY2(frame.width() <= available.width() * 9 / 10 && frame.height() <= available.height() * 9 / 10,
             qPrintable(where));
    // ...and as large as allowed: 900 x 592 points inside the frame (there
    // is one only under a window manager), or 90 % of the screen with it.
    const QRect client = stateRect("clientGeometry");
    // The client area is 900 x 592 unless 90 % of the screen, less what the frame adds, is
    // smaller. On 1024 x 600 with no frame: width min(900, 921) = 900, height min(592, 540) = 540.
    QCOMPARE(client.width(), qMin(900, available.width() * 9 / 10 - (frame.width() - client.width())));
    QCOMPARE(client.height(), qMin(592, available.height() * 9 / 10 - (frame.height() - client.height())));
    // The picture keeps room on a small screen.
    QVERIFY2(stateRect("pictureArea").height() >= 90, qPrintable(where));
  }

  void aFileThePlayerCannotReadShowsTheErrorView() {
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    // Counts userRecoverRequested signals from the moment before the request.
    QSignalSpy recover(&channel, &PreviewChannel::userRecoverRequested);
    channel.requestPreview(request(junk_, "unplayable.mkv"));
    QTRY_COMPARE_WITH_TIMEOUT(stateText("view"), QString("error"), kWait);
    QJsonObject state = viewletState();
    QCOMPARE(state["canRecover"].toBool(), false);
    // The recover control must not carry the translated "Save" title when the file cannot be
    // recovered.
    QVERIFY(state["recoverTitle"].toString() != qtTrId("Save"));
    QVERIFY(!state["errorReason"].toString().isEmpty());
    QCOMPARE(state["errorPicture"].toBool(), true);
    QCOMPARE(state["balloon"].toString(), QString());
    // Pressing the control hides the window at once, yet no recovery request may reach the channel
    // within the next 300 ms.
    QVERIFY(press("recover"));
    QVERIFY(!viewletState().value("visible").toBool());
    QTest::qWait(300);
    QCOMPARE(recover.count(), 0);
  }

  void screenshots_data() {
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("playable");
    QTest::newRow("light-100") << 1 << false << true;
    QTest::newRow("dark-100") << 1 << true << true;
    QTest::newRow("light-200") << 2 << false << true;
    QTest::newRow("dark-200") << 2 << true << true;
    QTest::newRow("error-light-100") << 1 << false << false;
    QTest::newRow("error-dark-200") << 2 << true << false;
  }
  void screenshots() {
    QFETCH(int, scale);
    QFETCH(bool, dark);
    QFETCH(bool, playable);
    qputenv("QT_SCALE_FACTOR", QByteArray::number(scale));
    // Both rows force a scheme, dark 1 or light 2, so neither depends on the default.
    portal_.colorScheme = dark ? 1 : 2;
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    channel.requestPreview(request(playable ? mp4_ : junk_, playable ? "repaired.mp4" : "unplayable.mkv"));
    if (playable) {
      QTRY_COMPARE_WITH_TIMEOUT(stateText("view"), QString("player"), kWait);
      QVERIFY(positionAdvances());
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(stateText("view"), QString("error"), kWait);
      // A short pause after the switch to the error view, before the layout is checked and the
      // shot taken.
      QTest::qWait(300);
      // On a short window the picture gives way rather than cover the reason.
      QCOMPARE(viewletState().value("errorPictureCoversReason").toBool(), false);
    }

    const QJsonArray frame = viewletState().value("geometry").toArray();
    // The seam reports geometry in points; import needs physical pixels, so a 900 x 592 window at
    // scale 2 is cropped as 1800 x 1184.
    const QRect window(frame[0].toInt() * scale, frame[1].toInt() * scale, frame[2].toInt() * scale,
                       frame[3].toInt() * scale);
    const QRect screen = stateRect("available");
    // The name carries the physical screen size and the row, for example
    // viewlet-1920x1080-dark-200.png for a 960 x 540 screen at scale 2.
    const QString shot = QString(PREVIEW_ARTEFACT_DIR "/viewlet-%1x%2-%3.png")
                             .arg(screen.width() * scale)
                             .arg(screen.height() * scale)
                             .arg(QTest::currentDataTag());
    QProcess import;
    import.start("import",
                 {"-window", "root", "-crop",
                  QString("%1x%2+%3+%4").arg(window.width()).arg(window.height()).arg(window.x()).arg(window.y()),
                  "+repage", shot});
    QVERIFY(import.waitForFinished(20000));
    QCOMPARE(import.exitCode(), 0);

    const QImage image(shot);
    // A smaller image means the crop ran past the edge of the screen.
    QCOMPARE(image.size(), window.size());
    // The button bar follows the scheme: dark grey or light grey.
    const int lightness = image.pixelColor(8 * scale, image.height() - 8 * scale).lightness();
    QVERIFY2(dark ? lightness < 80 : lightness > 180, qPrintable(QString::number(lightness)));
  }
};

int main(int argc, char** argv) {
  // A core application suffices: the test itself shows no window, only drives the Viewlet over the
  // bus.
  QCoreApplication app(argc, argv);
  // Translations must be in place before any case, since one compares against qtTrId("Save"); if
  // installing them fails, the run ends with status 1 and no case runs.
  if (!FixaroTranslations::install(app)) return 1;
  PreviewPlaybackTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "PreviewPlaybackTest.moc"
