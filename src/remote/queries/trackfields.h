// The per-track fields of every track a phone receives: one form of "time", and whether and how
// the phone can play the track. The file's real path never leaves: "path" becomes its suffix, and
// a guest's row has no "path" at all.
#pragma once
#include <QtCore/QJsonObject>
#include <QtCore/QVariantMap>

namespace velmora {

// An hour or more always as h:mm:ss; anything that is not m:ss or h:mm:ss of whole numbers stays.
void normaliseTrackTime(QJsonObject &track);
// Sets "pa", "path" (a paired phone's only), and "tx" with "durMs" (converted for a paired phone)
// or "paWhy".
void trackPlayability(QJsonObject &row, const QVariantMap &entry, bool scoped);

} // namespace velmora
