// Runs repair and save batches through the engine's manager on one worker
// thread and reports them to its delegate. The object itself lives on the
// main thread; its public functions are called there.
//
// Threads: batches run one after the other on `workQueue_`; the engine's
// progress arrives on that worker, inside the engine call. The simulated
// progress timer ticks on the main thread and hands its message to
// `tickQueue_`, so no delegate message is ever sent from the main thread.
// Shared state is atomic; the current model is behind `modelMutex_`, and
// `sendMutex_` keeps progress messages of one file in order and ahead of
// the file's didRepairEntity.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "core/NotificationCenter.h"
#include "core/SerialTaskQueue.h"
#include "core/VideoRepairModel.h"
#include "core/VideoRepairProcessCtrlDelegate.h"
#include "reelfix/Reelfix.h"

class MountWatch;
class QTimer;

class VideoRepairProcessCtrl : public QObject {
  Q_OBJECT
 public:
  enum ProcessState : int {
    ProcessStateRepairing = 0,      // Resume(0)
    ProcessStateSaving = 1,         // Resume(1)
    ProcessStateSavePaused = 2,     // Pause(1)
    ProcessStateSaveStopped = 3,    // Stop(1)
    ProcessStateRepairStopped = 4,  // Stop(0)
    ProcessStateRepairPaused = 5,   // Pause(0)
  };

  // A file needs its own size plus this much free on the home volume: the
  // engine's work copy lives there.
  static constexpr qint64 kSpaceMargin = 1073741824;

  explicit VideoRepairProcessCtrl(QObject* parent = nullptr);
  // Stops a running batch and waits for it; the engine manager stays.
  ~VideoRepairProcessCtrl() override;

  // Takes the manager (null when the engine could not be loaded), hands it
  // the callback object and the folders, and starts listening.
  void initWith(IVideoRepairManager* manager);
  void setDelegate(VideoRepairProcessCtrlDelegate* delegate) { delegate_ = delegate; }
  VideoRepairProcessCtrlDelegate* delegate() const { return delegate_; }

  // Both return at once; the batch runs on the worker. One batch at a time:
  // the list starts no second one while isReparing() or isSaving().
  void startRepair(const QList<VideoRepairModelPtr>& models, bool advance);
  void saveRepairVideos(const QList<VideoRepairModelPtr>& models, const QString& dir);
  void stopRepair() { setProcessState(ProcessStateRepairStopped); }
  void pauseRepair() { setProcessState(ProcessStateRepairPaused); }
  // Stores the state and makes its engine call. Resume a repair with
  // ProcessStateRepairing, a save with ProcessStateSaving.
  void setProcessState(int state);
  int processState() const { return processState_; }

  // The engine's previewable file of a repaired model; false (and `outPath`
  // untouched) when there is none.
  bool preview(const VideoRepairModelPtr& model, QString& outPath);

  // Deletes the engine's repaired copy of a file that left the list, so the
  // work folder holds only what may still be saved. False while a batch
  // runs or when the engine keeps it.
  bool discardRepaired(const QString& filePath);

  // Destroys the engine manager; nothing calls it afterwards.
  void destoryMgr();
  // For quitting: stops what runs, waits for the worker, destroys the manager.
  void shutdown();

  bool isReparing() const { return isReparing_; }
  bool isSaving() const { return isSaving_; }
  int totalCount() const { return totalCount_; }
  int currentCount() const { return currentCount_; }
  qint64 successCount() const { return successCount_; }
  qint64 failCount() const { return failCount_; }
  // Of the successes of a repair batch: the results kept with a warning.
  qint64 warningCount() const { return warningCount_; }
  // Of the failures of a save batch: files with no repaired copy to save,
  // and files left unsaved because the save was stopped.
  qint64 notRepairedCount() const { return notRepairedCount_; }
  qint64 stoppedCount() const { return stoppedCount_; }
  // Percent of the current file (repair) or of the batch (save), 0..99.
  int currentRepairProgress() const { return currentRepairProgress_; }
  QString saveDir() const;

