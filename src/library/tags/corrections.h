// The listener's corrections of single tracks, kept in table overrides so that a later look
// cannot undo them, and the read-only look-ups the window makes around a record. RecordCorrections'
// methods of the same names are thin calls into these, on the GUI thread's connection.
#pragma once
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

namespace velmora::corrections {

// ftsUpkeep: the full-text tables exist and the album search index is current, so tracks_fts
// is kept in step; otherwise it is left for the next rebuild. Empty on success, else a sentence.
QString setTrackTitle(QSqlDatabase &db, const QString &dir, int index, const QString &title, bool ftsUpkeep,
                      bool *saved);
QString setTrackArtist(QSqlDatabase &db, const QString &dir, int index, const QString &artist, bool *saved);

// One album as the window's album map (dir: full path or key); empty when there is none.
QVariantMap albumByDir(QSqlDatabase &db, const QString &dir);
// The albums stored below a folder (not the folder itself), by folder, at most 50.
QVariantList albumsUnder(QSqlDatabase &db, const QString &dir);
// File name -> why the health check judged it damaged or incomplete.
QVariantMap notAllHereWhys(QSqlDatabase &db, const QString &dir);

// The window's album map of a row whose first columns are dir, title, artist, genre, cover,
// badge, base, accent, track_count and, withNah, the not-all-here column (NULL, 1, or 2 for clicks).
QVariantMap albumRowToMap(const QSqlQuery &row, bool withNah);

} // namespace velmora::corrections
