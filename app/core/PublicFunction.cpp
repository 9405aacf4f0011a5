/*
 * Derives the folders, names and texts shared across the application. These are XDG state and
 * cache folders with fallbacks below home, and paths beside the running binary found through
 * /proc/self/exe. It also provides wide-string conversions for the engine, an MD5 hex digest and a
 * readable file size. Most functions recompute their result on each call; lalala alone caches it
 * and creates its folder on first use.
 */
#include "core/PublicFunction.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// An XDG base folder: the variable when it holds an absolute path, else the
// fallback below the home folder.
QString xdgFolder(const char* variable, const char* belowHome) {
  const QString value = qEnvironmentVariable(variable);
  // An empty or relative value is ignored. For example, XDG_CACHE_HOME="cache" gives home +
  // "/.cache".
  if (value.startsWith('/')) return value;
  return QDir::homePath() + belowHome;
}

QString executableFolder() {
  // Follows the /proc/self/exe link, so the folder is the real binary's, not that of a symlink
  // pointing to it.
  return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

}  // namespace

QString PublicFunction::displayName() {
  return QStringLiteral(FIXARO_DISPLAY_NAME);
}

QString PublicFunction::executeName() {
  const QString name = QCoreApplication::applicationName();
  // The executable's file name is used only when no application name was set.
  return name.isEmpty() ? QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName() : name;
}

qint64 PublicFunction::processid() {
  return static_cast<qint64>(getpid());
}

QString PublicFunction::logDir() {
  return xdgFolder("XDG_STATE_HOME", "/.local/state") + "/" + displayName();
}

QString PublicFunction::lalala() {
  // Computed once: the engine keeps the folder for the whole run.
  static const QString folder = [] {
    QString digest = md5WithString(displayName());
    if (digest.isEmpty()) digest = QStringLiteral("VideoRepair");
    const QString path = xdgFolder("XDG_CACHE_HOME", "/.cache") + "/RootDependence/" + digest;
    QDir().mkpath(path);
    return path;
  }();
  return folder;
}

QString PublicFunction::tmpDir() {
  return QDir::tempPath() + "/" + displayName();
}

QString PublicFunction::previewAppPath() {
  return executableFolder() + "/Viewlet";
}

QString PublicFunction::documentDir() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return documents.isEmpty() ? QDir::homePath() + "/Documents" : documents;
}

std::wstring PublicFunction::wcharFromString(const QString& text) {
  // An empty result is what WideArgument turns into a null pointer.
  if (text.isEmpty()) return {};
  return text.toStdWString();
}

QString PublicFunction::stringFromWChar(const wchar_t* wide) {
  // A null pointer gives a null QString.
  if (!wide) return QString();
  return QString::fromWCharArray(wide);
}

QString PublicFunction::md5WithString(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString PublicFunction::sizeStrWith(qint64 bytes) {
  if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);
  // Single precision, one step of 1/1024 per unit, as the sizes have always read.
  float value = static_cast<float>(bytes) * 0.0009765625f;
  const char* unit = "KB";
  if (bytes >= 1048576LL) {
    value *= 0.0009765625f;
    unit = "MB";
  }
  if (bytes >= 1073741824LL) {
    value *= 0.0009765625f;
    unit = "GB";
  }
  if (bytes >= 1099511627776LL) {
    value *= 0.0009765625f;
    unit = "TB";
  }
  // Two decimals, so small differences in large sizes vanish.
  return QString::asprintf("%.2f %s", static_cast<double>(value), unit);
}
