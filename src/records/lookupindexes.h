// The six lookup indexes and the case-insensitive artist-name index that the program adds to the
// album database so that joins by id and name lookups never scan a table.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::mb {

struct LookupIndex
{
    const char *name;
    const char *table;
    const char *column;
};

// In the order they are checked and built.
const QList<LookupIndex> &lookupIndexes();
QStringList lookupIndexNames();
// "CREATE INDEX name ON table(column)".
QString lookupIndexStatement(const LookupIndex &index);
// Index SQL with blanks removed and lower-cased, so that spacing and case never count as a change.
QString normalisedIndexSql(const QString &sql);

// Makes i_artist_nocase in the file at path unless it is there; true when it exists afterwards.
bool ensureArtistNameIndex(const QString &path, QString *error = nullptr);

} // namespace velmora::mb
