/*
 * Builds the application's modal alert from an AlertContent: a picture, an optional title, the
 * message and one or two buttons whose clicks end the dialog with 1 or 0. The static helpers log
 * the content's key, put the alert over the parent's top-level window, pick the modality, hand the
 * alert to an optional callback, then run it and fold its result to 1 or 0.
 */
#include "ui/YXAlert.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/YXLog.h"
#include "ui/Pictures.h"

YXAlert::YXAlert(const AlertContent& content, QWidget* parent) : QDialog(parent), content_(content) {
  setObjectName(QStringLiteral("YXAlert"));
  setWindowTitle(QStringLiteral(FIXARO_DISPLAY_NAME));
  setModal(true);

  auto* picture = new QLabel(this);
  picture->setPixmap(Pictures::icon(content.icon).pixmap(QSize(48, 48)));
  picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  // Screen readers hear "OK" for the ok picture and "!" for any other.
  picture->setAccessibleName(content.icon == QLatin1String("ic_ok_48") ? QStringLiteral("OK") : QStringLiteral("!"));

  auto* texts = new QVBoxLayout;
  texts->setSpacing(8);
  if (!content.title.isEmpty()) {
    auto* title = new QLabel(content.title, this);
    title->setObjectName(QStringLiteral("alertTitle"));
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    title->setFont(font);
    title->setWordWrap(true);
    texts->addWidget(title);
  }
  auto* message = new QLabel(this);
  message->setObjectName(QStringLiteral("alertMessage"));
  // Only a '<' as the very first character selects rich text; leading spaces mean plain text.
  message->setTextFormat(content.message.startsWith('<') ? Qt::RichText : Qt::PlainText);
  message->setText(content.message);
  message->setWordWrap(true);
  message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  message->setMinimumWidth(320);
  if (content.centred) message->setAlignment(Qt::AlignHCenter);
  texts->addWidget(message);
  texts->addStretch(1);

  auto* body = new QHBoxLayout;
  body->setSpacing(16);
  body->addWidget(picture, 0, Qt::AlignTop);
  body->addLayout(texts, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  if (!content.cancel.isEmpty()) {
    cancel_ = new QPushButton(content.cancel, this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setMinimumWidth(96);
    // Cancel ends with 0, the same result that Escape or closing the window gives.
    connect(cancel_, &QPushButton::clicked, this, [this] { done(0); });
    buttons->addWidget(cancel_);
  }
  confirm_ = new QPushButton(content.confirm, this);
  confirm_->setObjectName(QStringLiteral("confirmButton"));
  confirm_->setDefault(true);
  confirm_->setMinimumWidth(96);
  connect(confirm_, &QPushButton::clicked, this, [this] { done(1); });
  buttons->addWidget(confirm_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 18);
  layout->setSpacing(20);
  layout->addLayout(body);
  layout->addLayout(buttons);
  // The dialog takes its size hint and cannot be resized; with the message's minimum of 320, its
  // text wraps at a width between 320 and 440.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  message->setMaximumWidth(440);
}

int YXAlert::show(const AlertContent& content, QWidget* parent) {
  return show(content, parent, {});
}

int YXAlert::show(const AlertContent& content, QWidget* parent, const std::function<void(YXAlert*)>& whileOpen) {
  YXLog::shareYXLog().writeMyLog(QStringLiteral("alert: %1").arg(content.key));
  QWidget* owner = parent ? parent->window() : nullptr;
  // The alert lives on the stack, so the pointer given to whileOpen is valid only until exec
  // returns.
  YXAlert alert(content, owner);
  alert.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  if (whileOpen) whileOpen(&alert);
  // Any result other than 1 counts as 0.
  return alert.exec() == 1 ? 1 : 0;
}
