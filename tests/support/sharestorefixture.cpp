/*
 * Builds a throwaway SQLite file in a temporary folder and wraps its queries in short helpers that
 * hand back plain Qt values. The constructor opens the main connection, makes the albums table
 * and, when asked, lets the store lay out its own tables; the helpers then go through exec on that
 * connection. Connections live in Qt's process-wide registry under their names, so names must
 * differ and handles must be gone before a name is removed.
 */
#include "sharestorefixture.h"

#include "library/schema/sharetables.h"

#include <QtCore/QAtomicInt>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

namespace velmora::test {

namespace {

// Gives each fixture its own connection name (share-fixture-0, share-fixture-1); addDatabase under
// a name in use would replace the other fixture's connection.
QAtomicInt fixtureCount;

bool exec(QSqlQuery &q, const QString &sql, const QVariantList &binds)
{
    if (!q.prepare(sql))
        return false;
    for (const QVariant &v : binds)
        q.addBindValue(v);
    return q.exec();
}

} // namespace

ShareStoreFixture::ShareStoreFixture(bool withShareTables)
{
    if (!m_dir.isValid())
        return;
    m_path = m_dir.filePath(QStringLiteral("library.db"));
    m_name = QStringLiteral("share-fixture-%1").arg(fixtureCount.fetchAndAddOrdered(1));
    m_db = openConnection(m_name, 2000);
    if (!m_db.isOpen())
        return;
    // The WAL mode is stored in the file, so later connections from openConnection get it too and
    // can read while another one writes.
    if (!run(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !run(QStringLiteral("CREATE TABLE albums(id INTEGER PRIMARY KEY, dir TEXT UNIQUE)")))
        return;
    if (withShareTables)
        sharestore::ensureSchema(m_db);
    m_valid = true;
}

ShareStoreFixture::~ShareStoreFixture()
{
    // The member's handle goes first: removeDatabase must not run while a QSqlDatabase still
    // refers to the connection.
    m_db = QSqlDatabase();
    closeConnection(m_name);
}

QSqlDatabase ShareStoreFixture::openConnection(const QString &name, int busyMs) const
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(m_path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyMs));
    db.open();
    return db;
}

void ShareStoreFixture::closeConnection(const QString &name)
{
    {
        // The false keeps a closed connection from being opened just to be closed; the inner scope
        // ends this handle before the removal.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

bool ShareStoreFixture::run(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(m_db);
    return exec(q, sql, binds);
}

QVariant ShareStoreFixture::value(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(m_db);
    if (!exec(q, sql, binds) || !q.next())
        return {};
    return q.value(0);
}

QStringList ShareStoreFixture::rows(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(m_db);
    if (!exec(q, sql, binds))
        return {QStringLiteral("<failed>")};
    QStringList out;
    while (q.next()) {
        QStringList cells;
        // isNull tells NULL from an empty text: a row of 1 and NULL becomes "1|NULL".
        for (int i = 0; i < q.record().count(); ++i)
            cells << (q.isNull(i) ? QStringLiteral("NULL") : q.value(i).toString());
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

QStringList ShareStoreFixture::columns(const QString &table)
{
    QStringList out;
    QSqlQuery q(m_db);
    if (!exec(q, QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table}))
        return out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QString ShareStoreFixture::dump()
{
    QStringList out;
    const QStringList tables =
        rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND (name LIKE 'share%' OR name='albums') "
                            "ORDER BY name"));
    for (const QString &t : tables) {
        QStringList lines = rows(QStringLiteral("SELECT * FROM \"%1\"").arg(t));
        // Without ORDER BY the row order is not promised, so the lines are sorted to make dumps
        // comparable.
        lines.sort();
        out << t + QStringLiteral(": ") + lines.join(QStringLiteral("; "));
    }
    out << rows(QStringLiteral("SELECT type||' '||name||' '||coalesce(sql,'') FROM sqlite_master ORDER BY type, name"));
    return out.join(QLatin1Char('\n'));
}

qint64 ShareStoreFixture::addAlbum(const QString &dir, qint64 id)
{
    QSqlQuery q(m_db);
    // A folder already in the table breaks the UNIQUE rule and gives -1.
    const bool ok = id != 0 ? exec(q, QStringLiteral("INSERT INTO albums(id, dir) VALUES(?,?)"), {id, dir})
                            : exec(q, QStringLiteral("INSERT INTO albums(dir) VALUES(?)"), {dir});
    return ok ? q.lastInsertId().toLongLong() : -1;
}

QString deviceKeyFor(int seed)
{
    QByteArray raw(32, '\0');
    for (int i = 0; i < raw.size(); ++i)
        raw[i] = char((seed * 31 + i * 7) & 0xff);
    return QString::fromLatin1(raw.toBase64());
}

} // namespace velmora::test
