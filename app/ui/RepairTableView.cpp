/*
 * Builds a drop-only, no-selection table that accepts local files as copies, draws an add-videos
 * invitation over its empty viewport, and turns clicks on that invitation and the Delete key into
 * signals. answerDrag and dropEvent share localPaths and the optional canDrop test, so the test
 * runs again at the drop itself. A drop emits filesDropped and then draggingEnd. The rectangle
 * from addPictureRect is used both to paint the empty state and to hit-test clicks on it.
 */
#include "ui/RepairTableView.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include "ui/Pictures.h"

RepairTableView::RepairTableView(QWidget* parent) : QTableView(parent) {
  setAcceptDrops(true);
  // Drag events arrive at the viewport, so it must accept drops as well as the view.
  viewport()->setAcceptDrops(true);
  setDropIndicatorShown(false);
  setDragDropMode(QAbstractItemView::DropOnly);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setAlternatingRowColors(true);
  setWordWrap(false);
  setTextElideMode(Qt::ElideMiddle);
  setFocusPolicy(Qt::StrongFocus);
  // Tab goes on to the rows' own buttons and links rather than from cell to
  // cell: they are what a keyboard user wants to reach.
  setTabKeyNavigation(false);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(40);
  horizontalHeader()->setFixedHeight(40);
  horizontalHeader()->setSectionsMovable(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setIconSize(QSize(18, 18));
  setFrameShape(QFrame::NoFrame);
  // Flat, quiet header and cells with room to breathe; palette() keeps the
  // look right in a dark scheme too.
  setStyleSheet(QStringLiteral(
      "QHeaderView::section { background: palette(base); color: palette(placeholder-text); border: none;"
      " border-bottom: 1px solid palette(midlight); padding-left: 10px; font-weight: 600; }"
      "QTableView { background: palette(base); alternate-background-color: palette(alternate-base); }"
      "QTableView::item { padding-left: 10px; border: none; }"));
}

QStringList RepairTableView::localPaths(const QMimeData* mime) {
  QStringList paths;
  if (!mime || !mime->hasUrls()) return paths;
  // Non-local URLs are skipped, so a drag carrying only web links gives an empty list and is
  // refused.
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

void RepairTableView::dragEnterEvent(QDragEnterEvent* event) {
  answerDrag(event);
}

void RepairTableView::dragMoveEvent(QDragMoveEvent* event) {
  answerDrag(event);
}

void RepairTableView::answerDrag(QDropEvent* event) {
  const QStringList paths = localPaths(event->mimeData());
  // With canDrop unset, any non-empty list of local paths is accepted.
  if (!paths.isEmpty() && (!canDrop || canDrop(paths))) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void RepairTableView::dropEvent(QDropEvent* event) {
  const QStringList paths = localPaths(event->mimeData());
  // The same test is repeated rather than relying on the answer given during the move. A refused
  // drop emits neither signal.
  if (paths.isEmpty() || (canDrop && !canDrop(paths))) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  emit filesDropped(paths);
  emit draggingEnd();
}

bool RepairTableView::empty() const {
  // A view with no model counts as empty, so the invitation is painted then too.
  return !model() || model()->rowCount() == 0;
}

QRect RepairTableView::addPictureRect() const {
  const QRect area = viewport()->rect();
  const int side = 96;
  // The picture is lifted 36 px above centre to leave room for the two text lines below it. For a
  // 600×400 viewport the centre is (299,199), giving a 96×96 square at (251,115).
  return QRect(area.center().x() - side / 2, area.center().y() - side / 2 - 36, side, side);
}

void RepairTableView::paintEvent(QPaintEvent* event) {
  // The table paints first so the invitation is drawn on top of the empty viewport.
  QTableView::paintEvent(event);
  if (!empty()) return;
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  const QRect picture = addPictureRect();
  Pictures::icon(QStringLiteral("add_video")).paint(&p, picture);
  QFont big = font();
  big.setPointSizeF(big.pointSizeF() * 1.25);
  p.setFont(big);
  p.setPen(palette().color(QPalette::Text));
  // The title spans the full width, starts 12 px under the picture and is one line plus 4 px tall;
  // the hint follows 6 px below it.
  const QRect title(0, picture.bottom() + 12, viewport()->width(), p.fontMetrics().height() + 4);
  //% "Drag and drop videos here"
  p.drawText(title, Qt::AlignHCenter | Qt::AlignTop, qtTrId("DragAndDropVideo"));
  p.setFont(font());
  p.setPen(palette().color(QPalette::PlaceholderText));
  const QRect hint(0, title.bottom() + 6, viewport()->width(), p.fontMetrics().height() + 4);
  //% "or click here to choose them (Ctrl+O)"
  p.drawText(hint, Qt::AlignHCenter | Qt::AlignTop, qtTrId("DragAndDropKey"));
}

void RepairTableView::mouseReleaseEvent(QMouseEvent* event) {
  if (empty() && event->button() == Qt::LeftButton) {
    // The target reaches 60 px past each side, 10 px above and 70 px below, covering both text
    // lines. With the picture at (251,115) it runs from (191,105) to (406,280).
    const QRect target = addPictureRect().adjusted(-60, -10, 60, 70);
    if (target.contains(event->position().toPoint())) {
      emit addFilesRequested();
      return;
    }
  }
  QTableView::mouseReleaseEvent(event);
}

void RepairTableView::keyPressEvent(QKeyEvent* event) {
  // The row is only reported; removing it is left to the listener. Without a valid current index,
  // Delete goes to the table as usual.
  if (event->key() == Qt::Key_Delete && currentIndex().isValid()) {
    emit deleteRequested(currentIndex().row());
    return;
  }
  QTableView::keyPressEvent(event);
}
