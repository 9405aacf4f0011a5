// Fixaro: the desktop video repair application.
#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QFileInfo>
#include <cstdio>

#include "core/Configuration.h"
#include "core/CrashHandler.h"
#include "core/FixaroTranslations.h"
#include "core/PublicFunction.h"
#include "core/YXLog.h"
#include "platform/ColorScheme.h"
#include "ui/AppDelegate.h"
#include "ui/TerminationSignal.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(PublicFunction::displayName());
  QApplication::setApplicationDisplayName(PublicFunction::displayName());
  QApplication::setApplicationVersion(QStringLiteral(FIXARO_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("fixaro"));
  // First, so that even a crash while starting is reported.
  CrashHandler::install();
  FixaroTranslations::install(app);
  color_scheme::follow(app, QDBusConnection::sessionBus());

  QCommandLineParser parser;
  //% "Repairs damaged videos."
  parser.setApplicationDescription(qtTrId("CommandLineDescription"));
  parser.addHelpOption();
  parser.addVersionOption();
  //% "Damaged videos to add to the list."
  parser.addPositionalArgument(QStringLiteral("files"), qtTrId("CommandLineFiles"), QStringLiteral("[files...]"));
  parser.process(app);
  QStringList files;
  QStringList missing;
  for (const QString& file : parser.positionalArguments()) {
    const QFileInfo info(file);
    // A list row for a file that is not there helps nobody: say so here,
    // and in the window for someone who did not start it from a terminal.
    if (!info.isFile()) {
      //% "no such file"
      std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(qtTrId("CommandLineNoSuchFile")));
      missing << file;
      continue;
    }
    files << info.absoluteFilePath();
  }

  YXLog::shareYXLog().writeMyLog(QStringLiteral("mian start"));
  AppDelegate delegate;
  // The engine's unfinished files go with the process when it crashes.
  CrashHandler::setCrashHook(Configuration::shareConfig().discardUnfinished());
  CrashHandler::armTestCrashFromEnvironment();
  TerminationSignal termination;
  QObject::connect(&termination, &TerminationSignal::requested, &delegate, [&delegate](int number) {
    // Should the clean end itself hang, the process still goes, with the
    // engine's unfinished files.
    TerminationSignal::exitAfter(5, number, Configuration::shareConfig().discardUnfinished());
    delegate.terminateNow(number);
  });
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
  delegate.applicationDidFinishLaunching(files, missing);
  return app.exec();
}
