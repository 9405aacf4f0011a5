// Every alert of the repair list and the main window, built from the
// translated texts: one place to read what the user is told, and to test it.
#pragma once

#include <QString>
#include <QStringList>

#include "ui/YXAlert.h"

namespace AlertTexts {

// How a repair batch ended, counted apart.
struct RepairTally {
  qint64 repaired = 0;  // without a warning
  qint64 warned = 0;    // kept, with a warning
  qint64 failed = 0;
  bool spaceError = false;  // a file did not fit the free space
  bool advance = false;
  QStringList causes;  // the failures' causes, each once
};

// How a save batch ended, counted apart.
struct SaveTally {
  qint64 saved = 0;
  qint64 notRepaired = 0;  // nothing to save: the repair had failed
  qint64 failed = 0;       // the save itself failed
  qint64 stopped = 0;      // left unsaved by the user's Stop
  QStringList causes;      // the save failures' causes, each once
};

// The end of a repair batch: what was repaired, with a warning or not at
// all, the cause when there is one, and what to try next.
AlertContent repairSummary(const RepairTally& tally);
// The end of a save batch; the numbers are bold. The disk is blamed only
// for saves that failed without a cause of their own.
AlertContent saveSummary(const SaveTally& tally);
// Save was asked for, but no listed video was repaired.
AlertContent nothingToSave();
// Remove All while repaired videos have not been saved.
AlertContent removeUnsaved(qint64 count);
// Files named on the command line that are not there.
AlertContent missingFiles(const QStringList& paths);
// A save folder refused with one of the codes 4, 8, 16, 32 and 64.
AlertContent saveDestination(int code, qint64 totalBytes, int fileCount, int deviceError);
// Files of other types in a drop; `count` > 0.
AlertContent rejectedDrop(qint64 count);
AlertContent noFileForRepair();
AlertContent repairing();
AlertContent stopRepair(bool advance);
AlertContent stopSave();
AlertContent exitApp();
AlertContent notEnoughSpaceForOne();
AlertContent engineUnavailable(const QString& cause);
// Where updates come from on this system.
AlertContent updates();

// "MOV, MP4, ..." (joined by the ideographic comma in Chinese and Japanese).
QString supportedFormatsTips();

}  // namespace AlertTexts
