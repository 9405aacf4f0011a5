// Finds the preview program Viewlet of this installation or starts it.
//
// "Running" means that a Viewlet owns this desktop application's well-known
// bus name for it (derived from the Viewlet path and the unique name of our
// bus connection). It takes that name only once it listens for messages, so
// a program that owns it is ready; one started from another folder, or for
// another desktop application, has another name and does not count.
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

class PreviewProcessHelper : public QObject {
  Q_OBJECT

 public:
  enum class Check {
    NotInstalled,  // no executable at the path: no preview, no message
    Running,       // ready now
    Starting,      // started (now or a moment ago); previewReady() follows
    StartFailed,   // the program could not be started
  };

  PreviewProcessHelper(const QString& previewAppPath, const QString& tmpDir, const QDBusConnection& bus,
                       QObject* parent = nullptr);

  // Makes sure that our Viewlet runs, starting it detached, with its path,
  // `tmpDir` and our unique bus name as arguments, when none does and none
  // is already starting.
  Check checkPreviewRunning();
  // The last known answer: a Viewlet owned the bus name.
  bool previewRunning() const { return running_; }
  QString previewAppPath() const { return path_; }
  QString serviceName() const { return serviceName_; }
  // Whether `sender` (a unique bus name) is our Viewlet: the owner of its
  // well-known name now.
  bool isOwnViewlet(const QString& sender) const { return !sender.isEmpty() && sender == owner_; }

  // How long a started Viewlet has to take its bus name (10 s).
  void setStartTimeoutForTesting(int milliseconds) { startTimeout_.setInterval(milliseconds); }

 signals:
  // The Viewlet of this installation took its bus name: it listens now.
  void previewReady();
  // A started Viewlet did not take its bus name in time.
  void previewStartTimedOut();

 private:
  void onRegistered();
  void onUnregistered();
  void onOwnerChanged(const QString& newOwner);
  void onStartTimeout();

  QString path_;
  QString tmpDir_;
  QDBusConnection bus_;
  QString serviceName_;
  QString owner_;
  QDBusServiceWatcher watcher_;
  QTimer startTimeout_;
  bool running_ = false;
};
