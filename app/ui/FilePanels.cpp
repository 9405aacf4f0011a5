/*
 * Builds the two file dialogs on Qt's widget-based implementation, whose grid layout can take an
 * extra row for a message. The open panel accepts several existing files, filtered by the given
 * extensions, and starts in the home folder. The save panel proposes a name in a start folder. Its
 * OK goes through an optional validate callback before the dialog closes.
 */
#include "ui/FilePanels.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>

namespace {

// Appends the message as a full-width row below the grid's last row. Nothing is added when the
// layout is not a grid or the message is empty.
void addMessage(QFileDialog* panel, const QString& message) {
  auto* grid = qobject_cast<QGridLayout*>(panel->layout());
  if (!grid || message.isEmpty()) return;
  auto* label = new QLabel(message, panel);
  label->setObjectName(QStringLiteral("panelMessage"));
  label->setWordWrap(true);
  label->setContentsMargins(0, 6, 0, 2);
  grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace

OpenVideoPanel::OpenVideoPanel(QWidget* parent, const QStringList& extensions, const QString& message)
    : QFileDialog(parent) {
  // Only Qt's own dialog has the grid layout that addMessage extends.
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::ExistingFiles);
  setAcceptMode(QFileDialog::AcceptOpen);
  QStringList patterns;
  // Each extension is listed in both cases; for example, "mp4" gives "*.mp4 *.MP4".
  for (const QString& extension : extensions)
    patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
  //% "Videos (%1)"
  setNameFilter(qtTrId("VideoFilesFilter").arg(patterns.join(' ')));
  setDirectory(QDir::homePath());
  setWindowModality(Qt::WindowModal);
  addMessage(this, message);
}

SaveFolderPanel::SaveFolderPanel(QWidget* parent, const QString& message, const QString& proposedName,
                                 const QString& startFolder)
    : QFileDialog(parent) {
  setOption(QFileDialog::DontUseNativeDialog);
  // No overwrite question is asked, because the chosen name is a folder to save into; only
  // validate can refuse it.
  setOption(QFileDialog::DontConfirmOverwrite);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  setDirectory(startFolder);
  selectFile(proposedName);
  setWindowModality(Qt::WindowModal);
  addMessage(this, message);
}

// Empty when nothing is selected; otherwise the first selected path.
QString SaveFolderPanel::chosenPath() const {
  const QStringList files = selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

void SaveFolderPanel::accept() {
  // With no validate callback, any path is accepted. A callback that returns false leaves the
  // panel open for another choice.
  if (validate && !validate(chosenPath())) return;
  // Closes even when the name is an existing folder, which the file dialog
  // would otherwise open: saving into an existing folder is fine.
  QDialog::accept();
}
