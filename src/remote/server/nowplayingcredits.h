// Whom the phone's now-playing line credits: the performer, or the composer when the performer is
// credited by a short form of the composer's name; and whether the composer is shown beside.
#pragma once
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace velmora {

// The name as a comparison key: lower case, letters and digits only, final sigma as sigma.
QString creditKey(const QString &name);

// Adds "artistTarget" (text) and "composerShown" (boolean) from the map's "artist" and "composer".
void nowPlayingCredits(QVariantMap &map);

} // namespace velmora
