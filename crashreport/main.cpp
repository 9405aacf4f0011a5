// Faultscout: started by the desktop application as it dies. Waits for the
// system's crash handling, then hands the newest crash report and the
// application's logs to the reporter beside it, and quits.
#include <chrono>

#include "ArgumentParser.h"
#include "CrashFolders.h"
#include "AppDelegate.h"
#include "FaultscoutLog.h"
#include "LauncherSettings.h"
#include "ReportLauncher.h"

int main(int argc, char* argv[]) {
  using namespace faultscout;
  logLine("Crash Report Find Process launch");
  ArgumentParser& parser = ArgumentParser::shared();
  parser.parserArgv(argc, argv);

  const std::string folder = executableFolder();
  AppDelegate::Setup setup{
      crashReportFolders(),
      std::chrono::seconds(crashFileTimeInterval(folder + "/" + kSettingsFileName)),
      folder + "/" + kReporterName,
  };
  AppDelegate app(parser, std::move(setup));
  return app.run();
}
