// Whether a phone can play a track's file as it stands, and if not, what stands in the way. The
// remote tells phones in advance what they can play; the media server decides how to serve it.
// Stateless: any thread may call these.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace velmora {

// The numbers are stored and passed on as they stand.
enum class PhoneBlocker { None = 0, Cut = 1, Pcm = 2, Dvda = 3, Bluray = 4, Sacd = 5, Codec = 6 };

// Reads the track map's "sacd", "dvda", "bluray", "startMs", "endMs", "dsd" and the suffix of "path".
PhoneBlocker phoneBlocker(const QVariantMap &track);
// The machine word phones read; a null text for None, "needs-codec" for any value above Sacd.
QByteArray blockerWord(PhoneBlocker blocker);
// The media server can serve every blocker converted.
bool blockerConvertible(PhoneBlocker blocker);
// The listener-facing sentence; a null text for None and for values outside the table.
QString blockerText(PhoneBlocker blocker);
// "m:ss" or "h:mm:ss" (any number of parts) in milliseconds; a part that is no number counts as 0.
// A value beyond the 64-bit range stops at its edge instead of wrapping.
qint64 clockToMs(const QString &clock);
// The text after the last dot of the file name of a path (not lower-cased); empty when none.
QString fileSuffixOf(const QString &path);

} // namespace velmora
