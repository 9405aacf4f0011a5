// The engine binding: loads Reelfix.so from the executable's folder once and
// keeps its repair manager for the life of the process.
#pragma once

#include <QString>
#include <atomic>
#include <mutex>

#include "reelfix/Reelfix.h"

class Configuration {
 public:
  // Created on first use, which loads the engine.
  static Configuration& shareConfig();

  // True when a manager is (or already was) available. The library is
  // opened at most once successfully and never closed.
  bool prepareVideoRepairMgr();
  // Why the last load failed ("" after a success), for the user.
  QString loadError() const;
  // Null when the engine could not be loaded.
  IVideoRepairManager* videoRepairMgr() const { return manager_.load(); }
  // The engine's quick-exit clean-up for the crash path; null when the engine
  // is not loaded or has none. Reading it is async-signal-safe.
  ReelfixDiscardUnfinishedFunction discardUnfinished() const { return discard_.load(); }
  // Deletes the engine's repaired copy of a file the host no longer lists;
  // null when the engine has no such call.
  ReelfixDiscardRepairedFunction discardRepaired() const { return discardRepaired_.load(); }

  // The folder holding Reelfix.so: the executable's own folder, unless a
  // test named another one (test programs do not live beside the engine).
  static QString libraryFolder();
  static void setLibraryFolderForTesting(const QString& folder);

 private:
  Configuration();

  mutable std::mutex loadMutex_;
  QString loadError_;
  std::atomic<IVideoRepairManager*> manager_{nullptr};
  std::atomic<ReelfixDiscardUnfinishedFunction> discard_{nullptr};
  std::atomic<ReelfixDiscardRepairedFunction> discardRepaired_{nullptr};
};
