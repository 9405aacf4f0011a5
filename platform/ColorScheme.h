// Light or dark as the desktop prefers. Qt's own platform theme gives the
// palette where there is one; where there is none (plain X11), the settings
// portal's "color-scheme" (org.freedesktop.appearance) still says whether
// the user wants dark, and a dark palette is put in place.
#pragma once

class QApplication;
class QDBusConnection;

namespace color_scheme {

// Asks once (briefly, before the first window shows) and follows later
// changes. FIXARO_COLOR_SCHEME=dark or light in the environment decides
// instead.
void follow(QApplication& app, const QDBusConnection& bus);

}  // namespace color_scheme
