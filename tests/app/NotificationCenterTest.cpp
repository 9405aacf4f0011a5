// The notification centre and the engine callbacks that post on it.
#include <QtTest>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/NotificationCenter.h"
#include "core/VideoRepairDelegate.h"

namespace {

// One delivery as an observer saw it: the name, the info map and the id of the thread the observer
// ran on, which the tests compare with the thread that posted.
struct Received {
  QString name;
  QVariantMap info;
  std::thread::id thread;
};

// Collects what one observer gets.
class Collector {
 public:
  // The returned observer captures this collector by pointer, so the collector must outlive every
  // registration of it; the tests remove their tokens before it goes out of scope. The lock is
  // needed because posts may run on other threads.
  NotificationCenter::Observer observer() {
    return [this](const QString& name, const QVariantMap& info) {
      std::lock_guard lock(mutex_);
      received_.push_back({name, info, std::this_thread::get_id()});
    };
  }
  // Returns a copy taken under the lock, so the caller can inspect it while other threads may
  // still be appending.
  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  // Mutable so that the const received() can still lock it.
  mutable std::mutex mutex_;
  std::vector<Received> received_;
};

}  // namespace

class NotificationCenterTest : public QObject {
  Q_OBJECT

 private slots:
  // Posts from a separate thread and inspects the results after join(); two observers of "A" and
  // one of "B" show which observers get the post and in what order.
  void postReachesObserversOfItsNameOnThePostingThread() {
    NotificationCenter center;
    std::vector<int> order;
    std::mutex orderMutex;
    Collector first;
    Collector other;
    // Records 1 in the shared order and then forwards the call to the collector, so both the order
    // and the thread are captured.
    center.addObserver("A", [&](const QString& name, const QVariantMap& info) {
      std::lock_guard lock(orderMutex);
      order.push_back(1);
      first.observer()(name, info);
    });
    center.addObserver("A", [&](const QString&, const QVariantMap&) {
      std::lock_guard lock(orderMutex);
      order.push_back(2);
    });
    center.addObserver("B", other.observer());

    // Written inside the thread and read only after join(), which orders the write before the
    // read.
    std::thread::id poster;
    std::thread thread([&] {
      poster = std::this_thread::get_id();
      // The info map carries an int and an unsigned value, which the checks read back with toInt
      // and toUInt.
      center.post("A", {{"type", 1}, {"progress", 37u}});
    });
    thread.join();

    const auto received = first.received();
    QCOMPARE(received.size(), size_t(1));
    QCOMPARE(received[0].name, QString("A"));
    QCOMPARE(received[0].info.value("type").toInt(), 1);
    QCOMPARE(received[0].info.value("progress").toUInt(), 37u);
    QVERIFY(received[0].thread == poster);
    // {1, 2} shows that observers of one name run in the order they were added.
    QCOMPARE(order, (std::vector<int>{1, 2}));
    QVERIFY(other.received().empty());
  }

  void removedObserversAreNotCalled() {
    NotificationCenter center;
    int calls = 0;
    // Set to 0 before addObserver because the lambda captures it by reference and reads it only
    // when it is called, which is after the assignment below.
    NotificationCenter::Token self = 0;
    // Removing itself while it runs must neither deadlock nor be called again.
    self = center.addObserver("A", [&](const QString&, const QVariantMap&) {
      ++calls;
      center.removeObserver(self);
    });
    Collector kept;
    const auto keptToken = center.addObserver("A", kept.observer());
    center.post("A");
    center.post("A");
    // Two posts give one call to the self-removing observer and two calls to the one that was
    // kept.
    QCOMPARE(calls, 1);
    QCOMPARE(kept.received().size(), size_t(2));

    center.removeObserver(keptToken);
    center.removeObserver(keptToken);  // a second removal is harmless
    center.post("A");
    QCOMPARE(kept.received().size(), size_t(2));
  }

  // The controller removes its observers when it goes away; an engine
  // callback still inside one of them on another thread must finish first.
  void removeWaitsForARunningObserver() {
    NotificationCenter center;
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    // The observer sleeps for 300 ms before setting finished, so the removal below starts while it
    // is still running.
    const auto token = center.addObserver("A", [&](const QString&, const QVariantMap&) {
      entered = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      finished = true;
    });
    std::thread poster([&] { center.post("A"); });
    while (!entered) std::this_thread::yield();
    // Called only after entered is set, so the callback is in progress on the poster thread;
    // finished being true right afterwards shows that removeObserver blocked until that call
    // returned.
    center.removeObserver(token);
    QVERIFY(finished);
    poster.join();
  }

  // Four threads post "A" without pause while the main thread adds an observer, waits 100 µs and
  // removes it, 300 times.
  void concurrentPostsAddsAndRemovals() {
    NotificationCenter center;
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::vector<std::thread> posters;
    for (int i = 0; i < 4; ++i)
      posters.emplace_back([&] {
        while (!stop) center.post("A", {{"i", 1}});
      });
    for (int round = 0; round < 300; ++round) {
      const auto token =
          center.addObserver("A", [&](const QString&, const QVariantMap& info) { calls += info.value("i").toInt(); });
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      center.removeObserver(token);
    }
    // Snapshot taken after the last removal, followed by 20 ms of further posts. An equal count
    // shows no observer ran after its removal returned; afterRemoval > 0 shows the observers were
    // reached at all.
    const int afterRemoval = calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    for (auto& thread : posters) thread.join();
    QVERIFY(afterRemoval > 0);
    // Every observer is gone: nothing counted after the last removal.
    QCOMPARE(calls.load(), afterRemoval);
  }

