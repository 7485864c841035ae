/*
 * Finds a track's pulse by the cheapest way first: the station's memo, then the SQLite file, then
 * a measurement that is written back to both. PulseFile owns a named connection and opens it on
 * first use; openPulseCache puts the handle into the station state, where pulseOf reads it. Rows
 * are looked up by the text pulseKeyOf makes and count only while the stored size equals that of
 * the file on disk. Without an open database the memo and measuring still work.
 */
#include "radio/pulsecache.h"

#include "radio/trackpulse.h"
#include "common/loc.h"
#include "library/schema/dbutil.h"

#include <QtCore/QAtomicInteger>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QVariant>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace velmora::radio {

namespace {

// Atomic, because workers on different threads draw their connection numbers from it.
QAtomicInteger<quint64> connectionCount{0};

// Old keys may carry full paths: move them to anchored addresses once anchors exist.
void carryKeys(QSqlDatabase &db)
{
    // A user_version of 1 marks a file whose keys were already carried. With no anchors known the
    // function returns below without setting that mark, so a later open tries again.
    QSqlQuery version(db);
    if (!version.exec(QStringLiteral("PRAGMA user_version")) || !version.next() || version.value(0).toInt() >= 1)
        return;
    if (loc::anchors().isEmpty())
        return;
    // The pairs are collected first, so no row changes while the SELECT still walks the table.
    QList<QPair<QString, QString>> pairs;
    QSqlQuery keys(db);
    if (keys.exec(QStringLiteral("SELECT key FROM pulse"))) {
        while (keys.next()) {
            const QString old = keys.value(0).toString();
            QString prefix;
            for (const char *p : {"sacd:", "dvda:", "bd:"}) {
                if (old.startsWith(QLatin1String(p))) {
                    prefix = QLatin1String(p);
                    break;
                }
            }
            // "sacd:/m/x.iso#a0#t3" splits into the prefix "sacd:", the path "/m/x.iso" and the
            // rest "#a0#t3"; only the path is replaced. Without a '#' the path runs to the end of
            // the key.
            const qsizetype hash = old.indexOf(QLatin1Char('#'), prefix.size());
            const QString path = old.mid(prefix.size(), hash < 0 ? -1 : hash - prefix.size());
            if (loc::isKey(path))
                continue;
            const QString anchored = loc::keyOrEmpty(path);
            if (anchored.isEmpty())
                continue;
            pairs.append({old, prefix + anchored + (hash < 0 ? QString() : old.mid(hash))});
        }
    }
    if (!db.transaction())
        return;
    QSqlQuery update(db);
    // OR IGNORE leaves the old row as it is when the anchored key already exists, where a plain
    // UPDATE would fail on the primary key.
    update.prepare(QStringLiteral("UPDATE OR IGNORE pulse SET key=? WHERE key=?"));
    for (const auto &[old, anchored] : std::as_const(pairs)) {
        update.addBindValue(anchored);
        update.addBindValue(old);
        update.exec();
    }
    // The mark belongs to the same transaction as the updates: if the commit fails, neither stays
    // and the next open starts over.
    if (!QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version=1")) || !db.commit()) {
        db.rollback();
        return;
    }
    qInfo().noquote() << QStringLiteral("[radio] %1 measured pulses carried to the new addresses").arg(pairs.size());
}

// The size of the file that guards a track's cached pulse; 0 when it is missing.
qint64 guardedSize(const QJsonObject &track)
{
    // The first field that is filled decides, even when its file is missing: a disc image is
    // guarded by the image, and "path" counts only for tracks without "iso" and "bdDisc".
    for (const char *field : {"iso", "bdDisc", "path"}) {
        const QString stored = track.value(QLatin1String(field)).toString();
        if (!stored.isEmpty()) {
            const QString path = loc::fullStrict(stored);
            return path.isEmpty() ? 0 : QFileInfo(path).size();
        }
    }
    return 0;
}

} // namespace

void applyPulsePragma(QSqlDatabase &db, const QString &sql, const char *label)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        qWarning().noquote() << QStringLiteral("[db] %1 failed: %2").arg(QLatin1String(label), q.lastError().text().trimmed());
}

PulseFile::PulseFile(const QString &path)
    : m_path(path.isEmpty() ? QFileInfo(libraryDbPath()).absolutePath() + QStringLiteral("/radio-pulse.db") : path)
    , m_name(QStringLiteral("velmora-radio-pulse-%1").arg(++connectionCount))
{
}

