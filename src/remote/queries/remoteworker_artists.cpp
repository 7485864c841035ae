// The artists, crate and crates answers of the query worker: a page of the artist index or its
// letter index, the day's fan of a compilation artist, and the day's crate fronts by key.
#include "remote/queries/remoteworker.h"

#include "art/crates.h"
#include "library/library.h"
#include "library/listener/uivars.h"
#include "library/queries/albumquery.h"
#include "remote/queries/albumrecord.h"
#include "remote/queries/artistletters.h"
#include "remote/queries/queryframe.h"

#include <QtCore/QDate>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

namespace velmora {

using namespace albumquery;

namespace {

// Answers queries about artists and crates from the frame's database and hands each result back
// through the frame. A page of artists takes two statements over the same search condition and
// share clause: a capped count, then the list itself. The letter index walks the whole list in one
// fixed order. Each statement text built here passes the frame's share check before it is
// prepared, and its values are bound before it runs. The crate answers take album maps from the
// crate code and turn them into JSON records.
constexpr int kCountCap = 10000;
// 1000 keys in one request are still answered; 1001 are refused as a bad request.
constexpr int kCratesKeysMax = 1000;
constexpr qint64 kSlowMs = 2000;

// A sort that is empty or unknown gets code 1, the same order the letter index is built in.
int artistSortCode(const QString &sort)
{
    if (sort == QLatin1String("amount"))
        return 0;
    if (sort == QLatin1String("newest"))
        return 2;
    if (sort == QLatin1String("oldest"))
        return 3;
    return 1;
}

// The scope's clause is what calls for :share, so the value is bound only when there is a clause.
// The count, the list and the letter index all bind through here, which keeps their filters alike.
void bindScope(QSqlQuery &q, QueryFrame &frame)
{
    bindSearch(q, frame.search(), frame.condition());
    if (!frame.scope().clause.isEmpty())
        q.bindValue(QStringLiteral(":share"), frame.scope().shareId);
}

QJsonArray albumRecords(const QVariantList &maps)
{
    QJsonArray rows;
    for (const QVariant &album : maps)
        rows.append(albumJson(album.toMap()));
    return rows;
}

} // namespace

// With no library at hand the answer is 0, the same as when composers are shown.
int RemoteWorker::composerPlace() const
{
    // The switch is an atomic the GUI thread sets; reading it here is safe.
    return m_library && !m_library->uiVars().showComposers() ? 1 : 0;
}

void RemoteWorker::answerArtists(QueryFrame &frame)
{
    // The letter index is decided first: sort, mix and composers in the message have no effect on
    // it.
    if (frame.message().value(QLatin1String("letters")).toBool(false)) {
        answerArtistLetters(frame);
        return;
    }
    const QJsonObject &m = frame.message();
    const QString sort = m.value(QLatin1String("sort")).toString();
    const bool composers = m.value(QLatin1String("composers")).toBool(false);
    const int sortCode = artistSortCode(sort);
    // 2 is the composers' own shelf and overrides the listener's switch; otherwise composerPlace
    // gives 0 or 1.
    const int place = composers ? 2 : composerPlace();
    const bool wordless = !frame.scope().scoped && searchIsWordless(frame.search());
    const QString &clause = frame.scope().clause;
    // The offset is already raised to 0: above 0 here means above 0 as sent.
    const bool firstPage = frame.offset() <= 0;

    // The count takes composers in whatever the listener shows, and stops past the cap.
    const QString countSql = QStringLiteral("SELECT COUNT(*) FROM (SELECT artist_search FROM %1 m GROUP BY artist_search LIMIT %2)")
                                 .arg(artistSourceSql(frame.condition().sql + clause, true))
                                 .arg(kCountCap + 1);
    if (!frame.keepsToShare(countSql))
        return;
    QSqlQuery count(frame.db());
    count.setForwardOnly(true);
    if (!count.prepare(countSql)) {
        frame.queryFailed(count, QStringLiteral("artists/count/prepare"));
        return;
    }
    bindScope(count, frame);
    QElapsedTimer timer;
    timer.start();
    int total = 0;
    // Tells the phone that the total is a lower bound and not the exact number.
    bool atLeast = false;
    qint64 countMs = 0;
    if (firstPage) {
        // A count that fails is no error: the page still answers.
        const qint64 n = count.exec() && count.next() ? count.value(0).toLongLong() : 0;
        countMs = timer.elapsed();
        // The inner query stops at 10001 groups, one past the cap, so that a full count can be
        // told from a cut one: 10000 artists give 10000 exactly, 10001 or more give 10000 with
        // atLeast set.
        total = int(std::min<qint64>(n, kCountCap));
        atLeast = n > kCountCap;
    }
    // Releases the count's result before the list statement runs on the same connection.
    count.finish();

    const QString listSql = artistIndexSql(frame.condition().sql, sortCode, clause, wordless, place) +
                            QStringLiteral(" LIMIT :lim OFFSET :off");
    if (!frame.keepsToShare(listSql))
        return;
    QSqlQuery q(frame.db());
    q.setForwardOnly(true);
    if (!q.prepare(listSql)) {
        frame.queryFailed(q, QStringLiteral("artists/list/prepare"));
        return;
    }
    bindScope(q, frame);
    q.bindValue(QStringLiteral(":lim"), frame.limit());
    q.bindValue(QStringLiteral(":off"), frame.offset());
    if (!q.exec()) {
        frame.queryFailed(q, QStringLiteral("artists"));
        return;
    }
    // The timer has run since before the count, so this covers both statements, and the list's
    // share is what remains after countMs. On later pages countMs stays 0.
    const qint64 allMs = timer.elapsed();
    if (allMs > kSlowMs) {
        qInfo().noquote() << QStringLiteral("[rq] artists slow: count %1 ms, list %2 ms · sort %3, offset %4, composers %5%6")
                                 .arg(countMs)
                                 .arg(allMs - countMs)
                                 .arg(sort)
                                 .arg(frame.offset())
                                 .arg(composers ? 1 : 0)
                                 .arg(composers ? QStringLiteral(" (shelf)") : QString());
    }

    // The column is looked up by name because its presence depends on the SQL that was built;
    // without it the index is -1 and no row is marked as a composer.
    const int k = q.record().indexOf(QStringLiteral("k"));
    QJsonArray rows;
    while (q.next()) {
        QJsonObject row{{QLatin1String("artist"), q.value(0).toString()}, {QLatin1String("count"), q.value(1).toInt()}};
        if (k >= 0 && q.value(k).toInt() == 1)
            row.insert(QLatin1String("composer"), true);
        rows.append(row);
    }

    const bool mix = m.value(QLatin1String("mix")).toBool(false);
    // Only an unsearched first page sorted by amount is mixed. The day of the month goes in with
    // the rows, so the order can change from day to day. At offset 0 the total is already counted,
    // so skipping the branch below loses nothing.
    if (mix && sortCode == 0 && frame.offset() == 0 && frame.search().trimmed().isEmpty() && rows.size() >= 2) {
        rows = artistletters::mixOrder(rows, QDate::fromJulianDay(todayNumber()).day());
    } else if (!firstPage) {
        // Later pages are not counted: the page itself says how far the list reaches at least.
        total = int(rows.size()) + frame.offset();
        // A full page may have more behind it. With offset 200 and limit 100, 100 rows give a
        // total of 300 or more, while 40 rows give exactly 240.
        atLeast = rows.size() >= frame.limit();
    }
    frame.replyRows(total, rows, atLeast);
}

void RemoteWorker::answerArtistLetters(QueryFrame &frame)
{
    const bool wordless = !frame.scope().scoped && searchIsWordless(frame.search());
    // There is no LIMIT here: the index needs every artist, in the order of sort code 1.
    const QString sql = artistIndexSql(frame.condition().sql, 1, frame.scope().clause, wordless, composerPlace());
    if (!frame.keepsToShare(sql))
        return;
    QSqlQuery q(frame.db());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        frame.queryFailed(q, QStringLiteral("artists/letters/prepare"));
        return;
    }
    bindScope(q, frame);
    if (!q.exec()) {
        frame.queryFailed(q, QStringLiteral("artists/letters"));
        return;
    }
    artistletters::LetterIndex index;
    while (q.next())
        index.add(q.value(0).toString());
    frame.replyRows(index.names(), index.rows());
}

