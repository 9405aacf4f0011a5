/*
 * Draws the application's icons with QPainter instead of loading image files. drawingFor maps an
 * icon name to a drawing function, and Pictures::icon wraps that function in PaintedIconEngine.
 * The engine calls it at whatever size and pixel ratio Qt asks for, with the application palette
 * of that moment. Each drawing works in fractions of the rectangle it is given, so one function
 * serves any size. The check, play, delete and add drawings take their colours from the palette,
 * while the badges and the application icon use fixed colours.
 */
#include "ui/Pictures.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <functional>

namespace {

using Drawing = std::function<void(QPainter&, const QRectF&, const QPalette&)>;

// Highlight serves as the accent, so these icons follow whatever palette is installed.
QColor accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }

void drawCheck(QPainter& p, const QRectF& r, const QPalette& palette, bool checked) {
  // The box is inset 15% on each side. Example: a 20-pixel rectangle gives a 14-pixel box with a
  // corner radius of 2.8.
  const QRectF box = r.adjusted(r.width() * 0.15, r.height() * 0.15, -r.width() * 0.15, -r.height() * 0.15);
  const qreal radius = box.width() * 0.2;
  if (checked) {
    p.setPen(Qt::NoPen);
    p.setBrush(accent(palette));
    p.drawRoundedRect(box, radius, radius);
    // The tick's stroke width and points are fractions of the box, so the mark keeps its shape at
    // any size.
    QPen tick(palette.color(QPalette::HighlightedText), box.width() * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(tick);
    QPainterPath path;
    path.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
    path.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
    path.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.32);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  } else {
    // An unchecked box is an outline in Mid over a Base fill, with no tick.
    p.setPen(QPen(palette.color(QPalette::Mid), box.width() * 0.08));
    p.setBrush(palette.color(QPalette::Base));
    p.drawRoundedRect(box, radius, radius);
  }
}

