/*
 * Builds the main view (a step header, the repair list and two centred buttons) and drives the
 * add, repair and save sequence by switching the buttons' localisation keys. Each button keeps its
 * current key in a dynamic property. Its click handler dispatches on that key, not on the shown
 * text, and a language or font change rebuilds text and width from it. The list reports when a
 * batch starts and ends through delegate calls, which move the step and retitle the Repair button.
 * Every title or step change emits actionsChanged.
 */
#include "ui/VideoRepairCtrl.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/MainButton.h"
#include "ui/StepView.h"

namespace {

// The property under which each button keeps its key; repair() and addOrRemoveFilesAction()
// compare it against the same literals, so keys and literals must match exactly.
const char* const kTitleKey = "titleKey";

// The texts behind the buttons' keys; lupdate reads the //% lines.
QString buttonText(const QString& key) {
  //% "Repair"
  if (key == QLatin1String("Repair")) return qtTrId("Repair");
  //% "Cancel"
  if (key == QLatin1String("Cancel")) return qtTrId("Cancel");
  //% "Save"
  if (key == QLatin1String("Save")) return qtTrId("Save");
  //% "Add Files"
  if (key == QLatin1String("AddFiles")) return qtTrId("AddFiles");
  //% "Remove All"
  if (key == QLatin1String("RemoveAll")) return qtTrId("RemoveAll");
  // An unknown key is shown as it stands, untranslated.
  return key;
}

QStringList stepTexts() {
  //% "Add videos"
  //: First step of the header.
  const QString add = qtTrId("AddVideo");
  //% "Repair videos"
  const QString repair = qtTrId("RepairVideo");
  //% "Save videos"
  const QString save = qtTrId("ExportVideo");
  // The order must match the Step values (0 adding, 1 repairing, 2 saving), because setStep hands
  // the step straight to the header as an index.
  return {add, repair, save};
}

// 48 high, and as wide as the larger of 180 and the title plus 40.
void fitButton(QPushButton* button) {
  button->setFixedHeight(48);
  // Example: a title 200 px wide gives max(180, 240) = 240, while a 50 px title gives 180. It runs
  // on every retitle, so a longer translation widens the button.
  button->setFixedWidth(std::max(180, button->fontMetrics().horizontalAdvance(button->text()) + 40));
}

}  // namespace

VideoRepairCtrl::VideoRepairCtrl(IVideoRepairManager* manager, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("VideoRepairCtrl"));
  steps_ = new StepView(this);
  steps_->setObjectName(QStringLiteral("stepView"));
  list_ = new VideoRepairListViewCtrl(manager, this);
  list_->setDelegate(this);

  add_ = new MainButton(this);
  add_->setObjectName(QStringLiteral("addButton"));
  repair_ = new MainButton(this);
  repair_->setObjectName(QStringLiteral("repairButton"));
  repair_->setDefault(true);
  QFont strong = repair_->font();
  strong.setBold(true);
  repair_->setFont(strong);
  connect(add_, &QPushButton::clicked, this, [this] { addOrRemoveFilesAction(); });
  connect(repair_, &QPushButton::clicked, this, [this] { repair(); });
  connect(list_, &VideoRepairListViewCtrl::stateChanged, this, [this] { emit actionsChanged(); });

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(24, 16, 24, 20);
  buttons->setSpacing(16);
  buttons->addStretch(1);
  buttons->addWidget(add_);
  buttons->addWidget(repair_);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(steps_);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);

  // No key is set yet, so this call fills only the step texts; the two setters below then give the
  // keys.
  retranslate();
  setRepairTitle(QStringLiteral("Repair"));
  setAddTitle(QStringLiteral("AddFiles"));
  setStep(StepAdding);
}

QString VideoRepairCtrl::repairTitleKey() const {
  return repair_->property(kTitleKey).toString();
}
QString VideoRepairCtrl::addTitleKey() const {
  return add_->property(kTitleKey).toString();
}
int VideoRepairCtrl::step() const {
  return steps_->selectedIndex();
}

