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

  static const QStringList& validVideoExtensions();
  static bool isValidVideo(const QString& path);

  void setDelegate(VideoRepairListViewCtrlDelegate* delegate) { delegate_ = delegate; }
  void setPreviewPort(PreviewPort* port) { previewPort_ = port; }
  // How a saved folder is shown; the file manager unless a test says otherwise.
  void setRevealFolder(std::function<void(const QString&)> reveal) { revealFolder_ = std::move(reveal); }

  // ---- from the main view
  bool startRepairForAdvance(bool advance);
  void addFilesAction();
  void removeFilesAction();
  void stopRepair();
  void pauseRepair(bool pause);
  void stopRepairNoUI();
  void destoryRepair();
  bool isWorking() const;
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
  void refreshOperationCells();
  void refreshOperationCell(int row);
  QList<VideoRepairModelPtr> repairVideosForAdvance(bool advance) const;
  void showRejectedCount();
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
