// Where the messages travel on the D-Bus session bus, and the well-known
// names by which each side of one installation finds the other.
#pragma once

#include <QString>

namespace preview_bus {

inline constexpr char kObjectPath[] = "/org/fixaro/AcrossProcesses";
inline constexpr char kInterface[] = "org.fixaro.AcrossProcesses";
// Signal arguments: message name, object ("" for none), user info.
inline constexpr char kSignal[] = "Notification";
inline constexpr char kSignature[] = "ssa{sv}";

// Both names derive from the preview program's path (the "kParentPID" of the
// installation), so each side finds the other without further arguments.
// "org.fixaro.Viewlet.i" + md5 of the path's UTF-8 bytes.
QString previewServiceName(const QString& previewAppPath);
// "org.fixaro.Fixaro.i" + the same digest: owned by the desktop application.
QString desktopServiceName(const QString& previewAppPath);

}  // namespace preview_bus
