// The application's pictures, drawn rather than loaded: they stay sharp at
// any scale and take the colours of the current palette (light or dark).
#pragma once

#include <QIcon>
#include <QString>

namespace Pictures {

// Names: "chx_select_normal", "chx_unselect_normal", "ic_warning_48",
// "ic_ok_48", "btn_play", "btn_delete", "add_video", "app_icon".
// An unknown name gives a null icon.
QIcon icon(const QString& name);

}  // namespace Pictures
