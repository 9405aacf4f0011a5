/*
 * Owns the repair table, its model and a VideoRepairProcessCtrl engine, and joins user actions
 * (drops, the add panel, row buttons, the preview, the sample window, the save panel) to the
 * engine's delegate callbacks. The callbacks do their UI work through onMain, which queues it onto
 * this object and drops it once quitting_ is set. Shared row pointers (the previewed row, the
 * single save row, the single advance row, the running and saving batches) narrow what a repair or
 * save acts on, and are cleared when rows go or a batch ends. panelOpen_ keeps the save panel and
 * the sample window from stacking. alreadyRepair_ refuses drops from the first repair until the
 * list is emptied.
 */
#include "ui/VideoRepairListViewCtrl.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QScopedValueRollback>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include "core/CommondFunc.h"
#include "core/PublicFunction.h"
#include "core/SaveDestination.h"
#include "core/VideoRepairProcessCtrl.h"
#include "core/YXLog.h"
#include "ui/AlertTexts.h"
#include "ui/FilePanels.h"
#include "ui/OperationCell.h"
#include "ui/PreviewPort.h"
#include "ui/ProgressWindowCtrl.h"
#include "ui/RepairTableView.h"
#include "ui/VideoRepairTableModel.h"
#include "ui/YXAlert.h"

namespace {

void log(const QString& line) {
  YXLog::shareYXLog().writeMyLog(line);
}

}  // namespace

const QStringList& VideoRepairListViewCtrl::validVideoExtensions() {
  // Compared with the lowercased suffix, so "CLIP.MP4" passes; a file with no suffix never does.
  static const QStringList extensions{"mov", "mp4", "3gp", "m2ts", "mkv", "mts", "avi", "flv", "m4v"};
  return extensions;
}

bool VideoRepairListViewCtrl::isValidVideo(const QString& path) {
  // The suffix is what follows the last dot, so "a.tar.mp4" gives "mp4".
  return validVideoExtensions().contains(QFileInfo(path).suffix().toLower());
}

VideoRepairListViewCtrl::VideoRepairListViewCtrl(IVideoRepairManager* manager, QWidget* parent)
    : QWidget(parent), processCtrl_(std::make_unique<VideoRepairProcessCtrl>()) {
  setObjectName(QStringLiteral("VideoRepairListViewCtrl"));
  // Opens the folder with the system's handler; didSave calls it only after a save that wrote at
  // least one file.
  revealFolder_ = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
  setUpTable();
  processCtrl_->initWith(manager);
  processCtrl_->setDelegate(this);

  sampleCtrl_ = new VideoAdvanceSampleCtrl(this);
  sampleCtrl_->setFilterExtensions(validVideoExtensions());
  sampleCtrl_->setDelegate(this);
  // The sample window turns the preview's requests off while it is open and back on when it
  // closes; previewPort_ may be unset.
  sampleCtrl_->previewMayPost = [this](bool canPost) {
    if (previewPort_) previewPort_->setCanPostRequests(canPost);
  };
  progressSheet_ = new ProgressWindowCtrl(this);
  // The progress sheet asks here whether a save should stop, which pauses the save around the
  // question.
  progressSheet_->shouldStopForRecover = [this] { return shouldStopForRecover(); };
}

VideoRepairListViewCtrl::~VideoRepairListViewCtrl() {
  // No message may reach a half-destroyed list: detach, then let the
  // controller end its batch and its worker.
  processCtrl_->setDelegate(nullptr);
  processCtrl_.reset();
}

