// After a newer album database arrived: the stored genres, people and "no sleeve found" notes of
// identified records are compared with it, page by page, and what differs is marked for its step
// or rewritten, in small transactions.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <functional>

namespace velmora {

namespace mb {
class Matcher;
struct GenreShare;
} // namespace mb

// What one pass counted; the caller owns it and the counters only grow.
struct RefreshCounts
{
    qint32 compared = 0;      // records compared, known to the new database or not
    qint32 otherShelves = 0;  // records whose genres were marked for the genres step
    qint32 otherCredits = 0;  // records whose people were rewritten
    qint32 sleevesAgain = 0;  // records whose sleeve is to be looked for again
    qint32 notInDatabase = 0; // records whose release the new database does not hold
};

enum RefreshOutcome : int {
    RefreshFinished = 0, // every record compared, every change committed
    RefreshStopped = 1,  // the stop check said no
    RefreshPaused = 2,   // the library was busy, a read or write failed, or the album database did not answer
};

// A release's raw genres reduced to shelf genres: names in order of first appearance, the summed
// share of each (not capped) and the first raw name behind it.
struct GenreShares
{
    QStringList names;
    QHash<QString, int> share;
    QHash<QString, QString> raw;
};

GenreShares refreshGenreShares(const QList<mb::GenreShare> &genres);

// The day an album database was made ("7 March 2025"), from "distill=yyyyMMdd..." in its identity
// text; empty when it has none or the date is not valid.
QString distillDay(const QString &identity);

// Whether release identifiers of the album database the library last answered to (its stamp) can
// be compared with those of the open one: both identity texts name the same schema, id_epoch and
// fold. A missing stamp, or a missing key, does not agree.
bool sameIdEpoch(const QString &stamp, const QString &identity);

// Logs why the pass paused ("library busy" when the error says locked or busy) and answers
// RefreshPaused.
int notePause(const QString &error);
// Rolls back after a failed statement and logs as notePause does with its error.
int rollBackAndNotePause(QSqlDatabase &db, const QSqlQuery &failed);

// Compares every identified record with the open album database. keepGoing gets the total and
// answers false to stop; progress gets (done, total). counts may be null. otherEpoch: release
// identifiers of the two databases cannot be compared, so every known record is rewritten.
RefreshOutcome compareWithNewDatabase(QSqlDatabase &db, const mb::Matcher &matcher, bool otherEpoch,
                                      const std::function<bool(int)> &keepGoing,
                                      const std::function<void(int, int)> &progress, RefreshCounts *counts,
                                      int pageSize);

} // namespace velmora
