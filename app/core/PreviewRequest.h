// What the list controller hands over to show one entry in the preview program.
#pragma once

#include <QRect>
#include <QString>

struct PreviewRequest {
  QString previewPath;      // the engine's preview file; empty when it has none
  QString fileName;         // the entry's file name
  QString sizeText;         // its size text (PublicFunction::sizeStrWith)
  bool advance = false;     // last repaired by an advanced repair
  QRect parentWindowFrame;  // the main window's frame, in screen coordinates
};
