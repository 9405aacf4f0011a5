// The repair list: the files the user wants repaired, their rows and states,
// and the batches started from them. Files come from the open panel, from a
// drop or from the command line, filtered by extension. It is the repair
// process controller's delegate: the controller's messages arrive on its
// worker and are moved to the main thread here. The list itself is changed
// on the main thread only.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/VideoRepairModel.h"
#include "core/VideoRepairProcessCtrlDelegate.h"
#include "ui/VideoAdvanceSampleCtrl.h"

struct AlertContent;
class OperationCell;
class PreviewPort;
class ProgressWindowCtrl;
class RepairTableView;
class VideoRepairListViewCtrl;
class VideoRepairProcessCtrl;
class VideoRepairTableModel;
class IVideoRepairManager;

class VideoRepairListViewCtrlDelegate {
 public:
  virtual ~VideoRepairListViewCtrlDelegate() = default;
  // On the main thread.
  virtual void videoRepairListViewCtrlWillRepair(VideoRepairListViewCtrl*, bool /*advance*/) {}
  virtual void videoRepairListViewCtrlDidRepair(VideoRepairListViewCtrl*, bool /*advance*/) {}
  virtual void saveSuccessModelFor(VideoRepairListViewCtrl*, const VideoRepairModelPtr&) {}
  virtual void listViewDidAddFileFor(VideoRepairListViewCtrl*) {}
};