void VideoRepairListViewCtrl::setUpTable() {
  model_ = new VideoRepairTableModel(this);
  table_ = new RepairTableView(this);
  table_->setObjectName(QStringLiteral("repairTable"));
  table_->setModel(model_);
  //% "Videos to repair"
  table_->setAccessibleName(qtTrId("AccessibleRepairList"));
  QHeaderView* header = table_->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Fixed);
  header->setStretchLastSection(false);
  table_->viewport()->installEventFilter(this);
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(false);
  // One order per column, starting descending, so the first click on a heading flips it to
  // ascending.
  for (int column = 0; column < VideoRepairTableModel::ColumnCount; ++column) sortOrders_ << Qt::DescendingOrder;
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) { sortByColumn(column); });

  // A drop is accepted if a repair has not started and at least one path has a video suffix; the
  // others are only counted.
  table_->canDrop = [this](const QStringList& paths) {
    if (alreadyRepair_) return false;
    return std::any_of(paths.begin(), paths.end(), [](const QString& path) { return isValidVideo(path); });
  };
  connect(table_, &RepairTableView::filesDropped, this, [this](const QStringList& paths) {
    // Reset for each drop, so the alert counts only this drop's rejected files.
    notFormatCount_ = 0;
    for (const QString& path : paths) {
      if (isValidVideo(path)) {
        updateFilesFor(path);
        lastAddFolder_ = QFileInfo(path).absolutePath();
      } else {
        ++notFormatCount_;
      }
    }
  });
  // Queued through onMain, so the count is shown after the drag has ended, not inside the event
  // that ended it.
  connect(table_, &RepairTableView::draggingEnd, this, [this] { onMain([this] { showRejectedCount(); }); });
  connect(table_, &RepairTableView::addFilesRequested, this, [this] { addFilesAction(); });
  connect(table_, &RepairTableView::deleteRequested, this, [this](int row) {
    const VideoRepairModelPtr model = model_->at(row);
    // The Delete key removes only rows that were never repaired, and only while no repair runs.
    if (model && model->repairState() == VideoRepairModel::RepairStateNone && !isWorking()) oprationAction(row, 1);
  });

  // Each insert gives new rows their cells and rebuilds the tab order.
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { refreshOperationCells(); });
  // An emptied list forgets its sort, as a new one has none.
  auto forgetSortWhenEmpty = [this] {
    if (model_->rowCount() == 0) table_->horizontalHeader()->setSortIndicatorShown(false);
  };
  connect(model_, &QAbstractItemModel::rowsRemoved, this, [this, forgetSortWhenEmpty] {
    refreshOperationCells();
    forgetSortWhenEmpty();
  });
  connect(model_, &QAbstractItemModel::modelReset, this, [this, forgetSortWhenEmpty] {
    refreshOperationCells();
    forgetSortWhenEmpty();
  });
  connect(model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
    // Every row in the changed range gets its cell redrawn and its height refitted.
    for (int row = from.row(); row <= to.row(); ++row) refreshOperationCell(row);
  });

  // The list sits in a rounded frame with a margin to the window's edges.
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("listFrame"));
  frame->setStyleSheet(
      QStringLiteral("QFrame#listFrame { background: palette(base); border: 1px solid palette(midlight);"
                     " border-radius: 8px; }"));
  auto* inner = new QVBoxLayout(frame);
  inner->setContentsMargins(1, 4, 1, 4);
  inner->addWidget(table_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 0);
  layout->addWidget(frame);
}

// ---- rows -------------------------------------------------------------------

bool VideoRepairListViewCtrl::eventFilter(QObject* watched, QEvent* event) {
  // Columns are laid out again on each viewport resize; the base result is returned, so the resize
  // still goes through.
  if (watched == table_->viewport() && event->type() == QEvent::Resize) layoutColumns();
  return QWidget::eventFilter(watched, event);
}

void VideoRepairListViewCtrl::layoutColumns() {
  using Model = VideoRepairTableModel;
  QHeaderView* header = table_->horizontalHeader();
  const QFontMetrics text(table_->font());
  const QFontMetrics heading(header->font());
  // A heading needs its words, its padding and room for the sort arrow.
  auto fitHeading = [&](int column, int content) {
    const QString title = model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    return std::max(heading.horizontalAdvance(title) + 40, content);
  };
  // Example: if "999.99 MB" measures 60 px and the heading "Size" 30 px, the column is max(30 +
  // 40, 60 + 24) = 84.
  const int size = fitHeading(Model::ColumnSize, text.horizontalAdvance(QStringLiteral("999.99 MB")) + 24);
  const int date = fitHeading(Model::ColumnDate, text.horizontalAdvance(QStringLiteral("00-00-0000")) + 24);
  const int nameMin = fitHeading(Model::ColumnName, text.horizontalAdvance(QStringLiteral("M")) * 8);
  const int pathMin = fitHeading(Model::ColumnPath, text.horizontalAdvance(QStringLiteral("M")) * 8);
  // The play button, the longest link and a margin.
  const int operationMin = fitHeading(Model::ColumnOperation, text.horizontalAdvance(qtTrId("AdvanceRepair")) +
                                                                  text.horizontalAdvance(QStringLiteral("M")) * 6);
  const int width = table_->viewport()->width();

  // The widest columns take their share; the path gets what is left. When
  // even the least does not fit, the date goes first, then the size, and
  // the table scrolls sideways rather than squeezing a heading to a stub.
  bool showDate = true;
  bool showSize = true;
  // Name takes a fifth of the width and operation 34 percent, each capped at 280 and 440 unless
  // its minimum is larger. At 1000 px that is 200 and 340, if the minimums are below those.
  int name = std::clamp(width / 5, nameMin, std::max(nameMin, 280));
  int operation = std::clamp(width * 34 / 100, operationMin, std::max(operationMin, 440));
  // A lambda, because the room for the path changes as showDate and showSize are cleared.
  auto pathRoom = [&] { return width - name - operation - (showSize ? size : 0) - (showDate ? date : 0); };
  if (pathRoom() < pathMin) showDate = false;
  if (pathRoom() < pathMin) showSize = false;
  // With neither date nor size shown, name and operation fall to their minimums; the path still
  // gets at least pathMin, so the columns can exceed the viewport and the table scrolls.
  if (pathRoom() < pathMin) {
    name = nameMin;
    operation = operationMin;
  }
  const int path = std::max(pathMin, pathRoom());
  table_->setColumnHidden(Model::ColumnDate, !showDate);
  table_->setColumnHidden(Model::ColumnSize, !showSize);
  header->resizeSection(Model::ColumnName, name);
  // Hidden columns are sized too, so they come back at their width when shown again.
  header->resizeSection(Model::ColumnSize, size);
  header->resizeSection(Model::ColumnPath, path);
  header->resizeSection(Model::ColumnDate, date);
  header->resizeSection(Model::ColumnOperation, operation);
  // A row's height depends on the operation column's width, so every row is refitted.
  for (int row = 0; row < model_->rowCount(); ++row) fitRowHeight(row);
}

