/*
 * A process-wide instance whose constructor makes the first attempt to load the engine,
 * Reelfix.so, from libraryFolder(). prepareVideoRepairMgr resolves InitReelfix and the optional
 * entry points, then publishes the manager only after init reports success. loadMutex_ serialises
 * loads and guards loadError_, while the atomics let the getters read without taking the lock.
 */
#include "core/Configuration.h"

#include <dlfcn.h>

#include <QFile>
#include <QFileInfo>

namespace {

// Guards only the test override; a separate lock from loadMutex_, since libraryFolder is static
// and called during a load.
std::mutex g_folderMutex;
// Empty means no override, so the executable's folder is used.
QString g_libraryFolderForTesting;

}  // namespace

Configuration& Configuration::shareConfig() {
  static Configuration config;
  return config;
}

Configuration::Configuration() {
  prepareVideoRepairMgr();
}

QString Configuration::libraryFolder() {
  {
    std::lock_guard lock(g_folderMutex);
    if (!g_libraryFolderForTesting.isEmpty()) return g_libraryFolderForTesting;
  }
  // /proc/self/exe links to the running binary, so /opt/app/bin/fixaro gives /opt/app/bin.
  return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

void Configuration::setLibraryFolderForTesting(const QString& folder) {
  std::lock_guard lock(g_folderMutex);
  g_libraryFolderForTesting = folder;
}

QString Configuration::loadError() const {
  std::lock_guard lock(loadMutex_);
  return loadError_;
}

bool Configuration::prepareVideoRepairMgr() {
  std::lock_guard lock(loadMutex_);
  // Checked under the lock, so concurrent or repeated callers never open the library a second time
  // after a success.
  if (manager_.load()) return true;
  const QByteArray path = QFile::encodeName(libraryFolder() + QStringLiteral("/Reelfix.so"));
  // Never closed: the manager and its callbacks live in this library until exit.
  void* library = dlopen(path.constData(), RTLD_LAZY);
  if (!library) {
    const char* why = dlerror();
    loadError_ = why ? QString::fromLocal8Bit(why) : QStringLiteral("cannot open ") + QFile::decodeName(path);
    return false;
  }
  auto init = reinterpret_cast<InitReelfixFunction>(dlsym(library, "InitReelfix"));
  if (!init) {
    loadError_ = QFile::decodeName(path) + QStringLiteral(" has no InitReelfix");
    return false;
  }
  // Both are optional and stay null when the library lacks them.
  discard_ = reinterpret_cast<ReelfixDiscardUnfinishedFunction>(dlsym(library, "ReelfixDiscardUnfinished"));
  discardRepaired_ = reinterpret_cast<ReelfixDiscardRepairedFunction>(dlsym(library, "ReelfixDiscardRepaired"));
  IVideoRepairManager* manager = nullptr;
  if (init(&manager) != 0 || !manager) {
    loadError_ = QStringLiteral("the engine did not start");
    return false;
  }
  // The window shows the engine's causes, warnings and saved paths.
  if (auto passTexts =
          reinterpret_cast<ReelfixEnableTextNotificationsFunction>(dlsym(library, "ReelfixEnableTextNotifications")))
    passTexts(manager);
  // The error is cleared and manager_ set last, so a non-null videoRepairMgr() always means init
  // succeeded.
  loadError_.clear();
  manager_ = manager;
  return true;
}
