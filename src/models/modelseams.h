// What the album rows and the find query ask of subsystems that are not in this build yet: the
// family's playing version and the output probe. Each stand-in says once in the log that it stands
// in, and answers so that nothing is hidden or lost.
#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

#include <functional>

namespace velmora {

// Whether the current output can play a format; asked by the playing-version choice.
using OutputProbe = std::function<bool(const QString &format)>;
bool outputCanPlay(const QString &format);

// The folder that plays when the tile of a record is opened; the folder itself while no family
// default is known.
QString playingVersionFor(const QSqlDatabase &db, const QString &folder, const QString &family, const OutputProbe &probe);

} // namespace velmora