OperationCell* VideoRepairListViewCtrl::operationCell(int row) const {
  // Null for a row whose cell has not been made yet.
  return qobject_cast<OperationCell*>(table_->indexWidget(model_->index(row, VideoRepairTableModel::ColumnOperation)));
}

void VideoRepairListViewCtrl::refreshOperationCells() {
  for (int row = 0; row < model_->rowCount(); ++row) {
    const QModelIndex index = model_->index(row, VideoRepairTableModel::ColumnOperation);
    auto* cell = qobject_cast<OperationCell*>(table_->indexWidget(index));
    if (!cell) {
      // Only rows without a cell get a new one; existing cells keep their connection.
      cell = new OperationCell;
      // The cell finds its row when clicked: rows move when others go.
      const std::weak_ptr<VideoRepairModel> entry = model_->at(row);
      connect(cell, &OperationCell::action, this, [this, entry](int flag) {
        if (const auto model = entry.lock()) oprationAction(model_->rowOf(model.get()), flag);
      });
      table_->setIndexWidget(index, cell);
    }
    refreshOperationCell(row);
  }
  // Tab walks from the table through the rows' buttons in row order, then on
  // to the window's buttons (cells are made after them).
  QWidget* previous = table_;
  for (int row = 0; row < model_->rowCount(); ++row) {
    // The loop above gave every row a cell, so the lookup here is not null.
    const auto buttons = operationCell(row)->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    for (QAbstractButton* button : buttons) {
      QWidget::setTabOrder(previous, button);
      previous = button;
    }
  }
}

void VideoRepairListViewCtrl::refreshOperationCell(int row) {
  OperationCell* cell = operationCell(row);
  const VideoRepairModelPtr model = model_->at(row);
  if (!cell || !model) return;
  cell->show(model->repairState(), model_->progressOf(model.get()), model->fileName(), outcomeDetail(*model),
             !model->warningText().isEmpty());
  // The detail text can change length, and with it the cell's height.
  fitRowHeight(row);
}

QString VideoRepairListViewCtrl::outcomeDetail(const VideoRepairModel& model) {
  QStringList lines;
  // A failure's cause, or after a save that failed, the save's.
  if (!model.errorText().isEmpty()) lines << model.errorText();
  if (model.repairState() == VideoRepairModel::RepairStateSucceeded) {
    if (!model.warningText().isEmpty()) lines << model.warningText();
    if (model.skippedBytes() > 0) {
      const QString size = PublicFunction::sizeStrWith(static_cast<qint64>(model.skippedBytes()));
      // Example: with a 100 MB file, 60 MB skipped gives 120 > 100 and the sample tip; 30 MB
      // skipped gives the skipped-stretches tip. A size of 0 never takes the sample tip.
      if (model.fileSize() > 0 && model.skippedBytes() * 2 > static_cast<uint64_t>(model.fileSize())) {
        // Most of the file unused: the sample is the likelier culprit than the damage.
        //% "%1 of the damaged file did not match the sample.\nA sample shot with the same camera and settings may recover more."
        lines << qtTrId("SampleMismatchTips").arg(size);
      } else {
        //% "%1 of the damaged file could not be used; everything else was recovered.\nSkipped stretches: %2."
        lines << qtTrId("SkippedDataTips").arg(size).arg(model.skippedRegions());
      }
    }
    //% "Saved as %1"
    if (!model.savedPath().isEmpty()) lines << qtTrId("SavedAsTips").arg(model.savedPath());
  }
  // Empty when there is nothing to say.
  return lines.join(QLatin1Char('\n'));
}

void VideoRepairListViewCtrl::fitRowHeight(int row) {
  OperationCell* cell = operationCell(row);
  if (!cell) return;
  const int width = table_->columnWidth(VideoRepairTableModel::ColumnOperation);
  // A row is never lower than kRowHeight, and grows when the cell needs more at this width.
  table_->setRowHeight(row, std::max(kRowHeight, cell->heightFor(width)));
}

void VideoRepairListViewCtrl::sortByColumn(int column) {
  // The operation column and any later column cannot be sorted; nothing sorts during a repair or
  // on an empty list.
  if (isWorking() || !hasData() || column < 0 || column >= VideoRepairTableModel::ColumnOperation) return;
  Qt::SortOrder& order = sortOrders_[column];
  // Each click flips the column's own order, kept separately for each column.
  order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
  model_->sortList(column, order);
  table_->horizontalHeader()->setSortIndicatorShown(true);
  table_->horizontalHeader()->setSortIndicator(column, order);
}

// ---- adding and removing ---------------------------------------------------

