// How a person is named on the shelves: joint credits, the writing system a person's records
// mostly use, which of the person's names the shelves show, the three shelf columns of a record,
// and a composer named the way the shelves already name that person.
#pragma once
#include "records/people.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

namespace velmora {

namespace mb {
class Matcher;
}

// One record as the shelf step reads it: columns 0 to 8 of its base query.
struct ShelfRow
{
    qint64 id = 0;
    QString dir;
    QString credit;
    QString genre;
    QString mbid;
    QString shelfArtist;
    QString nameLatin;
    QString artistSearch;
    QString works; // works_from "|" guess_from
};

// Columns 0 to 8 of the query's current row; NULLs read as empty text.
ShelfRow readShelfCandidate(const QSqlQuery &query);

// The QChar::script of the first ASCII letter or letter above U+007F; 0 when there is none.
int scriptOfFirstLetter(const QString &text);

// The name names several people: it holds one of the separators ("&", "/", " feat", " and ", ...),
// any case.
bool isJointCredit(const QString &name);

// The letter script most of a person's records use; ties go to the name's own script, then to the
// lower number. 0 for an empty tally.
int dominantScript(const QMap<int, int> &tally, int nameScript);

// The name a person stands under on the shelves, from the person's names in the album database
// (spellings: "SELECT name FROM artist_name WHERE artist=?" prepared, or not prepared); may be empty.
QString personShelfName(qint64 artistId, const QString &name, int dominant, QSqlQuery *spellings);

struct ShelfColumns
{
    QString shelfArtist; // empty: the record stands under its credit
    QString artistSearch;
    QString nameLatin; // empty: none
};

// The three shelf columns of a record with this credit under this shelf name (empty: no person).
ShelfColumns shelfColumnsFor(const QString &credit, const QString &shelfName);

// Gives composers that no shelf names yet the spelling under which the library's shelves already
// file that person, when one of the person's other names does.
void preferShelvedComposerSpellings(QHash<qint64, mb::CompositionInfo> &facts, QSqlDatabase &db,
                                    const mb::Matcher &reader);

} // namespace velmora
