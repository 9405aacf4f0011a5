// What the desktop application's parts share: its folders and names, the
// text conversions at the engine boundary, size and device-error texts.
#pragma once

#include <QString>
#include <string>

class PublicFunction {
 public:
  // The application log folder: $XDG_STATE_HOME (~/.local/state) + "/" + display name.
  static QString logDir();
  // The engine work folder: $XDG_CACHE_HOME (~/.cache) + "/RootDependence/" +
  // md5 of the display name. Created when missing; computed once.
  static QString lalala();
  // Handed to the preview program: a folder named after the display name.
  static QString tmpDir();
  // The Viewlet executable beside the running one.
  static QString previewAppPath();
  static QString documentDir();
  // The default name of a save folder, with the display name, date and time.
  static QString recoverFolder();
  static QString displayName();
  static QString executeName();
  // The translated value of "LanguageCode" ("en", "ja", ...).
  static QString getCurrentLanguage();
  static qint64 processid();

  // A wide (4-byte) copy for the engine; empty for an empty string. Pass
  // `WideArgument(...)` to the engine so that empty becomes null.
  static std::wstring wcharFromString(const QString& text);
  static const wchar_t* WideArgument(const std::wstring& wide) { return wide.empty() ? nullptr : wide.c_str(); }
  static QString stringFromWChar(const wchar_t* wide);

  // 32 lower-case hexadecimal digits of the MD5 of the UTF-8 bytes.
  static QString md5WithString(const QString& text);
  // "1023 bytes", "1.00 KB", ... computed in single precision.
  static QString sizeStrWith(qint64 bytes);
  // The device error text for an errno, as rich text (reason, and for some
  // errors a line with the remedy).
  static QString errorDesForErrno(int error);
};
