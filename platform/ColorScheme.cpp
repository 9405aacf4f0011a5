/*
 * Follows the desktop's light or dark preference through the settings portal on the session bus,
 * or a scheme forced through the environment. follow reads the current value once with a short
 * blocking call and subscribes to later SettingChanged signals. Follower keeps the palette that
 * was in effect when it was built. Its apply puts the built-in dark palette in place when dark is
 * asked for and that palette is not already dark, and puts the kept palette back for any other
 * value.
 */
#include "platform/ColorScheme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>

namespace color_scheme {

namespace {

constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettings[] = "org.freedesktop.portal.Settings";
constexpr char kNamespace[] = "org.freedesktop.appearance";
constexpr char kKey[] = "color-scheme";
// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
constexpr uint kPreferDark = 1;

// Unwraps as many QDBusVariant layers as the value has, so apply gets the bare number however
// deeply the bus wrapped it.
QVariant unwrap(QVariant value) {
  while (value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  return value;
}

QPalette darkPalette() {
  QPalette dark;
  const QColor window(0x2b, 0x2d, 0x31), base(0x1f, 0x20, 0x23), text(0xe8, 0xea, 0xed);
  const QColor dim(0x9a, 0xa0, 0xa6), button(0x3a, 0x3d, 0x42), accent(0x4c, 0x8d, 0xf6);
  dark.setColor(QPalette::Window, window);
  dark.setColor(QPalette::WindowText, text);
  dark.setColor(QPalette::Base, base);
  dark.setColor(QPalette::AlternateBase, window);
  dark.setColor(QPalette::Text, text);
  dark.setColor(QPalette::Button, button);
  dark.setColor(QPalette::ButtonText, text);
  dark.setColor(QPalette::BrightText, Qt::white);
  dark.setColor(QPalette::ToolTipBase, QColor(0x3c, 0x40, 0x46));
  dark.setColor(QPalette::ToolTipText, text);
  dark.setColor(QPalette::PlaceholderText, dim);
  dark.setColor(QPalette::Highlight, accent);
  dark.setColor(QPalette::HighlightedText, Qt::white);
  dark.setColor(QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
  dark.setColor(QPalette::LinkVisited, QColor(0xc5, 0x8a, 0xf9));
  dark.setColor(QPalette::Light, QColor(0x4a, 0x4d, 0x52));
  dark.setColor(QPalette::Midlight, QColor(0x42, 0x45, 0x4a));
  dark.setColor(QPalette::Mid, QColor(0x55, 0x59, 0x5f));
  dark.setColor(QPalette::Dark, QColor(0x18, 0x19, 0x1b));
  dark.setColor(QPalette::Shadow, Qt::black);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    dark.setColor(QPalette::Disabled, role, QColor(0x6f, 0x74, 0x7a));
  dark.setColor(QPalette::Disabled, QPalette::Button, window);
  return dark;
}

// Dark means the window background is darker than its text; a light theme has the opposite order.
bool paletteIsDark(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

class Follower : public QObject {
  Q_OBJECT

 public:
  // The palette is taken once, at construction, so it must come before any palette this class
  // sets; the follower is a child of the application and lives as long as it.
  explicit Follower(QApplication& app) : QObject(&app), systemPalette_(QApplication::palette()) {}

  void apply(const QVariant& value) {
    bool ok = false;
    const uint scheme = unwrap(value).toUInt(&ok);
    // A value that is not a number changes nothing.
    if (!ok) return;
    // A platform theme that already gives a dark palette is left alone.
    if (scheme == kPreferDark && !paletteIsDark(systemPalette_))
      QApplication::setPalette(darkPalette());
    else if (scheme != kPreferDark)
      QApplication::setPalette(systemPalette_);
  }

  // Only SettingChanged signals with exactly three arguments, for this namespace and key, are
  // acted on; other settings that change on the portal are ignored.
  Q_SLOT void onSettingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() == 3 && arguments[0].toString() == QLatin1String(kNamespace) &&
        arguments[1].toString() == QLatin1String(kKey))
      apply(arguments[2]);
  }

 private:
  QPalette systemPalette_;
};

}  // namespace

void follow(QApplication& app, const QDBusConnection& bus) {
  // A scheme asked for by name wins, and the desktop's later changes do not
  // undo it.
  const QByteArray forced = qgetenv("FIXARO_COLOR_SCHEME").toLower();
  // Any other value, or none, falls through to the portal; a temporary Follower is enough here
  // because nothing has to listen for later changes.
  if (forced == "dark" || forced == "light") {
    Follower(app).apply(forced == "dark" ? kPreferDark : 2u);
    return;
  }
  // Without a bus the application keeps whatever palette it has.
  if (!bus.isConnected()) return;
  auto* follower = new Follower(app);
  // Subscribing before the read means a change made while the read is waiting is still delivered.
  QDBusConnection(bus).connect(QString::fromLatin1(kPortal), QString::fromLatin1(kPath), QString::fromLatin1(kSettings),
                               QStringLiteral("SettingChanged"), follower,
                               SLOT(onSettingChanged(QDBusMessage)));
  QDBusMessage read = QDBusMessage::createMethodCall(QString::fromLatin1(kPortal), QString::fromLatin1(kPath),
                                                     QString::fromLatin1(kSettings), QStringLiteral("Read"));
  read << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
  // Without a portal the bus answers at once; a slow one does not hold the window back long.
  const QDBusMessage reply = QDBusConnection(bus).call(read, QDBus::Block, 500);
  // An error reply, or a reply with no arguments, leaves the palette unchanged; only later signals
  // can change it then.
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) follower->apply(reply.arguments()[0]);
}

}  // namespace color_scheme

#include "ColorScheme.moc"
