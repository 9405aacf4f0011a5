// The main view: the three-step header, the list, and the two main buttons
// whose titles say what they do. The Repair button reads "Repair",
// "Cancel" or "Save"; the Add button "AddFiles" or "RemoveAll".
#pragma once

#include <QWidget>

#include "ui/VideoRepairListViewCtrl.h"

class QPushButton;
class StepView;

class VideoRepairCtrl : public QWidget, public VideoRepairListViewCtrlDelegate {
  Q_OBJECT
 public:
  enum Step : int { StepAdding = 0, StepRepairing = 1, StepSaving = 2 };

  explicit VideoRepairCtrl(IVideoRepairManager* manager, QWidget* parent = nullptr);

  VideoRepairListViewCtrl* listCtrl() const { return list_; }
  StepView* stepView() const { return steps_; }
  QPushButton* repairButton() const { return repair_; }
  QPushButton* addButton() const { return add_; }
  // The localisation keys the buttons show now.
  QString repairTitleKey() const;
  QString addTitleKey() const;
  int step() const;

  // The buttons' actions, by their titles.
  void repair();
  void addOrRemoveFilesAction();
  void saveActionWith(int saveType);
  // A save asked for from the preview player.
  void savePreviewVideo();

  // For the application: quit, pause, end.
  void pauseRepair(bool pause) { list_->pauseRepair(pause); }
  void stopWithNoUI() { list_->stopRepairNoUI(); }
  void destoryMgr() { list_->destoryRepair(); }
  bool isWorking() const { return list_->isWorking(); }
  bool hasScanData() const { return list_->hasData(); }

 signals:
  // The buttons' titles or the step changed: menus follow.
  void actionsChanged();

 protected:
  // VideoRepairListViewCtrlDelegate
  void videoRepairListViewCtrlWillRepair(VideoRepairListViewCtrl*, bool advance) override;
  void videoRepairListViewCtrlDidRepair(VideoRepairListViewCtrl*, bool advance) override;
  void saveSuccessModelFor(VideoRepairListViewCtrl*, const VideoRepairModelPtr& model) override;
  void listViewDidAddFileFor(VideoRepairListViewCtrl*) override;
  void changeEvent(QEvent* event) override;

 private:
  void setRepairTitle(const QString& key);
  void setAddTitle(const QString& key);
  void setStep(int step);
  void retranslate();

  StepView* steps_ = nullptr;
  VideoRepairListViewCtrl* list_ = nullptr;
  QPushButton* repair_ = nullptr;
  QPushButton* add_ = nullptr;
};
