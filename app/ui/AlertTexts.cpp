#include "ui/AlertTexts.h"

#include <QApplication>
#include <QPalette>

#include "core/PublicFunction.h"
#include "core/SaveDestination.h"
#include "ui/VideoRepairListViewCtrl.h"

namespace AlertTexts {

namespace {

QString ok() {
  //% "OK"
  return qtTrId("OK");
}

QString bold(qint64 number) {
  return QStringLiteral("<b>%1</b>").arg(number);
}

AlertContent notice(const char* key, const QString& message) {
  AlertContent content;
  content.key = QLatin1String(key);
  content.message = message;
  content.confirm = ok();
  return content;
}

AlertContent question(const char* key, const QString& message, const QString& cancel, const QString& confirm) {
  AlertContent content;
  content.key = QLatin1String(key);
  content.message = message;
  content.cancel = cancel;
  content.confirm = confirm;
  return content;
}

QString no() {
  //% "No"
  return qtTrId("No");
}

QString notEnoughSpaceForRepair() {
  //% "There is not enough free space on the disk that holds your home folder to repair the videos."
  return qtTrId("WillRepairNotEnoughSpaceTips");
}

QString yes() {
  //% "Yes"
  return qtTrId("Yes");
}

}  // namespace

namespace {

// "Cause: ..." for one cause, a pointer to the rows for several.
QString causeLine(const QStringList& causes) {
  if (causes.isEmpty()) return QString();
  //% "Cause: %1"
  if (causes.size() == 1) return qtTrId("FailCauseTips").arg(causes.first());
  //% "Each row names its own cause."
  return qtTrId("FailCausesInRowsTips");
}

}  // namespace

AlertContent repairSummary(const RepairTally& tally) {
  if (tally.failed == 0 && tally.warned == 0) {
    //% "%1 video(s) repaired. Preview them, then save them to a folder."
    AlertContent content =
        notice("VideoRepairCompleteForSuccess", qtTrId("VideoRepairCompleteForSuccess").arg(tally.repaired));
    content.icon = QStringLiteral("ic_ok_48");
    return content;
  }
  if (tally.spaceError) {
    //% "Free some space (each video needs its own size plus 1 GB), then repair again."
    const QString remedy = qtTrId("MoreSpaceToSaveTips");
    return notice("WillRepairNotEnoughSpaceTips", notEnoughSpaceForRepair() + QLatin1Char('\n') + remedy);
  }
  QStringList counts;
  //% "Repaired: %1."
  if (tally.repaired > 0) counts << qtTrId("RepairedCountTips").arg(tally.repaired);
  //% "Repaired with a warning: %1."
  if (tally.warned > 0) counts << qtTrId("RepairedWithWarningCountTips").arg(tally.warned);
  //% "Could not be repaired: %1."
  if (tally.failed > 0) counts << qtTrId("NotRepairedCountTips").arg(tally.failed);
  QStringList lines{counts.join(QLatin1Char(' '))};
  if (const QString cause = causeLine(tally.causes); !cause.isEmpty()) lines << cause;
  if (tally.advance) {
    //% "The sample may not fit these videos: try another one, shot with the same camera and the same settings."
    lines << qtTrId("TryAnotherSampleTips");
  } else if (tally.failed > 0) {
    //% "Try an advanced repair with a sample video for the ones that failed."
    lines << qtTrId("TryAdvanceRepairTips");
  } else {
    //% "Preview them before you save them: each row says what was found."
    lines << qtTrId("PreviewWarnedTips");
  }
  return notice(tally.failed > 0 ? "VideoRepairCompleteForFail" : "VideoRepairCompleteWithWarning",
                lines.join(QLatin1Char('\n')));
}

AlertContent saveSummary(const SaveTally& tally) {
  const qint64 unsaved = tally.notRepaired + tally.failed + tally.stopped;
  QString text;
  const char* key = "SaveSomeSuccess";
  if (tally.saved > 0 && unsaved == 0) {
    //% "%1 video(s) saved."
    text = qtTrId("SaveAllSuccess").toHtmlEscaped().arg(bold(tally.saved));
    key = "SaveAllSuccess";
  } else if (tally.failed > 0 && tally.saved == 0 && tally.notRepaired == 0 && tally.stopped == 0) {
    //% "%1 video(s) could not be saved."
    text = qtTrId("SaveAllFail").toHtmlEscaped().arg(bold(tally.failed));
    key = "SaveAllFail";
  } else if (tally.failed > 0 || (tally.notRepaired == 0 && tally.stopped == 0)) {
    //% "SSS video(s) saved, FFF could not be saved."
    text = qtTrId("SaveSomeSuccess").toHtmlEscaped();
    text.replace(QLatin1String("SSS"), bold(tally.saved)).replace(QLatin1String("FFF"), bold(tally.failed));
  } else {
    text = qtTrId("SaveAllSuccess").toHtmlEscaped().arg(bold(tally.saved));
    key = tally.stopped > 0 ? "SaveStopped" : "SaveNotRepaired";
  }
  if (tally.stopped > 0) {
    //% "Saving was stopped: %1 video(s) were not saved."
    text += QStringLiteral("<br>") + qtTrId("SaveStoppedTips").toHtmlEscaped().arg(bold(tally.stopped));
  }
  if (tally.notRepaired > 0) {
    //% "%1 video(s) could not be repaired, so there was nothing to save for them."
    text += QStringLiteral("<br>") + qtTrId("SaveNotRepairedTips").toHtmlEscaped().arg(bold(tally.notRepaired));
  }
  if (tally.failed > 0) {
    const QString cause = causeLine(tally.causes);
    //% "Check that the destination is connected and has free space, then save the others again."
    text += QStringLiteral("<br>") + (cause.isEmpty() ? qtTrId("SaveResultTips") : cause).toHtmlEscaped();
  }
  AlertContent content = notice(key, QStringLiteral("<p align=\"center\">%1</p>").arg(text));
  content.centred = true;
  content.icon = unsaved == 0 ? QStringLiteral("ic_ok_48") : QStringLiteral("ic_warning_48");
  return content;
}

AlertContent nothingToSave() {
  //% "None of the listed videos was repaired, so there is nothing to save."
  return notice("NothingToSaveTips", qtTrId("NothingToSaveTips"));
}

AlertContent removeUnsaved(qint64 count) {
  //% "Remove all videos from the list? %1 repaired video(s) have not been saved and will be lost."
  AlertContent content = question("RemoveUnsavedTips", qtTrId("RemoveUnsavedTips").arg(count), QString(), QString());
  content.cancel = qtTrId("Cancel");
  content.confirm = qtTrId("RemoveAll");
  return content;
}

AlertContent missingFiles(const QStringList& paths) {
  //% "These files or folders were not found, so they were not added:"
  return notice("MissingFilesTips", qtTrId("MissingFilesTips") + QLatin1Char('\n') + paths.join(QLatin1Char('\n')));
}

AlertContent saveDestination(int code, qint64 totalBytes, int fileCount, int deviceError) {
  AlertContent content;
  //% "Reselect"
  const QString reselect = qtTrId("Reselect");
  switch (code) {
    case SaveDestination::kNotEnoughSpace: {
      content.key = QStringLiteral("NotSpaceForSelectSize");
      //% "Not enough space"
      content.title = qtTrId("NotSpaceKey");
      const QString accent = QApplication::palette().color(QPalette::Highlight).name();
      const QString size = QStringLiteral("<span style=\"color:%1\">%2</span>")
                               .arg(accent, PublicFunction::sizeStrWith(totalBytes).toHtmlEscaped());
      //% "The FF video(s) to save need %1, and 1 GB more to work with. Choose a folder on a disk with more free space."
      QString message = qtTrId("NotSpaceForSelectSize").toHtmlEscaped().arg(size);
      message.replace(QLatin1String("FF"), QString::number(fileCount));
      content.message = QStringLiteral("<p>%1</p>").arg(message);
      content.confirm = reselect;
      return content;
    }
    case SaveDestination::kReadOnly:
      content.key = QStringLiteral("Recovery Read_only");
      //% "Cannot write here"
      content.title = qtTrId("PermissionTipsTitle");
      //% "This folder is read-only. Choose a folder you can write to."
      content.message = qtTrId("Recovery Read_only");
      content.confirm = reselect;
      return content;
    case SaveDestination::kDeviceUnavailable:
      //% "The disk of this folder cannot be read. Connect it again or choose another folder."
      return notice("dstDeviceUnavailableForRepair", qtTrId("dstDeviceUnavailableForRepair"));
    case SaveDestination::kEmptyPath:
      return notice("DeviceError", PublicFunction::errorDesForErrno(deviceError));
    default:
      return notice("DeviceError", PublicFunction::errorDesForErrno(1));
  }
}

AlertContent rejectedDrop(qint64 count) {
  if (count == 1) {
    //% "1 file was not added: only videos can be repaired (%1)."
    return notice("CannotAddFormatTipsForOne", qtTrId("CannotAddFormatTipsForOne").arg(supportedFormatsTips()));
  }
  //% "%1 files were not added: only videos can be repaired (%2)."
  return notice("CannotAddFormatTips", qtTrId("CannotAddFormatTips").arg(count).arg(supportedFormatsTips()));
}

AlertContent noFileForRepair() {
  //% "There is no video left to repair. Add videos, or use an advanced repair for the ones that failed."
  return notice("NoFileTipsForRepair", qtTrId("NoFileTipsForRepair"));
}

AlertContent repairing() {
  //% "Videos are being repaired. Wait until the repair has finished."
  return notice("VideoRpeiaringTips", qtTrId("VideoRpeiaringTips"));
}

AlertContent stopRepair(bool advance) {
  //% "Stop the advanced repair? The videos not repaired yet stay in the list."
  const QString advanced = qtTrId("StopAdvanceRepair");
  //% "Stop the repair? The videos not repaired yet stay in the list."
  const QString general = qtTrId("WillStopRepairTips");
  return question(advance ? "StopAdvanceRepair" : "WillStopRepairTips", advance ? advanced : general, no(), yes());
}

AlertContent stopSave() {
  //% "Stop saving? The videos saved so far are kept."
  AlertContent content = question("StopSaveTips", qtTrId("StopSaveTips"), QString(), QString());
  //% "Cancel"
  content.cancel = qtTrId("Cancel");
  content.confirm = qtTrId("Stop");
  return content;
}

AlertContent exitApp() {
  //% "Quit %1? Repaired videos that were not saved will be lost."
  return question("ExitAppTips", qtTrId("ExitAppTips").arg(PublicFunction::displayName()), no(), yes());
}

AlertContent notEnoughSpaceForOne() {
  //% "Free some space (the video needs its own size plus 1 GB), then try again."
  const QString remedy = qtTrId("MoreSpaceToSaveTipsForOne");
  return notice("MoreSpaceToSaveTipsForOne", notEnoughSpaceForRepair() + QLatin1Char('\n') + remedy);
}

AlertContent engineUnavailable(const QString& cause) {
  //% "The repair engine could not be loaded, so videos cannot be repaired: %1. Reinstall %2 to fix this."
  AlertContent content =
      notice("EngineUnavailable", qtTrId("EngineUnavailable").arg(cause, PublicFunction::displayName()));
  return content;
}

AlertContent updates() {
  //% "%1 %2 is installed. New versions come with your system's software updates."
  AlertContent content =
      notice("UpdatesFromSystem",
             qtTrId("UpdatesFromSystem").arg(PublicFunction::displayName(), QStringLiteral(FIXARO_VERSION)));
  content.icon = QStringLiteral("ic_ok_48");
  return content;
}

QString supportedFormatsTips() {
  const QString language = PublicFunction::getCurrentLanguage();
  const QString separator = language == QLatin1String("chs") || language == QLatin1String("ja")
                                ? QStringLiteral("\u3001")
                                : QStringLiteral(", ");
  return VideoRepairListViewCtrl::validVideoExtensions().join(separator).toUpper();
}

}  // namespace AlertTexts
