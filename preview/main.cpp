// Viewlet, the preview program: started by the desktop application with
// three arguments (this program's path, which identifies the installation in
// every message; a folder it does not use; the unique bus name of the
// desktop application, the only sender it hears). It keeps running with its
// window closed, and leaves when the desktop application says so or is gone.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QLocale>
#include <QTranslator>

#include "PreviewWindow.h"
#include "TestSeam.h"
#include "ViewletController.h"
#include "platform/AcrossProcessesNotification.h"
#include "platform/ColorScheme.h"
#include "platform/PreviewBusNames.h"

namespace {

void installTranslations(QApplication& app) {
  const QString folder = QStringLiteral(":/i18n");
  auto* english = new QTranslator(&app);
  if (english->load(QStringLiteral("viewlet_en"), folder)) QApplication::installTranslator(english);
  auto* local = new QTranslator(&app);
  if (local->load(QLocale::system(), QStringLiteral("viewlet"), QStringLiteral("_"), folder) &&
      local->language() != english->language())
    QApplication::installTranslator(local);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Viewlet"));
  QApplication::setQuitOnLastWindowClosed(false);
  installTranslations(app);

  // Without all three arguments the program hears no message at all.
  const QStringList arguments = QApplication::arguments();
  QString parentID;
  QString desktop;
  if (arguments.size() > 3 && !arguments[3].isEmpty()) {
    parentID = arguments[1];
    desktop = arguments[3];
    qInfo("parentid %s", qUtf8Printable(parentID));
  }

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    qWarning("no session bus: nothing can reach the preview");
    return 1;
  }
  color_scheme::follow(app, bus);

  PreviewWindow window;
  AcrossProcessesNotification channel(bus, parentID);
  // Anyone on the session bus may send these names and keys: only the
  // desktop application that started this program is heard.
  channel.setSenderFilter([desktop](const QString& sender) { return !desktop.isEmpty() && sender == desktop; });
  ViewletController controller(channel, window);
  TestSeam::installIfWanted(bus, window, controller);

  QDBusServiceWatcher parentWatch;
  if (!parentID.isEmpty()) {
    // A crashed desktop application posts nothing; its connection still goes.
    parentWatch.setConnection(bus);
    parentWatch.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    parentWatch.addWatchedService(desktop);
    QObject::connect(&parentWatch, &QDBusServiceWatcher::serviceUnregistered, &app, [] {
      qInfo("the desktop application is gone");
      QApplication::quit();
    });
    const auto parentThere = bus.interface()->isServiceRegistered(desktop);
    if (!parentThere.isValid() || !parentThere.value()) {
      qInfo("the desktop application is not running");
      return 0;
    }
    // Taken last: whoever sees the name owned may post at once, since the
    // channel above already listens.
    const auto owned = bus.interface()->registerService(preview_bus::previewServiceName(parentID, desktop),
                                                        QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (!owned.isValid() || owned.value() != QDBusConnectionInterface::ServiceRegistered) {
      qInfo("another preview serves this desktop application");
      return 0;
    }
  }
  return QApplication::exec();
}
