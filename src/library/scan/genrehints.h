// What the genre-hint step remembers of a record it tried without success, as SQL over an albums
// row aliased "a": the signature of everything that could change the answer, and the condition
// that the record has not been tried under its current signature. Beside them, the three ways a
// record without a genre is given one from what surrounds it.
#pragma once
#include "records/people.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

class GenreGeography;

namespace velmora {

// The version of the genre step's rule; meta "genre_rule" holds the one the step last ran with.
inline const QString genreRuleVersion = QStringLiteral("5");

// The record's hint signature: map version | album-database stamp | confirmed release id | number
// of the maker's other records with a genre. Both texts are written as SQL literals.
QString genreHintSignature(const QString &mapVersion, const QString &stamp);
// "NOT EXISTS (...)": the record has no genre_hint_tried row under its current signature.
QString genreHintUntriedClause(const QString &mapVersion, const QString &stamp);

// After a whole-library pass (folders == 0) the map version the guesses were made under; a pass
// over given folders writes nothing. A failure only means the next pass forgets again.
void saveHintMapv(QSqlDatabase &db, int folders, const QString &mapVersion);

// The shelf named by the folders between the record's music folder and its own folder, the
// innermost first; only the first music folder (ending in "/") the path lies under is used.
QString folderGenreHint(const GenreGeography &map, const QString &recordPath, const QStringList &musicFolders);
// The maker's other records' genres with their counts: the best one when more than two records
// have a genre and at least 60% of them share it; empty otherwise.
QString kinGenreHint(const QList<QPair<QString, int>> &countsByGenre);
// The genres of the maker's other albums in the album database: each album votes for its one or
// two top genres; with more than two albums, the genres voted for by at least 60% of them, most
// votes first, then by text.
QStringList kinDatabaseGenreHint(const QList<mb::OtherAlbumGenre> &otherAlbums);

} // namespace velmora
