/*
 * Renders one row's operation column from a state number, a progress fraction and a detail text,
 * and turns clicks and keys into action() signals. show() is the only place that sets the state.
 * It chooses which of the delete, preview, link and progress widgets are visible, builds the
 * coloured verdict HTML and sets the accessible names. paintEvent then draws the progress bar from
 * the stored state and progress. The link's signal depends on state_ at click time, so show() must
 * run before the link is meaningful. verdictText, detailText and linkText return empty while their
 * widget is hidden.
 */
#include "ui/OperationCell.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/VideoRepairModel.h"
#include "ui/Pictures.h"

namespace {

// StrongFocus lets the button take focus by Tab and by click, which the cell's Enter handling
// relies on.
QToolButton* iconButton(const QString& picture, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setIcon(Pictures::icon(picture));
  button->setIconSize(QSize(22, 22));
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

OperationCell::OperationCell(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(false);
  delete_ = iconButton(QStringLiteral("btn_delete"), this);
  delete_->setObjectName(QStringLiteral("deleteButton"));
  preview_ = iconButton(QStringLiteral("btn_play"), this);
  preview_->setObjectName(QStringLiteral("previewButton"));
  link_ = new QPushButton(this);
  link_->setObjectName(QStringLiteral("operationLink"));
  link_->setFlat(true);
  link_->setCursor(Qt::PointingHandCursor);
  // Drawn as an underlined text in the palette's link colour. A dotted outline marks focus, since
  // the borderless button has no frame to show it.
  link_->setStyleSheet(
      QStringLiteral("QPushButton { border: none; padding: 2px 4px; color: palette(link);"
                     " text-decoration: underline; text-align: left; }"
                     "QPushButton:focus { outline: 1px dotted palette(link); }"));
  // Shows "Waiting" or the percentage, and takes the spare width of the row.
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("operationLabel"));
  label_->setAlignment(Qt::AlignCenter);
  // The verdict in bold, then the detail, wrapped to the column's width.
  outcomeLabel_ = new QLabel(this);
  outcomeLabel_->setObjectName(QStringLiteral("outcomeLabel"));
  outcomeLabel_->setWordWrap(true);
  outcomeLabel_->setTextFormat(Qt::RichText);
  outcomeLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  outcomeLabel_->setContentsMargins(4, 0, 0, 0);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(6);
  buttons->addWidget(delete_);
  buttons->addWidget(preview_);
  buttons->addWidget(link_);
  buttons->addWidget(label_, 1);
  buttons->addStretch(0);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(0);
  // The equal stretches above and below centre the buttons and the outcome text vertically in a
  // row taller than they need.
  layout->addStretch(1);
  layout->addLayout(buttons);
  layout->addWidget(outcomeLabel_);
  layout->addStretch(1);

  connect(delete_, &QToolButton::clicked, this, [this] { emit action(ActionDelete); });
  connect(preview_, &QToolButton::clicked, this, [this] { emit action(ActionPreview); });
  // The signal is chosen at click time from state_: Advanced Repair after a failure, Save in any
  // other state. This matches the text show() gives the link.
  connect(link_, &QPushButton::clicked, this,
          [this] { emit action(state_ == VideoRepairModel::RepairStateFailed ? ActionAdvanceRepair : ActionSave); });
}

namespace {

// Readable on the light and the dark palette alike.
QColor outcomeColour(OperationCell::Outcome outcome, const QPalette& palette) {
  // Judges darkness by the Base role's lightness against the midpoint 128.
  const bool dark = palette.color(QPalette::Base).lightness() < 128;
  switch (outcome) {
    case OperationCell::OutcomeRepaired:
      return dark ? QColor(0x6c, 0xd0, 0x7c) : QColor(0x1e, 0x7b, 0x34);
    case OperationCell::OutcomeWarning:
      return dark ? QColor(0xf2, 0xb1, 0x4c) : QColor(0x9a, 0x5a, 0x00);
    case OperationCell::OutcomeFailed:
      return dark ? QColor(0xff, 0x8a, 0x7a) : QColor(0xb3, 0x26, 0x1e);
    // OutcomeNone keeps the ordinary text colour.
    default:
      return palette.color(QPalette::Text);
  }
}

}  // namespace

void OperationCell::show(int state, double progress, const QString& fileName, const QString& detail, bool warning) {
  state_ = state;
  progress_ = progress;
  // warning matters only for RepairStateSucceeded: true gives OutcomeWarning and false gives
  // OutcomeRepaired. RepairStateFailed gives OutcomeFailed whatever warning says, and every other
  // state gives OutcomeNone.
  outcome_ = state == VideoRepairModel::RepairStateFailed      ? OutcomeFailed
             : state == VideoRepairModel::RepairStateSucceeded ? (warning ? OutcomeWarning : OutcomeRepaired)
                                                               : OutcomeNone;
  // repaired means finished, either successfully or not; busy covers both progress states.
  const bool repaired = state == VideoRepairModel::RepairStateSucceeded || state == VideoRepairModel::RepairStateFailed;
  const bool busy = state == VideoRepairModel::RepairStateRepairing || state == VideoRepairModel::RepairStateInProgress;
  // Delete shows only before any work starts, while preview and link show only once a row is
  // finished. Other states, such as the initial -1, show none of the three.
  delete_->setVisible(state == VideoRepairModel::RepairStateNone);
  preview_->setVisible(repaired);
  link_->setVisible(repaired);
  label_->setVisible(busy || state == VideoRepairModel::RepairStateWaiting);

  //% "Remove %1 from the list"
  delete_->setAccessibleName(qtTrId("AccessibleRemoveFile").arg(fileName));
  delete_->setToolTip(delete_->accessibleName());
  //% "Preview the repaired %1"
  preview_->setAccessibleName(qtTrId("AccessiblePreviewFile").arg(fileName));
  preview_->setToolTip(preview_->accessibleName());
  //% "Save to Folder"
  //: A link in a repaired row: saves this one file.
  const QString save = qtTrId("SaveToFolder");
  //% "Advanced Repair"
  const QString advance = qtTrId("AdvanceRepair");
  link_->setText(state == VideoRepairModel::RepairStateFailed ? advance : save);
  link_->setAccessibleName(link_->text() + QStringLiteral(": ") + fileName);
  link_->setToolTip(detail);

  // In the remaining states the label keeps its earlier text, but it is hidden.
  if (state == VideoRepairModel::RepairStateWaiting) {
    //% "Waiting"
    label_->setText(qtTrId("Waiting"));
  } else if (busy) {
    // Example: progress 0.456 shows "45%".
    label_->setText(progressText());
  }
  label_->setAccessibleName(label_->text());

  switch (outcome_) {
    case OutcomeRepaired:
      //% "Repaired."
      verdict_ = qtTrId("RowRepaired");
      break;
    case OutcomeWarning:
      //% "Repaired with a warning:"
      verdict_ = qtTrId("RowRepairedWithWarning");
      break;
    case OutcomeFailed:
      //% "Not repaired:"
      verdict_ = qtTrId("RowRepairFailed");
      break;
    default:
      verdict_.clear();
      break;
  }
  // The detail is kept only for finished rows, so a busy row's detail never reaches the outcome
  // text. The tooltip below follows the same rule.
  detail_ = repaired ? detail : QString();
  // Coloured in the text itself: the list's style sheet would override a
  // palette. A warning or a cause takes the verdict's colour, a saved path not.
  const QString colour = outcomeColour(outcome_, palette()).name();
  // The verdict is HTML-escaped before it goes into the markup. The detail is escaped too, and its
  // newlines become <br> so multi-line causes keep their breaks.
  QString html = QStringLiteral("<b style=\"color:%1\">%2</b>").arg(colour, verdict_.toHtmlEscaped());
  if (!detail_.isEmpty()) {
    const QString text = detail_.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    html += outcome_ == OutcomeRepaired ? QLatin1Char(' ') + text
                                        : QStringLiteral(" <span style=\"color:%1\">%2</span>").arg(colour, text);
  }
  outcomeLabel_->setText(html);
  outcomeLabel_->setVisible(repaired);
  // Screen readers get the verdict and the detail as plain text, without the markup.
  outcomeLabel_->setAccessibleName(detail_.isEmpty() ? verdict_ : verdict_ + QLatin1Char(' ') + detail_);
  setToolTip(repaired ? detail : QString());
  // Repaints so that paintEvent draws or drops the progress bar for the new state and progress.
  update();
}

QString OperationCell::verdictText() const {
  return outcomeLabel_->isHidden() ? QString() : verdict_;
}

QString OperationCell::detailText() const {
  return outcomeLabel_->isHidden() ? QString() : detail_;
}

int OperationCell::heightFor(int width) const {
  // The layout takes the word-wrapped outcome label into account, so a longer detail yields a
  // taller row.
  return layout()->totalHeightForWidth(width);
}

QString OperationCell::progressText() const {
  // Truncates toward zero: 0.999 shows 99%, and only 1.0 shows 100%.
  return QString::asprintf("%d%%", int(progress_ * 100));
}

QString OperationCell::linkText() const {
  return link_->isVisible() ? link_->text() : QString();
}

void OperationCell::paintEvent(QPaintEvent*) {
  // Paints only in the two busy states; other states show their child widgets alone.
  if (state_ != VideoRepairModel::RepairStateRepairing && state_ != VideoRepairModel::RepairStateInProgress) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The track is 18 pixels high, centred vertically, with 8 pixels free on each side. Example: in
  // a cell 60 pixels high, the track runs from y 21 to y 39.
  const QRectF track = QRectF(rect()).adjusted(8, height() / 2.0 - 9, -8, -(height() / 2.0 - 9));
  QColor trackColour = palette().color(QPalette::Highlight);
  trackColour.setAlphaF(0.14);
  p.setPen(Qt::NoPen);
  p.setBrush(trackColour);
  // A radius of 9, half the track's height, makes both ends fully round.
  p.drawRoundedRect(track, 9, 9);
  QColor fill = palette().color(QPalette::Highlight);
  fill.setAlphaF(0.45);
  p.setBrush(fill);
  QRectF done = track;
  // Example: a track 200 pixels wide at progress 0.3 fills 60 pixels.
  done.setWidth(track.width() * progress_);
  // Below half a pixel nothing is drawn, so progress 0 shows only the empty track.
  if (done.width() > 0.5) p.drawRoundedRect(done, 9, 9);
}

void OperationCell::keyPressEvent(QKeyEvent* event) {
  // Only a row in RepairStateNone, the state that shows the delete button, can be removed with the
  // key. In other states Delete goes to the default handling.
  if (event->key() == Qt::Key_Delete && state_ == VideoRepairModel::RepairStateNone) {
    emit action(ActionDelete);
    return;
  }
  // Enter presses the focused button, as Space does; a tool button alone
  // would pass it on unused.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // focusWidget() may name a widget that is not a button of this cell. The cast and isAncestorOf
    // make sure only one of this cell's own buttons is clicked.
    if (auto* button = qobject_cast<QAbstractButton*>(focusWidget()); button && isAncestorOf(button)) {
      button->click();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}
