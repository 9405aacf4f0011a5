// Where the messages travel on the D-Bus session bus, and the well-known
// name by which a desktop application finds its own preview program.
#pragma once

#include <QString>

namespace preview_bus {

inline constexpr char kObjectPath[] = "/org/fixaro/AcrossProcesses";
inline constexpr char kInterface[] = "org.fixaro.AcrossProcesses";
// Signal arguments: message name, object ("" for none), user info.
inline constexpr char kSignal[] = "Notification";
inline constexpr char kSignature[] = "ssa{sv}";

// Each desktop application has a preview program of its own, even beside a
// second copy from the same folder: the name derives from the preview
// program's path (the "kParentPID" of the installation) and from the unique
// bus name of the desktop application's connection.
// "org.fixaro.Viewlet.i" + md5 of the path's UTF-8 bytes + ".u" + md5 of the
// unique name.
QString previewServiceName(const QString& previewAppPath, const QString& desktopUniqueName);

}  // namespace preview_bus
