// One damaged file of the repair list, shared by the list (main thread) and
// the repair process controller's worker.
//
// Who writes what: `selected`, `repairState` and `sampleFilePath` are set by
// the list on the main thread; `advance` and the engine's texts (saved path,
// failure cause, warning) are set by the controller's worker. Every field is
// atomic or behind the model's lock, so any thread may read any of them.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/FileModel.h"

class VideoRepairModel : public FileModel {
 public:
  enum RepairState : int {
    RepairStateNone = 0,        // added, not repaired yet
    RepairStateRepairing = 1,   // the engine is working on it
    RepairStateWaiting = 2,     // queued in the running batch
    RepairStateInProgress = 3,  // progress reported
    RepairStateSucceeded = 4,
    RepairStateFailed = 5,
  };

  explicit VideoRepairModel(const QString& path) : FileModel(path) {}

  bool selected() const { return selected_; }
  void setSelected(bool selected) { selected_ = selected; }
  // The kind of the last batch that handled this file.
  bool advance() const { return advance_; }
  void setAdvance(bool advance) { advance_ = advance; }
  int repairState() const { return repairState_; }
  void setRepairState(int state) { repairState_ = state; }

  QString sampleFilePath() const;
  void setSampleFilePath(const QString& path);

  // Where the last save put the repaired copy, as the engine reported it.
  QString savedPath() const;
  void setSavedPath(const QString& path);
  // Why the last repair or save failed, for the user.
  QString errorText() const;
  void setErrorText(const QString& text);
  // A doubt about a repaired result that was kept anyway.
  QString warningText() const;
  void setWarningText(const QString& text);
  // What the last advanced repair's scan could not use and stepped over.
  uint64_t skippedBytes() const { return skippedBytes_; }
  uint64_t skippedRegions() const { return skippedRegions_; }
  void setSkippedData(uint64_t bytes, uint64_t regions) {
    skippedBytes_ = bytes;
    skippedRegions_ = regions;
  }

 private:
  std::atomic<bool> selected_{true};
  std::atomic<bool> advance_{false};
  std::atomic<int> repairState_{RepairStateNone};
  std::atomic<uint64_t> skippedBytes_{0};
  std::atomic<uint64_t> skippedRegions_{0};

  mutable std::mutex mutex_;
  QString sampleFilePath_;
  QString savedPath_;
  QString errorText_;
  QString warningText_;
};

using VideoRepairModelPtr = std::shared_ptr<VideoRepairModel>;
