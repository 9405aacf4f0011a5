// The list's table: takes dropped files, draws the invitation to add videos
// while it is empty, and passes the Delete key on for the focused row.
#pragma once

#include <QStringList>
#include <QTableView>

class RepairTableView : public QTableView {
  Q_OBJECT
 public:
  explicit RepairTableView(QWidget* parent = nullptr);

  // Asked on every drag: whether these local paths may be dropped now.
  std::function<bool(const QStringList&)> canDrop;

 signals:
  // The empty list's add picture was clicked.
  void addFilesRequested();
  // Local file paths dropped, in drag order; then the drag is over.
  void filesDropped(const QStringList& paths);
  void draggingEnd();
  void deleteRequested(int row);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Accepts the drag as a copy when its files may be dropped now.
  void answerDrag(QDropEvent* event);
  bool empty() const;
  QRect addPictureRect() const;
  static QStringList localPaths(const QMimeData* mime);
};
