#include "radio/candidatepools.h"

#include "radio/randomsource.h"
#include "radio/recordidentity.h"
#include "library/library.h"

#include <QtCore/QDebug>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QVariant>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <cmath>

namespace velmora::radio {

namespace {

const QSet<QString> &broadShelves()
{
    static const QSet<QString> shelves{QStringLiteral("Soundtrack"), QStringLiteral("Compilation"), QStringLiteral("Various")};
    return shelves;
}

bool leftOutAsUsed(StationState &state, const QString &dir)
{
    if (state.dryStreak > 2)
        return false;
    return state.usedDirs.contains(dir) || state.usedKeys.contains(stationKey(state, dir));
}

void failed(StationState &state, const QString &note)
{
    state.note = note;
    qWarning().noquote() << QStringLiteral("[radio] ") + note;
}

} // namespace

bool isVagueShelf(const QString &name)
{
    return name == QLatin1String("Unspecified") || name == QLatin1String("Mixtape");
}

double shelfWeight(const StationState &state, const QString &shelf)
{
    const auto it = state.profile ? state.profile->genreAlbums.constFind(shelf) : QHash<QString, int>::const_iterator();
    const double w = state.profile && it != state.profile->genreAlbums.cend() ? 3 / std::log(double(it.value()) + 3) : 3 / std::log(6.0);
    return broadShelves().contains(shelf) ? w * 0.4 : w;
}

int personAlbumCount(const StationState &state, const QString &person)
{
    return std::max(2, state.profile ? state.profile->personAlbums.value(person) : 0);
}

int shelfBudget(int wanderSpan, int weight, int total, int n)
{
    if (wanderSpan <= 0 || total <= 0)
        return 0;
    int limit = std::max(40, int(qint64(wanderSpan) * weight / total));
    if (n > 0)
        limit = n > 122 ? std::min(limit, n / 3) : 40;
    return limit;
}

QHash<QString, double> gatherCandidates(StationState &state, int pickCount)
{
    QHash<QString, double> pool;
    int total = 0;
    for (auto it = state.currentShelves.cbegin(); it != state.currentShelves.cend(); ++it) {
        if (!isVagueShelf(it.key()))
            total += it.value();
    }
    for (auto it = state.currentShelves.cbegin(); it != state.currentShelves.cend(); ++it) {
        const QString &shelf = it.key();
        if (isVagueShelf(shelf))
            continue;
        const double seedShare = it.value() / 1000.0;
        const double rarity = shelfWeight(state, shelf);
        const int n = state.profile ? state.profile->genreAlbums.value(shelf) : 0;
        const int limit = shelfBudget(state.wanderSpan, it.value(), total, n);
        // A pivot spread over the range of the random shuffle column, so that consecutive calls
        // read different slices of a large shelf.
        const qint64 pivot = limit > 0 ? qint64(randomBelow(2147483647)) * 4294967296LL : 0;
        const int passes = limit > 0 ? 2 : 1;
        int read = 0;
        for (int pass = 0; pass < passes; ++pass) {
            QSqlQuery q(state.db);
            if (limit > 0) {
                q.prepare(QStringLiteral("SELECT dir, COALESCE(NULLIF(share,0),1000) FROM album_shelf WHERE genre=? AND shuffle %1 ? "
                                         "ORDER BY shuffle LIMIT ?").arg(pass == 0 ? QLatin1String(">=") : QLatin1String("<")));
                q.addBindValue(shelf);
                q.addBindValue(pivot);
                q.addBindValue(limit - read);
            } else {
                q.prepare(QStringLiteral("SELECT dir, COALESCE(NULLIF(share,0),1000) FROM album_shelf WHERE genre=?"));
                q.addBindValue(shelf);
            }
            if (!q.exec()) {
                failed(state, QStringLiteral("το ράφι «%1» δεν διαβάστηκε: %2").arg(shelf, q.lastError().text()));
                break;
            }
            while (q.next()) {
                ++read;
                const QString dir = q.value(0).toString();
                if (leftOutAsUsed(state, dir))
                    continue;
                pool[dir] += (q.value(1).toDouble() / 1000.0) * seedShare * 100 * rarity;
            }
            if (read >= limit)
                break;
        }
    }
    for (const QString &person : std::as_const(state.currentPeople)) {
        double w = 30.0 / personAlbumCount(state, person);
        if (pickCount <= 9 || state.peopleBoost > 0)
            w *= 3;
        QSqlQuery q(state.db);
        q.prepare(QStringLiteral("SELECT ap.dir, a.artist FROM album_person ap JOIN albums a ON a.dir=ap.dir WHERE ap.person=?"));
        q.addBindValue(person);
        if (!q.exec()) {
            failed(state, QStringLiteral("οι δίσκοι ενός ανθρώπου δεν διαβάστηκαν: %1").arg(q.lastError().text()));
            continue;
        }
        QList<QPair<QString, QString>> rows;
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toString()});
        // 60 of a prolific person's records at random, drawn through the radio's own source.
        if (state.wanderSpan > 0 && rows.size() > 60) {
            for (qsizetype i = 0; i < 60; ++i)
                rows.swapItemsAt(i, i + qsizetype(randomBelow(quint64(rows.size() - i))));
            rows.resize(60);
        }
        for (const auto &[dir, artist] : std::as_const(rows)) {
            if (leftOutAsUsed(state, dir) || isCompilationName(Library::fold(artist)))
                continue;
            pool[dir] += w;
        }
    }
    for (auto it = pool.begin(); it != pool.end(); ++it) {
        const int s = state.profile ? state.profile->shareSum.value(it.key(), 200) : 200;
        it.value() = 22 * it.value() / std::sqrt(double(std::max(200, s)));
    }
    if (state.profile) {
        for (const QString &dir : state.profile->notAllHere)
            pool.remove(dir);
    }
    return pool;
}

} // namespace velmora::radio
