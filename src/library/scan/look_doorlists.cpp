// The scanner's lists for the settings screen: folders held at the door, folders the last look
// skipped, and records that are not all here.
#include "library/scan/look.h"

#include "library/library.h"

#include <QtSql/QSqlQuery>

namespace {

// The GUI thread's connection, or an invalid one when it is not open.
QSqlDatabase openGuiConnection()
{
    const QString name = QStringLiteral("velmora");
    if (!QSqlDatabase::contains(name))
        return QSqlDatabase();
    QSqlDatabase db = QSqlDatabase::database(name, false);
    return db.isOpen() ? db : QSqlDatabase();
}

} // namespace

namespace velmora::scan {

QVariantList Look::arrivingFolders() const
{
    QVariantList rows;
    QSqlDatabase db = openGuiConnection();
    if (!db.isValid())
        return rows;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT dir, culprit FROM arriving ORDER BY held_at")))
        return rows;
    while (q.next())
        rows.append(QVariantMap{{QStringLiteral("dir"), q.value(0).toString()},
                                {QStringLiteral("reason"), q.value(1).toString()}});
    return rows;
}

QVariantList Look::skippedFolders() const
{
    QVariantList rows;
    for (const auto &pair : m_skippedList)
        rows.append(QVariantMap{{QStringLiteral("dir"), pair.first}, {QStringLiteral("reason"), pair.second}});
    return rows;
}

QVariantList Look::notAllHereRecords() const
{
    QVariantList rows;
    QSqlDatabase db = openGuiConnection();
    if (!db.isValid())
        return rows;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT e.dir, e.nah_file, e.nah_why, coalesce(a.title,'') FROM enrich_album e LEFT JOIN "
                               "albums a ON a.dir=e.dir WHERE e.not_all_here IS NOT NULL ORDER BY e.not_all_here DESC")))
        return rows;
    while (q.next()) {
        const QString file = q.value(1).toString();
        rows.append(QVariantMap{{QStringLiteral("dir"), q.value(0).toString()},
                                {QStringLiteral("file"), file.mid(file.lastIndexOf(QLatin1Char('/')) + 1)},
                                {QStringLiteral("why"), q.value(2).toString()},
                                {QStringLiteral("title"), q.value(3).toString()}});
    }
    return rows;
}

void Look::publishDoorLists(int skippedCount, const QList<QPair<QString, QString>> &skipped, int arrivingCount,
                               const QList<QPair<QString, QString>> &arriving)
{
    // The door's list is always read from the table; only its count comes from the look.
    Q_UNUSED(arriving);
    m_skippedCount.exchange(skippedCount);
    m_skippedList = skipped;
    Q_EMIT m_library.skippedChanged();
    m_arrivingCount.exchange(arrivingCount);
    Q_EMIT m_library.arrivingChanged();
}

} // namespace velmora::scan