class VideoRepairListViewCtrl : public QWidget,
                                public VideoRepairProcessCtrlDelegate,
                                public VideoAdvanceSampleCtrlDelegate {
  Q_OBJECT
 public:
  enum SaveType : int { SaveTypePreview = 1, SaveTypeSingle = 2, SaveTypeAll = 3 };

  // `manager` may be null (the engine could not be loaded): every repair
  // then fails with that cause.
  explicit VideoRepairListViewCtrl(IVideoRepairManager* manager, QWidget* parent = nullptr);
  ~VideoRepairListViewCtrl() override;

  static constexpr int kRowHeight = 40;

  static const QStringList& validVideoExtensions();
  // What a finished row says under its verdict: the cause of a failure, the
  // warning about a kept result, what the scan stepped over, where it went.
  static QString outcomeDetail(const VideoRepairModel& model);
  static bool isValidVideo(const QString& path);

  void setDelegate(VideoRepairListViewCtrlDelegate* delegate) { delegate_ = delegate; }
  void setPreviewPort(PreviewPort* port) { previewPort_ = port; }
  // How a saved folder is shown; the file manager unless a test says otherwise.
  void setRevealFolder(std::function<void(const QString&)> reveal) { revealFolder_ = std::move(reveal); }

  // ---- from the main view
  bool startRepairForAdvance(bool advance);
  // The open panel, in the folder files were last added from.
  void addFilesAction();
  // Empties the list, after asking when repaired videos were not saved;
  // false when the user kept them (or work runs).
  bool removeFilesAction();
  // Removes one row; the engine's repaired copy of it goes too.
  void removeRow(int row);
  void stopRepair();
  void pauseRepair(bool pause);
  void stopRepairNoUI();
  void destoryRepair();
  bool isWorking() const;
  // Asks `question` over `over` (this list when null); the question goes
  // away by itself, answered 0 with `batchEnded` set, when the running
  // repair batch ends meanwhile.
  int askAboutRunningBatch(const AlertContent& question, bool& batchEnded, QWidget* over = nullptr);
  bool isSaving() const;
  bool hasData() const;
  void saveRepairVideosModalFor(QWidget* window, int saveType);

  // ---- adding files
  // Adds one file (no checks): a row in state 0.
  void updateFilesFor(const QString& path);
  // Adds the accepted files of a drop or a command line and tells the user
  // once how many others were left out. False when nothing could be added.
  bool addDroppedFiles(const QStringList& paths);

  // ---- saving: the checks behind the save panel's OK, then the batch.
  // True when the folder was accepted and the save started.
  bool chooseSaveFolder(const QString& folder);
  QList<VideoRepairModelPtr> modelsForSaveType(int saveType) const;

  // ---- row actions and the preview player's requests
  void oprationAction(int row, int flag);
  void previewFor(int row);
  void popAdvanceRepairFor(int row, bool fromPreview);
  void previewClickAdvanceRepair();
  void closePreviewWindow();
  VideoRepairModelPtr currentPreviewModel() const { return currentPreviewModel_; }

  // ---- what the window shows, for keyboard users, screen readers and tests
  VideoRepairTableModel* tableModel() const { return model_; }
  RepairTableView* tableView() const { return table_; }
  OperationCell* operationCell(int row) const;
  VideoAdvanceSampleCtrl* sampleCtrl() const { return sampleCtrl_; }
  ProgressWindowCtrl* progressSheet() const { return progressSheet_; }
  VideoRepairProcessCtrl* processCtrl() const { return processCtrl_.get(); }
  bool alreadyRepair() const { return alreadyRepair_; }
  void sortByColumn(int column);

  // VideoAdvanceSampleCtrlDelegate
  void videoAdvanceSampleCtrl(VideoAdvanceSampleCtrl* ctrl, const QString& samplePath, bool applyAll) override;

 signals:
  // On the main thread, after a batch or a save changed what can be done.
  void stateChanged();
  // On the main thread, when a repair batch has ended, before its summary.
  void repairBatchEnded();

 protected:
  // VideoRepairProcessCtrlDelegate, on the controller's threads.
  void willRepair(VideoRepairProcessCtrl*, const std::optional<ProcessError>& error, bool advance) override;
  void didRepair(VideoRepairProcessCtrl*, const std::optional<ProcessError>& error, bool advance) override;
  void willSave(VideoRepairProcessCtrl*, const std::optional<ProcessError>& error) override;
  void didSave(VideoRepairProcessCtrl*, const std::optional<ProcessError>& error) override;
  void willRepairEntity(VideoRepairProcessCtrl*, const VideoRepairModelPtr& model) override;
  void didRepairEntity(VideoRepairProcessCtrl*, const VideoRepairModelPtr& model, bool success) override;
  void repairEntityProgress(VideoRepairProcessCtrl*, const VideoRepairModelPtr& model, double progress) override;
  void saveEntityProgress(VideoRepairProcessCtrl*, const VideoRepairModelPtr& model, double progress) override;

 private:
  void setUpTable();
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Shares the table's width out to its columns.
  void layoutColumns();
  void refreshOperationCells();
  void refreshOperationCell(int row);
  void fitRowHeight(int row);
  QList<VideoRepairModelPtr> repairVideosForAdvance(bool advance) const;
  void showRejectedCount();
  void discardWorkCopy(const VideoRepairModelPtr& model);
  void popAlertForRepairing();
  bool shouldStopForRecover();
  void onMain(std::function<void()> work);

  VideoRepairListViewCtrlDelegate* delegate_ = nullptr;
  PreviewPort* previewPort_ = nullptr;
  std::function<void(const QString&)> revealFolder_;

  VideoAdvanceSampleCtrl* sampleCtrl_ = nullptr;
  ProgressWindowCtrl* progressSheet_ = nullptr;
  RepairTableView* table_ = nullptr;
  VideoRepairTableModel* model_ = nullptr;
  std::unique_ptr<VideoRepairProcessCtrl> processCtrl_;
  bool alreadyRepair_ = false;
  bool advanceRepair_ = false;
  int saveType_ = SaveTypeAll;
  qint64 notFormatCount_ = 0;
  QList<VideoRepairModelPtr> runningBatch_;
  QList<VideoRepairModelPtr> savingBatch_;
  bool createdSaveFolder_ = false;
  QString lastAddFolder_;
  // Set when the application ends: queued messages show nothing.
  bool quitting_ = false;
  VideoRepairModelPtr currentPreviewModel_;
  VideoRepairModelPtr singleSuccessSaveModel_;
  VideoRepairModelPtr singleAdvanceModel_;
  QList<Qt::SortOrder> sortOrders_;
  // A save panel or the sample window is open: nothing opens another.
  bool panelOpen_ = false;
  // The preview asked for an advanced repair during a save: the sample
  // window opens once the save has ended.
  bool previewAdvancePending_ = false;
};