void drawBadge(QPainter& p, const QRectF& r, const QColor& fill, bool ok) {
  // ok selects a filled disc with a white tick; otherwise the function draws a warning triangle in
  // the same fill colour.
  const QRectF disc = r.adjusted(r.width() * 0.06, r.height() * 0.06, -r.width() * 0.06, -r.height() * 0.06);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  if (ok) {
    p.drawEllipse(disc);
    QPen tick(Qt::white, disc.width() * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(tick);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(disc.left() + disc.width() * 0.28, disc.top() + disc.height() * 0.52);
    path.lineTo(disc.left() + disc.width() * 0.44, disc.top() + disc.height() * 0.68);
    path.lineTo(disc.left() + disc.width() * 0.73, disc.top() + disc.height() * 0.36);
    p.drawPath(path);
    return;
  }
  // A rounded triangle with an exclamation mark.
  QPainterPath triangle;
  // The triangle spans the disc's width, with a small margin at top and bottom.
  triangle.moveTo(disc.center().x(), disc.top() + disc.height() * 0.06);
  triangle.lineTo(disc.right(), disc.bottom() - disc.height() * 0.06);
  triangle.lineTo(disc.left(), disc.bottom() - disc.height() * 0.06);
  triangle.closeSubpath();
  // The brush is still the fill colour set above, so the triangle is filled. The thick,
  // round-joined pen in the same colour rounds its corners.
  p.setPen(QPen(fill, disc.width() * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(triangle);
  p.setPen(QPen(Qt::white, disc.width() * 0.09, Qt::SolidLine, Qt::RoundCap));
  const qreal x = disc.center().x();
  p.drawLine(QPointF(x, disc.top() + disc.height() * 0.36), QPointF(x, disc.top() + disc.height() * 0.64));
  // With the round-capped pen, the point is drawn as a round dot that forms the exclamation mark's
  // base.
  p.drawPoint(QPointF(x, disc.top() + disc.height() * 0.80));
}

void drawPlay(QPainter& p, const QRectF& r, const QPalette& palette) {
  const QRectF disc = r.adjusted(r.width() * 0.08, r.height() * 0.08, -r.width() * 0.08, -r.height() * 0.08);
  p.setPen(Qt::NoPen);
  // The disc uses the accent colour, and the triangle uses HighlightedText, the palette's colour
  // for content on Highlight.
  p.setBrush(accent(palette));
  p.drawEllipse(disc);
  QPainterPath triangle;
  triangle.moveTo(disc.left() + disc.width() * 0.40, disc.top() + disc.height() * 0.30);
  triangle.lineTo(disc.left() + disc.width() * 0.72, disc.center().y());
  triangle.lineTo(disc.left() + disc.width() * 0.40, disc.top() + disc.height() * 0.70);
  triangle.closeSubpath();
  p.setBrush(palette.color(QPalette::HighlightedText));
  p.drawPath(triangle);
}

void drawDelete(QPainter& p, const QRectF& r, const QPalette& palette) {
  const QRectF disc = r.adjusted(r.width() * 0.12, r.height() * 0.12, -r.width() * 0.12, -r.height() * 0.12);
  // PlaceholderText gives the cross a subdued colour.
  p.setPen(QPen(palette.color(QPalette::PlaceholderText), disc.width() * 0.1, Qt::SolidLine, Qt::RoundCap));
  // Each diagonal stops a quarter of the disc's width in from the corners.
  const qreal inset = disc.width() * 0.25;
  p.drawLine(disc.topLeft() + QPointF(inset, inset), disc.bottomRight() - QPointF(inset, inset));
  p.drawLine(disc.topRight() + QPointF(-inset, inset), disc.bottomLeft() + QPointF(inset, -inset));
}

void drawAddVideo(QPainter& p, const QRectF& r, const QPalette& palette) {
  // A film frame with a plus.
  const QRectF frame = r.adjusted(r.width() * 0.12, r.height() * 0.22, -r.width() * 0.12, -r.height() * 0.22);
  QColor ink = palette.color(QPalette::PlaceholderText);
  // The dashed outline and the plus's arms are sized from the full rectangle's width, not the
  // frame's.
  p.setPen(QPen(ink, r.width() * 0.035, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(frame, r.width() * 0.06, r.width() * 0.06);
  p.setPen(QPen(accent(palette), r.width() * 0.06, Qt::SolidLine, Qt::RoundCap));
  const QPointF c = frame.center();
  const qreal arm = r.width() * 0.12;
  p.drawLine(c - QPointF(arm, 0), c + QPointF(arm, 0));
  p.drawLine(c - QPointF(0, arm), c + QPointF(0, arm));
}

// Ignores the palette: the gradient tile and the white triangle look the same under any colour
// scheme.
void drawAppIcon(QPainter& p, const QRectF& r, const QPalette&) {
  const QRectF tile = r.adjusted(r.width() * 0.06, r.height() * 0.06, -r.width() * 0.06, -r.height() * 0.06);
  QLinearGradient gradient(tile.topLeft(), tile.bottomRight());
  gradient.setColorAt(0, QColor(0x2f, 0x80, 0xed));
  gradient.setColorAt(1, QColor(0x1b, 0x4f, 0xa8));
  p.setPen(Qt::NoPen);
  p.setBrush(gradient);
  p.drawRoundedRect(tile, tile.width() * 0.22, tile.width() * 0.22);
  QPainterPath triangle;
  triangle.moveTo(tile.left() + tile.width() * 0.38, tile.top() + tile.height() * 0.28);
  triangle.lineTo(tile.left() + tile.width() * 0.74, tile.center().y());
  triangle.lineTo(tile.left() + tile.width() * 0.38, tile.top() + tile.height() * 0.72);
  triangle.closeSubpath();
  p.setBrush(Qt::white);
  p.drawPath(triangle);
}

Drawing drawingFor(const QString& name) {
  // Names are matched exactly. The checkbox and badge names bind their flag and colour into small
  // lambdas, and an unknown name yields an empty function.
  if (name == QLatin1String("chx_select_normal"))
    return [](QPainter& p, const QRectF& r, const QPalette& pal) { drawCheck(p, r, pal, true); };
  if (name == QLatin1String("chx_unselect_normal"))
    return [](QPainter& p, const QRectF& r, const QPalette& pal) { drawCheck(p, r, pal, false); };
  if (name == QLatin1String("ic_warning_48"))
    return [](QPainter& p, const QRectF& r, const QPalette&) { drawBadge(p, r, QColor(0xe8, 0x8a, 0x1a), false); };
  if (name == QLatin1String("ic_ok_48"))
    return [](QPainter& p, const QRectF& r, const QPalette&) { drawBadge(p, r, QColor(0x2e, 0xa0, 0x5a), true); };
  if (name == QLatin1String("btn_play")) return drawPlay;
  if (name == QLatin1String("btn_delete")) return drawDelete;
  if (name == QLatin1String("add_video")) return drawAddVideo;
  if (name == QLatin1String("app_icon")) return drawAppIcon;
  return {};
}

// Paints at the requested size and device pixel ratio, with the palette of
// the moment, so a change of colour scheme shows at the next repaint.
class PaintedIconEngine : public QIconEngine {
 public:
  explicit PaintedIconEngine(Drawing drawing) : drawing_(std::move(drawing)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    // save and restore keep the antialiasing and opacity changes out of the caller's painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Disabled icons draw at 40% opacity; other modes draw at full opacity.
    if (mode == QIcon::Disabled) painter->setOpacity(0.4);
    drawing_(*painter, rect, QApplication::palette());
    painter->restore();
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    // A plain pixmap request takes the scaled path with a ratio of 1.
    return scaledPixmap(size, mode, state, 1.0);
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    // The pixmap holds size times scale in device pixels but is painted in logical coordinates.
    // Example: 22×22 at scale 2 makes a 44×44 pixmap, painted through a 22×22 rectangle.
    QPixmap pixmap(size * scale);
    pixmap.setDevicePixelRatio(scale);
    // Filled with transparency first, so the drawing's uncovered areas stay see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }

  // A clone gets its own copy of the drawing function.
  QIconEngine* clone() const override { return new PaintedIconEngine(drawing_); }

 private:
  Drawing drawing_;
};

}  // namespace

namespace Pictures {

QIcon icon(const QString& name) {
  Drawing drawing = drawingFor(name);
  // A name without a drawing gives a null QIcon.
  if (!drawing) return QIcon();
  return QIcon(new PaintedIconEngine(std::move(drawing)));
}

}  // namespace Pictures
