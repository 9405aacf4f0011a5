// The application's modal alert: a picture, an optional bold title, a
// message (plain or rich text), a confirming button and an optional
// cancelling one. exec() returns 1 for the confirming button and 0 for the
// cancelling one, Escape or closing the window.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

struct AlertContent {
  QString key;  // the localisation key of the message, for the log
  QString title;
  QString message;  // rich text when it starts with '<'
  QString confirm;
  QString cancel;  // empty: no cancelling button
  QString icon = QStringLiteral("ic_warning_48");
  bool centred = false;
};

class YXAlert : public QDialog {
  Q_OBJECT
 public:
  explicit YXAlert(const AlertContent& content, QWidget* parent = nullptr);

  // Shows the alert modally over `parent` (window-modal) or the whole
  // application (no parent) and returns 1 or 0.
  static int show(const AlertContent& content, QWidget* parent = nullptr);
  // The same; `whileOpen` gets the alert once it exists, e.g. to close it
  // when what it asks about has gone.
  static int show(const AlertContent& content, QWidget* parent, const std::function<void(YXAlert*)>& whileOpen);

  const AlertContent& content() const { return content_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  AlertContent content_;
  QPushButton* confirm_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
