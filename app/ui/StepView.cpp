/*
 * Paints a horizontal row of step discs with labels and connecting lines on a base-coloured strip.
 * setSteps and setSelectedIndex store state and schedule a repaint. paintEvent styles each step by
 * its place relative to selected_: earlier steps get a filled disc with a tick, the selected one a
 * filled disc with its number and bold text, and later ones an outlined disc. The size hints use
 * the full cell constants, while painting shrinks cells to fit the actual width.
 */
#include "ui/StepView.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kCellWidth = 190;
constexpr int kCellHeight = 40;
constexpr int kGap = 60;
constexpr int kInset = 24;
constexpr int kDisc = 28;
}  // namespace

StepView::StepView(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(tr("Steps"));
}

void StepView::setSteps(const QStringList& texts) {
  steps_ = texts;
  updateGeometry();
  update();
}

void StepView::setSelectedIndex(int index) {
  // An out-of-range index is still stored: -1 paints every step as upcoming, and an index past the
  // end paints all as done. The accessible description keeps its old text then.
  if (index == selected_) return;
  selected_ = index;
  if (selected_ >= 0 && selected_ < steps_.size()) setAccessibleDescription(steps_[selected_]);
  update();
}

QSize StepView::sizeHint() const {
  // Three steps give 48 + 570 + 120 = 738 by 88.
  const int count = std::max<int>(1, steps_.size());
  return QSize(2 * kInset + count * kCellWidth + (count - 1) * kGap, 2 * kInset + kCellHeight);
}

QSize StepView::minimumSizeHint() const {
  // The minimum allows 140 px per step and no gaps.
  return QSize(2 * kInset + steps_.size() * 140, 2 * kInset + kCellHeight);
}

void StepView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  p.fillRect(rect(), pal.color(QPalette::Base));
  p.setPen(pal.color(QPalette::Midlight));
  p.drawLine(rect().bottomLeft(), rect().bottomRight());

  const int count = steps_.size();
  if (count == 0) return;
  // Cells keep their width when there is room and share it when there is not;
  // the row is centred.
  const int room = width() - 2 * kInset;
  // For width 738 and three steps, room is 690 and the gap is min(60, max(12, 690/18 = 38)) = 38.
  // The cell is min(190, (690−76)/3 = 204) = 190, total 646, and the row starts at x = 46.
  const int gap = std::min(kGap, std::max(12, room / (count * 6)));
  const int cell = std::min(kCellWidth, (room - (count - 1) * gap) / count);
  const int total = count * cell + (count - 1) * gap;
  int x = (width() - total) / 2;
  const int y = (height() - kCellHeight) / 2;

  const QColor accent = pal.color(QPalette::Highlight);
  const QColor muted = pal.color(QPalette::PlaceholderText);
  QFont numberFont = font();
  numberFont.setBold(true);
  QFont textFont = font();
  textFont.setPointSizeF(textFont.pointSizeF() * 1.08);

  for (int i = 0; i < count; ++i) {
    const bool current = i == selected_;
    const bool done = i < selected_;
    // The 28 px disc is centred vertically in the 40 px cell, so its top sits 6 px below y.
    const QRectF disc(x, y + (kCellHeight - kDisc) / 2.0, kDisc, kDisc);
    p.setPen(Qt::NoPen);
    p.setBrush(current || done ? accent : pal.color(QPalette::Button));
    if (!current && !done) p.setPen(QPen(pal.color(QPalette::Mid), 1.2));
    p.drawEllipse(disc);
    p.setFont(numberFont);
    p.setPen(current || done ? pal.color(QPalette::HighlightedText) : muted);
    if (done) {
      QPainterPath tick;
      // Tick points are fractions of the disc size, so they follow kDisc if it changes.
      tick.moveTo(disc.left() + kDisc * 0.28, disc.top() + kDisc * 0.52);
      tick.lineTo(disc.left() + kDisc * 0.44, disc.top() + kDisc * 0.68);
      tick.lineTo(disc.left() + kDisc * 0.73, disc.top() + kDisc * 0.36);
      p.setPen(QPen(pal.color(QPalette::HighlightedText), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPath(tick);
    } else {
      p.drawText(disc, Qt::AlignCenter, QString::number(i + 1));
    }
    QFont stepFont = textFont;
    stepFont.setBold(current);
    p.setFont(stepFont);
    p.setPen(current ? pal.color(QPalette::Text) : muted);
    // The label starts 10 px right of the disc and takes the rest of the cell; longer text is
    // elided at the right.
    const QRectF label(disc.right() + 10, y, cell - kDisc - 10, kCellHeight);
    p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(steps_[i], Qt::ElideRight, int(label.width())));
    if (i + 1 < count) {
      const qreal lineY = y + kCellHeight / 2.0;
      // The connector starts 12 px after the text's real end, but never past the cell's right
      // edge. It stops 8 px short of the next disc and is drawn in the accent colour after
      // completed steps.
      const qreal textEnd = std::min<qreal>(label.left() + p.fontMetrics().horizontalAdvance(steps_[i]) + 12, x + cell);
      p.setPen(QPen(done ? accent : pal.color(QPalette::Mid), 1.2));
      p.drawLine(QPointF(textEnd, lineY), QPointF(x + cell + gap - 8, lineY));
    }
    x += cell + gap;
  }
}
