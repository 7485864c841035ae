// Libraries for the radio's tests: a library.db with the program's schema and records of set
// shelves, years, people and track lengths, and the three-shelf library many radio tests share.
#pragma once
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

namespace velmora::test::radio {

struct Record
{
    QString dir;
    QString artist;
    QString title;
    QList<QPair<QString, int>> shelves;  // shelf and share in thousandths; the first is the top one
    int year = 0;
    QStringList people;
    QStringList trackTitles;
    QList<int> trackSeconds;             // one per title
    QStringList trackPaths;              // full paths, or empty
    bool notAllHere = false;
    QString workId;                      // stored as the librarian's current derivation
    QString family;
    QString badge = QStringLiteral("FLAC");
    QString mbid;                        // the release identified; else one made from workId
    int partFirst = -1;                  // a current part of a box set of partOf parts when above 0
    int partLast = -1;
    int partOf = 0;
    qint64 firstSeen = 0;                // 0 leaves the insert trigger's time
    bool starred = false;                // the listener's chosen version
};

// A new library.db at path on a connection of that name, with the program's schema.
QSqlDatabase makeLibrary(const QString &path, const QString &connection);
// Writes the record's albums, album_genre, album_person and enrich_album rows.
bool addRecord(QSqlDatabase &db, const Record &record);

// "m:ss" for a length in seconds.
QString timeText(int seconds);

// Jazz records of 1955 to 1965, Rock records of 1970 to 1980 and a shelf of Greek-titled
// records, with people shared inside each shelf, two copies identified as one album ("@1/jazz/
// copy-a" and "@1/jazz/copy-b"), and a record not all here ("@1/rock/incomplete").
QList<Record> threeShelves();

} // namespace velmora::test::radio