  // One tick of the simulated progress at `nowSeconds` on monotonicSeconds()'
  // clock. The timer calls it; tests call it with the time they want.
  void onSimulationTick(double nowSeconds);
  static double monotonicSeconds();
  // The timer's period and the silence that makes it move (4 s).
  void setSimulationPeriodForTesting(int milliseconds) { simulationPeriodMs_ = milliseconds; }
  // Main thread only.
  bool simulationTimerActive() const;

 public slots:
  // A mount point went away: a save into it, or below it, is stopped.
  void volumeUnmount(const QString& mountPoint);

 private:
  void registScanProcessNotification();
  void removeNotifications();
  void notifyRepairProgress(const QVariantMap& userInfo);
  void notifyEngineMessage(const QVariantMap& userInfo);

  void runRepairBatch(const std::vector<VideoRepairModelPtr>& models, bool advance);
  bool repairOne(const VideoRepairModelPtr& model, bool advance, std::optional<ProcessError>& spaceError);
  void runSaveBatch(const std::vector<VideoRepairModelPtr>& models, const QString& dir, int step);
  bool saveOne(const VideoRepairModelPtr& model, const QString& dir);
  void waitWhileState(int state);
  void stopRunningBatch();
  void waitForWorker();
  QString engineUnavailableText() const;

  void createSimulationProgressTimer();
  void destroySimulationProgressTimer();
  // Raises the progress to at least `percent`, capped at 99.
  void raiseProgress(int percent);
  void sendRepairProgress();
  void sendSaveProgress();

  VideoRepairModelPtr currentModel() const;
  void setCurrentModel(const VideoRepairModelPtr& model);

  // The delegate messages; the flags change even without a delegate.
  void sendWillRepair(const std::optional<ProcessError>& error, bool advance);
  void sendDidRepair(const std::optional<ProcessError>& error, bool advance);
  void sendWillSave();
  void sendDidSave();
  void sendWillRepairEntity(const VideoRepairModelPtr& model);
  void sendDidRepairEntity(const VideoRepairModelPtr& model, bool success);
  void sendWillSaveEntity(const VideoRepairModelPtr& model);
  void sendDidSaveEntity(const VideoRepairModelPtr& model, bool success);

  std::atomic<IVideoRepairManager*> manager_{nullptr};
  std::atomic<bool> managerDestroyed_{false};
  std::atomic<VideoRepairProcessCtrlDelegate*> delegate_{nullptr};

  std::mutex stateMutex_;
  std::condition_variable stateChanged_;
  std::atomic<int> processState_{ProcessStateRepairing};

  std::atomic<bool> isReparing_{false};
  std::atomic<bool> isSaving_{false};
  std::atomic<bool> shuttingDown_{false};
  std::atomic<qint64> successCount_{0};
  std::atomic<qint64> failCount_{0};
  std::atomic<qint64> warningCount_{0};
  std::atomic<qint64> notRepairedCount_{0};
  std::atomic<qint64> stoppedCount_{0};
  std::atomic<int> totalCount_{0};
  std::atomic<int> currentCount_{0};
  std::atomic<int> currentRepairProgress_{0};
  std::atomic<int> tmpProgress_{0};
  std::atomic<double> progressRate_{1.0};
  // monotonicSeconds() of the last real progress; 0 before the first.
  std::atomic<double> timeinterval_{0.0};
  std::atomic<int> simulationPeriodMs_{4000};

  mutable std::mutex modelMutex_;
  VideoRepairModelPtr currentModel_;
  std::mutex sendMutex_;

  mutable std::mutex saveDirMutex_;
  QString saveDir_;

  QTimer* timer_ = nullptr;  // main thread only
  MountWatch* mountWatch_ = nullptr;
  std::vector<NotificationCenter::Token> observers_;

  // Declared last: destroyed first, so their threads end while the state
  // they use still exists.
  SerialTaskQueue tickQueue_;
  SerialTaskQueue workQueue_;
};