void RemoteWorker::answerCrate(QueryFrame &frame)
{
    // The day is read once, so the covers chosen and the day sent with them agree even if midnight
    // passes in between.
    const qint64 day = todayNumber();
    QSqlDatabase &db = frame.db();
    const QJsonArray rows = albumRecords(crateCoversQuery(db, frame.artist(), 5, day));
    frame.replyOwn({{QLatin1String("total"), int(rows.size())},
                    {QLatin1String("rows"), rows},
                    {QLatin1String("day"), double(day)}});
}

void RemoteWorker::answerCrates(QueryFrame &frame)
{
    // A missing or malformed list becomes an empty array, which is answered with no crates and not
    // with an error.
    const QJsonArray keys = frame.message().value(QLatin1String("keys")).toArray();
    if (keys.size() > kCratesKeysMax) {
        frame.queryError(QStringLiteral("bad-request"), QString());
        return;
    }
    int generation = 0;
    const libint::CrateTable table = libint::crateFronts(frame.db(), &generation);
    QJsonObject crates;
    for (const QJsonValue &v : keys) {
        // A key that is no text is the empty key, the new arrivals' crate.
        const QString key = v.toString();
        // A key sent twice is answered once.
        if (crates.contains(key))
            continue;
        // A key without a crate is left out of the object, so the total counts the crates found
        // and not the keys asked for.
        const auto it = table.constFind(key);
        if (it != table.constEnd())
            crates.insert(key, albumRecords(it.value()));
    }
    frame.replyOwn({{QLatin1String("total"), int(crates.size())},
                    {QLatin1String("rows"), QJsonArray()},
                    {QLatin1String("crates"), crates},
                    {QLatin1String("day"), double(todayNumber())}});
}

} // namespace velmora
