// Small pieces of a look: reading an unchanged folder's record back from the library, dropping
// what the look gathered under a music folder the listener set aside, running the start-over
// wipe one statement at a time, and reading word lists out of JSON.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtSql/QSqlQuery>

#include "common/sqlitestatement.h"

#include <functional>

class Library;

namespace velmora::scan {

// How the look fared reading records back; one set per look, reported in its log line.
struct ReadCounters
{
    int readCount = 0;   // records read back
    int goneCount = 0;   // folders with no stored record
    int failedCount = 0; // statements that failed
    qint64 readNs = 0;   // time spent reading back
};

// The album map of a row of the look's album columns; the album queries provide it.
using AlbumRowMapper = std::function<QVariantMap(const SqliteStatement &row)>;

// Reads the stored record of an unchanged album folder through the look's prepared statement
// ("SELECT <album columns> FROM albums WHERE dir=?" on the look's own connection).
class UnchangedRecordReader
{
public:
    UnchangedRecordReader(SqliteStatement &statement, AlbumRowMapper mapRow, ReadCounters &counters);
    // The stored record with "path" set to the given full path, or an empty map: the caller then
    // reads the folder from its files.
    QVariantMap load(const QString &path);

private:
    SqliteStatement &m_statement;
    AlbumRowMapper m_mapRow;
    ReadCounters &m_counters;
};

// The look leaves a music folder it had begun: the records gathered after `keep` go, and so do the
// new signatures below the folder; the folder joins the left-for-now list and the request to leave
// is used up.
void dropFolderResults(QVariantList &records, QHash<QString, qint64> &signatures, QStringList &left,
                       Library *library, const QString &folder, int keep);

// Runs one statement of the start-over wipe on the wipe's statement object, only while every step
// before it succeeded; `ok` starts as the answer of the wipe's begin and ends the wipe's fate.
void runStartOverStep(bool &ok, QSqlQuery &statement, const QString &sql, const char *label);

// The member `name` of `object` as a list of texts; absent or no array gives an empty list, an
// element that is no string an empty text.
QStringList jsonStringList(const QJsonObject &object, const QString &name);

} // namespace velmora::scan
