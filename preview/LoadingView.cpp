/*
 * Shows a loading view: a Spinner above a wrapped, dim label, centred vertically by equal
 * stretches. The spinner's timer runs only while the view is shown; showEvent starts it and
 * hideEvent stops it, so a hidden view does no repainting.
 */
#include "LoadingView.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

class LoadingView::Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(40, 40);
    // Each 16 ms tick adds 6 degrees, so a full turn takes 60 ticks, about 0.96 s.
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, [this] {
      angle_ = (angle_ + 6) % 360;
      update();
    });
  }
  void start() { timer_.start(); }
  void stop() { timer_.stop(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 4 so that the 4-wide pens stay inside the 40 × 40 widget and are not clipped.
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    QPen track(palette().color(QPalette::Mid), 4);
    painter.setPen(track);
    painter.drawEllipse(box);
    QPen arc(palette().color(QPalette::Highlight), 4, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    // Qt measures these angles in sixteenths of a degree, counter-clockwise; a start of −angle_
    // makes the quarter arc move clockwise as angle_ grows.
    painter.drawArc(box, -angle_ * 16, 90 * 16);
  }

 private:
  QTimer timer_;
  int angle_ = 0;
};

LoadingView::LoadingView(QWidget* parent) : QWidget(parent), spinner_(new Spinner(this)), label_(new QLabel(this)) {
  label_->setAlignment(Qt::AlignCenter);
  label_->setWordWrap(true);
  label_->setForegroundRole(QPalette::PlaceholderText);
  auto* layout = new QVBoxLayout(this);
  layout->addStretch(1);
  layout->addWidget(spinner_, 0, Qt::AlignHCenter);
  layout->addSpacing(16);
  layout->addWidget(label_);
  layout->addStretch(1);
}

void LoadingView::setText(const QString& text) {
  label_->setText(text);
}

QString LoadingView::text() const {
  return label_->text();
}

void LoadingView::showEvent(QShowEvent* event) {
  spinner_->start();
  QWidget::showEvent(event);
}

void LoadingView::hideEvent(QHideEvent* event) {
  spinner_->stop();
  QWidget::hideEvent(event);
}