PulseFile::~PulseFile()
{
    if (QSqlDatabase::contains(m_name)) {
        // This temporary handle ends with the statement. Qt expects no handle to be in use when a
        // connection is removed, so copies such as StationState::pulseDb should be gone before the
        // PulseFile is.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
}

QSqlDatabase PulseFile::connection()
{
    // Set before opening, so a file that will not open is tried once only. Qt ties a connection to
    // the thread that created it, so the first call belongs on the worker's own thread.
    if (!m_tried) {
        m_tried = true;
        open();
    }
    return QSqlDatabase::database(m_name, false);
}

void PulseFile::open()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(m_path);
    if (!db.open())
        return;
    QSqlQuery wal(db);
    // SQLite answers with the mode now in force, which can differ from the one asked for, so the
    // answer is compared and not just the success of the statement.
    const QString mode = wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && wal.next() ? wal.value(0).toString() : QString();
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        qWarning().noquote() << QStringLiteral("[radio] the pulse cache did not take WAL mode (journal_mode=%1)").arg(mode);
    wal.finish();
    // In milliseconds: a statement waits up to eight seconds for another connection's lock before
    // it fails.
    applyPulsePragma(db, QStringLiteral("PRAGMA busy_timeout=%1").arg(8000), "busy_timeout");
    applyPulsePragma(db, QStringLiteral("PRAGMA temp_store=MEMORY"), "temp_store");
    // A negative cache_size counts KiB instead of pages, so this is 8 MiB; the journal limit below
    // is in bytes, 64 MiB.
    applyPulsePragma(db, QStringLiteral("PRAGMA cache_size=-%1").arg(8192), "cache_size");
    applyPulsePragma(db, QStringLiteral("PRAGMA journal_size_limit=%1").arg(67108864), "journal_size_limit");
    QSqlQuery(db).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS pulse(key TEXT PRIMARY KEY, value REAL, size INTEGER)"));
    carryKeys(db);
}

void openPulseCache(StationState &state, PulseFile &file)
{
    if (state.pulseDb.isValid())
        return;
    state.pulseDb = file.connection();
}

// These texts are stored as primary keys, so a change of format orphans the rows already measured,
// and carryKeys relies on the same prefixes and on '#' ending the path. Area 1, track 3 of an SACD
// image ends in "#a1#t3".
QString pulseKeyOf(const QJsonObject &t)
{
    auto number = [&](const char *field) { return QString::number(t.value(QLatin1String(field)).toInt()); };
    auto anchored = [&](const char *field) { return loc::key(t.value(QLatin1String(field)).toString()); };
    if (t.value(QLatin1String("sacd")).toBool())
        return QStringLiteral("sacd:") + anchored("iso") + QStringLiteral("#a") + number("area") + QStringLiteral("#t") + number("track");
    if (t.value(QLatin1String("dvda")).toBool())
        return QStringLiteral("dvda:") + anchored("iso") + QStringLiteral("#t") + number("track");
    if (t.value(QLatin1String("bluray")).toBool())
        return QStringLiteral("bd:") + anchored("bdDisc") + QStringLiteral("#p") + t.value(QLatin1String("playlist")).toString()
               + QStringLiteral("#r") + number("record") + QStringLiteral("#t") + number("track");
    const QString path = t.value(QLatin1String("path")).toString();
    if (path.isEmpty())
        return QString();
    // Tracks that share one file differ by their start: 90000 adds "#90000", while a start of 0
    // leaves the bare path key.
    const int start = t.value(QLatin1String("startMs")).toInt();
    return loc::key(path) + (start != 0 ? QStringLiteral("#%1").arg(start) : QString());
}

double pulseOf(StationState &state, const QJsonObject &track, bool mayMeasure)
{
    const QString key = pulseKeyOf(track);
    if (key.isEmpty())
        return -1;
    const auto remembered = state.pulseMemo.constFind(key);
    if (remembered != state.pulseMemo.cend())
        return remembered.value();
    const qint64 size = guardedSize(track);
    // Both tests are needed: a connection whose file would not open still gives a valid handle,
    // only a closed one.
    const bool open = state.pulseDb.isValid() && state.pulseDb.isOpen();
    if (open) {
        QSqlQuery q(state.pulseDb);
        q.prepare(QStringLiteral("SELECT value, size FROM pulse WHERE key=?"));
        q.addBindValue(key);
        // Another size means the file has changed since it was measured; the row is passed over
        // and replaced after the next measurement.
        if (q.exec() && q.next() && q.value(1).toLongLong() == size) {
            const double value = q.value(0).toDouble();
            state.pulseMemo.insert(key, value);
            return value;
        }
    }
    if (!mayMeasure)
        return -1;
    // The budget is only counted down here. Whether any of it is left is for the caller to decide
    // through mayMeasure.
    --state.measuresLeft;
    const double value = measurePulse(track);
    state.pulseMemo.insert(key, value);
    if (open) {
        QSqlQuery q(state.pulseDb);
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO pulse(key,value,size) VALUES(?,?,?)"));
        q.addBindValue(key);
        q.addBindValue(value);
        q.addBindValue(size);
        q.exec();
    }
    return value;
}

} // namespace velmora::radio