void VideoRepairListViewCtrl::updateFilesFor(const QString& path) {
  // Paths are not checked for duplicates; the same file can be listed twice, which discardWorkCopy
  // allows for.
  model_->append(std::make_shared<VideoRepairModel>(path));
  log(QStringLiteral("add file: %1").arg(path));
  // The delegate sets the Repair button back to Repair.
  if (delegate_) delegate_->listViewDidAddFileFor(this);
}

bool VideoRepairListViewCtrl::addDroppedFiles(const QStringList& paths) {
  // Nothing is counted or added unless at least one path is valid; false lets the caller refuse
  // the drop.
  if (alreadyRepair_ || !std::any_of(paths.begin(), paths.end(), isValidVideo)) return false;
  notFormatCount_ = 0;
  for (const QString& path : paths) {
    if (isValidVideo(path)) {
      // Stored as an absolute path.
      updateFilesFor(QFileInfo(path).absoluteFilePath());
      lastAddFolder_ = QFileInfo(path).absolutePath();
    } else {
      ++notFormatCount_;
    }
  }
  // The rejected count is shown queued and then reset.
  onMain([this] { showRejectedCount(); });
  return true;
}

void VideoRepairListViewCtrl::showRejectedCount() {
  if (notFormatCount_ > 0) YXAlert::show(AlertTexts::rejectedDrop(notFormatCount_), this);
  // Reset so a later alert does not count these files again.
  notFormatCount_ = 0;
}

void VideoRepairListViewCtrl::addFilesAction() {
  //% "Supported formats: %1"
  OpenVideoPanel panel(window(), validVideoExtensions(),
                       qtTrId("SupportFormatTips").arg(AlertTexts::supportedFormatsTips()));
  //% "Add Files"
  panel.setWindowTitle(qtTrId("AddFiles"));
  // Where the user last took videos from: the next ones are likely there too.
  if (!lastAddFolder_.isEmpty() && QFileInfo(lastAddFolder_).isDir()) panel.setDirectory(lastAddFolder_);
  if (panel.exec() != QDialog::Accepted) return;
  const QStringList chosen = panel.selectedFiles();
  // The folder of the first chosen file is remembered for the next panel.
  if (!chosen.isEmpty()) lastAddFolder_ = QFileInfo(chosen.first()).absolutePath();
  // The panel is given the extension list, so these paths are added without a suffix check.
  for (const QString& path : chosen) updateFilesFor(path);
}

bool VideoRepairListViewCtrl::removeFilesAction() {
  // Refused while a repair or save runs; the caller then keeps its titles.
  if (isWorking() || isSaving()) return false;
  const QList<VideoRepairModelPtr> entries = model_->videoRepairList();
  const qint64 unsaved = std::count_if(entries.begin(), entries.end(), [](const VideoRepairModelPtr& model) {
    return model->repairState() == VideoRepairModel::RepairStateSucceeded && model->savedPath().isEmpty();
  });
  // The user is asked only when some repaired rows are unsaved; any answer but 1 keeps the list.
  if (unsaved > 0 && YXAlert::show(AlertTexts::removeUnsaved(unsaved), this) != 1) return false;
  // Drops are allowed again.
  alreadyRepair_ = false;
  currentPreviewModel_.reset();
  singleSuccessSaveModel_.reset();
  singleAdvanceModel_.reset();
  // Cleared first: discardWorkCopy returns early while any listed row shares the path, so with an
  // empty list every repaired path's copy is discarded.
  model_->clear();
  for (const VideoRepairModelPtr& model : entries) discardWorkCopy(model);
  return true;
}

void VideoRepairListViewCtrl::removeRow(int row) {
  const VideoRepairModelPtr model = model_->at(row);
  if (!model || isWorking() || isSaving()) return;
  if (currentPreviewModel_ == model) currentPreviewModel_.reset();
  if (singleSuccessSaveModel_ == model) singleSuccessSaveModel_.reset();
  if (singleAdvanceModel_ == model) singleAdvanceModel_.reset();
  model_->removeAt(row);
  // Called after removeAt, so this row no longer counts as another user of its path.
  discardWorkCopy(model);
}

void VideoRepairListViewCtrl::discardWorkCopy(const VideoRepairModelPtr& model) {
  // The engine keeps one copy per path: another row of the same file still needs it.
  const QString path = model->rawFilePath();
  for (const VideoRepairModelPtr& other : model_->videoRepairList())
    if (other->rawFilePath() == path) return;
  // Only a repaired row has a copy to discard; the log line appears only when the engine reports a
  // discard.
  if (model->repairState() == VideoRepairModel::RepairStateSucceeded && processCtrl_->discardRepaired(path))
    log(QStringLiteral("discarded the repaired copy of %1").arg(path));
}

bool VideoRepairListViewCtrl::hasData() const {
  return model_->rowCount() > 0;
}
bool VideoRepairListViewCtrl::isWorking() const {
  return processCtrl_->isReparing();
}
bool VideoRepairListViewCtrl::isSaving() const {
  return processCtrl_->isSaving();
}

// ---- repair batches ----------------------------------------------------------

