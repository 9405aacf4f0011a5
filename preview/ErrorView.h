// Why nothing plays: a picture and the reason.
#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;

class ErrorView : public QWidget {
  Q_OBJECT

 public:
  explicit ErrorView(QWidget* parent = nullptr);
  // `picture` is drawn at 96 × 96 points, sharp at any scale when it is large enough.
  void showReason(const QPixmap& picture, const QString& reason, const QString& detail = {});
  QString reason() const;
  QString detail() const;
  bool hasPicture() const;
  // The picture is shown over the reason's text: a window too short for both.
  bool pictureCoversReason() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The picture gives way on a window too short for it and the texts, so
  // that it never covers the reason.
  void fitPicture();

  QLabel* picture_;
  QLabel* reason_;
  QLabel* detail_;
};
