// The desktop side's channel to the preview program against the real Viewlet
// on a private session bus: which messages a preview request sends and when,
// what Viewlet sends back, who is ignored, and when Viewlet leaves.
#include <signal.h>
#include <sys/stat.h>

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
#include "preview/IncomingText.h"
#include "preview/PreviewTestSupport.h"

namespace pm = preview_messages;
using previewtest::press;
using previewtest::viewletState;

namespace {

// Upper bound in milliseconds for every wait that depends on Viewlet starting or answering a
// preview; the shorter checks rely on the QTRY default of five seconds.
constexpr int kWait = 15000;

// Reads one key of the state object reported by this process's Viewlet as text; a missing key
// gives an empty string, which is how a closed balloon is compared.
QString stateText(const char* key) {
  return viewletState().value(QLatin1String(key)).toString();
}
// The same lookup as a bool; a missing key reads as false, so a negated check such as
// "!recoverEnabled" also passes when Viewlet does not report the key at all.
bool stateFlag(const char* key) {
  return viewletState().value(QLatin1String(key)).toBool();
}

// A second desktop side in its own process: it asks for a preview of the
// clip given (none: nothing to play), prints "ready <its unique bus name>"
// once its Viewlet listens and "recover" for every save request it accepts,
// and then waits to be killed.
int actAsDesktop(int argc, char** argv) {
  // Builds its own QCoreApplication because main enters this helper before the test application
  // exists.
  QCoreApplication app(argc, argv);
  // argv[1] holds the mode switch, so the optional clip is argv[2]; without it the path is empty,
  // which a request treats as nothing to play.
  const QString clip = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  PreviewChannel channel(previewtest::viewletPath(), QDir::tempPath(), QDBusConnection::sessionBus());
  // The printed base service is the unique name of this process's session bus connection; the test
  // uses it to address this process's Viewlet and to tell the two apart.
  QObject::connect(&channel.processHelper(), &PreviewProcessHelper::previewReady,
                   [] { QTextStream(stdout) << "ready " << QDBusConnection::sessionBus().baseService() << Qt::endl; });
  QObject::connect(&channel, &PreviewChannel::userRecoverRequested,
                   [] { QTextStream(stdout) << "recover" << Qt::endl; });
  // Title name "other.mp4" and size text "1 KB" make that Viewlet's title "other.mp4 (1 KB)",
  // which eachDesktopSideHasAViewletOfItsOwn checks; the empty rect gives no parent frame.
  channel.requestPreview({clip, "other.mp4", "1 KB", false, {}});
  // Never returns by itself: the tests end this process with QProcess::kill.
  return QCoreApplication::exec();
}

}  // namespace

// Every test builds its own PreviewChannel, and cleanup ends any Viewlet it left, so each test
// starts with no Viewlet on the bus.
class PreviewChannelTest : public QObject {
  Q_OBJECT

 private:
  // Holds the private app folders, the generated clip and test files for the whole run;
  // QTemporaryDir removes it when the test object is destroyed.
  QTemporaryDir root_;
  // Path of the two-second clip generated once in initTestCase and reused by every request built
  // with clipRequest.
  QString clip_;

  // The size text is fixed, so every title Viewlet shows for these requests reads "<fileName>
  // (12.00 KB)", which the tests wait for to know that a request arrived.
  PreviewRequest clipRequest(const QString& fileName, bool advance = false) const {
    return {clip_, fileName, "12.00 KB", advance, QRect(100, 80, 1000, 700)};
  }

