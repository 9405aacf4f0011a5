// The repair list as a table: one row per listed file, in list order. The
// list is changed on the main thread only; the rows' states and progress
// come from the repair process controller through the list controller.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

#include "core/VideoRepairModel.h"

class VideoRepairTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column : int { ColumnName = 0, ColumnSize, ColumnPath, ColumnDate, ColumnOperation, ColumnCount };
  enum Role : int {
    StateRole = Qt::UserRole + 1,  // repairState
    ProgressRole,                  // 0.0 to 1.0 of the file being repaired
  };

  explicit VideoRepairTableModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }

  const QList<VideoRepairModelPtr>& videoRepairList() const { return list_; }
  VideoRepairModelPtr at(int row) const;
  int rowOf(const VideoRepairModel* model) const;

  void append(const VideoRepairModelPtr& model);
  void removeAt(int row);
  void clear();

  // Sorts the list itself by a data column; the operation column does not sort.
  void sortList(int column, Qt::SortOrder order);

  // Row state and progress changes; a model no longer listed is ignored.
  void setState(const VideoRepairModel* model, int state);
  void setProgress(const VideoRepairModel* model, double progress);
  double progressOf(const VideoRepairModel* model) const;

 private:
  void rowChanged(int row);

  QList<VideoRepairModelPtr> list_;
  QHash<const VideoRepairModel*, double> progress_;
};