void VideoRepairCtrl::setRepairTitle(const QString& key) {
  repair_->setProperty(kTitleKey, key);
  repair_->setText(buttonText(key));
  fitButton(repair_);
  emit actionsChanged();
}

void VideoRepairCtrl::setAddTitle(const QString& key) {
  add_->setProperty(kTitleKey, key);
  add_->setText(buttonText(key));
  fitButton(add_);
  emit actionsChanged();
}

void VideoRepairCtrl::setStep(int step) {
  steps_->setSelectedIndex(step);
  // Nothing may be added or removed while the engine works on the list.
  add_->setEnabled(step != StepRepairing);
  emit actionsChanged();
}

void VideoRepairCtrl::retranslate() {
  steps_->setSteps(stepTexts());
  // The key is read back from the property, so the same state is shown again in the new language;
  // an empty key is skipped.
  if (!repairTitleKey().isEmpty()) setRepairTitle(repairTitleKey());
  if (!addTitleKey().isEmpty()) setAddTitle(addTitleKey());
}

void VideoRepairCtrl::changeEvent(QEvent* event) {
  // Font changes also retranslate, because fitButton measures the text with the button's font.
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) retranslate();
  QWidget::changeEvent(event);
}

void VideoRepairCtrl::repair() {
  const QString key = repairTitleKey();
  if (key == QLatin1String("Repair")) {
    // Add becomes RemoveAll only when a batch really started; the step and the Cancel title come
    // later through videoRepairListViewCtrlWillRepair.
    if (list_->startRepairForAdvance(false)) setAddTitle(QStringLiteral("RemoveAll"));
  } else if (key == QLatin1String("Save")) {
    saveActionWith(VideoRepairListViewCtrl::SaveTypeAll);
  } else if (key == QLatin1String("Cancel")) {
    // stopRepair asks the user first; the titles change only when the list reports that the batch
    // ended.
    list_->stopRepair();
  }
}

void VideoRepairCtrl::addOrRemoveFilesAction() {
  if (addTitleKey() == QLatin1String("AddFiles")) {
    list_->addFilesAction();
    return;
  }
  // The list can refuse (work running, or the user keeps unsaved results), and then every title
  // stays as it was.
  if (!list_->removeFilesAction()) return;
  setStep(StepAdding);
  setAddTitle(QStringLiteral("AddFiles"));
  setRepairTitle(QStringLiteral("Repair"));
}

void VideoRepairCtrl::saveActionWith(int saveType) {
  list_->saveRepairVideosModalFor(window(), saveType);
}

void VideoRepairCtrl::savePreviewVideo() {
  if (QWidget* main = window()) {
    // The request comes from the preview player, so the main window is brought forward before the
    // save panel opens over it.
    main->show();
    main->raise();
    main->activateWindow();
  }
  saveActionWith(VideoRepairListViewCtrl::SaveTypePreview);
}

void VideoRepairCtrl::videoRepairListViewCtrlWillRepair(VideoRepairListViewCtrl*, bool) {
  setStep(StepRepairing);
  setRepairTitle(QStringLiteral("Cancel"));
}

void VideoRepairCtrl::videoRepairListViewCtrlDidRepair(VideoRepairListViewCtrl*, bool) {
  // Add keeps RemoveAll here, so the list can be emptied after saving.
  setStep(StepSaving);
  setRepairTitle(QStringLiteral("Save"));
}

void VideoRepairCtrl::saveSuccessModelFor(VideoRepairListViewCtrl*, const VideoRepairModelPtr&) {
  saveActionWith(VideoRepairListViewCtrl::SaveTypeSingle);
}

void VideoRepairCtrl::listViewDidAddFileFor(VideoRepairListViewCtrl*) {
  // A file added after a repair makes the button read Repair again, so the new rows can be
  // repaired; the step is left as it is.
  setRepairTitle(QStringLiteral("Repair"));
}