 private slots:
  // Runs once before all tests; any failed check here stops the run, since every later test needs
  // the Viewlet program, the session bus and the clip.
  void initTestCase() {
    QVERIFY(root_.isValid());
    apptest::usePrivateFolders(root_.path());
    // Set in this process's environment before any test starts a Viewlet.
    qputenv("VIEWLET_TEST_SEAM", "1");
    // Fails early with a clear check when the Viewlet program is not built, instead of every later
    // test timing out.
    QVERIFY(QFileInfo(previewtest::viewletPath()).isExecutable());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    clip_ = root_.filePath("clip.mp4");
    // ffmpeg's lavfi source testsrc2 synthesizes the picture: 160x120 at 25 frames per second for
    // 2 seconds, i.e. 50 frames, in yuv420p.
    QVERIFY(apptest::runFfmpeg(
        {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-t", "2", "-pix_fmt", "yuv420p", clip_}));
  }

  // Runs after each test function, also a failed one, so a Viewlet left running cannot answer the
  // next test's requests.
  void cleanup() { previewtest::endViewlet(); }

  // A null QRect in the expected column means toRect must refuse the text; each other row gives
  // the rect it must produce.
  void rectText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("expected");  // null: refused
    QTest::newRow("as written") << rect_text::fromRect(QRect(10, -20, 800, 600)) << QRect(10, -20, 800, 600);
    // Fractions are rounded to the nearest integer: 10.4 gives 10 and 20.6 gives 21; "600" without
    // a fraction is taken as is.
    QTest::newRow("points with fractions") << "{{10.4, 20.6}, {800.0, 600}}" << QRect(10, 21, 800, 600);
    QTest::newRow("spaces") << "  { {1,2} , {3,4} } " << QRect(1, 2, 3, 4);
    // A negative width is refused even though the text is well formed.
    QTest::newRow("negative size") << "{{0, 0}, {-5, 10}}" << QRect();
    QTest::newRow("three numbers") << "{{0, 0}, {5}}" << QRect();
    QTest::newRow("empty") << "" << QRect();
    // Anything after the closing brace makes the whole text refused.
    QTest::newRow("trailing text") << "{{0, 0}, {5, 5}} x" << QRect();
  }
  void rectText() {
    QFETCH(QString, text);
    QFETCH(QRect, expected);
    const auto rect = rect_text::toRect(text);
    // Whether a value came back must match whether a rect was expected; the rect itself is
    // compared only when one came back.
    QCOMPARE(rect.has_value(), !expected.isNull());
    if (rect) QCOMPARE(*rect, expected);
  }

  // Rows cover both repair kinds and several extensions; only an empty path makes a request
  // unplayable, with a reason id chosen by the advance flag.
  void aRequestBuildsItsThreeMessages_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("advance");
    QTest::addColumn<bool>("playable");
    QTest::addColumn<QString>("reasonId");
    QTest::addColumn<QString>("tipsId");
    QTest::newRow("general repair") << "/w/a.mp4" << false << true << ""
                                    << "";
    QTest::newRow("advanced repair: 30 s tips") << "/w/a.MOV" << true << true << ""
                                                << "Preview30sTips";
    // The player plays Matroska and FLV: no refusal by extension.
    QTest::newRow("Matroska in capitals") << "/w/a.MKV" << false << true << ""
                                          << "";
    QTest::newRow("FLV") << "/w/a.flv" << true << true << ""
                         << "Preview30sTips";
    QTest::newRow("no file, general") << "" << false << false << "UnablePlayVideoForNormal"
                                      << "";
    QTest::newRow("no file, advanced") << "" << true << false << "UnablePlayVideoForAdvance"
                                       << "";
  }
  // messagesFor only builds the messages, so the Viewlet path "/opt/fixaro/Viewlet" need not
  // exist; nothing is sent on the bus.
  void aRequestBuildsItsThreeMessages() {
    QFETCH(QString, path);
    QFETCH(bool, advance);
    QFETCH(bool, playable);
    QFETCH(QString, reasonId);
    QFETCH(QString, tipsId);
    PreviewChannel channel("/opt/fixaro/Viewlet", root_.path(), QDBusConnection::sessionBus());
    const auto messages = channel.messagesFor({path, "a.mp4", "1.00 MB", advance, QRect(5, 6, 700, 500)});

    // Order matters: recover button enable, then configuration, then the click that shows the
    // preview.
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages[0].name, QString(pm::kRecoverButtonEnable));
    QCOMPARE(messages[0].object, QString("YES"));
    QCOMPARE(messages[1].name, QString(pm::kPreConfigUI));
    QCOMPARE(messages[2].name, QString(pm::kUserClickPreview));
    // Every message carries the Viewlet program path under kParentPID, not a process id; receivers
    // compare this value to pick their own messages.
    for (const auto& message : messages)
      QCOMPARE(message.userInfo.value(pm::kParentPID).toString(), QString("/opt/fixaro/Viewlet"));

    const QVariantMap config = messages[1].userInfo;
    QCOMPARE(config.value(pm::kPreviewFunctionType).toInt(), 1);
    // The parent frame QRect(5, 6, 700, 500) is written in the rect_text form "{{x, y}, {w, h}}"
    // that rectText reads back.
    QCOMPARE(config.value(pm::kParentWindowFrame).toString(), QString("{{5, 6}, {700, 500}}"));
    QCOMPARE(config.value(pm::kPreviewFileType).toBool(), true);
    // The advanced repair tips text is sent in every configuration, whatever the advance flag.
    QCOMPARE(config.value(pm::kVideoRepairTryAdvanceTips).toString(), qtTrId("VideoAdvanceRepairTips"));

    const QVariantMap click = messages[2].userInfo;
    QCOMPARE(click.value(pm::kPreviewPath).toString(), path);
    QCOMPARE(click.value(pm::kPreviewFunctionType).toInt(), 1);
    QCOMPARE(click.value(pm::kPreviewWindowTitle).toString(), QString("a.mp4 (1.00 MB)"));
    QCOMPARE(click.value(pm::kCanRecover).toBool(), playable);
    // A playable request offers "Save"; an unplayable one only "OK".
    QCOMPARE(click.value(pm::kPreviewButtonTitle).toString(), playable ? qtTrId("Save") : qtTrId("OK"));
    // An empty id in the row means the field must be empty; otherwise it must hold that id's
    // translation.
    QCOMPARE(click.value(pm::kPreviewRepairVideoPlayTips).toString(),
             tipsId.isEmpty() ? QString() : qtTrId(tipsId.toLatin1()));
    QCOMPARE(click.value(pm::kPreviewErrorReason).toString(),
             reasonId.isEmpty() ? QString() : qtTrId(reasonId.toLatin1()));
    // PNG bytes of the picture, only with an error.
    QCOMPARE(click.value(pm::kPreviewErrorIcon).toByteArray().startsWith("\x89PNG\r\n"), !playable);
  }

