// The open panel for damaged videos and the save panel for the folder that
// takes the repaired copies. Both are Qt's own dialogs, so that they can
// carry a message and keep themselves open while a chosen folder is refused.
#pragma once

#include <QFileDialog>
#include <functional>

class OpenVideoPanel : public QFileDialog {
  Q_OBJECT
 public:
  OpenVideoPanel(QWidget* parent, const QStringList& extensions, const QString& message);
};

class SaveFolderPanel : public QFileDialog {
  Q_OBJECT
 public:
  SaveFolderPanel(QWidget* parent, const QString& message, const QString& proposedName, const QString& startFolder);

  // Asked before the panel closes on OK; false keeps it open.
  std::function<bool(const QString&)> validate;
  QString chosenPath() const;

 public slots:
  void accept() override;
};
