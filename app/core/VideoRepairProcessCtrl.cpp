/*
 * Runs repair and save batches of VideoRepairModel files through the engine on workQueue_, so
 * batches run off the calling thread one after another. The starting call resets counters and sets
 * the process state on the caller's thread. The worker then walks the files, publishes the one in
 * hand as currentModel_, calls the engine and reports each step to the delegate. Engine progress
 * and texts come back as notifications and are applied to the current model or to
 * currentRepairProgress_. setProcessState both wakes a paused worker and forwards pause, resume
 * and stop to the engine.
 */
#include "core/VideoRepairProcessCtrl.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>

#include "core/CommondFunc.h"
#include "core/Configuration.h"
#include "core/MountTable.h"
#include "core/PublicFunction.h"
#include "core/VideoRepairDelegate.h"

namespace {

// This is the error text for a file skipped or cut short by a stop; saveOne also uses it when a
// failure comes with the stopped state.
const QString kStoppedText = QStringLiteral("stopped");

// Copies the shared pointers into a vector that the queued lambda owns, so the models stay alive
// for the whole batch whatever happens to the caller's list.
std::vector<VideoRepairModelPtr> toVector(const QList<VideoRepairModelPtr>& models) {
  return std::vector<VideoRepairModelPtr>(models.begin(), models.end());
}

}  // namespace

VideoRepairProcessCtrl::VideoRepairProcessCtrl(QObject* parent) : QObject(parent) {}

VideoRepairProcessCtrl::~VideoRepairProcessCtrl() {
  // The owner is going away too: it gets no more messages.
  delegate_ = nullptr;
  // This is set before the worker drains, so a timer creation still queued while waitForWorker
  // processes events makes no timer.
  shuttingDown_ = true;
  stopRunningBatch();
  waitForWorker();
  // The observers capture this, so they are removed only after the worker has gone idle and before
  // the object is gone.
  removeNotifications();
}

// Only differences between these values are used (against timeinterval_), so the clock's epoch
// does not matter.
double VideoRepairProcessCtrl::monotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void VideoRepairProcessCtrl::initWith(IVideoRepairManager* manager) {
  manager_ = manager;
  // A null manager skips Init but still gets observers and the mount watch; engine work later
  // fails per file with engineUnavailableText.
  if (manager) {
    // Init tells the engine where to log; a folder that is missing would
    // send its log elsewhere.
    QDir().mkpath(PublicFunction::logDir());
    const std::wstring logDir = PublicFunction::wcharFromString(PublicFunction::logDir());
    const std::wstring workDir = PublicFunction::wcharFromString(PublicFunction::lalala());
    manager->Init(VideoRepairDelegate::shared(), PublicFunction::WideArgument(logDir),
                  PublicFunction::WideArgument(workDir));
  }
  registScanProcessNotification();
  // The watch is created once; calling initWith again keeps the first watch and its single
  // connection.
  if (!mountWatch_) {
    mountWatch_ = new MountWatch(this);
    connect(mountWatch_, &MountWatch::volumeUnmounted, this, &VideoRepairProcessCtrl::volumeUnmount);
  }
  isReparing_ = false;
  isSaving_ = false;
}

void VideoRepairProcessCtrl::registScanProcessNotification() {
  // Earlier observers are dropped first, so calling this again does not register each handler
  // twice.
  removeNotifications();
  NotificationCenter& center = NotificationCenter::defaultCenter();
  observers_.push_back(
      center.addObserver(QString::fromLatin1(kVideoRepairProgressNotification),
                         [this](const QString&, const QVariantMap& info) { notifyRepairProgress(info); }));
  observers_.push_back(
      center.addObserver(QString::fromLatin1(kVideoRepairMessageNotification),
                         [this](const QString&, const QVariantMap& info) { notifyEngineMessage(info); }));
}