  // The first request is made while no Viewlet runs; the channel starts it and sends the messages
  // once it listens.
  void theFirstRequestShowsOnceViewletListens() {
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    QVERIFY(channel.available());
    // cleanup of the previous test guarantees that no Viewlet is on the bus yet.
    QVERIFY(!previewtest::viewletOnBus());
    // Records the three messages posted for this Viewlet path; seeing all three, in order, shows
    // that nothing queued before start-up is lost or reordered.
    previewtest::Recorder recorder(previewtest::viewletPath(),
                                   {pm::kRecoverButtonEnable, pm::kPreConfigUI, pm::kUserClickPreview});
    // Viewlet is not running: the request waits for it.
    channel.requestPreview(clipRequest("first.mp4", true));
    // The title appears only after the click message is handled, so this wait covers the start
    // plus delivery.
    QTRY_COMPARE_WITH_TIMEOUT(stateText("title"), QString("first.mp4 (12.00 KB)"), kWait);

    const QJsonObject state = viewletState();
    QCOMPARE(state["visible"].toBool(), true);
    QCOMPARE(state["recoverTitle"].toString(), qtTrId("Save"));
    QCOMPARE(state["recoverEnabled"].toBool(), true);
    QCOMPARE(state["canRecover"].toBool(), true);
    // advance was true, so the balloon holds the 30 s tips.
    QCOMPARE(state["balloon"].toString(), qtTrId("Preview30sTips"));
    QVERIFY2(state["tipsLink"].toString().contains(qtTrId("VideoAdvanceRepairTips")),
             qPrintable(state["tipsLink"].toString()));
    QTRY_COMPARE(recorder.received().size(), 3);
    QCOMPARE(recorder.received()[0].name, QString(pm::kRecoverButtonEnable));
    QCOMPARE(recorder.received()[1].name, QString(pm::kPreConfigUI));
    QCOMPARE(recorder.received()[2].name, QString(pm::kUserClickPreview));

    // A closed note stays closed for the next previews.
    QVERIFY(press("balloon-close"));
    // Closing the balloon empties its text at once.
    QCOMPARE(stateText("balloon"), QString());
    channel.requestPreview(clipRequest("second.mp4", true));
    QTRY_COMPARE_WITH_TIMEOUT(stateText("title"), QString("second.mp4 (12.00 KB)"), kWait);
    // The second request, also advanced, must not bring the closed balloon back.
    QCOMPARE(stateText("balloon"), QString());
  }

  // A notification object built with an empty parent path and one built with "/some/Viewlet"
  // observe the same two names.
  void aChannelWithoutParentHearsNothing() {
    AcrossProcessesNotification deaf(QDBusConnection::sessionBus(), QString());
    AcrossProcessesNotification hearing(QDBusConnection::sessionBus(), "/some/Viewlet");
    QStringList heardByDeaf, heard;
    for (const char* name : {pm::kUserClickPreview, pm::kFixaroTerminated}) {
      deaf.addObserver(name, [&, name](const QString&, const QVariantMap&) { heardByDeaf << name; });
      hearing.addObserver(name, [&, name](const QString&, const QVariantMap&) { heard << name; });
    }
    previewtest::Recorder sender("/some/Viewlet", {});
    // The first post overrides kParentPID with an empty value; the expected list holds one click,
    // so only the post carrying the sender's own path is heard.
    sender.channel().post(pm::kUserClickPreview, {}, {{pm::kParentPID, QString()}});
    sender.channel().post(pm::kUserClickPreview);
    sender.channel().post(pm::kFixaroTerminated);
    QTRY_COMPARE(heard, (QStringList{pm::kUserClickPreview, pm::kFixaroTerminated}));
    // The channel without a parent path hears nothing, not even messages whose kParentPID matches
    // "/some/Viewlet".
    QCOMPARE(heardByDeaf, QStringList());
    // A post with an empty name is refused and reports false.
    QVERIFY(!sender.channel().post(QString()));
  }