QList<VideoRepairModelPtr> VideoRepairListViewCtrl::repairVideosForAdvance(bool advance) const {
  // A single file chosen in the sample window replaces the selection.
  if (singleAdvanceModel_) return {singleAdvanceModel_};
  QList<VideoRepairModelPtr> batch;
  for (const VideoRepairModelPtr& model : model_->videoRepairList()) {
    if (!model->selected()) continue;
    const int state = model->repairState();
    // Example: selected rows in states None, Failed and Succeeded give only the first to a plain
    // batch and the first two to an advance batch.
    if (advance ? state != VideoRepairModel::RepairStateSucceeded : state == VideoRepairModel::RepairStateNone)
      batch << model;
  }
  return batch;
}

bool VideoRepairListViewCtrl::startRepairForAdvance(bool advance) {
  if (isWorking() || isSaving()) {
    // A single-file choice that did not start must not narrow the next batch.
    singleAdvanceModel_.reset();
    return false;
  }
  const QList<VideoRepairModelPtr> batch = repairVideosForAdvance(advance);
  // Recorded even for an empty batch; stopRepair uses it for the question's text.
  advanceRepair_ = advance;
  if (batch.isEmpty()) {
    singleAdvanceModel_.reset();
    YXAlert::show(AlertTexts::noFileForRepair(), this);
    return false;
  }
  // Drops are refused from here until the list is emptied.
  alreadyRepair_ = true;
  // Kept so willRepair can mark the rows waiting and didRepair can collect their causes.
  runningBatch_ = batch;
  processCtrl_->startRepair(batch, advance);
  return true;
}

void VideoRepairListViewCtrl::stopRepair() {
  if (!isWorking()) return;
  // The running file (and the engine's ffmpeg) waits while the user decides.
  processCtrl_->setProcessState(VideoRepairProcessCtrl::ProcessStateRepairPaused);
  bool batchEnded = false;
  const int answer = askAboutRunningBatch(AlertTexts::stopRepair(advanceRepair_), batchEnded);
  // The batch ended while the question was open, so there is nothing to resume or stop.
  if (batchEnded) return;
  // 1 stops the batch; any other answer resumes it.
  processCtrl_->setProcessState(answer == 1 ? VideoRepairProcessCtrl::ProcessStateRepairStopped
                                            : VideoRepairProcessCtrl::ProcessStateRepairing);
}

int VideoRepairListViewCtrl::askAboutRunningBatch(const AlertContent& question, bool& batchEnded, QWidget* over) {
  batchEnded = false;
  return YXAlert::show(question, over ? over : this, [this, &batchEnded](YXAlert* alert) {
    // The alert is the connection's context, so the link goes with the alert; a batch ending while
    // it is open closes it with 0.
    connect(this, &VideoRepairListViewCtrl::repairBatchEnded, alert, [alert, &batchEnded] {
      batchEnded = true;
      alert->done(0);
    });
  });
}

void VideoRepairListViewCtrl::pauseRepair(bool pause) {
  processCtrl_->setProcessState(pause ? VideoRepairProcessCtrl::ProcessStateRepairPaused
                                      : VideoRepairProcessCtrl::ProcessStateRepairing);
}

void VideoRepairListViewCtrl::stopRepairNoUI() {
  quitting_ = true;
  // Detached before stopping, and quitting_ drops the work already queued.
  processCtrl_->setDelegate(nullptr);
  processCtrl_->setProcessState(VideoRepairProcessCtrl::ProcessStateRepairStopped);
}

void VideoRepairListViewCtrl::destoryRepair() {
  // A save may still be running (only repairs count as work): it is stopped
  // and waited for before the engine goes.
  quitting_ = true;
  processCtrl_->setDelegate(nullptr);
  processCtrl_->shutdown();
}

void VideoRepairListViewCtrl::onMain(std::function<void()> work) {
  // Messages already on their way when the application quits show nothing:
  // a summary then would hold the quit behind a question.
  QMetaObject::invokeMethod(
      this,
      [this, work = std::move(work)] {
        if (!quitting_) work();
      },
      Qt::QueuedConnection);
}

void VideoRepairListViewCtrl::willRepair(VideoRepairProcessCtrl*, const std::optional<ProcessError>&, bool advance) {
  onMain([this, advance] {
    // The delegate is told first, so the buttons read Cancel before the rows change.
    if (delegate_) delegate_->videoRepairListViewCtrlWillRepair(this, advance);
    log(QStringLiteral("prepare update ui"));
    for (const VideoRepairModelPtr& model : runningBatch_)
      if (model->selected()) model_->setState(model.get(), VideoRepairModel::RepairStateWaiting);
    emit stateChanged();
  });
}

void VideoRepairListViewCtrl::willRepairEntity(VideoRepairProcessCtrl*, const VideoRepairModelPtr& model) {
  // Waiting becomes repairing; progress ticks then turn it into in progress.
  onMain([this, model] { model_->setState(model.get(), VideoRepairModel::RepairStateRepairing); });
}

