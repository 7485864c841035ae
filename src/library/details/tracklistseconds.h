// A record's track lengths in whole seconds, from the track list the library stores.
#pragma once
#include <QtCore/QList>
#include <QtCore/QString>

namespace velmora {

// One entry per track of the JSON array, in order: its "time" folded as base-60 parts ("m:ss" or
// "h:mm:ss"), 0 when missing; an empty list for a text that is not a JSON array.
QList<int> tracklistSecondsOf(const QString &tracklistJson);

} // namespace velmora
