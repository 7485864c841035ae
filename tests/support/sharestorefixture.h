// A scratch library.db for the share store's tests: a small albums table (id, dir) and the share
// tables, on a connection of the test's thread; more connections to the same file on request.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariant>
#include <QtSql/QSqlDatabase>

namespace velmora::test {

class ShareStoreFixture
{
public:
    // Runs the store's ensureSchema unless told not to (a test of old layouts builds them first).
    explicit ShareStoreFixture(bool withShareTables = true);
    ~ShareStoreFixture();
    ShareStoreFixture(const ShareStoreFixture &) = delete;
    ShareStoreFixture &operator=(const ShareStoreFixture &) = delete;

    bool isValid() const { return m_valid; }
    QSqlDatabase &db() { return m_db; }
    QString path() const { return m_path; }

    // Another connection to the same file, with its busy timeout, opened on the calling thread;
    // closed and removed by closeConnection (on the same thread).
    QSqlDatabase openConnection(const QString &name, int busyMs) const;
    static void closeConnection(const QString &name);

    // One statement with bound values; false when it did not run.
    bool run(const QString &sql, const QVariantList &binds = {});
    // The first column of the first row, or an invalid value.
    QVariant value(const QString &sql, const QVariantList &binds = {});
    // Every row, columns joined by "|", NULL as "NULL"; "<failed>" when the statement did not run.
    QStringList rows(const QString &sql, const QVariantList &binds = {});
    // The column names of a table in their order.
    QStringList columns(const QString &table);
    // Every row of every share table and the albums, each table's rows sorted: equal dumps mean
    // nothing was written.
    QString dump();

    // An album row of that folder (a location key or a path), with the id given (0: the next one).
    qint64 addAlbum(const QString &dir, qint64 id = 0);

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_name;
    QSqlDatabase m_db;
    bool m_valid = false;
};

// A device key as phones send it: 32 bytes in standard Base64 (44 characters), one per seed.
QString deviceKeyFor(int seed);

} // namespace velmora::test
