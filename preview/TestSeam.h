// For the tests only, and only when VIEWLET_TEST_SEAM=1 is in the
// environment: a D-Bus object beside the preview's bus name that reports
// what the window shows (State, one JSON object) and presses its controls
// the way a user would (Press "recover", "advance", "tips", "close",
// "balloon-close", "play-pause").
#pragma once

#include <QDBusConnection>
#include <QObject>

class PreviewWindow;
class ViewletController;

class TestSeam : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.fixaro.ViewletTestSeam")

 public:
  static constexpr char kPath[] = "/org/fixaro/ViewletTestSeam";
  static constexpr char kInterface[] = "org.fixaro.ViewletTestSeam";

  // Registers the object when the environment asks for it.
  static void installIfWanted(QDBusConnection bus, PreviewWindow& window, ViewletController& controller);

 public slots:
  QString State() const;
  bool Press(const QString& control);

 private:
  TestSeam(PreviewWindow& window, ViewletController& controller);

  PreviewWindow& window_;
  ViewletController& controller_;
};
