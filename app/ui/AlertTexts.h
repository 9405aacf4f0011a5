// Every alert of the repair list and the main window, built from the
// translated texts: one place to read what the user is told, and to test it.
#pragma once

#include <QString>

#include "ui/YXAlert.h"

namespace AlertTexts {

// The end of a repair batch. `spaceError`: the batch stopped on a file that
// did not fit the free space.
AlertContent repairSummary(qint64 successCount, qint64 failCount, bool spaceError);
// The end of a save batch; the numbers are bold.
AlertContent saveSummary(qint64 successCount, qint64 failCount);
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
