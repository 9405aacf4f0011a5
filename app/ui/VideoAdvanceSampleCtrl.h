// The sample window: asks for a healthy video shot with the same camera and
// whether it is meant for every listed file. Runs application-modal; the
// answer goes to the delegate after the window has closed.
#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class VideoAdvanceSampleCtrl;

class VideoAdvanceSampleCtrlDelegate {
 public:
  virtual ~VideoAdvanceSampleCtrlDelegate() = default;
  virtual void videoAdvanceSampleCtrl(VideoAdvanceSampleCtrl*, const QString& /*samplePath*/, bool /*applyAll*/) {}
};

class VideoAdvanceSampleCtrl : public QDialog {
  Q_OBJECT
 public:
  explicit VideoAdvanceSampleCtrl(QWidget* parent = nullptr);

  void setDelegate(VideoAdvanceSampleCtrlDelegate* delegate) { delegate_ = delegate; }
  void setFilterExtensions(const QStringList& extensions) { filterExtensions_ = extensions; }
  const QStringList& filterExtensions() const { return filterExtensions_; }

  // Shows the window for `row` (the damaged file `fileName`) over `window`
  // (or the main window) and returns when it has closed.
  void popFor(int row, QWidget* window, bool fromPreview, const QString& fileName = QString());
  int currentRow() const { return currentRow_; }
  bool fromPreview() const { return fromPreview_; }

  // Called when the window opens and closes: the preview player is asked to
  // hold back its requests while it is open.
  std::function<void(bool canPost)> previewMayPost;

  // The parts a keyboard, a screen reader or a test works with.
  QString samplePath() const;
  // Which damaged file the window is for, as it says.
  QString targetText() const;
  void setSamplePath(const QString& path);
  bool applyAll() const;
  void setApplyAll(bool on);
  QPushButton* repairButton() const { return repair_; }
  QPushButton* browseButton() const { return browse_; }
  bool isWarning() const { return warning_; }

 public slots:
  // Closing without a choice: the window's close button and Escape end here.
  void reject() override;

 private:
  void browse();
  void repair();
  void closeWindow();
  void setWarning(bool on);
  void shake();

  VideoAdvanceSampleCtrlDelegate* delegate_ = nullptr;
  QStringList filterExtensions_;
  int currentRow_ = -1;
  bool fromPreview_ = false;
  bool warning_ = false;
  QLabel* title_ = nullptr;
  QLabel* tips_ = nullptr;
  QLabel* target_ = nullptr;
  QFrame* sampleBox_ = nullptr;
  QLabel* path_ = nullptr;
  QPushButton* browse_ = nullptr;
  QCheckBox* applyAll_ = nullptr;
  QPushButton* repair_ = nullptr;
};