void VideoRepairListViewCtrl::repairEntityProgress(VideoRepairProcessCtrl*, const VideoRepairModelPtr& model,
                                                   double progress) {
  onMain([this, model, progress] {
    // A row removed since the tick was sent is skipped.
    if (model_->rowOf(model.get()) < 0) return;
    // Only a file still being repaired moves: a late tick must not undo its end.
    const int state = model->repairState();
    if (state != VideoRepairModel::RepairStateRepairing && state != VideoRepairModel::RepairStateInProgress) return;
    model->setRepairState(VideoRepairModel::RepairStateInProgress);
    model_->setProgress(model.get(), progress);
  });
}

void VideoRepairListViewCtrl::didRepairEntity(VideoRepairProcessCtrl*, const VideoRepairModelPtr& model, bool success) {
  onMain([this, model, success] {
    model_->setState(model.get(),
                     success ? VideoRepairModel::RepairStateSucceeded : VideoRepairModel::RepairStateFailed);
  });
}

void VideoRepairListViewCtrl::didRepair(VideoRepairProcessCtrl* ctrl, const std::optional<ProcessError>& error,
                                        bool advance) {
  AlertTexts::RepairTally tally;
  tally.warned = ctrl->warningCount();
  // Counts are read now, before queueing. Warned files are among the successes, so 5 successes
  // with 2 warnings give 3 repaired and 2 warned.
  tally.repaired = ctrl->successCount() - tally.warned;
  tally.failed = ctrl->failCount();
  // Only kNotEnoughSpace marks the summary as a space error.
  tally.spaceError = error && error->code == ProcessError::kNotEnoughSpace;
  tally.advance = advance;
  onMain([this, tally]() mutable {
    // Each distinct failure cause in the batch is listed once.
    for (const VideoRepairModelPtr& model : runningBatch_)
      if (model->repairState() == VideoRepairModel::RepairStateFailed && !model->errorText().isEmpty() &&
          !tally.causes.contains(model->errorText()))
        tally.causes << model->errorText();
    runningBatch_.clear();
    // A question about this batch has nothing left to ask about.
    emit repairBatchEnded();
    // The delegate is told before the summary, so the buttons read Save while the alert is up.
    if (delegate_) delegate_->videoRepairListViewCtrlDidRepair(this, tally.advance);
    log(QStringLiteral("repair complete func"));
    // Cleared so the next batch uses the selection again.
    singleAdvanceModel_.reset();
    emit stateChanged();
    YXAlert::show(AlertTexts::repairSummary(tally), this);
    log(QStringLiteral("repair complete, advance: %1").arg(tally.advance ? 1 : 0));
  });
}

// ---- saving ------------------------------------------------------------------

QList<VideoRepairModelPtr> VideoRepairListViewCtrl::modelsForSaveType(int saveType) const {
  // Preview and single saves give an empty list when their row is unset; any other type takes the
  // selected rows.
  if (saveType == SaveTypePreview)
    return currentPreviewModel_ ? QList{currentPreviewModel_} : QList<VideoRepairModelPtr>{};
  if (saveType == SaveTypeSingle)
    return singleSuccessSaveModel_ ? QList{singleSuccessSaveModel_} : QList<VideoRepairModelPtr>{};
  QList<VideoRepairModelPtr> models;
  for (const VideoRepairModelPtr& model : model_->videoRepairList())
    if (model->selected()) models << model;
  return models;
}

void VideoRepairListViewCtrl::saveRepairVideosModalFor(QWidget* window, int saveType) {
  // A save is refused during a repair; the preview's button is re-enabled so it can ask again.
  if (isWorking()) {
    popAlertForRepairing();
    if (previewPort_) previewPort_->enableRecoverButton();
    return;
  }
  if (panelOpen_) {
    log(QStringLiteral("save request while a panel is open: ignored"));
    if (previewPort_) previewPort_->enableRecoverButton();
    return;
  }
  // A second save while one runs is ignored silently.
  if (isSaving()) return;
  // panelOpen_ stays true for the rest of the call and is restored on every return.
  const QScopedValueRollback<bool> panelOpen(panelOpen_, true);
  saveType_ = saveType;
  const QList<VideoRepairModelPtr> toSave = modelsForSaveType(saveType);
  // At least one repaired row must be among those to save.
  if (std::none_of(toSave.begin(), toSave.end(), [](const VideoRepairModelPtr& model) {
        return model->repairState() == VideoRepairModel::RepairStateSucceeded;
      })) {
    // A folder for nothing would only be an empty folder.
    YXAlert::show(AlertTexts::nothingToSave(), this);
    if (previewPort_) previewPort_->enableRecoverButton();
    return;
  }
  const QString documents = PublicFunction::documentDir();
  //% "Choose where to save the repaired videos. A new folder with this name is made for them."
  SaveFolderPanel panel(window ? window : this->window(), qtTrId("SaveRepairMessage"), PublicFunction::recoverFolder(),
                        QFileInfo(documents).isDir() ? documents : QDir::homePath());
  //% "Save Repaired Videos"
  panel.setWindowTitle(qtTrId("SaveRepairTitle"));
  QString chosen;
  // Runs when the user picks a folder; chosen is set only for a usable one, so an accepted panel
  // with chosen empty counts as cancelled.
  panel.validate = [this, &panel, &chosen](const QString& path) {
    qint64 total = 0;
    QList<qint64> sizes;
    for (const VideoRepairModelPtr& model : modelsForSaveType(saveType_)) {
      sizes << model->fileSize();
      total += model->fileSize();
    }
    const int code = SaveDestination::validateSaveTo(path, SaveDestination::neededSize(sizes));
    log(QStringLiteral("save destination %1: %2").arg(path).arg(code));
    if (code == SaveDestination::kUsable) {
      chosen = path;
      return true;
    }
    // The alert opens over the panel, which stays open for another choice.
    YXAlert::show(AlertTexts::saveDestination(code, total, int(sizes.size()), CommondFunc::errnum()), &panel);
    return false;
  };
  if (panel.exec() != QDialog::Accepted || chosen.isEmpty()) {
    if (previewPort_) previewPort_->enableRecoverButton();
    return;
  }
  chooseSaveFolder(chosen);
}

