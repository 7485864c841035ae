// Genre texts from tags, cue sheets and the album database turned into shelf names.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::scan {

// The shelf name of a raw genre text: cut to its first genre, undecorated, matched against the
// alias table (spellings and languages of the common genres) and handed to the genre map.
// Empty when nothing of the text is left. Pure; callable from any thread.
QString canonicalGenre(const QString &raw);

// What canonicalGenre hands to the genre map: the alias target, or the cleaned text itself.
QString genreForShelf(const QString &raw);

// The alias table's keys as written (133 entries, table order), for checks of the table itself.
QStringList genreAliasKeys();

} // namespace velmora::scan
