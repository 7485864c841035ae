// An album's shelves (rows of album_genre), the genre text kept in albums.genre by the crown
// triggers, and the wall's hidden copies of a family's members.
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

namespace velmora {

// The version of the genre map that files a row now (album_genre.mapv).
QString genreMapVersion();

QString writeTagGenres(QSqlDatabase &db, const QString &dir, const QString &shelf, const QString &raw, bool *ok);
QString topGenresText(const QString &dirExpression);
inline QString genreLabelSql(const QString &dirExpression) { return topGenresText(dirExpression); }
bool createCrownTriggers(QSqlDatabase &db);
QString shelfShareCondition(const char *alias);
QString hiddenUpdateSql(const QString &condition);
bool rejudgeWallHidden(QSqlDatabase &db);
inline bool recomputeWallHidden(QSqlDatabase &db) { return rejudgeWallHidden(db); }
bool wallHiddenStale(QSqlDatabase &db);
// The shelf name the alias table and the genre map give a genre text (the genre check's view).
QString genreAliasOf(const QString &text);
inline bool wallThresholdOwed(QSqlDatabase &db) { return wallHiddenStale(db); }

} // namespace velmora
