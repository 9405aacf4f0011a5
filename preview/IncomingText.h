// Everything a message carries is clipped before the window sees it: a
// title or reason of megabytes would otherwise be shaped and laid out in
// full, freezing the program.
#pragma once

#include <QString>
#include <QVariantMap>

namespace incoming_text {

// Longer texts are cut there and end in "…"; no user-facing text comes close.
inline constexpr qsizetype kMaxLength = 1000;
// Larger pictures are dropped (the error picture is a few kilobytes).
inline constexpr qsizetype kMaxPictureBytes = 1024 * 1024;

// At most `limit` characters, never splitting a surrogate pair.
QString clipped(const QString& text, qsizetype limit = kMaxLength);

// The user info with every text clipped and oversized bytes dropped. Paths
// (`keepWhole`) are left whole: a cut path would name another file, and the
// file check refuses one that is too long.
QVariantMap clippedInfo(const QVariantMap& info, const QStringList& keepWhole);

}  // namespace incoming_text
