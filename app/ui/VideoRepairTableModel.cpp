/*
 * Presents the repair list as a flat table whose rows are the shared repair models held in list_,
 * with each model's progress kept apart in a hash keyed by the model's address. Rows are found by
 * a linear scan, so a state or progress update naming a model that is no longer listed does
 * nothing. Every state or progress change re-signals the whole row, up to the operation column.
 * Sorting and clearing reset the model, while appending and removing one row use row insert and
 * remove notifications.
 */
#include "ui/VideoRepairTableModel.h"

#include <QLocale>
#include <algorithm>

#include "core/PublicFunction.h"
#include "ui/Pictures.h"

namespace {

// Any section outside the five columns gets an empty title.
QString headerKeyText(int column) {
  switch (column) {
    //% "File Name"
    case VideoRepairTableModel::ColumnName:
      return qtTrId("File Name");
    //% "File Size"
    case VideoRepairTableModel::ColumnSize:
      return qtTrId("File Size");
    //% "File Path"
    case VideoRepairTableModel::ColumnPath:
      return qtTrId("File Path");
    //% "Date Created"
    case VideoRepairTableModel::ColumnDate:
      return qtTrId("Date Created");
    //% "Operation"
    case VideoRepairTableModel::ColumnOperation:
      return qtTrId("Operation");
  }
  return QString();
}

}  // namespace

VideoRepairTableModel::VideoRepairTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int VideoRepairTableModel::rowCount(const QModelIndex& parent) const {
  // Only the invisible root has children, so any valid parent reports no rows.
  return parent.isValid() ? 0 : int(list_.size());
}

int VideoRepairTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

VideoRepairModelPtr VideoRepairTableModel::at(int row) const {
  // Out-of-range rows, including -1 from an invalid index, give a null pointer, which data()
  // answers with an empty value.
  return row >= 0 && row < list_.size() ? list_[row] : nullptr;
}

// Matches by address, not by content, and returns the first hit; the cost grows with the list
// length.
int VideoRepairTableModel::rowOf(const VideoRepairModel* model) const {
  for (int row = 0; row < list_.size(); ++row)
    if (list_[row].get() == model) return row;
  return -1;
}

QVariant VideoRepairTableModel::data(const QModelIndex& index, int role) const {
  const VideoRepairModelPtr model = at(index.row());
  if (!model) return {};
  // The custom roles answer for any column, before the column switch is reached.
  if (role == StateRole) return model->repairState();
  if (role == ProgressRole) return progressOf(model.get());
  // Display, tooltip and accessible text share one string, so a cell's tooltip repeats its visible
  // text.
  const bool text = role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole;
  switch (index.column()) {
    case ColumnName:
      // No check box: every listed file takes part in the batches and in
      // saving all, so a box would promise a choice that does not exist.
      if (text) return model->fileName();
      break;
    case ColumnSize:
      if (text) return PublicFunction::sizeStrWith(model->fileSize());
      if (role == Qt::TextAlignmentRole) return int(Qt::AlignVCenter | Qt::AlignLeft);
      break;
    case ColumnPath:
      if (text) return model->filePath();
      break;
    case ColumnDate:
      if (text) return model->createDateStr();
      break;
    // The operation column has no data of its own: its content comes from the operation cell
    // widgets.
    default:
      break;
  }
  return {};
}

QVariant VideoRepairTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return headerKeyText(section);
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignVCenter | Qt::AlignLeft);
  return {};
}

Qt::ItemFlags VideoRepairTableModel::flags(const QModelIndex& index) const {
  // Rows are not selectable; the operation cell's own buttons take focus.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled;
}

void VideoRepairTableModel::append(const VideoRepairModelPtr& model) {
  // First and last are both the current size: one new row at the end.
  beginInsertRows({}, int(list_.size()), int(list_.size()));
  list_.append(model);
  endInsertRows();
}

void VideoRepairTableModel::removeAt(int row) {
  if (row < 0 || row >= list_.size()) return;
  beginRemoveRows({}, row, row);
  // The progress entry goes while list_[row] still names the model, so no stale value stays in the
  // hash under that address.
  progress_.remove(list_[row].get());
  list_.removeAt(row);
  endRemoveRows();
}

void VideoRepairTableModel::clear() {
  beginResetModel();
  list_.clear();
  progress_.clear();
  endResetModel();
}

void VideoRepairTableModel::sortList(int column, Qt::SortOrder order) {
  auto less = [column](const VideoRepairModelPtr& a, const VideoRepairModelPtr& b) {
    switch (column) {
      case ColumnName:
        return QString::localeAwareCompare(a->fileName(), b->fileName()) < 0;
      case ColumnPath:
        return QString::localeAwareCompare(a->filePath(), b->filePath()) < 0;
      case ColumnSize:
        return a->fileSize() < b->fileSize();
      default:
        return a->createDateInterval() < b->createDateInterval();
    }
  };
  // The operation column and out-of-range columns leave the order untouched and cause no reset.
  if (column < ColumnName || column > ColumnDate) return;
  // A reset rather than a layout change: the operation cells are widgets
  // bound to rows, and are made again for the new order.
  beginResetModel();
  // A stable sort keeps equal keys in their current order, and descending swaps the comparator's
  // arguments instead of reversing the list. Sizes A=5, B=5, C=3 sorted descending stay A, B, C.
  if (order == Qt::AscendingOrder)
    std::stable_sort(list_.begin(), list_.end(), less);
  else
    std::stable_sort(list_.begin(), list_.end(), [&less](const auto& a, const auto& b) { return less(b, a); });
  endResetModel();
}

void VideoRepairTableModel::setState(const VideoRepairModel* model, int state) {
  const int row = rowOf(model);
  if (row < 0) return;
  list_[row]->setRepairState(state);
  // Finished, waiting and unstarted rows drop their progress, so progressOf gives 0 for them; any
  // other state keeps the last reported value.
  if (state == VideoRepairModel::RepairStateSucceeded || state == VideoRepairModel::RepairStateFailed ||
      state == VideoRepairModel::RepairStateWaiting || state == VideoRepairModel::RepairStateNone)
    progress_.remove(model);
  rowChanged(row);
}

void VideoRepairTableModel::setProgress(const VideoRepairModel* model, double progress) {
  const int row = rowOf(model);
  if (row < 0) return;
  // Out-of-range values are pinned: 1.2 is stored as 1.0 and -0.1 as 0.0.
  progress_[model] = std::clamp(progress, 0.0, 1.0);
  rowChanged(row);
}

double VideoRepairTableModel::progressOf(const VideoRepairModel* model) const {
  return progress_.value(model, 0.0);
}

void VideoRepairTableModel::rowChanged(int row) {
  // Spans every column, so views redraw the operation column too.
  emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}