void VideoRepairProcessCtrl::removeNotifications() {
  for (const NotificationCenter::Token token : observers_) NotificationCenter::defaultCenter().removeObserver(token);
  observers_.clear();
}

// ---- process state -------------------------------------------------------

void VideoRepairProcessCtrl::setProcessState(int state) {
  {
    std::lock_guard lock(stateMutex_);
    // The state is stored under stateMutex_ and notified after the unlock, so a worker blocked in
    // waitWhileState rechecks it at once.
    processState_ = state;
  }
  stateChanged_.notify_all();
  // The pointer is loaded once, so the null check and the engine call use the same pointer even if
  // destoryMgr swaps in null meanwhile.
  IVideoRepairManager* manager = manager_;
  if (!manager) return;
  // Each repair state maps to the engine command with argument 0 and each save state to argument
  // 1. Any other state is only recorded and sent nowhere.
  switch (state) {
    case ProcessStateRepairing:
      manager->Resume(0);
      break;
    case ProcessStateSaving:
      manager->Resume(1);
      break;
    case ProcessStateSavePaused:
      manager->Pause(1);
      break;
    case ProcessStateSaveStopped:
      manager->Stop(1);
      break;
    case ProcessStateRepairStopped:
      manager->Stop(0);
      break;
    case ProcessStateRepairPaused:
      manager->Pause(0);
      break;
    default:
      break;
  }
}

void VideoRepairProcessCtrl::waitWhileState(int state) {
  std::unique_lock lock(stateMutex_);
  // setProcessState wakes it; the timeout is only a safety net.
  while (processState_ == state) stateChanged_.wait_for(lock, std::chrono::seconds(1));
}

