/*
 * Builds a fixed-width, centred column of the application's icon, bold name, version, translated
 * purpose and a Close button; Close rejects the dialog, so exec() returns as soon as it is
 * pressed.
 */
#include "ui/AboutDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "core/PublicFunction.h"
#include "ui/Pictures.h"

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutDialog"));
  //% "About %1"
  setWindowTitle(qtTrId("MenuItemAbout").arg(PublicFunction::displayName()));
  auto* picture = new QLabel(this);
  // The icon is drawn at no more than 72 by 72 pixels, whatever sizes the picture set holds.
  picture->setPixmap(Pictures::icon(QStringLiteral("app_icon")).pixmap(QSize(72, 72)));
  picture->setAlignment(Qt::AlignHCenter);
  auto* name = new QLabel(PublicFunction::displayName(), this);
  QFont big = name->font();
  big.setBold(true);
  // Half again the label's default point size, so a 10 pt font becomes a bold 15 pt.
  big.setPointSizeF(big.pointSizeF() * 1.5);
  name->setFont(big);
  name->setAlignment(Qt::AlignHCenter);
  //% "Version %1"
  auto* version = new QLabel(qtTrId("AboutVersion").arg(QStringLiteral(FIXARO_VERSION)), this);
  version->setAlignment(Qt::AlignHCenter);
  // The placeholder-text role dims the version beside the name while still following the palette.
  version->setForegroundRole(QPalette::PlaceholderText);
  //% "Repairs camera videos that will not play: clips cut short, files whose header or index is gone."
  auto* purpose = new QLabel(qtTrId("AboutPurpose"), this);
  purpose->setWordWrap(true);
  purpose->setAlignment(Qt::AlignHCenter);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 28, 32, 20);
  layout->setSpacing(10);
  layout->addWidget(picture);
  layout->addWidget(name);
  layout->addWidget(version);
  layout->addSpacing(6);
  layout->addWidget(purpose);
  layout->addSpacing(10);
  layout->addWidget(buttons);
  // A fixed width makes the word-wrapped purpose text break into lines instead of widening the
  // dialog.
  setFixedWidth(380);
}
