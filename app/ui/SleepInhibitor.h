// Keeps the machine from sleeping while the application runs: a logind
// inhibitor lock ("idle:sleep", mode "block") on the system bus, held as a
// file descriptor and released by closing it. Without logind (or when it
// refuses) the application carries on without one.
#pragma once

#include <QDBusUnixFileDescriptor>
#include <QString>

class SleepInhibitor {
 public:
  // True when the lock was granted; logs "assertion success" then.
  bool acquire(const QString& who, const QString& why);
  // Logs "release assertion success" when a lock was held.
  void release();
  bool held() const { return lock_.isValid(); }

 private:
  QDBusUnixFileDescriptor lock_;
};
