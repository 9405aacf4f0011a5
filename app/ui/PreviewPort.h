// What the repair list asks of the preview player. The list works without
// one (no previews); the preview channel implements it.
#pragma once

#include <QString>

#include "core/VideoRepairModel.h"

class PreviewPort {
 public:
  virtual ~PreviewPort() = default;
  // Shows `previewPath` (possibly empty: nothing could be previewed) for
  // `model`, last repaired by an advanced repair when `advance`.
  virtual void showPreview(const VideoRepairModelPtr& model, const QString& previewPath, bool advance) = 0;
  // The player's save button may be used again.
  virtual void enableRecoverButton() = 0;
  // Whether the player may send its advanced-repair request now.
  virtual void setCanPostRequests(bool canPost) = 0;
};