void VideoRepairProcessCtrl::waitForWorker() {
  // A delegate may make the worker wait for the main thread (the list waits
  // there to rebuild its rows): keep serving it while waiting.
  QCoreApplication* app = QCoreApplication::instance();
  const bool onMainThread = app && QThread::currentThread() == app->thread();
  // Waits in 20 ms slices so a caller on the main thread can handle queued events between checks;
  // other threads simply wait.
  while (!workQueue_.waitForIdle(20))
    if (onMainThread) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void VideoRepairProcessCtrl::stopRunningBatch() {
  // With nothing queued or running, the state is left untouched.
  if (workQueue_.isIdle()) return;
  const int state = processState_;
  // A paused batch is stopped too. This tells the engine and also releases the worker from
  // waitWhileState. For example, SavePaused becomes SaveStopped.
  if (state == ProcessStateSaving || state == ProcessStateSavePaused) setProcessState(ProcessStateSaveStopped);
  if (state == ProcessStateRepairing || state == ProcessStateRepairPaused) setProcessState(ProcessStateRepairStopped);
}

void VideoRepairProcessCtrl::shutdown() {
  // shuttingDown_ keeps a queued timer creation from rebuilding the timer. The engine is destroyed
  // only after the worker is idle, so no batch is inside an engine call when Destroy runs.
  shuttingDown_ = true;
  stopRunningBatch();
  waitForWorker();
  destroySimulationProgressTimer();
  destoryMgr();
}

void VideoRepairProcessCtrl::destoryMgr() {
  // The flag is set before the exchange so engineUnavailableText already chooses the shut-down
  // wording. The exchange lets only one caller reach Destroy.
  managerDestroyed_ = true;
  if (IVideoRepairManager* manager = manager_.exchange(nullptr)) manager->Destroy();
}

QString VideoRepairProcessCtrl::engineUnavailableText() const {
  return managerDestroyed_ ? QStringLiteral("the repair engine has been shut down")
                           : QStringLiteral("the repair engine could not be loaded");
}

QString VideoRepairProcessCtrl::saveDir() const {
  std::lock_guard lock(saveDirMutex_);
  return saveDir_;
}

void VideoRepairProcessCtrl::volumeUnmount(const QString& mountPoint) {
  const QString point = QDir::cleanPath(mountPoint);
  // Every path is below "/", and "/" is never unmounted while we run.
  if (point.isEmpty() || point == QStringLiteral("/")) return;
  const int state = processState_;
  // Only a running or paused save is stopped, because only saves write into saveDir.
  if (state != ProcessStateSaving && state != ProcessStateSavePaused) return;
  const QString folder = QDir::cleanPath(saveDir());
  // With point "/Volumes/X", the folder "/Volumes/X/out" matches. "/Volumes/XY" does not match,
  // because the appended '/' rules out a mere name prefix.
  if (folder == point || folder.startsWith(point + QLatin1Char('/'))) setProcessState(ProcessStateSaveStopped);
}

bool VideoRepairProcessCtrl::discardRepaired(const QString& filePath) {
  IVideoRepairManager* manager = manager_;
  const ReelfixDiscardRepairedFunction discard = Configuration::shareConfig().discardRepaired();
  // The call is refused while either kind of batch is running, and when the engine or the
  // configured discard function is missing; success means the function returned 0.
  if (!manager || !discard || isReparing_ || isSaving_) return false;
  const std::wstring path = PublicFunction::wcharFromString(filePath);
  return !path.empty() && discard(manager, path.c_str()) == 0;
}

bool VideoRepairProcessCtrl::preview(const VideoRepairModelPtr& model, QString& outPath) {
  IVideoRepairManager* manager = manager_;
  if (!model || !manager) return false;
  const std::wstring path = PublicFunction::wcharFromString(model->rawFilePath());
  if (path.empty()) return false;
  // A zero-filled, fixed-size buffer that the engine writes the preview path into.
  std::array<wchar_t, kPreviewPathCapacity> buffer{};
  if (manager->VideoPreview(buffer.data(), path.c_str()) != 0) return false;
  // Forces a terminator even if the engine filled every slot, so the conversion cannot run past
  // the buffer.
  buffer.back() = L'\0';
  outPath = PublicFunction::stringFromWChar(buffer.data());
  return true;
}

// ---- current model -------------------------------------------------------

VideoRepairModelPtr VideoRepairProcessCtrl::currentModel() const {
  std::lock_guard lock(modelMutex_);
  return currentModel_;
}

void VideoRepairProcessCtrl::setCurrentModel(const VideoRepairModelPtr& model) {
  // Waits for a progress message being sent, so none for a finished file
  // can follow its didRepairEntity.
  std::lock_guard send(sendMutex_);
  // The locks are taken in the same order as in sendRepairProgress and sendSaveProgress (send,
  // then model), so the two paths never wait on each other in a cycle.
  std::lock_guard lock(modelMutex_);
  currentModel_ = model;
}

// ---- repair batch --------------------------------------------------------

void VideoRepairProcessCtrl::startRepair(const QList<VideoRepairModelPtr>& models, bool advance) {
  // The state is set before the post, so a pause or stop issued right after the start already
  // reaches the worker's checks.
  setProcessState(ProcessStateRepairing);
  successCount_ = 0;
  failCount_ = 0;
  warningCount_ = 0;
  totalCount_ = static_cast<int>(models.size());
  currentCount_ = 0;
  workQueue_.post([this, batch = toVector(models), advance] { runRepairBatch(batch, advance); });
}

void VideoRepairProcessCtrl::runRepairBatch(const std::vector<VideoRepairModelPtr>& models, bool advance) {
  std::optional<ProcessError> spaceError;
  // spaceError stays empty unless some file runs short of space in the home folder; didRepair
  // receives the last such error.
  sendWillRepair(std::nullopt, advance);
  // Queued, never blocking: the main thread may itself be waiting for this
  // worker (shutdown), and the batch does not need the timer to exist yet.
  if (!advance)
    QMetaObject::invokeMethod(
        this, [this] { createSimulationProgressTimer(); }, Qt::QueuedConnection);

  for (const VideoRepairModelPtr& model : models) {
    model->setAdvance(advance);
    // This counts every file taken up, including files then failed by a stop.
    ++currentCount_;
    currentRepairProgress_ = 0;
    // A pause takes effect between files here; inside an engine call it acts through the Pause
    // command sent by setProcessState.
    waitWhileState(ProcessStateRepairPaused);
    // The previous run's texts are cleared before the model becomes current, so engine messages
    // for this run land on empty fields.
    model->setErrorText(QString());
    model->setWarningText(QString());
    model->setSavedPath(QString());
    model->setSkippedData(0, 0);
    setCurrentModel(model);

    bool success = false;
    // After a stop the loop still walks the remaining files, failing each with the stop text, so
    // each one is still counted and reported.
    if (processState_ != ProcessStateRepairing) {
      model->setErrorText(kStoppedText);
    } else {
      sendWillRepairEntity(model);
      success = repairOne(model, advance, spaceError);
    }
    // The model is cleared before didRepairEntity, so a late progress message finds no current
    // model and sends nothing for the finished file.
    setCurrentModel(nullptr);
    // For example, 3 files with one failure end with successCount_ 2 and failCount_ 1.
    ++(success ? successCount_ : failCount_);
    // Warnings count only for successful files; a failed file's warning adds nothing.
    if (success && !model->warningText().isEmpty()) ++warningCount_;
    sendDidRepairEntity(model, success);
  }

  // This is also queued after an advanced batch, where it simply deletes a null timer.
  QMetaObject::invokeMethod(
      this, [this] { destroySimulationProgressTimer(); }, Qt::QueuedConnection);
  sendDidRepair(spaceError, advance);
}

bool VideoRepairProcessCtrl::repairOne(const VideoRepairModelPtr& model, bool advance,
                                       std::optional<ProcessError>& spaceError) {
  // The engine's copy of the result goes to the work folder below home.
  const qint64 freeSpace = CommondFunc::freeSizeForPath(QDir::homePath());
  // needed is the file size plus kSpaceMargin. When a known freeSpace is below that, the file
  // fails without any engine call.
  const qint64 needed = model->fileSize() + kSpaceMargin;
  // -1: the free space cannot be told; the engine then finds out itself.
  if (freeSpace >= 0 && needed > freeSpace) {
    const QString text = QStringLiteral("not enough free space in the home folder: %1 needed, %2 free")
                             .arg(PublicFunction::sizeStrWith(needed), PublicFunction::sizeStrWith(freeSpace));
    // Each file that runs short overwrites this, so the batch ends with the last shortage.
    spaceError = ProcessError{ProcessError::kNotEnoughSpace, text};
    model->setErrorText(text);
    return false;
  }
  IVideoRepairManager* manager = manager_;
  if (!manager) {
    model->setErrorText(engineUnavailableText());
    return false;
  }
  const std::wstring path = PublicFunction::wcharFromString(model->rawFilePath());
  const std::wstring sample = PublicFunction::wcharFromString(model->sampleFilePath());
  if (path.empty()) {
    model->setErrorText(QStringLiteral("the file no longer exists"));
    return false;
  }
  if (advance && sample.empty()) {
    model->setErrorText(QStringLiteral("no sample file was chosen"));
    return false;
  }
  // A stop that came since the file was taken up would otherwise let a whole
  // repair run before it counts.
  if (processState_ == ProcessStateRepairStopped) {
    model->setErrorText(kStoppedText);
    return false;
  }
  // The worker blocks here until the engine returns. Progress and texts for this file arrive as
  // notifications meanwhile and are applied through currentModel().
  const int result =
      advance ? manager->AdvanceRepair(path.c_str(), sample.c_str()) : manager->GeneralRepair(path.c_str());
  // A stop during the call fails the file whatever the engine returned.
  if (processState_ == ProcessStateRepairStopped) {
    // A cause the engine already reported is kept in place of the stop text.
    if (model->errorText().isEmpty()) model->setErrorText(kStoppedText);
    return false;
  }
  // A kNotifyError text received during the call wins; the generic text is used only when the
  // engine gave none.
  if (result != 0 && model->errorText().isEmpty()) model->setErrorText(QStringLiteral("the repair failed"));
  return result == 0;
}

// ---- save batch ----------------------------------------------------------

void VideoRepairProcessCtrl::saveRepairVideos(const QList<VideoRepairModelPtr>& models, const QString& dir) {
  {
    std::lock_guard lock(saveDirMutex_);
    // saveDir_ is held under its own mutex because volumeUnmount reads it through saveDir().
    saveDir_ = dir;
  }
  successCount_ = 0;
  failCount_ = 0;
  notRepairedCount_ = 0;
  stoppedCount_ = 0;
  tmpProgress_ = 0;
  // The empty list counts as 1 to avoid dividing by zero. With 3 files, step is 33 and
  // progressRate_ is one third.
  const int count = models.isEmpty() ? 1 : static_cast<int>(models.size());
  const int step = 100 / count;
  progressRate_ = 1.0 / count;
  currentRepairProgress_ = 0;
  // The state is set before the post, as in startRepair, so an immediate pause or stop is already
  // seen by the worker.
  setProcessState(ProcessStateSaving);
  totalCount_ = static_cast<int>(models.size());
  currentCount_ = 0;
  workQueue_.post([this, batch = toVector(models), dir, step] { runSaveBatch(batch, dir, step); });
}

void VideoRepairProcessCtrl::runSaveBatch(const std::vector<VideoRepairModelPtr>& models, const QString& dir,
                                          int step) {
  sendWillSave();
  for (size_t index = 0; index < models.size(); ++index) {
    const VideoRepairModelPtr& model = models[index];
    ++currentCount_;
    // This is the progress owed to earlier files. For the third of 3 files (index 2), it is 2 * 33
    // = 66.
    tmpProgress_ = static_cast<int>(index) * step;
    // Nothing was repaired, so there is nothing to save.
    if (model->repairState() == VideoRepairModel::RepairStateFailed) {
      // Unrepaired files are counted before the pause wait and the stop check, so they stay in
      // notRepairedCount_ even after a stop.
      ++failCount_;
      ++notRepairedCount_;
      continue;
    }
    waitWhileState(ProcessStateSavePaused);
    // A stop, reached directly or from a pause, fails each remaining file into stoppedCount_
    // without calling the engine.
    if (processState_ != ProcessStateSaving) {
      ++failCount_;
      ++stoppedCount_;
      continue;
    }
    // The previous save's cause; a repaired file has no repair cause to keep.
    model->setErrorText(QString());
    setCurrentModel(model);
    sendWillSaveEntity(model);
    const bool saved = saveOne(model, dir);
    setCurrentModel(nullptr);
    ++(saved ? successCount_ : failCount_);
    // A failure while the state is stopped counts in both failCount_ and stoppedCount_.
    if (!saved && processState_ == ProcessStateSaveStopped) ++stoppedCount_;
    sendDidSaveEntity(model, saved);
  }
  // didSave always receives no error; each file's outcome is in its own model and the counters.
  sendDidSave();
}

bool VideoRepairProcessCtrl::saveOne(const VideoRepairModelPtr& model, const QString& dir) {
  IVideoRepairManager* manager = manager_;
  if (!manager) {
    model->setErrorText(engineUnavailableText());
    return false;
  }
  const std::wstring path = PublicFunction::wcharFromString(model->rawFilePath());
  const std::wstring folder = PublicFunction::wcharFromString(dir);
  if (path.empty() || folder.empty()) {
    model->setErrorText(path.empty() ? QStringLiteral("the file no longer exists")
                                     : QStringLiteral("no folder was chosen to save into"));
    return false;
  }
  // The engine removes a copy it did not finish, so success means a whole
  // file under the name it reported, even when a stop came too late to
  // prevent it: the user is told it is there.
  if (manager->SaveAs(folder.c_str(), path.c_str()) == 0) return true;
  if (model->errorText().isEmpty())
    model->setErrorText(processState_ == ProcessStateSaveStopped ? kStoppedText : QStringLiteral("the save failed"));
  return false;
}

// ---- progress ------------------------------------------------------------

void VideoRepairProcessCtrl::raiseProgress(int percent) {
  // Progress is capped at 99 and only ever rises. compare_exchange_weak reloads current on
  // failure, so the loop ends once any thread has reached percent. For example, 40 raised to 120
  // becomes 99, and a later 30 changes nothing.
  percent = std::min(percent, 99);
  int current = currentRepairProgress_;
  while (current < percent && !currentRepairProgress_.compare_exchange_weak(current, percent)) {
  }
}

void VideoRepairProcessCtrl::notifyRepairProgress(const QVariantMap& userInfo) {
  // Records the time of the last engine report; onSimulationTick measures the silence from here.
  timeinterval_ = monotonicSeconds();
  const int percent =
      static_cast<int>(std::min(userInfo.value(QString::fromLatin1(kNotificationProgressKey)).toUInt(), 100u));
  const int type = userInfo.value(QString::fromLatin1(kNotificationTypeKey)).toInt();
  // Only repair and save progress are posted under this notification, so any other type is taken
  // as save progress.
  if (type == kNotifyRepairProgress) {
    raiseProgress(percent);
    sendRepairProgress();
  } else {
    // The file's share of the whole batch, on top of the files before it.
    raiseProgress(static_cast<int>(percent * progressRate_ + tmpProgress_));
    sendSaveProgress();
  }
}

void VideoRepairProcessCtrl::notifyEngineMessage(const QVariantMap& userInfo) {
  const VideoRepairModelPtr model = currentModel();
  // A message that comes between files, with no current model, is dropped.
  if (!model) return;
  const QString text = userInfo.value(QString::fromLatin1(kNotificationTextKey)).toString();
  switch (userInfo.value(QString::fromLatin1(kNotificationTypeKey)).toInt()) {
    case kNotifySaved:
      model->setSavedPath(text);
      break;
    case kNotifyError:
      model->setErrorText(text);
      break;
    case kNotifyWarning:
      model->setWarningText(text);
      break;
    case kNotifySkippedData: {
      // "<bytes> <regions>"
      const QStringList numbers = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
      bool bytesRead = false;
      bool regionsRead = false;
      const qulonglong bytes = numbers.value(0).toULongLong(&bytesRead);
      const qulonglong regions = numbers.value(1).toULongLong(&regionsRead);
      // "1024 3" sets 1024 bytes and 3 regions. "1024" alone, "1024 x" or three numbers leave the
      // model unchanged.
      if (numbers.size() == 2 && bytesRead && regionsRead) model->setSkippedData(bytes, regions);
      break;
    }
    default:
      break;
  }
}

void VideoRepairProcessCtrl::sendRepairProgress() {
  // The lock is held through the delegate call, so setCurrentModel cannot switch files while a
  // progress message is being delivered.
  std::lock_guard send(sendMutex_);
  const VideoRepairModelPtr model = currentModel();
  if (!model) return;
  if (VideoRepairProcessCtrlDelegate* delegate = delegate_)
    delegate->repairEntityProgress(this, model, currentRepairProgress_ / 100.0);
}

void VideoRepairProcessCtrl::sendSaveProgress() {
  std::lock_guard send(sendMutex_);
  const VideoRepairModelPtr model = currentModel();
  if (!model) return;
  if (VideoRepairProcessCtrlDelegate* delegate = delegate_)
    delegate->saveEntityProgress(this, model, currentRepairProgress_ / 100.0);
}

void VideoRepairProcessCtrl::createSimulationProgressTimer() {
  // Once shutdown has begun, no new timer is made.
  if (shuttingDown_) return;
  // Any earlier timer is replaced, so at most one timer ticks.
  destroySimulationProgressTimer();
  timer_ = new QTimer(this);
  timer_->setInterval(simulationPeriodMs_);
  connect(timer_, &QTimer::timeout, this, [this] { onSimulationTick(monotonicSeconds()); });
  timer_->start();
}

bool VideoRepairProcessCtrl::simulationTimerActive() const {
  return timer_ && timer_->isActive();
}

void VideoRepairProcessCtrl::destroySimulationProgressTimer() {
  delete timer_;
  timer_ = nullptr;
}

void VideoRepairProcessCtrl::onSimulationTick(double nowSeconds) {
  // A general repair is one ffmpeg run that reports nothing between its start
  // and its end; the bar moves on its own while the engine is silent.
  const double silence = simulationPeriodMs_ / 1000.0;
  // If the period were 500 ms, silence would be 0.5 s. A tick 0.7 s after the last report would
  // then add 8, and a pause would stop the bar.
  if (processState_ != ProcessStateRepairPaused && nowSeconds - timeinterval_ > silence) {
    int current = currentRepairProgress_;
    // Unlike raiseProgress this always writes, and it holds at 99 once reached.
    while (!currentRepairProgress_.compare_exchange_weak(current, std::min(current + 8, 99))) {
    }
  }
  // Sent off the main thread, like every other delegate message.
  tickQueue_.post([this] { sendRepairProgress(); });
}

// ---- delegate messages ---------------------------------------------------

void VideoRepairProcessCtrl::sendWillRepair(const std::optional<ProcessError>& error, bool advance) {
  // The flag is set before the delegate hears of the batch, so discardRepaired refuses for the
  // whole batch.
  isReparing_ = true;
  if (VideoRepairProcessCtrlDelegate* delegate = delegate_) delegate->willRepair(this, error, advance);
}

void VideoRepairProcessCtrl::sendDidRepair(const std::optional<ProcessError>& error, bool advance) {
  // The flag is cleared before didRepair, so a discardRepaired call made from inside that callback
  // is not refused on this account.
  isReparing_ = false;
  if (VideoRepairProcessCtrlDelegate* delegate = delegate_) delegate->didRepair(this, error, advance);
}

void VideoRepairProcessCtrl::sendWillSave() {
  isSaving_ = true;
  if (VideoRepairProcessCtrlDelegate* delegate = delegate_) delegate->willSave(this, std::nullopt);
}

void VideoRepairProcessCtrl::sendDidSave() {
  // The flag is cleared before didSave, for the same reason as in sendDidRepair.
  isSaving_ = false;
  if (VideoRepairProcessCtrlDelegate* delegate = delegate_) delegate->didSave(this, std::nullopt);
}

void VideoRepairProcessCtrl::sendWillRepairEntity(const VideoRepairModelPtr& model) {
  if (VideoRepairProcessCtrlDelegate* delegate = delegate_) delegate->willRepairEntity(this, model);
}

void VideoRepairProcessCtrl::sendDidRepairEntity(const VideoRepairModelPtr& model, bool success) {
  // The entity messages are sent from the worker thread. delegate_ is read once, so a delegate
  // nulled meanwhile (as in the destructor) simply gets nothing.
  if (VideoRepairProcessCtrlDelegate* delegate = delegate_) delegate->didRepairEntity(this, model, success);
}

void VideoRepairProcessCtrl::sendWillSaveEntity(const VideoRepairModelPtr& model) {
  if (VideoRepairProcessCtrlDelegate* delegate = delegate_) delegate->willSaveEntity(this, model);
}

void VideoRepairProcessCtrl::sendDidSaveEntity(const VideoRepairModelPtr& model, bool success) {
  if (VideoRepairProcessCtrlDelegate* delegate = delegate_) delegate->didSaveEntity(this, model, success);
}