  // Each row gives the arguments of OnNotify and the expected post. Codes 0 and 1 map to the
  // progress notification with type and progress, codes 2 to 4 to the message notification with
  // type and text, and an unknown code such as 9 posts nothing.
  void engineCallbacksBecomeNotifications_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<uint>("percent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<QVariantMap>("expectedInfo");

    const QString progress = kVideoRepairProgressNotification;
    const QString message = kVideoRepairMessageNotification;
    // Non-ASCII letters, a CJK character, spaces and parentheses check that the wide-string
    // conversion keeps every character.
    const QString saved = QString::fromUtf8("/home/me/Vidéos/été 夏 (1).mp4");
    QTest::newRow("repair progress") << 0 << 37u << QString() << progress
                                     << QVariantMap{{"type", 0}, {"progress", 37u}};
    QTest::newRow("repair done") << 0 << 100u << QString() << progress << QVariantMap{{"type", 0}, {"progress", 100u}};
    QTest::newRow("save progress") << 1 << 37u << QString() << progress << QVariantMap{{"type", 1}, {"progress", 37u}};
    QTest::newRow("saved path") << 2 << 100u << saved << message << QVariantMap{{"type", 2}, {"text", saved}};
    QTest::newRow("failure cause") << 3 << 0u << QString("stopped") << message
                                   << QVariantMap{{"type", 3}, {"text", QString("stopped")}};
    QTest::newRow("warning") << 4 << 0u << QString("3 of the first 20 pictures do not decode") << message
                             << QVariantMap{{"type", 4}, {"text", QString("3 of the first 20 pictures do not decode")}};
    QTest::newRow("unknown code") << 9 << 5u << QString() << QString() << QVariantMap{};
  }

  // The engine calls on its worker thread; the notification is posted there.
  void engineCallbacksBecomeNotifications() {
    QFETCH(int, code);
    QFETCH(uint, percent);
    QFETCH(QString, text);
    QFETCH(QString, expectedName);
    QFETCH(QVariantMap, expectedInfo);

    NotificationCenter& center = NotificationCenter::defaultCenter();
    Collector collector;
    // Listens on all three names, so a callback posted under the wrong name is still collected and
    // fails the name comparison.
    std::vector<NotificationCenter::Token> tokens;
    for (const char* name :
         {kVideoRepairProgressNotification, kVideoRepairMessageNotification, kVideoRepairStopNotification})
      tokens.push_back(center.addObserver(name, collector.observer()));

    std::thread::id engineThread;
    std::thread engine([&] {
      engineThread = std::this_thread::get_id();
      // The text lives only for the call, as the engine's does.
      std::wstring wide = text.toStdWString();
      // An empty text is passed as a null pointer rather than an empty string.
      VideoRepairDelegate::shared()->OnNotify(code, percent, 0, text.isEmpty() ? nullptr : wide.data());
      // Overwritten after the call, so the received text matches the expected text only if the
      // delegate copied it during the call.
      wide.assign(wide.size(), L'x');
    });
    engine.join();
    // defaultCenter outlives this test, while the observers capture the local collector; they must
    // be removed before it is destroyed.
    for (const auto token : tokens) center.removeObserver(token);

    const auto received = collector.received();
    // An empty expected name marks the unknown-code row, which must post nothing.
    if (expectedName.isEmpty()) {
      QVERIFY(received.empty());
      return;
    }
    QCOMPARE(received.size(), size_t(1));
    QCOMPARE(received[0].name, expectedName);
    QCOMPARE(received[0].info, expectedInfo);
    QVERIFY(received[0].thread == engineThread);
  }

  // Calls all five lifecycle callbacks in turn; exactly one post, the stop notification with empty
  // info, is expected.
  void onlyStopOfTheLifecycleCallbacksIsPosted() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    Collector collector;
    std::vector<NotificationCenter::Token> tokens;
    for (const char* name :
         {kVideoRepairProgressNotification, kVideoRepairMessageNotification, kVideoRepairStopNotification})
      tokens.push_back(center.addObserver(name, collector.observer()));
    IVideoRepairDelegate* delegate = VideoRepairDelegate::shared();
    delegate->OnStart();
    delegate->OnPause();
    delegate->OnResume();
    delegate->OnStop();
    delegate->OnFinish();
    for (const auto token : tokens) center.removeObserver(token);

    const auto received = collector.received();
    QCOMPARE(received.size(), size_t(1));
    QCOMPARE(received[0].name, QString(kVideoRepairStopNotification));
    QVERIFY(received[0].info.isEmpty());
  }
};

QTEST_GUILESS_MAIN(NotificationCenterTest)
#include "NotificationCenterTest.moc"
