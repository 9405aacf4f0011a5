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

  // Ends the process after `seconds` unless it ended by itself: `cleanUp`
  // first (may be null), then _exit with 128 + `signalNumber`.
  static void exitAfter(int seconds, int signalNumber, void (*cleanUp)());

 signals:
  void requested(int signalNumber);

 private:
  QSocketNotifier* notifier_ = nullptr;
};