  // Two requests before Viewlet listens must not start two programs; the later request is the one
  // that ends up shown.
  void furtherRequestsUseTheRunningViewlet() {
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    // Two requests while it starts: one Viewlet, the later request shows.
    channel.requestPreview(clipRequest("one.mp4"));
    channel.requestPreview(clipRequest("two.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(stateText("title"), QString("two.mp4 (12.00 KB)"), kWait);
    // Kept to prove that the third request reuses this process.
    const qint64 pid = previewtest::viewletPid();
    QVERIFY(pid > 0);

    channel.requestPreview(clipRequest("three.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(stateText("title"), QString("three.mp4 (12.00 KB)"), kWait);
    QCOMPARE(previewtest::viewletPid(), pid);
    // Exactly one process runs from the Viewlet path.
    QCOMPARE(previewtest::processesRunning(previewtest::viewletPath()), 1);
  }

  // Each press in Viewlet must come back as the matching channel signal and as the matching bus
  // message.
  void userActionsComeBackAsSignals() {
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    QSignalSpy recover(&channel, &PreviewChannel::userRecoverRequested);
    QSignalSpy advance(&channel, &PreviewChannel::advanceRepairRequested);
    QSignalSpy closed(&channel, &PreviewChannel::previewClosed);
    previewtest::Recorder recorder(previewtest::viewletPath(),
                                   {pm::kUserRecoverInPreview, pm::kActiveParentProcess, pm::kClosePreviewWindow});
    channel.requestPreview(clipRequest("clip.mp4"));
    // "player" in the view field means the clip was loaded for playing.
    QTRY_COMPARE_WITH_TIMEOUT(stateText("view"), QString("player"), kWait);

    // "Recover": the button disables itself until the desktop side allows it again.
    QVERIFY(press("recover"));
    QTRY_COMPARE(recover.count(), 1);
    QTRY_COMPARE(recorder.count(pm::kUserRecoverInPreview), 1);
    // The save request carries the selected index as the text "0", not a number.
    QCOMPARE(recorder.received().last().info.value(pm::kSimilaritySelectIndex).toString(), QString("0"));
    // The button disables itself right after the press, before the desktop side answers.
    QVERIFY(!stateFlag("recoverEnabled"));
    channel.enableRecoverButton();
    QTRY_VERIFY(stateFlag("recoverEnabled"));
    // Posted on this process's connection under the Viewlet path, so Viewlet takes the "NO" as
    // coming from its desktop side and disables the button.
    AcrossProcessesNotification(QDBusConnection::sessionBus(), previewtest::viewletPath())
        .post(pm::kRecoverButtonEnable, "NO");
    QTRY_VERIFY(!stateFlag("recoverEnabled"));
    channel.enableRecoverButton();
    QTRY_VERIFY(stateFlag("recoverEnabled"));

    // The tips link asks once; then it only brings the desktop forward.
    QVERIFY(press("tips"));
    QTRY_COMPARE(advance.count(), 1);
    // A second press while not re-allowed sends only kActiveParentProcess, and advance stays at
    // one.
    QVERIFY(press("tips"));
    QTRY_COMPARE(recorder.count(pm::kActiveParentProcess), 1);
    QCOMPARE(advance.count(), 1);
    // Allowing again re-arms the link, so the next press asks a second time.
    channel.setAdvanceRepairAllowed(true);
    QTRY_VERIFY(stateFlag("tipsLinkAllowed"));
    QVERIFY(press("tips"));
    QTRY_COMPARE(advance.count(), 2);
    // Allowing twice in a row leaves the link allowed; false then turns it off.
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
    // In the error view the button reads "OK" and pressing it only hides the window.
    QVERIFY(press("recover"));
    QVERIFY(!stateFlag("visible"));
    // Shown again, a message sent now arrives after anything the hidden
    // window sent: no save request came before it.
    channel.requestPreview(clipRequest("again.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(stateFlag("visible"), kWait);
    QVERIFY(press("tips"));
    // The link is no longer allowed, so this press sends only kActiveParentProcess; its arrival as
    // the second one proves any earlier save request would already be counted, and none was.
    QTRY_COMPARE(recorder.count(pm::kActiveParentProcess), 2);
    QCOMPARE(recorder.count(pm::kUserRecoverInPreview), 1);
    QCOMPARE(recover.count(), 1);
  }

  // The advanced repair button is shown only when a message asks for it; this test asks for it by
  // hand.
  void theAdvancedRepairButtonAsksOnce() {
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    previewtest::Recorder recorder(previewtest::viewletPath(),
                                   {pm::kPreviewProcessStartVideoAdvanceRecovery, pm::kActiveParentProcess});
    channel.requestPreview(clipRequest("clip.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(stateFlag("visible"), kWait);
    // clipRequest never sets kShowVideoAdvanceButton, so the button stays hidden.
    QVERIFY(!stateFlag("advanceButton"));  // this application never asks for it

    // Posted as the desktop side: Viewlet hears no one else.
    AcrossProcessesNotification post(QDBusConnection::sessionBus(), previewtest::viewletPath());
    post.post(pm::kPreConfigUI, {}, {{pm::kPreviewFunctionType, 1}, {pm::kShowVideoAdvanceButton, true}});
    post.post(pm::kUserClickPreview, {},
              {{pm::kPreviewFunctionType, 1},
               {pm::kPreviewPath, clip_},
               {pm::kShowVideoAdvanceButton, true},
               {pm::kPreviewWindowTitle, "asks"}});
    QTRY_COMPARE_WITH_TIMEOUT(stateText("title"), QString("asks"), kWait);
    QVERIFY(stateFlag("advanceButton"));
    // Two presses: the first sends the start of advanced recovery, the second only
    // kActiveParentProcess.
    QVERIFY(press("advance"));
    QVERIFY(press("advance"));
    QTRY_COMPARE(recorder.count(pm::kActiveParentProcess), 1);
    QCOMPARE(recorder.count(pm::kPreviewProcessStartVideoAdvanceRecovery), 1);
    // The start message was received before the kActiveParentProcess message.
    QCOMPARE(recorder.received().first().name, QString(pm::kPreviewProcessStartVideoAdvanceRecovery));

    // Resetting the action flag with kPreviewCanPostNotify "YES" re-arms the button, so the next
    // press sends a second start.
    post.post(pm::kResetVideoAdvanceButtonActionFlag, {}, {{pm::kPreviewCanPostNotify, "YES"}});
    QTRY_VERIFY(viewletState().value("advanceButtonAllowed").toBool());
    QVERIFY(press("advance"));
    QTRY_COMPARE(recorder.count(pm::kPreviewProcessStartVideoAdvanceRecovery), 2);
  }

  // Messages from a connection other than the channel's must neither change Viewlet nor raise a
  // channel signal.
  void messagesOfOtherSendersAreIgnored() {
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
    // To Viewlet: another installation, or this one's values from a stranger.
    for (const QString& parent : {other, mine}) {
      post.post(pm::kUserClickPreview, {},
                {{pm::kParentPID, parent},
                 {pm::kPreviewFunctionType, 1},
                 {pm::kPreviewWindowTitle, "intruder"},
                 {pm::kPreviewPath, ""}});
      post.post(pm::kRecoverButtonEnable, "NO", {{pm::kParentPID, parent}});
      post.post(pm::kFixaroTerminated, {}, {{pm::kParentPID, parent}});
    }
    // To the desktop side: another installation, not function type 1, or
    // everything right but the sender.
    post.post(pm::kUserRecoverInPreview, {}, {{pm::kParentPID, other}, {pm::kPreviewFunctionType, 1}});
    post.post(pm::kAdvanceVideoRepair, {}, {{pm::kParentPID, other}, {pm::kPreviewFunctionType, 1}});
    post.post(pm::kClosePreviewWindow, {}, {{pm::kParentPID, other}, {pm::kPreviewFunctionType, 1}});
    post.post(pm::kUserRecoverInPreview, {}, {{pm::kParentPID, mine}, {pm::kPreviewFunctionType, 2}});
    post.post(pm::kAdvanceVideoRepair, {}, {{pm::kParentPID, mine}});
    post.post(pm::kClosePreviewWindow, {}, {{pm::kParentPID, mine}, {pm::kPreviewFunctionType, "1"}});
    // Right parent and type, but sent from the stranger's connection, so the channel must still
    // ignore them.
    post.post(pm::kUserRecoverInPreview, {}, {{pm::kParentPID, mine}, {pm::kPreviewFunctionType, 1}});
    post.post(pm::kAdvanceVideoRepair, {}, {{pm::kParentPID, mine}, {pm::kPreviewFunctionType, 1}});
    post.post(pm::kClosePreviewWindow, {}, {{pm::kParentPID, mine}, {pm::kPreviewFunctionType, 1}});
    // Called after the last post and before the desktop side's own message, so the stranger's
    // messages are out first.
    sender.flush();

    // Then what each side must take: the desktop side's own message, and
    // Viewlet's own save request.
    AcrossProcessesNotification(QDBusConnection::sessionBus(), mine)
        .post(pm::kUserClickPreview, {},
              {{pm::kPreviewFunctionType, 1},
               {pm::kPreviewWindowTitle, "last"},
               {pm::kPreviewPath, clip_},
               {pm::kCanRecover, true}});
    QTRY_COMPARE_WITH_TIMEOUT(stateText("title"), QString("last"), kWait);
    // Still enabled: the "NO" posted by the stranger did not reach the button.
    QVERIFY(stateFlag("recoverEnabled"));
    QCOMPARE(recover.count(), 0);
    // Viewlet's own save request reaches the channel, so the earlier silence was filtering, not
    // deafness.
    QVERIFY(press("recover"));
    QTRY_COMPARE(recover.count(), 1);
    QCOMPARE(advance.count(), 0);
    QCOMPARE(closed.count(), 0);
    // The stranger's kFixaroTerminated did not end Viewlet.
    QVERIFY(previewtest::viewletOnBus());
  }

  // The stranger is this test binary run with --act-as-stranger from a separate process and bus
  // connection.
  void aStrangerProcessFloodingTheBusSteersNothing() {
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    QSignalSpy recover(&channel, &PreviewChannel::userRecoverRequested);
    QSignalSpy advance(&channel, &PreviewChannel::advanceRepairRequested);
    QSignalSpy closed(&channel, &PreviewChannel::previewClosed);
    channel.requestPreview(clipRequest("mine.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(stateText("view"), QString("player"), kWait);
    const qint64 pid = previewtest::viewletPid();
    // On the channel's own connection: once the end mark is here, so is
    // every message the stranger sent before it.
    AcrossProcessesNotification desktopSide(QDBusConnection::sessionBus(), previewtest::viewletPath());
    bool endMark = false;
    // kActiveParentProcess serves as the end mark observed on the channel's connection; only the
    // flag is set.
    desktopSide.addObserver(pm::kActiveParentProcess, [&](const QString&, const QVariantMap&) { endMark = true; });

    QProcess stranger;
    stranger.start(QCoreApplication::applicationFilePath(), {"--act-as-stranger"});
    // Up to 60 seconds for the stranger to finish posting; a non-zero exit code fails the test.
    QVERIFY(stranger.waitForFinished(60000));
    QCOMPARE(stranger.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(endMark, kWait);
    QCOMPARE(recover.count(), 0);
    QCOMPARE(advance.count(), 0);
    QCOMPARE(closed.count(), 0);

    // Viewlet took none of it: it shows what its desktop side last sent.
    channel.requestPreview(clipRequest("still mine.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(stateText("title"), QString("still mine.mp4 (12.00 KB)"), kWait);
    const QJsonObject state = viewletState();
    QVERIFY(state["recoverEnabled"].toBool());
    QVERIFY(state["tipsLinkAllowed"].toBool());
    QCOMPARE(previewtest::viewletPid(), pid);
  }

  // Two desktop sides with the same Viewlet path must each get their own Viewlet and hear only it.
  void eachDesktopSideHasAViewletOfItsOwn() {
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    QSignalSpy recover(&channel, &PreviewChannel::userRecoverRequested);
    channel.requestPreview(clipRequest("mine.mp4"));
    QProcess other;
    // The other side is this binary in --act-as-desktop mode, asking for a preview of the same
    // clip.
    other.start(QCoreApplication::applicationFilePath(), {"--act-as-desktop", clip_});
    QVERIFY(other.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(other.canReadLine(), kWait);
    // The first line is "ready <unique bus name>"; the name is used to read and press that side's
    // Viewlet.
    const QList<QByteArray> ready = other.readLine().trimmed().split(' ');
    QCOMPARE(ready.value(0), QByteArray("ready"));
    const QString otherBus = QString::fromLatin1(ready.value(1));
    QVERIFY(!otherBus.isEmpty() && otherBus != previewtest::ownBusName());

    // Same installation, same "kParentPID": two programs, each showing its own.
    QTRY_COMPARE_WITH_TIMEOUT(stateText("view"), QString("player"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(viewletState(otherBus).value("view").toString(), QString("player"), kWait);
    QCOMPARE(viewletState(otherBus).value("title").toString(), QString("other.mp4 (1 KB)"));
    QCOMPARE(stateText("title"), QString("mine.mp4 (12.00 KB)"));
    // Two processes from the same program path, one per desktop side.
    QCOMPARE(previewtest::processesRunning(previewtest::viewletPath()), 2);

    // Save in the other one's preview: only the other one saves.
    QVERIFY(press("recover", otherBus));
    QTRY_VERIFY_WITH_TIMEOUT(other.canReadLine(), kWait);
    QCOMPARE(other.readLine().trimmed(), QByteArray("recover"));
    // Waits 300 ms so that a save request wrongly delivered to us would have shown up in the spy.
    QTest::qWait(300);
    QCOMPARE(recover.count(), 0);
    // And in ours: only we do.
    QVERIFY(press("recover"));
    QTRY_COMPARE(recover.count(), 1);
    QTest::qWait(300);
    // Our press must not make the other side print "recover".
    QVERIFY(!other.canReadLine());

    // Our "FixaroTerminated" ends our Viewlet only.
    const qint64 ours = previewtest::viewletPid();
    const qint64 theirs = previewtest::viewletPid(otherBus);
    // Ends our Viewlet only; 300 ms later theirs is still alive and still showing its window.
    channel.postTerminated();
    QTRY_VERIFY_WITH_TIMEOUT(!previewtest::processAlive(ours), kWait);
    QTest::qWait(300);
    QVERIFY(previewtest::processAlive(theirs));
    QVERIFY(viewletState(otherBus)["visible"].toBool());

    // Killing the other side with SIGKILL must end its Viewlet as well.
    other.kill();
    QVERIFY(other.waitForFinished());
    QTRY_VERIFY_WITH_TIMEOUT(!previewtest::processAlive(theirs), kWait);
  }

  // Each path names something that is not a regular file: a FIFO, a folder, a character device, a
  // missing file, or a name far over the usual 255-byte limit for one path component.
  void whatIsNotARegularFileNeverReachesThePlayer_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("FIFO without a writer") << root_.filePath("pipe.mp4");
    QTest::newRow("folder") << root_.path();
    QTest::newRow("character device") << "/dev/zero";
    QTest::newRow("missing") << root_.filePath("gone.mp4");
    QTest::newRow("name too long") << "/" + QString(5000, 'a') + ".mp4";
  }
  void whatIsNotARegularFileNeverReachesThePlayer() {
    QFETCH(QString, path);
    const QString fifo = root_.filePath("pipe.mp4");
    // The FIFO is made once with mode 0600 and kept for the later rows, so mkfifo is not called on
    // an existing path.
    if (!QFileInfo::exists(fifo)) QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    // A playable clip first, so the odd path replaces a preview that was playing.
    channel.requestPreview(clipRequest("first.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(stateText("view"), QString("player"), kWait);

    channel.requestPreview({path, "odd.mp4", "1 KB", false, {}});
    QTRY_COMPARE_WITH_TIMEOUT(stateText("title"), QString("odd.mp4 (1 KB)"), kWait);
    QJsonObject state = viewletState();
    QCOMPARE(state["view"].toString(), QString("error"));
    // The error view must explain itself, offer no save and not be playing.
    QVERIFY(!state["errorDetail"].toString().isEmpty());
    QCOMPARE(state["canRecover"].toBool(), false);
    QCOMPARE(state["playing"].toBool(), false);

    // Still answering: the next file plays.
    channel.requestPreview(clipRequest("next.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(stateText("title"), QString("next.mp4 (12.00 KB)"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(stateText("view"), QString("player"), kWait);
  }

  void hugeTextsAreClippedAtOnce() {
    // 8 Mi characters each: clipped in an instant, never split inside a
    // character, the path left whole (a cut path would name another file)
    // and an oversized picture dropped.
    const QString huge = QString(8 * 1024 * 1024 - 1, 'x') + QString::fromUtf8("\xF0\x9F\x8E\xAC");
    const QString hugePath = "/" + QString(8 * 1024 * 1024, 'p');
    QElapsedTimer clock;
    clock.start();
    // The second argument lists the keys left whole, here only kPreviewPath.
    const QVariantMap clipped = incoming_text::clippedInfo({{pm::kPreviewWindowTitle, huge},
                                                            {pm::kPreviewPath, hugePath},
                                                            {pm::kPreviewFunctionType, 1},
                                                            {pm::kPreviewErrorIcon, QByteArray(2 * 1024 * 1024, 'i')},
                                                            {pm::kCanRecover, true}},
                                                           {pm::kPreviewPath});
    // The whole clipping must finish in under one second.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    // The clipped title is exactly kMaxLength units long, its last unit the ellipsis U+2026.
    QCOMPARE(clipped.value(pm::kPreviewWindowTitle).toString().size(), incoming_text::kMaxLength);
    QVERIFY(clipped.value(pm::kPreviewWindowTitle).toString().endsWith(QChar(0x2026)));
    QCOMPARE(clipped.value(pm::kPreviewPath).toString(), hugePath);
    // The 2 MiB error icon is removed; non-text values such as function type and kCanRecover pass
    // unchanged.
    QVERIFY(!clipped.contains(pm::kPreviewErrorIcon));
    QCOMPARE(clipped.value(pm::kPreviewFunctionType).toInt(), 1);
    QCOMPARE(clipped.value(pm::kCanRecover).toBool(), true);
    // A surrogate pair at the cut is dropped whole.
    const QString pairAtCut =
        QString(incoming_text::kMaxLength - 2, 'x') + QString::fromUtf8("\xF0\x9F\x8E\xAC") + "tail";
    const QString cut = incoming_text::clipped(pairAtCut);
    QCOMPARE(cut, QString(incoming_text::kMaxLength - 2, 'x') + QChar(0x2026));
    // Short text is returned unchanged, with no ellipsis.
    QCOMPARE(incoming_text::clipped("short"), QString("short"));

    // Through the bus, as large as one message on this socket goes at once
    // (QtDBus cannot send a larger one from the main thread): Viewlet shows
    // the clipped texts.
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), QDBusConnection::sessionBus());
    channel.requestPreview(clipRequest("first.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(stateFlag("visible"), kWait);
    // 20000 'é', each two bytes in UTF-8, so each text is about 40 KB on the bus.
    const QString large(20000, QChar(0x00e9));
    AcrossProcessesNotification desktopSide(QDBusConnection::sessionBus(), previewtest::viewletPath());
    // The advanced tips text travels in the configuration; the play tips in the click message.
    desktopSide.post(pm::kPreConfigUI, {}, {{pm::kPreviewFunctionType, 1}, {pm::kVideoRepairTryAdvanceTips, large}});
    desktopSide.post(pm::kUserClickPreview, {},
                     {{pm::kPreviewFunctionType, 1},
                      {pm::kPreviewWindowTitle, "T" + large},
                      {pm::kPreviewRepairVideoPlayTips, large},
                      {pm::kPreviewPath, clip_},
                      {pm::kCanRecover, true}});
    // The title starts with "T", so the click message was handled.
    QTRY_VERIFY_WITH_TIMEOUT(stateText("title").startsWith("T"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(stateText("view"), QString("player"), kWait);
    const QJsonObject state = viewletState();
    for (const char* key : {"title", "tipsLink", "balloon"}) {
      const QString text = state[key].toString();
      QVERIFY2(text.contains(QString(20, QChar(0x00e9))), key);
      // The link's markup comes on top of its clipped text.
      QVERIFY2(text.size() <= incoming_text::kMaxLength + 200, qPrintable(QString("%1: %2").arg(key).arg(text.size())));
    }
    QCOMPARE(state["canRecover"].toBool(), true);
  }

  // kFixaroTerminated from the channel must end Viewlet: first its bus name goes, then its
  // process.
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

  // Only the bus name vanishing tells Viewlet its desktop side is gone; nothing is posted.
  void aKilledDesktopSideEndsViewlet() {
    QProcess desktop;
    desktop.start(QCoreApplication::applicationFilePath(), {"--act-as-desktop"});
    QVERIFY(desktop.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(desktop.canReadLine(), kWait);
    const QList<QByteArray> ready = desktop.readLine().trimmed().split(' ');
    QCOMPARE(ready.value(0), QByteArray("ready"));
    // Viewlet of the killed side is found by that side's unique bus name.
    const qint64 pid = previewtest::viewletPid(QString::fromLatin1(ready.value(1)));
    QVERIFY(previewtest::processAlive(pid));

    desktop.kill();  // SIGKILL: nothing is posted, the bus name just goes
    QVERIFY(desktop.waitForFinished());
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
    // Writes its pid, its first argument and its third argument into "started" inside the folder
    // given as the second argument; exec keeps the same pid for sleep.
    script.write("#!/bin/sh\necho \"$$ $1 $3\" > \"$2/started\"\nexec sleep 30\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    PreviewChannel channel(program, handedFolder, QDBusConnection::sessionBus());
    // Shortens the wait for Viewlet to 500 ms, so the request is dropped well within kWait.
    channel.processHelper().setStartTimeoutForTesting(500);
    QSignalSpy dropped(&channel, &PreviewChannel::previewDropped);
    previewtest::Recorder recorder(program, {pm::kRecoverButtonEnable, pm::kPreConfigUI, pm::kUserClickPreview});
    channel.requestPreview(clipRequest("clip.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(dropped.count(), 1, kWait);
    // 200 ms more, so a late send after the drop would be recorded; none may come.
    QTest::qWait(200);
    QCOMPARE(recorder.received().size(), 0);

    QFile started(handedFolder + "/started");
    QVERIFY(started.open(QIODevice::ReadOnly));
    const QList<QByteArray> words = started.readAll().trimmed().split(' ');
    QCOMPARE(words.size(), 3);
    // The first argument is the program's own path, and the third is this process's unique bus
    // name.
    QCOMPARE(QString::fromUtf8(words[1]), program);                    // its own path first
    QCOMPARE(QString::fromUtf8(words[2]), previewtest::ownBusName());  // the only sender it hears
    ::kill(static_cast<pid_t>(words[0].toLongLong()), SIGKILL);

    // No program at the path: nothing starts, nothing is sent.
    PreviewChannel missing(root_.filePath("nowhere/Viewlet"), handedFolder, QDBusConnection::sessionBus());
    // No program at the path: the check reports NotInstalled.
    QCOMPARE(missing.processHelper().checkPreviewRunning(), PreviewProcessHelper::Check::NotInstalled);
  }

  void withoutASessionBusPreviewsAreOff() {
    // The socket path does not exist, so the named connection "none" never connects.
    QDBusConnection none = QDBusConnection::connectToBus(QString("unix:path=%1").arg(root_.filePath("no-bus")), "none");
    QVERIFY(!none.isConnected());
    PreviewChannel channel(previewtest::viewletPath(), root_.path(), none);
    QVERIFY(!channel.available());
    // Each call on the unavailable channel must return without starting Viewlet, which
    // viewletOnBus confirms.
    channel.requestPreview(clipRequest("clip.mp4"));
    channel.enableRecoverButton();
    channel.postTerminated();
    // Without a bus the check reports StartFailed, not NotInstalled.
    QCOMPARE(channel.processHelper().checkPreviewRunning(), PreviewProcessHelper::Check::StartFailed);
    QVERIFY(!previewtest::viewletOnBus());
    const QString text = qtTrId(PreviewChannel::unavailableMessageId());
    // qtTrId returns the id itself when no translation exists, so a different non-empty text shows
    // the message is translated.
    QVERIFY(!text.isEmpty() && text != PreviewChannel::unavailableMessageId());
    // Removes the named connection so it does not linger for later tests.
    QDBusConnection::disconnectFromBus("none");
  }
};

int main(int argc, char** argv) {
  // Helper modes are chosen before any QCoreApplication exists, since each helper builds its own.
  if (argc >= 2 && qstrcmp(argv[1], "--act-as-desktop") == 0) return actAsDesktop(argc, argv);
  if (argc >= 2 && qstrcmp(argv[1], "--act-as-stranger") == 0) return previewtest::actAsStranger(argc, argv);
  QCoreApplication app(argc, argv);
  // The tests compare against qtTrId texts, so without the translations installed the run stops
  // with exit code 1.
  if (!FixaroTranslations::install(app)) return 1;
  PreviewChannelTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "PreviewChannelTest.moc"
