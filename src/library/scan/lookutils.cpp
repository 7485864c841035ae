/*
 * Independent helpers for a look, with no state shared between them. The record reader steps a
 * prepared statement it does not own and tallies outcomes and time in counters its caller owns,
 * while the other functions work on containers, flags and JSON handed in by reference.
 */
#include "lookutils.h"

#include "library/schema/dbutil.h"
#include "library/scan/look.h"
#include "library/library.h"
#include "common/loc.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtSql/QSqlError>

namespace velmora::scan {

UnchangedRecordReader::UnchangedRecordReader(SqliteStatement &statement, AlbumRowMapper mapRow, ReadCounters &counters)
    : m_statement(statement)
    , m_mapRow(std::move(mapRow))
    , m_counters(counters)
{
}

QVariantMap UnchangedRecordReader::load(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QVariantMap record;
    m_statement.bindText(0, velmora::loc::keyOrEmpty(path));
    const SqliteStatement::Step step = m_statement.step();
    if (step == SqliteStatement::Failed) {
        // Only the first failure is logged, so a statement that keeps failing does not flood the
        // log; later ones are just counted.
        if (++m_counters.failedCount == 1)
            qWarning().noquote() << QStringLiteral("[scan] reading an unchanged record failed — it is read from disk instead:")
                                 << m_statement.errorText().trimmed();
    } else if (step == SqliteStatement::Done) {
        ++m_counters.goneCount;
    } else {
        record = m_mapRow ? m_mapRow(m_statement) : QVariantMap();
        record.insert(QStringLiteral("path"), path);
        ++m_counters.readCount;
    }
    // The reset comes after the row is mapped, because it ends access to the row's columns, and it
    // runs on every outcome so that the next load can bind again.
    m_statement.reset();
    m_counters.readNs += timer.nsecsElapsed();
    return record;
}

void dropFolderResults(QVariantList &records, QHash<QString, qint64> &signatures, QStringList &left,
                       Library *library, const QString &folder, int keep)
{
    // A negative keep counts as 0 and empties the list.
    while (records.size() > std::max(0, keep))
        records.removeLast();
    // The closing slash keeps a sibling out: leaving "/m/Rock" drops "/m/Rock/A" but not
    // "/m/Rock2/A". A signature stored for "/m/Rock" itself stays too.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (auto it = signatures.begin(); it != signatures.end();) {
        if (it.key().startsWith(prefix))
            it = signatures.erase(it);
        else
            ++it;
    }
    left.append(folder);
    if (library) {
        library->look().clearLeaving();
        library->look().postLeavingWithdrawn();
    }
}

void runStartOverStep(bool &ok, QSqlQuery &statement, const QString &sql, const char *label)
{
    if (!ok)
        return;
    ok = execLogged(statement, sql, label);
}

QStringList jsonStringList(const QJsonObject &object, const QString &name)
{
    QStringList out;
    const QJsonArray array = object.value(name).toArray();
    out.reserve(array.size());
    for (const QJsonValue &v : array)
        out.append(v.toString());
    return out;
}

} // namespace velmora::scan
