// Fixaro: the desktop video repair application.
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

#include "core/FixaroTranslations.h"
#include "core/PublicFunction.h"
#include "core/YXLog.h"
#include "ui/AppDelegate.h"
#include "ui/ColorScheme.h"
#include "ui/TerminationSignal.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(PublicFunction::displayName());
  QApplication::setApplicationDisplayName(PublicFunction::displayName());
  QApplication::setApplicationVersion(QStringLiteral(FIXARO_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("fixaro"));
  FixaroTranslations::install(app);
  ColorScheme::apply(app);

  QCommandLineParser parser;
  //% "Repairs damaged videos."
  parser.setApplicationDescription(qtTrId("CommandLineDescription"));
  parser.addHelpOption();
  parser.addVersionOption();
  //% "Damaged videos to add to the list."
  parser.addPositionalArgument(QStringLiteral("files"), qtTrId("CommandLineFiles"), QStringLiteral("[files...]"));
  parser.process(app);
  QStringList files;
  for (const QString& file : parser.positionalArguments()) files << QFileInfo(file).absoluteFilePath();

  YXLog::shareYXLog().writeMyLog(QStringLiteral("mian start"));
  AppDelegate delegate;
  TerminationSignal termination;
  QObject::connect(&termination, &TerminationSignal::requested, &delegate, &AppDelegate::terminateNow);
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
  delegate.applicationDidFinishLaunching(files);
  return app.exec();
}
