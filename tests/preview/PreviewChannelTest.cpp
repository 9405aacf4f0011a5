// The desktop side's channel to the preview program against the real Viewlet
// on a private session bus: which messages a preview request sends and when,
// what Viewlet sends back, who is ignored, and when Viewlet leaves.
#include <signal.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "app/AppTestSupport.h"
#include "core/FixaroTranslations.h"
#include "core/PreviewChannel.h"
#include "core/PublicFunction.h"
#include "platform/PreviewMessages.h"
#include "platform/RectText.h"
#include "preview/PreviewTestSupport.h"

namespace pm = preview_messages;
using previewtest::press;
using previewtest::viewletState;

namespace {

constexpr int kWait = 15000;

QString stateText(const char* key) {
  return viewletState().value(QLatin1String(key)).toString();
}
bool stateFlag(const char* key) {
  return viewletState().value(QLatin1String(key)).toBool();
}

// The other end of the crash case: a desktop side in its own process that
// asks for a preview, says "ready" once Viewlet listens, and then waits to
// be killed.
int actAsDesktop(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  PreviewChannel channel(previewtest::viewletPath(), QDir::tempPath(), QDBusConnection::sessionBus());
  QObject::connect(&channel.processHelper(), &PreviewProcessHelper::previewReady, [] {
    QTextStream(stdout) << "ready" << Qt::endl;
  });
  channel.requestPreview({QString(), "crash.mp4", "1 KB", false, {}});
  return QCoreApplication::exec();
}

}  // namespace

class PreviewChannelTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir root_;
  QString clip_;

  PreviewRequest clipRequest(const QString& fileName, bool advance = false) const {
    return {clip_, fileName, "12.00 KB", advance, QRect(100, 80, 1000, 700)};
  }

 private slots:
  void initTestCase() {
    QVERIFY(root_.isValid());
    apptest::usePrivateFolders(root_.path());
    qputenv("VIEWLET_TEST_SEAM", "1");
    QVERIFY(QFileInfo(previewtest::viewletPath()).isExecutable());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    clip_ = root_.filePath("clip.mp4");
    QVERIFY(apptest::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-t", "2", "-pix_fmt", "yuv420p",
                                clip_}));
  }

  void cleanup() { previewtest::endViewlet(); }

  void rectText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("expected");  // null: refused
    QTest::newRow("as written") << rect_text::fromRect(QRect(10, -20, 800, 600)) << QRect(10, -20, 800, 600);
    QTest::newRow("points with fractions") << "{{10.4, 20.6}, {800.0, 600}}" << QRect(10, 21, 800, 600);
    QTest::newRow("spaces") << "  { {1,2} , {3,4} } " << QRect(1, 2, 3, 4);
    QTest::newRow("negative size") << "{{0, 0}, {-5, 10}}" << QRect();
    QTest::newRow("three numbers") << "{{0, 0}, {5}}" << QRect();
    QTest::newRow("empty") << "" << QRect();
    QTest::newRow("trailing text") << "{{0, 0}, {5, 5}} x" << QRect();
  }
  void rectText() {
    QFETCH(QString, text);
    QFETCH(QRect, expected);
    const auto rect = rect_text::toRect(text);
    QCOMPARE(rect.has_value(), !expected.isNull());
    if (rect) QCOMPARE(*rect, expected);
  }

  void aRequestBuildsItsThreeMessages_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("advance");
    QTest::addColumn<bool>("playable");
    QTest::addColumn<QString>("reasonId");
    QTest::addColumn<QString>("tipsId");
    QTest::newRow("general repair") << "/w/a.mp4" << false << true << "" << "";
    QTest::newRow("advanced repair: 30 s tips") << "/w/a.MOV" << true << true << "" << "Preview30sTips";
    // The player plays Matroska and FLV: no refusal by extension.
    QTest::newRow("Matroska in capitals") << "/w/a.MKV" << false << true << "" << "";
    QTest::newRow("FLV") << "/w/a.flv" << true << true << "" << "Preview30sTips";
    QTest::newRow("no file, general") << "" << false << false << "UnablePlayVideoForNormal" << "";
    QTest::newRow("no file, advanced") << "" << true << false << "UnablePlayVideoForAdvance" << "";
  }
  void aRequestBuildsItsThreeMessages() {
    QFETCH(QString, path);
    QFETCH(bool, advance);
    QFETCH(bool, playable);
    QFETCH(QString, reasonId);
    QFETCH(QString, tipsId);
    PreviewChannel channel("/opt/fixaro/Viewlet", root_.path(), QDBusConnection::sessionBus());
    const auto messages = channel.messagesFor({path, "a.mp4", "1.00 MB", advance, QRect(5, 6, 700, 500)});

    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages[0].name, QString(pm::kRecoverButtonEnable));
    QCOMPARE(messages[0].object, QString("YES"));
    QCOMPARE(messages[1].name, QString(pm::kPreConfigUI));
    QCOMPARE(messages[2].name, QString(pm::kUserClickPreview));
    for (const auto& message : messages)
      QCOMPARE(message.userInfo.value(pm::kParentPID).toString(), QString("/opt/fixaro/Viewlet"));

    const QVariantMap config = messages[1].userInfo;
    QCOMPARE(config.value(pm::kPreviewFunctionType).toInt(), 1);
    QCOMPARE(config.value(pm::kParentWindowFrame).toString(), QString("{{5, 6}, {700, 500}}"));
    QCOMPARE(config.value(pm::kPreviewFileType).toBool(), true);
    QCOMPARE(config.value(pm::kVideoRepairTryAdvanceTips).toString(), qtTrId("VideoAdvanceRepairTips"));

    const QVariantMap click = messages[2].userInfo;
    QCOMPARE(click.value(pm::kPreviewPath).toString(), path);
    QCOMPARE(click.value(pm::kPreviewFunctionType).toInt(), 1);
    QCOMPARE(click.value(pm::kPreviewWindowTitle).toString(), QString("a.mp4 (1.00 MB)"));
    QCOMPARE(click.value(pm::kCanRecover).toBool(), playable);
    QCOMPARE(click.value(pm::kPreviewButtonTitle).toString(), playable ? qtTrId("Save") : qtTrId("OK"));
    QCOMPARE(click.value(pm::kPreviewRepairVideoPlayTips).toString(),
             tipsId.isEmpty() ? QString() : qtTrId(tipsId.toLatin1()));
    QCOMPARE(click.value(pm::kPreviewErrorReason).toString(),
             reasonId.isEmpty() ? QString() : qtTrId(reasonId.toLatin1()));
    // PNG bytes of the picture, only with an error.
    QCOMPARE(click.value(pm::kPreviewErrorIcon).toByteArray().startsWith("\x89PNG\r\n"), !playable);
  }

  void theFirstRequestShowsOnceViewletListens() {
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    QVERIFY(channel.available());
    QVERIFY(!previewtest::viewletOnBus());
    previewtest::Recorder recorder(previewtest::viewletPath(), {pm::kRecoverButtonEnable, pm::kPreConfigUI,
                                                                pm::kUserClickPreview});
    // Viewlet is not running: the request waits for it.
    channel.requestPreview(clipRequest("first.mp4", true));
    QTRY_COMPARE_WITH_TIMEOUT(stateText("title"), QString("first.mp4 (12.00 KB)"), kWait);

    const QJsonObject state = viewletState();
    QCOMPARE(state["visible"].toBool(), true);
    QCOMPARE(state["recoverTitle"].toString(), qtTrId("Save"));
    QCOMPARE(state["recoverEnabled"].toBool(), true);
    QCOMPARE(state["canRecover"].toBool(), true);
    QCOMPARE(state["balloon"].toString(), qtTrId("Preview30sTips"));
    QVERIFY2(state["tipsLink"].toString().contains(qtTrId("VideoAdvanceRepairTips")), qPrintable(state["tipsLink"].toString()));
    QTRY_COMPARE(recorder.received().size(), 3);
    QCOMPARE(recorder.received()[0].name, QString(pm::kRecoverButtonEnable));
    QCOMPARE(recorder.received()[1].name, QString(pm::kPreConfigUI));
    QCOMPARE(recorder.received()[2].name, QString(pm::kUserClickPreview));

    // A closed note stays closed for the next previews.
    QVERIFY(press("balloon-close"));
    QCOMPARE(stateText("balloon"), QString());
    channel.requestPreview(clipRequest("second.mp4", true));
    QTRY_COMPARE_WITH_TIMEOUT(stateText("title"), QString("second.mp4 (12.00 KB)"), kWait);
    QCOMPARE(stateText("balloon"), QString());
  }

  void aChannelWithoutParentHearsNothing() {
    AcrossProcessesNotification deaf(QDBusConnection::sessionBus(), QString());
    AcrossProcessesNotification hearing(QDBusConnection::sessionBus(), "/some/Viewlet");
    QStringList heardByDeaf, heard;
    for (const char* name : {pm::kUserClickPreview, pm::kFixaroTerminated}) {
      deaf.addObserver(name, [&, name](const QString&, const QVariantMap&) { heardByDeaf << name; });
      hearing.addObserver(name, [&, name](const QString&, const QVariantMap&) { heard << name; });
    }
    previewtest::Recorder sender("/some/Viewlet", {});
    sender.channel().post(pm::kUserClickPreview, {}, {{pm::kParentPID, QString()}});
    sender.channel().post(pm::kUserClickPreview);
    sender.channel().post(pm::kFixaroTerminated);
    QTRY_COMPARE(heard, (QStringList{pm::kUserClickPreview, pm::kFixaroTerminated}));
    QCOMPARE(heardByDeaf, QStringList());
    QVERIFY(!sender.channel().post(QString()));
  }

  void furtherRequestsUseTheRunningViewlet() {
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    // Two requests while it starts: one Viewlet, the later request shows.
    channel.requestPreview(clipRequest("one.mp4"));
    channel.requestPreview(clipRequest("two.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(stateText("title"), QString("two.mp4 (12.00 KB)"), kWait);
    const qint64 pid = previewtest::viewletPid();
    QVERIFY(pid > 0);

    channel.requestPreview(clipRequest("three.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(stateText("title"), QString("three.mp4 (12.00 KB)"), kWait);
    QCOMPARE(previewtest::viewletPid(), pid);
    QCOMPARE(previewtest::processesRunning(previewtest::viewletPath()), 1);
  }

  void userActionsComeBackAsSignals() {
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    QSignalSpy recover(&channel, &PreviewChannel::userRecoverRequested);
    QSignalSpy advance(&channel, &PreviewChannel::advanceRepairRequested);
    QSignalSpy closed(&channel, &PreviewChannel::previewClosed);
    previewtest::Recorder recorder(previewtest::viewletPath(), {pm::kUserRecoverInPreview, pm::kActiveParentProcess,
                                                                pm::kClosePreviewWindow});
    channel.requestPreview(clipRequest("clip.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(stateText("view"), QString("player"), kWait);

    // "Recover": the button disables itself until the desktop side allows it again.
    QVERIFY(press("recover"));
    QTRY_COMPARE(recover.count(), 1);
    QTRY_COMPARE(recorder.count(pm::kUserRecoverInPreview), 1);
    QCOMPARE(recorder.received().last().info.value(pm::kSimilaritySelectIndex).toString(), QString("0"));
    QVERIFY(!stateFlag("recoverEnabled"));
    channel.enableRecoverButton();
    QTRY_VERIFY(stateFlag("recoverEnabled"));
    recorder.channel().post(pm::kRecoverButtonEnable, "NO");
    QTRY_VERIFY(!stateFlag("recoverEnabled"));
    channel.enableRecoverButton();
    QTRY_VERIFY(stateFlag("recoverEnabled"));

    // The tips link asks once; then it only brings the desktop forward.
    QVERIFY(press("tips"));
    QTRY_COMPARE(advance.count(), 1);
    QVERIFY(press("tips"));
    QTRY_COMPARE(recorder.count(pm::kActiveParentProcess), 1);
    QCOMPARE(advance.count(), 1);
    channel.setAdvanceRepairAllowed(true);
    QTRY_VERIFY(stateFlag("tipsLinkAllowed"));
    QVERIFY(press("tips"));
    QTRY_COMPARE(advance.count(), 2);
    channel.setAdvanceRepairAllowed(true);
    QTRY_VERIFY(stateFlag("tipsLinkAllowed"));
    channel.setAdvanceRepairAllowed(false);
    QTRY_VERIFY(!stateFlag("tipsLinkAllowed"));

    // Closing the window forgets the entry on the desktop side; Viewlet stays.
    QVERIFY(press("close"));
    QTRY_COMPARE(closed.count(), 1);
    QTRY_COMPARE(recorder.count(pm::kClosePreviewWindow), 1);
    QCOMPARE(recorder.received().last().info.value(pm::kPreviewFunctionType).toInt(), 1);
    QVERIFY(!stateFlag("visible"));
    QVERIFY(previewtest::viewletOnBus());

    // Nothing to play: the error view, and the button only hides the window.
    channel.requestPreview({QString(), "gone.mp4", "1 KB", false, {}});
    QTRY_COMPARE_WITH_TIMEOUT(stateText("view"), QString("error"), kWait);
    QJsonObject state = viewletState();
    QCOMPARE(state["visible"].toBool(), true);
    QCOMPARE(state["errorReason"].toString(), qtTrId("UnablePlayVideoForNormal"));
    QCOMPARE(state["errorPicture"].toBool(), true);
    QCOMPARE(state["recoverTitle"].toString(), qtTrId("OK"));
    QCOMPARE(state["canRecover"].toBool(), false);
    QVERIFY(press("recover"));
    QVERIFY(!stateFlag("visible"));
    // Shown again, a message sent now arrives after anything the hidden
    // window sent: no save request came before it.
    channel.requestPreview(clipRequest("again.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(stateFlag("visible"), kWait);
    QVERIFY(press("tips"));
    QTRY_COMPARE(recorder.count(pm::kActiveParentProcess), 2);
    QCOMPARE(recorder.count(pm::kUserRecoverInPreview), 1);
    QCOMPARE(recover.count(), 1);
  }

  void theAdvancedRepairButtonAsksOnce() {
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    previewtest::Recorder recorder(previewtest::viewletPath(), {pm::kPreviewProcessStartVideoAdvanceRecovery,
                                                                pm::kActiveParentProcess});
    channel.requestPreview(clipRequest("clip.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(stateFlag("visible"), kWait);
    QVERIFY(!stateFlag("advanceButton"));  // this application never asks for it

    AcrossProcessesNotification& post = recorder.channel();
    post.post(pm::kPreConfigUI, {}, {{pm::kPreviewFunctionType, 1}, {pm::kShowVideoAdvanceButton, true}});
    post.post(pm::kUserClickPreview, {}, {{pm::kPreviewFunctionType, 1}, {pm::kPreviewPath, clip_},
                                          {pm::kShowVideoAdvanceButton, true}, {pm::kPreviewWindowTitle, "asks"}});
    QTRY_COMPARE_WITH_TIMEOUT(stateText("title"), QString("asks"), kWait);
    QVERIFY(stateFlag("advanceButton"));
    QVERIFY(press("advance"));
    QVERIFY(press("advance"));
    QTRY_COMPARE(recorder.count(pm::kActiveParentProcess), 1);
    QCOMPARE(recorder.count(pm::kPreviewProcessStartVideoAdvanceRecovery), 1);
    QCOMPARE(recorder.received().first().name, QString(pm::kPreviewProcessStartVideoAdvanceRecovery));

    post.post(pm::kResetVideoAdvanceButtonActionFlag, {}, {{pm::kPreviewCanPostNotify, "YES"}});
    QTRY_VERIFY(viewletState().value("advanceButtonAllowed").toBool());
    QVERIFY(press("advance"));
    QTRY_COMPARE(recorder.count(pm::kPreviewProcessStartVideoAdvanceRecovery), 2);
  }

  void messagesOfAnotherInstallationAreIgnored() {
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    QSignalSpy recover(&channel, &PreviewChannel::userRecoverRequested);
    QSignalSpy advance(&channel, &PreviewChannel::advanceRepairRequested);
    QSignalSpy closed(&channel, &PreviewChannel::previewClosed);
    channel.requestPreview(clipRequest("mine.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(stateFlag("visible"), kWait);

    // One sender for everything below, so that it all arrives in this order.
    previewtest::Recorder sender("/elsewhere/Viewlet", {});
    AcrossProcessesNotification& post = sender.channel();
    const QString other = "/elsewhere/Viewlet";
    const QString mine = previewtest::viewletPath();
    // To Viewlet, from another installation.
    post.post(pm::kUserClickPreview, {}, {{pm::kParentPID, other}, {pm::kPreviewFunctionType, 1},
                                          {pm::kPreviewWindowTitle, "intruder"}, {pm::kPreviewPath, ""}});
    post.post(pm::kRecoverButtonEnable, "NO", {{pm::kParentPID, other}});
    post.post(pm::kFixaroTerminated, {}, {{pm::kParentPID, other}});
    // To the desktop side: another installation, or not function type 1.
    post.post(pm::kUserRecoverInPreview, {}, {{pm::kParentPID, other}, {pm::kPreviewFunctionType, 1}});
    post.post(pm::kAdvanceVideoRepair, {}, {{pm::kParentPID, other}, {pm::kPreviewFunctionType, 1}});
    post.post(pm::kClosePreviewWindow, {}, {{pm::kParentPID, other}, {pm::kPreviewFunctionType, 1}});
    post.post(pm::kUserRecoverInPreview, {}, {{pm::kParentPID, mine}, {pm::kPreviewFunctionType, 2}});
    post.post(pm::kAdvanceVideoRepair, {}, {{pm::kParentPID, mine}});
    post.post(pm::kClosePreviewWindow, {}, {{pm::kParentPID, mine}, {pm::kPreviewFunctionType, "1"}});
    post.post(pm::kClosePreviewWindow, {}, {{pm::kParentPID, mine}, {pm::kPreviewFunctionType, true}});
    // Then one message each side must take.
    post.post(pm::kUserClickPreview, {}, {{pm::kParentPID, mine}, {pm::kPreviewFunctionType, 1},
                                          {pm::kPreviewWindowTitle, "last"}, {pm::kPreviewPath, clip_},
                                          {pm::kCanRecover, true}});
    post.post(pm::kUserRecoverInPreview, {}, {{pm::kParentPID, mine}, {pm::kPreviewFunctionType, 1}});

    QTRY_COMPARE_WITH_TIMEOUT(stateText("title"), QString("last"), kWait);
    QVERIFY(stateFlag("recoverEnabled"));
    QTRY_COMPARE(recover.count(), 1);
    QCOMPARE(advance.count(), 0);
    QCOMPARE(closed.count(), 0);
    QVERIFY(previewtest::viewletOnBus());
  }

  void fixaroTerminatedEndsViewlet() {
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    channel.requestPreview(clipRequest("clip.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(stateFlag("visible"), kWait);
    const qint64 pid = previewtest::viewletPid();
    QVERIFY(previewtest::processAlive(pid));
    channel.postTerminated();
    QTRY_VERIFY_WITH_TIMEOUT(!previewtest::viewletOnBus(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!previewtest::processAlive(pid), kWait);
  }

  void aKilledDesktopSideEndsViewlet() {
    QProcess desktop;
    desktop.start(QCoreApplication::applicationFilePath(), {"--act-as-desktop"});
    QVERIFY(desktop.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(desktop.canReadLine(), kWait);
    QCOMPARE(desktop.readLine().trimmed(), QByteArray("ready"));
    const qint64 pid = previewtest::viewletPid();
    QVERIFY(previewtest::processAlive(pid));

    desktop.kill();  // SIGKILL: nothing is posted, the bus name just goes
    QVERIFY(desktop.waitForFinished());
    QTRY_VERIFY_WITH_TIMEOUT(!previewtest::viewletOnBus(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!previewtest::processAlive(pid), kWait);
  }

  void aViewletThatNeverAnswersDropsTheRequest() {
    // Takes its arguments, notes its process, never joins the bus.
    const QString folder = root_.filePath("silent");
    const QString handedFolder = root_.filePath("silent-tmp");
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(handedFolder));
    const QString program = folder + "/Viewlet";
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"$$ $1\" > \"$2/started\"\nexec sleep 30\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    PreviewChannel channel(program, handedFolder, QDBusConnection::sessionBus());
    channel.processHelper().setStartTimeoutForTesting(500);
    QSignalSpy dropped(&channel, &PreviewChannel::previewDropped);
    previewtest::Recorder recorder(program, {pm::kRecoverButtonEnable, pm::kPreConfigUI, pm::kUserClickPreview});
    channel.requestPreview(clipRequest("clip.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(dropped.count(), 1, kWait);
    QTest::qWait(200);
    QCOMPARE(recorder.received().size(), 0);

    QFile started(handedFolder + "/started");
    QVERIFY(started.open(QIODevice::ReadOnly));
    const QList<QByteArray> words = started.readAll().trimmed().split(' ');
    QCOMPARE(words.size(), 2);
    QCOMPARE(QString::fromUtf8(words[1]), program);  // its own path first
    ::kill(static_cast<pid_t>(words[0].toLongLong()), SIGKILL);

    // No program at the path: nothing starts, nothing is sent.
    PreviewChannel missing(root_.filePath("nowhere/Viewlet"), handedFolder, QDBusConnection::sessionBus());
    QCOMPARE(missing.processHelper().checkPreviewRunning(), PreviewProcessHelper::Check::NotInstalled);
  }

  void withoutASessionBusPreviewsAreOff() {
    QDBusConnection none = QDBusConnection::connectToBus(QString("unix:path=%1").arg(root_.filePath("no-bus")), "none");
    QVERIFY(!none.isConnected());
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), none);
    QVERIFY(!channel.available());
    channel.requestPreview(clipRequest("clip.mp4"));
    channel.enableRecoverButton();
    channel.postTerminated();
    QCOMPARE(channel.processHelper().checkPreviewRunning(), PreviewProcessHelper::Check::StartFailed);
    QVERIFY(!previewtest::viewletOnBus());
    const QString text = qtTrId(PreviewChannel::unavailableMessageId());
    QVERIFY(!text.isEmpty() && text != PreviewChannel::unavailableMessageId());
    QDBusConnection::disconnectFromBus("none");
  }
};

int main(int argc, char** argv) {
  if (argc >= 2 && qstrcmp(argv[1], "--act-as-desktop") == 0) return actAsDesktop(argc, argv);
  QCoreApplication app(argc, argv);
  if (!FixaroTranslations::install(app)) return 1;
  PreviewChannelTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "PreviewChannelTest.moc"