bool VideoRepairListViewCtrl::chooseSaveFolder(const QString& folder) {
  const QList<VideoRepairModelPtr> models = modelsForSaveType(saveType_);
  QList<qint64> sizes;
  for (const VideoRepairModelPtr& model : models) sizes << model->fileSize();
  // Checked again, so an unusable folder returns false without starting a save.
  if (SaveDestination::validateSaveTo(folder, SaveDestination::neededSize(sizes)) != SaveDestination::kUsable)
    return false;
  // The folder keeps the permissions the user's umask gives it: a save folder
  // open to everyone for writing helps nobody.
  createdSaveFolder_ = !QFileInfo::exists(folder);
  // A failed mkpath is only logged; the save still starts.
  if (!QDir().mkpath(folder)) log(QStringLiteral("create save folder failed: %1").arg(folder));
  // The single save row is cleared once its save starts.
  singleSuccessSaveModel_.reset();
  savingBatch_ = models;
  processCtrl_->saveRepairVideos(models, folder);
  emit stateChanged();
  return true;
}

void VideoRepairListViewCtrl::willSave(VideoRepairProcessCtrl*, const std::optional<ProcessError>&) {
  onMain([this] { progressSheet_->begin(); });
}

void VideoRepairListViewCtrl::saveEntityProgress(VideoRepairProcessCtrl* ctrl, const VideoRepairModelPtr&,
                                                 double progress) {
  // Counts are read now, before the work is queued.
  const qint64 current = ctrl->currentCount();
  const qint64 total = ctrl->totalCount();
  onMain([this, progress, current, total] { progressSheet_->updateProgress(progress, current, total); });
}

void VideoRepairListViewCtrl::didSave(VideoRepairProcessCtrl* ctrl, const std::optional<ProcessError>&) {
  AlertTexts::SaveTally tally;
  tally.saved = ctrl->successCount();
  tally.notRepaired = ctrl->notRepairedCount();
  tally.stopped = ctrl->stoppedCount();
  // failCount includes files never repaired and stopped ones: 5 failures, 2 not repaired and 1
  // stopped leave 2 real failures.
  tally.failed = ctrl->failCount() - tally.notRepaired - tally.stopped;
  const QString folder = ctrl->saveDir();
  onMain([this, tally, folder]() mutable {
    // Causes come from repaired rows left without a saved path and with an error other than
    // "stopped", each once.
    for (const VideoRepairModelPtr& model : savingBatch_)
      if (model->repairState() == VideoRepairModel::RepairStateSucceeded && model->savedPath().isEmpty() &&
          !model->errorText().isEmpty() && model->errorText() != QLatin1String("stopped") &&
          !tally.causes.contains(model->errorText()))
        tally.causes << model->errorText();
    savingBatch_.clear();
    if (previewPort_) previewPort_->enableRecoverButton();
    progressSheet_->end();
    progressSheet_->reset();
    // A folder made for this save that got nothing goes again.
    if (createdSaveFolder_ && tally.saved == 0 && QDir().rmdir(folder))
      log(QStringLiteral("removed empty save folder %1").arg(folder));
    createdSaveFolder_ = false;
    emit stateChanged();
    // Each row now names where its copy went, or why it did not.
    for (int row = 0; row < model_->rowCount(); ++row) refreshOperationCell(row);
    YXAlert::show(AlertTexts::saveSummary(tally), this);
    // The folder opens only when something was written to it.
    if (tally.saved > 0 && revealFolder_) revealFolder_(folder);
    // std::exchange reads and clears the flag in one step, so a held preview request is offered
    // once.
    if (std::exchange(previewAdvancePending_, false)) {
      if (currentPreviewModel_)
        previewClickAdvanceRepair();
      else if (previewPort_)
        previewPort_->setCanPostRequests(true);
    }
  });
}

bool VideoRepairListViewCtrl::shouldStopForRecover() {
  // The save pauses while the question is open; 1 stops it and true tells the progress sheet to
  // stop, any other answer resumes it.
  processCtrl_->setProcessState(VideoRepairProcessCtrl::ProcessStateSavePaused);
  if (YXAlert::show(AlertTexts::stopSave(), progressSheet_) == 1) {
    processCtrl_->setProcessState(VideoRepairProcessCtrl::ProcessStateSaveStopped);
    log(QStringLiteral("user click stop recover"));
    return true;
  }
  processCtrl_->setProcessState(VideoRepairProcessCtrl::ProcessStateSaving);
  return false;
}

