// Fixaro: the desktop video repair application.
#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QFileInfo>
#include <cstdio>
#include <string_view>

#include "core/Configuration.h"
#include "core/CrashHandler.h"
#include "core/FixaroTranslations.h"
#include "core/PublicFunction.h"
#include "core/YXLog.h"
#include "platform/ColorScheme.h"
#include "ui/AppDelegate.h"
#include "ui/TerminationSignal.h"

namespace {

void describeCommandLine(QCommandLineParser& parser) {
  //% "Repairs damaged videos."
  parser.setApplicationDescription(qtTrId("CommandLineDescription"));
  parser.addHelpOption();
  parser.addVersionOption();
  //% "Damaged videos to add to the list."
  parser.addPositionalArgument(QStringLiteral("files"), qtTrId("CommandLineFiles"), QStringLiteral("[files...]"));
}

void nameApplication() {
  QCoreApplication::setApplicationName(PublicFunction::displayName());
  QCoreApplication::setApplicationVersion(QStringLiteral(FIXARO_VERSION));
}

// --help and --version answer without a window, so they work where no
// display is (a terminal over ssh, a package check).
bool asksOnlyForText(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") return false;
    if (argument == "-h" || argument == "--help" || argument == "--help-all" || argument == "-v" ||
        argument == "--version")
      return true;
  }
  return false;
}

int answerWithoutWindow(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  nameApplication();
  FixaroTranslations::install(app);
  QCommandLineParser parser;
  describeCommandLine(parser);
  parser.process(app);  // prints the help or the version and exits
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (asksOnlyForText(argc, argv)) return answerWithoutWindow(argc, argv);
  QApplication app(argc, argv);
  nameApplication();
  QApplication::setApplicationDisplayName(PublicFunction::displayName());
  QApplication::setDesktopFileName(QStringLiteral("fixaro"));
  // First, so that even a crash while starting is reported.
  CrashHandler::install();
  FixaroTranslations::install(app);
  color_scheme::follow(app, QDBusConnection::sessionBus());

  QCommandLineParser parser;
  describeCommandLine(parser);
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
