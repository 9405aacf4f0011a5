// SIGTERM, SIGINT and SIGHUP (a session logout, Ctrl-C in a terminal, a
// closed terminal) become a Qt signal on the main thread, so the
// application ends its work and quits cleanly instead of dying mid-save.
#pragma once

#include <QObject>

class QSocketNotifier;

class TerminationSignal : public QObject {
  Q_OBJECT
 public:
  explicit TerminationSignal(QObject* parent = nullptr);
  ~TerminationSignal() override;

 signals:
  void requested(int signalNumber);

 private:
  QSocketNotifier* notifier_ = nullptr;
};
