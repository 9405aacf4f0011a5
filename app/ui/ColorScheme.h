// Light or dark, as the desktop prefers: FIXARO_COLOR_SCHEME ("light" or
// "dark") first, then the desktop portal's "color-scheme" setting, then a
// GTK theme named "...:dark"; otherwise the palette Qt already chose.
#pragma once

class QApplication;

namespace ColorScheme {
enum class Preference { Unknown, Light, Dark };
Preference preferred();
// Applies a calm dark or light palette when the preference differs from
// the current one.
void apply(QApplication& app);
}  // namespace ColorScheme
