// What the repair process controller tells its owner (the repair list).
// Messages come from the controller's worker threads; a receiver moves user
// interface work to the main thread itself and must not wait there for
// something that waits for the worker.
#pragma once

#include <QString>
#include <optional>

#include "core/VideoRepairModel.h"

class VideoRepairProcessCtrl;

// Why a batch could not do all it was asked to.
struct ProcessError {
  // The only code so far: a file did not fit the free space of the home volume.
  static constexpr int kNotEnoughSpace = 0;

  int code = kNotEnoughSpace;
  QString message;
};

class VideoRepairProcessCtrlDelegate {
 public:
  virtual ~VideoRepairProcessCtrlDelegate() = default;

  // A repair batch starts; `error` is always empty.
  virtual void willRepair(VideoRepairProcessCtrl*, const std::optional<ProcessError>& /*error*/, bool /*advance*/) {}
  // A repair batch ended; `error` is the last space-check failure, if any.
  virtual void didRepair(VideoRepairProcessCtrl*, const std::optional<ProcessError>& /*error*/, bool /*advance*/) {}
  virtual void willSave(VideoRepairProcessCtrl*, const std::optional<ProcessError>& /*error*/) {}
  virtual void didSave(VideoRepairProcessCtrl*, const std::optional<ProcessError>& /*error*/) {}
  virtual void willRepairEntity(VideoRepairProcessCtrl*, const VideoRepairModelPtr&) {}
  virtual void didRepairEntity(VideoRepairProcessCtrl*, const VideoRepairModelPtr&, bool /*success*/) {}
  // 0.0 to 0.99; a file is complete only with didRepairEntity.
  virtual void repairEntityProgress(VideoRepairProcessCtrl*, const VideoRepairModelPtr&, double /*progress*/) {}
  virtual void willSaveEntity(VideoRepairProcessCtrl*, const VideoRepairModelPtr&) {}
  virtual void didSaveEntity(VideoRepairProcessCtrl*, const VideoRepairModelPtr&, bool /*success*/) {}
  // 0.0 to 0.99 of the whole save batch.
  virtual void saveEntityProgress(VideoRepairProcessCtrl*, const VideoRepairModelPtr&, double /*progress*/) {}
};
