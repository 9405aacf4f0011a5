/*
 * Picks a light or dark palette for the application and installs it. preferred() asks three
 * sources in turn and stops at the first with an answer: the FIXARO_COLOR_SCHEME variable, then
 * the desktop portal's setting over the session bus, then the GTK_THEME name. apply() compares
 * that answer with the lightness of the palette Qt already chose, and replaces the palette only
 * when the two disagree or when the variable is set. The portal is asked synchronously, so
 * preferred() can block for up to the call's timeout.
 */
#include "ui/ColorScheme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPalette>
#include <QStyle>

namespace ColorScheme {

namespace {

// Returns Unknown whenever the portal gives no clear answer: no session bus, an error or timed-out
// reply, an empty reply, or a value other than 1 or 2.
Preference fromPortal() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return Preference::Unknown;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
  call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
  // Waits at most 800 milliseconds. A timeout comes back as an error message, and the check below
  // turns that into Unknown.
  const QDBusMessage reply = bus.call(call, QDBus::Block, 800);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return Preference::Unknown;
  // The value comes wrapped in one or two variants: 0 none, 1 dark, 2 light.
  QVariant value = reply.arguments().first();
  // Unwraps layer by layer until the value is no longer a QDBusVariant, so one or two layers both
  // end at the plain number. The user-type test makes sure only a real QDBusVariant is unwrapped.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  // A value that does not convert to a number gives 0 from toUInt, and so Unknown.
  switch (value.toUInt()) {
    case 1: return Preference::Dark;
    case 2: return Preference::Light;
    default: return Preference::Unknown;
  }
}

// Builds the dark palette from a default QPalette instead of from the style's palette, setting
// each role the widgets draw with.
QPalette darkPalette() {
  QPalette p;
  const QColor window(0x2b, 0x2d, 0x31), base(0x22, 0x24, 0x28), text(0xe6, 0xe8, 0xeb);
  const QColor button(0x35, 0x38, 0x3d), accent(0x4c, 0x8d, 0xf6);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(0x28, 0x2a, 0x2e));
  p.setColor(QPalette::ToolTipBase, button);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9f, 0xa6));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::Light, QColor(0x4a, 0x4d, 0x53));
  p.setColor(QPalette::Midlight, QColor(0x3c, 0x3f, 0x44));
  p.setColor(QPalette::Mid, QColor(0x55, 0x59, 0x60));
  p.setColor(QPalette::Dark, QColor(0x1a, 0x1b, 0x1e));
  p.setColor(QPalette::Shadow, Qt::black);
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(0x7a, 0xb0, 0xff));
  p.setColor(QPalette::LinkVisited, QColor(0xa9, 0x8b, 0xf2));
  // The three text roles share one muted colour in the Disabled group, so greyed-out controls stay
  // distinct from enabled text.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, QColor(0x76, 0x7a, 0x80));
  return p;
}

// Starts from the style's standard palette and changes only four roles; everything else stays as
// the style defines it.
QPalette lightPalette() {
  QPalette p = QApplication::style()->standardPalette();
  p.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xdf));
  p.setColor(QPalette::AlternateBase, QColor(0xf6, 0xf7, 0xf9));
  p.setColor(QPalette::PlaceholderText, QColor(0x6b, 0x72, 0x7c));
  p.setColor(QPalette::Link, QColor(0x1f, 0x5f, 0xcf));
  return p;
}

// Lightness runs from 0 to 255, so a window colour below the midpoint counts as dark.
bool looksDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

}  // namespace

Preference preferred() {
  // Compared in lower case, so "DARK" works as well; any other value, including an empty one,
  // falls through to the portal.
  const QByteArray forced = qgetenv("FIXARO_COLOR_SCHEME").toLower();
  if (forced == "dark") return Preference::Dark;
  if (forced == "light") return Preference::Light;
  const Preference portal = fromPortal();
  if (portal != Preference::Unknown) return portal;
  const QByteArray gtkTheme = qgetenv("GTK_THEME").toLower();
  // Example: "Adwaita:dark" and "adwaita-dark" both give Dark, while "Adwaita" gives Unknown.
  if (gtkTheme.endsWith(":dark") || gtkTheme.endsWith("-dark")) return Preference::Dark;
  return Preference::Unknown;
}

void apply(QApplication& app) {
  switch (preferred()) {
    case Preference::Dark:
      // A desktop palette that is already dark is kept. When the variable is set at all, the
      // application's own dark palette replaces it anyway.
      if (!looksDark(app.palette()) || qEnvironmentVariableIsSet("FIXARO_COLOR_SCHEME")) app.setPalette(darkPalette());
      break;
    // Unknown is handled like Light: only a light palette under the fusion style is replaced.
    case Preference::Light:
    case Preference::Unknown:
      // Qt's own style without a desktop theme gets the application's calmer
      // accent; a desktop theme's colours stay as the user chose them.
      if (!looksDark(app.palette()) && app.style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0)
        app.setPalette(lightPalette());
      break;
  }
}

}  // namespace ColorScheme
