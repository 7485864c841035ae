/*
 * Prepares a library with one music folder and then plays the part of the scan: it opens the
 * "velmora_scan" connection and passes looks built by the test to commitScan(). A test usually
 * takes storedLook(), adds records to it and commits it, then reads the outcome through value() or
 * dump() on the same connection. Stored and scanned folders are both keyed by full path, which is
 * what lets the commit compare them. The constructor lets the library's own looks finish first, so
 * they do not mix with those of the test.
 */
#include "lookfixture.h"

#include "libraryfixture.h"

#include "library/schema/dbutil.h"
#include "common/loc.h"
#include "common/platform.h"
#include "common/settings.h"
#include "common/sqliteopen.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <algorithm>

namespace velmora::test {

bool freshLibraryHome(const QString &folder)
{
    QFile mountinfo(folder + QStringLiteral("/mountinfo"));
    if (!mountinfo.open(QIODevice::WriteOnly))
        return false;
    // One root file system without a UUID: the anchor of a music folder is the folder itself.
    mountinfo.write("21 1 8:1 / / rw,relatime - ext4 /dev/velmora-test-none rw\n");
    mountinfo.close();
    platform::setMountSources(mountinfo.fileName(), folder + QStringLiteral("/udev"), folder + QStringLiteral("/by-uuid"));
    // The empty suffix stands for the database file itself, so the loop removes it together with
    // its write-ahead files.
    const QString db = libraryDbPath();
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(db + suffix);
    QDir().mkpath(settingsDir());
    Settings().clear();
    loc::setAnchors({});
    flags::albumSearchReady = false;
    flags::trackSearchReady = false;
    return true;
}

// Each early return, including the one inside QVERIFY2, leaves m_valid false, and the library or
// connection may then not exist. A test has to check isValid() before it uses library() or db().
LookFixture::LookFixture()
{
    if (!m_temp.isValid())
        return;
    if (!freshLibraryHome(m_temp.path()))
        return;

    m_root = m_temp.path() + QStringLiteral("/Music");
    QDir().mkpath(m_root);
    m_library = std::make_unique<Library>();
    m_library->waitForTidy();
    // The run's first look, and the one that adding the folder asks for, end before the test
    // hands looks of its own to the commit on the same connection name.
    QSignalSpy settled(m_library.get(), &Library::scanSettled);
    m_library->scanOnceAfterFirstFrame();
    // The look and the owed count after it.
    QVERIFY2(QTest::qWaitFor([&]() { return !m_library->scanning(); }, 120000),
             "the library's first look of the run did not end within two minutes");
    m_library->addFolder(m_root);
    QVERIFY2(QTest::qWaitFor([&]() { return !m_library->scanning(); }, 120000),
             "the look that adding the music folder asked for did not end within two minutes");
    // rootKey() and key() read the first folder key, so the fixture is of use only when exactly
    // one folder was added.
    if (m_library->folderKeys().size() != 1)
        return;
    // Those looks built the search index; the commits under test start from a library whose index
    // was never built, as a new library's is.
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("velmora"), false));
        q.exec(QStringLiteral("DELETE FROM meta WHERE key IN ('fts_version','track_version','scan_album_dirs')"));
    }
    // The flags are held in memory and do not follow the deleted meta rows, so they are reset as
    // well.
    flags::albumSearchReady = false;
    flags::trackSearchReady = false;
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("velmora_scan"));
    m_db.setDatabaseName(libraryDbPath());
    m_valid = openSqlite(m_db, 8000);
}

LookFixture::~LookFixture()
{
    // Qt wants no QSqlDatabase copy left when a connection is removed, so the member is closed and
    // replaced by an empty one first. The library goes last, after the second connection to its
    // file has ended.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("velmora_scan"));
    m_library.reset();
}

QString LookFixture::rootKey() const
{
    return m_library->folderKeys().value(0);
}

QVariantMap LookFixture::record(const QString &relative, const QString &title, const QString &artist,
                                const QStringList &times, const QString &genre) const
{
    QVariantList tracks;
    for (int i = 0; i < times.size(); ++i) {
        // The number is padded to two digits: the first track is "01.flac", the tenth "10.flac".
        tracks << QVariantMap{{QStringLiteral("path"), path(relative) + QStringLiteral("/%1.flac").arg(i + 1, 2, 10, QLatin1Char('0'))},
                              {QStringLiteral("title"), QStringLiteral("Track %1").arg(i + 1)},
                              {QStringLiteral("time"), times.at(i)}};
    }
    // A path that starts with "/" is taken as it is, which allows a record for a folder that
    // outside() names.
    QVariantMap r{{QStringLiteral("path"), relative.startsWith(QLatin1Char('/')) ? relative : path(relative)},
                  {QStringLiteral("title"), title},
                  {QStringLiteral("artist"), artist},
                  {QStringLiteral("badge"), QStringLiteral("FLAC")},
                  {QStringLiteral("tracks"), int(tracks.size())},
                  {QStringLiteral("base"), QStringLiteral("#101010")},
                  {QStringLiteral("accent"), QStringLiteral("#f0f0f0")},
                  {QStringLiteral("tracklist"), tracks},
                  {QStringLiteral("mixtape"), false}};
    // The test is for null, not for empty: the default argument leaves the key out, while an empty
    // text that is not null is stored as an empty genre.
    if (!genre.isNull())
        r.insert(QStringLiteral("genre"), genre);
    return r;
}

ScanLook LookFixture::storedLook(bool full)
{
    ScanLook look;
    look.full = full;
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("SELECT dir, mtime, id FROM albums"));
    while (q.next()) {
        // The albums table holds keys, but a look is keyed by full path, so each key is turned
        // back into a path here.
        const QString path = loc::full(q.value(0).toString());
        look.stored.insert(path, q.value(1).toLongLong());
        look.storedIds.insert(path, q.value(2).toLongLong());
    }
    return look;
}

void LookFixture::add(ScanLook &look, const QVariantMap &record, qint64 stamp)
{
    look.records << record;
    // The stamp is filed under the record's own path. Adding the same path twice replaces the
    // stamp but keeps both records.
    look.scanned.insert(record.value(QStringLiteral("path")).toString(), stamp);
}

bool LookFixture::commit(const ScanLook &look)
{
    return m_library->commitScan(m_db, look.records, look.scanned, look.stored, look.storedIds, look.full, look.kept);
}

void LookFixture::reopen()
{
    // The old library is destroyed before the new one is made, so the two never have the file open
    // together. A reference taken from library() earlier is no longer valid afterwards; the scan
    // connection stays open.
    m_library.reset();
    m_library = std::make_unique<Library>();
    m_library->waitForTidy();
}

QVariant LookFixture::value(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(m_db);
    q.prepare(sql);
    for (const QVariant &b : binds)
        q.addBindValue(b);
    // An invalid value means either a failed statement or no row; run() tells whether a statement
    // works.
    if (!q.exec() || !q.next())
        return QVariant();
    return q.value(0);
}

bool LookFixture::run(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(m_db);
    q.prepare(sql);
    for (const QVariant &b : binds)
        q.addBindValue(b);
    return q.exec();
}

QStringList LookFixture::dump()
{
    return lib::dumpTables(m_db);
}

} // namespace velmora::test