void VideoRepairListViewCtrl::popAlertForRepairing() {
  // The repair pauses around the alert and then resumes, and the preview may post again.
  processCtrl_->setProcessState(VideoRepairProcessCtrl::ProcessStateRepairPaused);
  YXAlert::show(AlertTexts::repairing(), this);
  processCtrl_->setProcessState(VideoRepairProcessCtrl::ProcessStateRepairing);
  if (previewPort_) previewPort_->setCanPostRequests(true);
}

// ---- row actions, previews and the sample window ---------------------------------

void VideoRepairListViewCtrl::oprationAction(int row, int flag) {
  const VideoRepairModelPtr model = model_->at(row);
  if (!model) return;
  switch (flag) {
    case OperationCell::ActionDelete:
      removeRow(row);
      break;
    case OperationCell::ActionPreview:
      previewFor(row);
      break;
    case OperationCell::ActionAdvanceRepair:
      popAdvanceRepairFor(row, false);
      break;
    case OperationCell::ActionSave:
      // Remembered so SaveTypeSingle finds it; the delegate then calls saveActionWith with
      // SaveTypeSingle.
      singleSuccessSaveModel_ = model;
      if (delegate_) delegate_->saveSuccessModelFor(this, model);
      break;
    default:
      break;
  }
}

void VideoRepairListViewCtrl::previewFor(int row) {
  const VideoRepairModelPtr model = model_->at(row);
  if (!model) return;
  currentPreviewModel_ = model;
  QString path;
  // The engine fills path with the file to show.
  processCtrl_->preview(model, path);
  log(QStringLiteral("preview %1: %2").arg(model->fileName(), path));
  if (previewPort_) previewPort_->showPreview(model, path, model->advance());
}

void VideoRepairListViewCtrl::popAdvanceRepairFor(int row, bool fromPreview) {
  if (isWorking()) {
    popAlertForRepairing();
    return;
  }
  if (panelOpen_) {
    // The preview may ask again, unless the sample window itself is open.
    if (fromPreview && previewPort_ && !sampleCtrl_->isVisible()) previewPort_->setCanPostRequests(true);
    return;
  }
  if (isSaving()) {
    // Kept, not dropped: the preview's link stays held until it is answered.
    if (fromPreview) {
      // didSave looks at this flag and offers the sample window once the save ends.
      previewAdvancePending_ = true;
      log(QStringLiteral("advanced repair asked from the preview during a save: offered when the save ends"));
    }
    return;
  }
  const VideoRepairModelPtr model = model_->at(row);
  if (!model) return;
  const qint64 free = CommondFunc::freeSizeForPath(QDir::homePath());
  // A negative free size counts as unknown and does not block. Otherwise the file's size plus
  // kSpaceMargin must fit in the free space of the home folder.
  if (free >= 0 && model->fileSize() + VideoRepairProcessCtrl::kSpaceMargin > free) {
    YXAlert::show(AlertTexts::notEnoughSpaceForOne(), this);
    return;
  }
  // panelOpen_ is true while the sample window is up; popFor returns only when it has closed.
  const QScopedValueRollback<bool> panelOpen(panelOpen_, true);
  sampleCtrl_->popFor(row, window(), fromPreview, model->fileName());
}

void VideoRepairListViewCtrl::previewClickAdvanceRepair() {
  if (QWidget* main = window()) {
    main->show();
    main->raise();
    main->activateWindow();
  }
  // With no previewed row, or one no longer listed, row 0 is used.
  const int row = currentPreviewModel_ ? model_->rowOf(currentPreviewModel_.get()) : 0;
  popAdvanceRepairFor(row < 0 ? 0 : row, true);
}

void VideoRepairListViewCtrl::closePreviewWindow() {
  currentPreviewModel_.reset();
}

void VideoRepairListViewCtrl::videoAdvanceSampleCtrl(VideoAdvanceSampleCtrl* ctrl, const QString& samplePath,
                                                     bool applyAll) {
  // currentRow was set by popFor; a row that has gone since ends here.
  const VideoRepairModelPtr model = model_->at(ctrl->currentRow());
  if (!model) return;
  if (applyAll) {
    // A previewed file counts as repaired; from the preview the user asked
    // to repair it again.
    if (ctrl->fromPreview()) model_->setState(model.get(), VideoRepairModel::RepairStateFailed);
    for (const VideoRepairModelPtr& entry : model_->videoRepairList())
      if (entry->selected()) entry->setSampleFilePath(samplePath);
  } else {
    model->setSampleFilePath(samplePath);
    // The batch is just this row.
    singleAdvanceModel_ = model;
  }
  log(QStringLiteral("advance repair with sample %1, apply all: %2").arg(samplePath).arg(applyAll ? 1 : 0));
  // This may still refuse; it then clears singleAdvanceModel_ itself.
  startRepairForAdvance(true);
}
