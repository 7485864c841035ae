/*
 * Reads years and track lengths out of text and finds the releases of an artist in the album
 * database. The length readers rest on clockSeconds() and turn what it cannot read into 0.
 * ReleasesByArtist runs two queries for a name it has not met and keeps the joined result in the
 * caller's cache.
 */
#include "years.h"

#include "library/names/names.h"

#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <limits>

namespace velmora {

int trackSecondsAt(const QJsonArray &tracks, int i)
{
    if (i < 0 || i >= tracks.size())
        return 0;
    return timeSeconds(tracks.at(i).toObject().value(QLatin1String("time")).toVariant().toString());
}

int timeSeconds(const QString &time)
{
    // Lifts both the -1 for a wrong shape and a negative total to 0.
    const qint64 total = std::max<qint64>(0, clockSeconds(time));
    return int(std::clamp<qint64>(total, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int folderNameYear(const QString &name)
{
    // The digit guards keep longer numbers out: "120055" gives no year, while "Alpha 1999 (2012)"
    // gives 1999, the smaller of two.
    static const QRegularExpression standalone(QStringLiteral("(?<![0-9])(19[0-9]{2}|20[0-2][0-9])(?![0-9])"));
    int smallest = 0;
    for (auto it = standalone.globalMatch(name); it.hasNext();) {
        const int year = it.next().captured(1).toInt();
        if (smallest == 0 || year < smallest)
            smallest = year;
    }
    return smallest;
}

int yearOfDate(const QString &date)
{
    bool ok = false;
    // "1997-05-12" gives 1997; "97-5" is no number as a whole and gives 0.
    const int year = date.left(4).toInt(&ok, 10);
    return ok ? year : 0;
}

QList<ReleaseRef> ReleasesByArtist::operator()(const QString &name) const
{
    const auto cached = m_cache.constFind(name);
    if (cached != m_cache.cend())
        return *cached;
    QList<ReleaseRef> found;
    for (const char *sql : {"SELECT album, id FROM release WHERE artist=?",
                            "SELECT r.album, r.id FROM credit cr JOIN artist a ON a.id=cr.artist JOIN release r ON "
                            "r.id=cr.release WHERE a.name=?"}) {
        QSqlQuery q(m_db);
        q.prepare(QString::fromLatin1(sql));
        q.addBindValue(name);
        // A failed query is skipped, and what the other one found is still returned and cached.
        if (!q.exec())
            continue;
        while (q.next())
            found.append({q.value(0).toLongLong(), q.value(1).toLongLong()});
    }
    // Empty results are cached too, so an unknown name is not queried again.
    m_cache.insert(name, found);
    return found;
}

} // namespace velmora
