// The share tables on a new and on older databases, and the share rows: scopes, album lists, the
// radio switch, summaries, liveness, revocation and what an album query is limited to.
#include "libraryfixture.h"
#include "logcollector.h"
#include "sharestorefixture.h"
#include "testmain.h"

#include "common/loc.h"
#include "library/library.h"
#include "share/sharestore.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtSql/QSqlQuery>

using namespace velmora;
using velmora::test::LogCollector;
using velmora::test::ShareStoreFixture;

namespace {

// The expected columns for each table, in the order a new database has them. New tables are
// compared with these lists exactly, upgraded ones only for presence, because a column added later
// lands at the end. A column added to the schema has to be added here at the same position, or the
// exact comparisons fail.
const QMap<QString, QStringList> currentColumns{
    {"share",
     {"id", "name", "created", "expires", "revoked", "scope_kind", "allow_radio", "allow_download", "quota", "lost", "seq",
      "id_key"}},
    {"share_root", {"share_id", "path"}},
    {"share_node", {"id", "share_id", "parent", "name", "kind", "size", "mtime", "path"}},
    {"share_guest", {"share_id", "device_key", "name", "first_seen", "last_seen", "via_label"}},
    {"share_fetch", {"share_id", "device_key", "node", "at", "bytes", "hour"}},
    {"share_album", {"share_id", "album_id"}},
    {"share_invite", {"secret_hash", "share_id", "created", "expires", "claimed", "seq", "label", "max_claims", "used"}},
    {"share_revoked", {"share_id", "device_key", "seq", "at"}},
};

// Kept in alphabetical order, since the query that reads the indexes back sorts by name and the
// lists are compared element by element.
const QStringList shareIndexes{"i_share_fetch", "i_share_node", "i_share_root", "u_share_fetch"};

// The whole text counts: QTest::ignoreMessage matches a plain string exactly and fails the test
// when the message never comes. The number is the count of rows in the old table, so two folders
// under one share count as 2.
QString rekeyLine(int count)
{
    return QStringLiteral("[share] ‼ share_album was re-keyed by album id (slice 3): %1 old row(s) dropped, NOT migrated")
        .arg(count);
}

// Counts shares that are not revoked and have no id key. Like the re-key line, it must match the
// logged message character for character.
QString keylessLine(int count)
{
    return QStringLiteral("[share] ‼ %1 live share(s) were made before slice 3 and have no id key — they cannot serve a "
                          "guest. DELETE them and make them again (there is no installed base to migrate).")
        .arg(count);
}

// Reads the list back as folders, joined by commas. The result is sorted, so the order in which
// albums were picked doesn't show, and a share without rows gives an empty string. The inner join
// leaves out a row whose album id is not in albums.
QString albumsOf(ShareStoreFixture &f, const QString &shareId)
{
    return f.rows("SELECT a.dir FROM share_album s JOIN albums a ON a.id=s.album_id WHERE s.share_id=? ORDER BY a.dir",
                  {shareId})
        .join(',');
}

} // namespace

// QTest runs the slots in the order declared here and calls each one once per row of its _data
// partner. The slots build their own database, so no share made in one is seen by the next.
class TestShareStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newDatabaseGetsEveryTable();
    void secondRunChangesNothing();
    void olderLayoutsAreBroughtUpToDate_data();
    void olderLayoutsAreBroughtUpToDate();
    void keylessShareIsReportedAtEveryOpening();
    void rekeyWaitsForTheWriteLockAndKeepsTheOldTable();
    void addMissingColumnsOnlyAddsWhatIsMissing();
    void libraryOpeningMakesTheShareTables();

    void randomIdsAreLowerHexAndDistinct();
    void createAlbumShare_data();
    void createAlbumShare();
    void hasAlbumsUnder_data();
    void hasAlbumsUnder();
    void setAlbumsKeepsKnownFoldersOnce();
    void setAlbumsOnUnknownShareChangesNothing();
    void setAlbumsWaitsForTheWriteLock();
    void setAlbumsFailingHalfWayRollsBack();
    void setLibraryAlbumsDropsTheAlbumList();
    void setAllowRadio_data();
    void setAllowRadio();
    void summaries();
    void isLive_data();
    void isLive();
    void revokeShareOnlyOnce();
    void scopeClauseLimitsAlbumQueries_data();
    void scopeClauseLimitsAlbumQueries();
    void guestCountCountsGuestRows();
    void hugeOrOddShareIdsWriteNothing();
    void foreignLayoutFailsCleanly();
};

void TestShareStore::newDatabaseGetsEveryTable()
{
    // Without an argument the fixture comes with the share tables already made, which is why this
    // test never calls ensureSchema itself. Tests of older layouts pass false and create their
    // tables first.
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    for (auto it = currentColumns.begin(); it != currentColumns.end(); ++it)
        QCOMPARE(f.columns(it.key()), it.value());
    // SQLite names the indexes it makes for primary keys and UNIQUE constraints
    // sqlite_autoindex_..., so the filter leaves just the ones the schema creates by name.
    QCOMPARE(f.rows("SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
             shareIndexes);
    QCOMPARE(f.value("SELECT COUNT(*) FROM sqlite_master WHERE name='share_albmap'").toInt(), 0);
    // The fetch index is unique: one row per share, device, node and hour.
    QVERIFY(f.run("INSERT INTO share_fetch(share_id,device_key,node,at,bytes,hour) VALUES('s','d','n',1,1,7)"));
    // Only at and bytes differ from the row before. Share, device, node and hour are the same four
    // values, so the unique index has to refuse it.
    QVERIFY(!f.run("INSERT INTO share_fetch(share_id,device_key,node,at,bytes,hour) VALUES('s','d','n',2,2,7)"));
    // A device is a guest of a share at most once.
    QVERIFY(f.run("INSERT INTO share_guest(share_id,device_key,name) VALUES('s','d','')"));
    QVERIFY(!f.run("INSERT INTO share_guest(share_id,device_key,name) VALUES('s','d','again')"));
    // Defaults of a bare row.
    QVERIFY(f.run("INSERT INTO share(id) VALUES('bare')"));
    // Fields come back joined by bars with NULL spelled out. A bare row therefore allows downloads
    // but not radio, and it has no quota and no key.
    QCOMPARE(f.rows("SELECT revoked, allow_radio, allow_download, lost, seq, quota, id_key FROM share WHERE id='bare'"),
             QStringList{"0|0|1|0|0|NULL|NULL"});
    QVERIFY(f.run("INSERT INTO share_invite(secret_hash) VALUES('h')"));
    // A new invitation table allows 5 claims by default. An upgraded row gets 1 instead, as the
    // older-layout rows below show.
    QCOMPARE(f.rows("SELECT claimed, seq, max_claims, used FROM share_invite"), QStringList{"0|0|5|0"});
}

void TestShareStore::secondRunChangesNothing()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    const QString id = sharestore::createAlbumShare(f.db(), "kept", "library", true);
    QVERIFY(!id.isEmpty());
    // claimed and used hold values other than their defaults of 0. If a second run rebuilt the
    // table or filled the counters again, the dump would change.
    QVERIFY(f.run("INSERT INTO share_invite(secret_hash,share_id,created,expires,claimed,seq,label,max_claims,used) "
                  "VALUES('h',?,1,0,1,0,'l',5,3)",
                  {id}));
    const QString before = f.dump();
    LogCollector log;
    sharestore::ensureSchema(f.db());
    QCOMPARE(f.dump(), before);
    // An up-to-date database must also be quiet: not one line with the share tag, whatever its
    // level.
    QCOMPARE(LogCollector::lines("[share]"), QStringList());
}

void TestShareStore::olderLayoutsAreBroughtUpToDate_data()
{
    // The before statements build the old layout, probe is one query run after the upgrade, and
    // expected holds its rows. An empty critical means that no re-keying may be reported.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("critical");

    // The nine columns of a share table from before lost, seq and id_key existed.
    const QString oldShare = "CREATE TABLE share(id TEXT PRIMARY KEY, name TEXT, created INTEGER, expires INTEGER, revoked "
                             "INTEGER DEFAULT 0, scope_kind TEXT, allow_radio INTEGER DEFAULT 0, allow_download INTEGER "
                             "DEFAULT 1, quota INTEGER)";
    // The probe packs two facts into one string, the column names and the row count, separated by
    // a slash. After the replacement that reads share_id,album_id/0: new columns, and none of the
    // three old rows carried over.
    QTest::newRow("album table keyed by folder, three rows: replaced, 3 reported")
        << QStringList{"CREATE TABLE share_album(share_id TEXT, dir TEXT)",
                       "INSERT INTO share_album VALUES('s','/a'),('s','/b'),('t','/c')"}
        << "SELECT (SELECT group_concat(name) FROM pragma_table_info('share_album'))||'/'||(SELECT COUNT(*) FROM share_album)"
        << QStringList{"share_id,album_id/0"} << rekeyLine(3);
    // The message is due even when nothing was lost, because it is the table's layout that
    // triggers the replacement and not its rows.
    QTest::newRow("empty album table keyed by folder: replaced, 0 reported")
        << QStringList{"CREATE TABLE share_album(share_id TEXT, dir TEXT)"}
        << "SELECT group_concat(name) FROM pragma_table_info('share_album')" << QStringList{"share_id,album_id"}
        << rekeyLine(0);
    QTest::newRow("album table by id already: its rows stay")
        << QStringList{"CREATE TABLE share_album(share_id TEXT NOT NULL, album_id INTEGER NOT NULL, PRIMARY KEY(share_id, "
                       "album_id))",
                       "INSERT INTO share_album VALUES('s',4)"}
        << "SELECT share_id||':'||album_id FROM share_album" << QStringList{"s:4"} << QString();
    // Row a was unclaimed and becomes 0 of 1 used; row b was claimed and becomes 1 of 1. Had they
    // taken the new default of 5, an invitation already spent could be claimed again.
    QTest::newRow("invitations from before the claim counter were single-use")
        << QStringList{"CREATE TABLE share_invite(secret_hash TEXT PRIMARY KEY, share_id TEXT, created INTEGER, expires "
                       "INTEGER, claimed INTEGER DEFAULT 0)",
                       "INSERT INTO share_invite VALUES('a','s',1,0,0),('b','s',1,0,1)"}
        << "SELECT secret_hash||':'||seq||':'||coalesce(label,'NULL')||':'||max_claims||':'||used FROM share_invite "
           "ORDER BY 1"
        << QStringList{"a:0:NULL:1:0", "b:0:NULL:1:1"} << QString();
    // The row is revoked on purpose. A live share without an id key would bring up the keyless
    // report as well, which has a test of its own.
    QTest::newRow("an old share row gains lost, seq and id_key in that order")
        << QStringList{oldShare, "INSERT INTO share(id,name,revoked) VALUES('gone','old',1)"}
        << "SELECT group_concat(name) FROM pragma_table_info('share')"
        << QStringList{"id,name,created,expires,revoked,scope_kind,allow_radio,allow_download,quota,lost,seq,id_key"}
        << QString();
    // Here device_key ends up after bytes, while a new table has it second. The value stays NULL
    // for old rows since nothing recorded which device fetched them.
    QTest::newRow("fetch rows gain device_key, then hour")
        << QStringList{"CREATE TABLE share_fetch(share_id TEXT, node TEXT, at INTEGER, bytes INTEGER)",
                       "INSERT INTO share_fetch VALUES('s','n',7200,10)"}
        << "SELECT (SELECT group_concat(name) FROM pragma_table_info('share_fetch'))||'/'||share_id||'|'||"
           "coalesce(device_key,'NULL')||'|'||bytes FROM share_fetch"
        << QStringList{"share_id,node,at,bytes,device_key,hour/s|NULL|10"} << QString();
    // In SQLite, joining NULL with || makes the whole string NULL, so coalesce is needed to see
    // that the guest's name survived while via_label is still unset.
    QTest::newRow("guests gain via_label after their columns")
        << QStringList{"CREATE TABLE share_guest(share_id TEXT, device_key TEXT, name TEXT, first_seen INTEGER, last_seen "
                       "INTEGER, PRIMARY KEY(share_id, device_key))",
                       "INSERT INTO share_guest VALUES('s','d','Ann',1,2)"}
        << "SELECT (SELECT group_concat(name) FROM pragma_table_info('share_guest'))||'/'||name||'|'||"
           "coalesce(via_label,'NULL') FROM share_guest"
        << QStringList{"share_id,device_key,name,first_seen,last_seen,via_label/Ann|NULL"} << QString();
    QTest::newRow("the old album map is dropped")
        << QStringList{"CREATE TABLE share_albmap(share_id TEXT, dir TEXT, token TEXT)",
                       "INSERT INTO share_albmap VALUES('s','/a','t')"}
        << "SELECT COUNT(*) FROM sqlite_master WHERE name='share_albmap'" << QStringList{"0"} << QString();
}

void TestShareStore::olderLayoutsAreBroughtUpToDate()
{
    QFETCH(QStringList, before);
    QFETCH(QString, probe);
    QFETCH(QStringList, expected);
    QFETCH(QString, critical);
    // false gives a database without the share tables, so the CREATE TABLE statements of the row
    // don't collide with current ones.
    ShareStoreFixture f(false);
    QVERIFY(f.isValid());
    for (const QString &sql : before)
        QVERIFY2(f.run(sql), qPrintable(sql));
    LogCollector log;
    // The expectation has to be registered before ensureSchema runs, as QTest only matches
    // messages that arrive afterwards.
    if (!critical.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(critical));
    sharestore::ensureSchema(f.db());
    QCOMPARE(f.rows(probe), expected);
    // Presence is enough here. Order would fail for share_fetch, where the added columns follow
    // the old ones.
    for (auto it = currentColumns.begin(); it != currentColumns.end(); ++it) {
        // Upgraded tables keep their own columns first; every current column is there.
        const QStringList have = f.columns(it.key());
        for (const QString &c : it.value())
            QVERIFY2(have.contains(c), qPrintable(it.key() + '.' + c));
    }
    QCOMPARE(LogCollector::count("re-keyed"), critical.isEmpty() ? 0 : 1);
    // The next opening finds nothing more to do.
    const QString upgraded = f.dump();
    sharestore::ensureSchema(f.db());
    QCOMPARE(f.dump(), upgraded);
    // The same collector is still running, so this is the total of both openings. It stays at 1
    // only if the second one did not replace the table again, which would also have emptied it.
    QCOMPARE(LogCollector::count("re-keyed"), critical.isEmpty() ? 0 : 1);
}

void TestShareStore::keylessShareIsReportedAtEveryOpening()
{
    ShareStoreFixture f(false);
    QVERIFY(f.isValid());
    QVERIFY(f.run("CREATE TABLE share(id TEXT PRIMARY KEY, name TEXT, created INTEGER, expires INTEGER, revoked INTEGER "
                  "DEFAULT 0, scope_kind TEXT, allow_radio INTEGER DEFAULT 0, allow_download INTEGER DEFAULT 1, quota "
                  "INTEGER)"));
    // old1 and old2 are live and keyless, old3 is revoked. The report must therefore say 2 and not
    // 3.
    QVERIFY(f.run("INSERT INTO share(id,name,created,expires,revoked,scope_kind) VALUES('old1','a',1,0,0,'library'),"
                  "('old2','b',1,0,0,'albums'),('old3','c',1,0,1,'albums')"));
    // The report is not a one-time notice. Nothing about the rows changes between openings, so
    // each opening has to produce it once more, and QTest fails if either one stays silent.
    for (int opening = 0; opening < 2; ++opening) {
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(keylessLine(2)));
        sharestore::ensureSchema(f.db());
    }
    // old1 is neither revoked nor expired (expires is 0), so the missing key is what makes it not
    // live. The rows themselves stay, because deleting them is left to the listener.
    QVERIFY(!sharestore::isLive(f.db(), "old1"));
    QVERIFY(sharestore::idKey(f.db(), "old1").isEmpty());
    QCOMPARE(f.value("SELECT COUNT(*) FROM share").toInt(), 3);
}

void TestShareStore::rekeyWaitsForTheWriteLockAndKeepsTheOldTable()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    // The fixture starts with the current layout. Swapping this one table back to folders leaves
    // the re-key as the only upgrade due, so the dump can be compared as a whole.
    QVERIFY(f.run("DROP TABLE share_album"));
    QVERIFY(f.run("CREATE TABLE share_album(share_id TEXT, dir TEXT)"));
    QVERIFY(f.run("INSERT INTO share_album VALUES('s','/a'),('s','/b')"));
    const QString before = f.dump();
    {
        // Both handles live in this inner block so that they are gone before closeConnection is
        // called below. Qt complains when a connection is removed while a QSqlDatabase still
        // refers to it.
        QSqlDatabase shortWait = f.openConnection("short-wait", 50);
        QSqlDatabase holder = f.openConnection("holder", 50);
        // BEGIN IMMEDIATE takes SQLite's write lock at once without writing anything. Other
        // connections can't write until the ROLLBACK, and the holder itself leaves no change that
        // could blur the comparison.
        QVERIFY(QSqlQuery(holder).exec("BEGIN IMMEDIATE"));
        LogCollector log;
        sharestore::ensureSchema(shortWait);
        // The expected text stops after the colon, where the database's own error follows. The
        // success message must be absent, as the old rows are still there.
        QCOMPARE(LogCollector::count("[share] share_album re-key FAILED, rolled back — will retry next launch: "), 1);
        QCOMPARE(LogCollector::count("re-keyed"), 0);
        QVERIFY(QSqlQuery(holder).exec("ROLLBACK"));
        QCOMPARE(f.dump(), before);
        // The next opening, with the lock free, replaces it.
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(rekeyLine(2)));
        // Running it again on the same connection also shows that the failed attempt left no
        // transaction open on it.
        sharestore::ensureSchema(shortWait);
    }
    ShareStoreFixture::closeConnection("short-wait");
    ShareStoreFixture::closeConnection("holder");
    // An exact comparison is right here, unlike for other upgraded tables: share_album is replaced
    // as a whole, so its columns are those of a new database, in the same order.
    QCOMPARE(f.columns("share_album"), currentColumns.value("share_album"));
}

void TestShareStore::addMissingColumnsOnlyAddsWhatIsMissing()
{
    ShareStoreFixture f(false);
    QVERIFY(f.isValid());
    QVERIFY(f.run("CREATE TABLE t(a TEXT)"));
    // True means that the column was found missing and an ALTER was tried. The second call finds b
    // and returns false, so a caller can use the result to run a step just once, at the moment the
    // column appears.
    QVERIFY(sharestore::addMissingColumns(f.db(), "t", "b", "b INTEGER NOT NULL DEFAULT 7"));
    QVERIFY(!sharestore::addMissingColumns(f.db(), "t", "b", "b INTEGER NOT NULL DEFAULT 7"));
    QVERIFY(!sharestore::addMissingColumns(f.db(), "t", "a", "a TEXT"));
    QCOMPARE(f.columns("t"), QStringList({"a", "b"}));
    // A missing table counts as lacking the column; the ALTER that fails is still "added".
    QVERIFY(sharestore::addMissingColumns(f.db(), "nothere", "x", "x TEXT"));
    // The true above is no proof that the column exists: no table was created by the attempt.
    QCOMPARE(f.columns("nothere"), QStringList());
}

void TestShareStore::libraryOpeningMakesTheShareTables()
{
    // Declared outside the block so that the folder outlives the library opened in it.
    // QTemporaryDir removes its folder when it is destroyed.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    test::lib::startBelow(home);
    {
        // The variable is not used again but keeps the library open for the block. It closes at
        // the closing brace, before its files are removed.
        auto library = test::lib::openTidied();
        QSqlDatabase db = test::lib::gui();
        QVERIFY(db.isOpen());
        QSqlQuery q(db);
        for (auto it = currentColumns.begin(); it != currentColumns.end(); ++it) {
            QVERIFY(q.exec(QStringLiteral("SELECT group_concat(name) FROM pragma_table_info('%1')").arg(it.key())));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), it.value().join(','));
        }
        // The store works against the library's own albums table.
        QVERIFY(q.exec("INSERT INTO albums(dir, mtime) VALUES('@9/Jazz/Blue', 1)"));
        const QString id = sharestore::createAlbumShare(db, "mine", "albums", false);
        QVERIFY(sharestore::setAlbums(db, id, {"@9/Jazz/Blue"}));
        QCOMPARE(sharestore::shareSummary(db, id).albumCount, 1);
        // A round trip: the folder becomes a token for this share, and the same share must turn
        // that token back into the same folder.
        const QString token = sharestore::albumToken(db, id, "@9/Jazz/Blue");
        QCOMPARE(sharestore::albumDirForToken(db, id, token), QStringLiteral("@9/Jazz/Blue"));
    }
    test::lib::removeLibraryFiles();
}

void TestShareStore::randomIdsAreLowerHexAndDistinct()
{
    // 32 hex digits stand for 16 bytes. Upper case is excluded because ids are compared with
    // regard to case, as the test with odd ids shows.
    const QRegularExpression shape("^[0-9a-f]{32}$");
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString id = sharestore::randomId();
        QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
        seen.insert(id);
    }
    // A set drops repeats, so a single duplicate among the 2000 ids would make it smaller.
    QCOMPARE(seen.size(), 2000);
}

void TestShareStore::createAlbumShare_data()
{
    // storedKind and storedRadio are what the row must hold after the call, whatever was asked.
    // Radio is stored as 1 just for a library share, and a kind that isn't recognised falls back
    // to the narrowest one and is logged.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("radio");
    QTest::addColumn<QString>("storedKind");
    QTest::addColumn<int>("storedRadio");
    QTest::addColumn<bool>("warned");
    QTest::newRow("library with radio") << "library" << true << "library" << 1 << false;
    QTest::newRow("library without radio") << "library" << false << "library" << 0 << false;
    QTest::newRow("albums asked for radio gets none") << "albums" << true << "albums" << 0 << false;
    QTest::newRow("folders asked for radio gets none") << "folders" << true << "folders" << 0 << false;
    QTest::newRow("unknown kind falls back to albums") << "everything" << true << "albums" << 0 << true;
    QTest::newRow("kinds are exact: LIBRARY is unknown") << "LIBRARY" << true << "albums" << 0 << true;
    QTest::newRow("empty kind falls back to albums") << "" << false << "albums" << 0 << true;
}

void TestShareStore::createAlbumShare()
{
    QFETCH(QString, kind);
    QFETCH(bool, radio);
    QFETCH(QString, storedKind);
    QFETCH(int, storedRadio);
    QFETCH(bool, warned);
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    LogCollector log;
    // The clock is read before and after the call, and created must lie between the two. Comparing
    // with one reading would fail whenever the second changes in between.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString id = sharestore::createAlbumShare(f.db(), "Για τη Μαρία", kind, radio);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch());
    // The last field is the lifetime: 2592000 seconds are 30 days of 86400. The key must be a blob
    // of 16 bytes and not text, and the Greek name shows that letters outside ASCII survive
    // storage.
    QCOMPARE(f.rows("SELECT name, scope_kind, allow_radio, allow_download, revoked, lost, seq, quota, length(id_key), "
                    "typeof(id_key), expires-created FROM share WHERE id=?",
                    {id}),
             QStringList{QStringLiteral("Για τη Μαρία|%1|%2|1|0|0|0|NULL|16|blob|2592000").arg(storedKind).arg(storedRadio)});
    const qint64 created = f.value("SELECT created FROM share WHERE id=?", {id}).toLongLong();
    QVERIFY(created >= before && created <= after);
    QVERIFY(sharestore::isLive(f.db(), id));
    // A new share has no album rows, so one of kind albums shares nothing until setAlbums is
    // called. That is what makes it a harmless fallback.
    QCOMPARE(f.value("SELECT COUNT(*) FROM share_album").toInt(), 0);
    QCOMPARE(LogCollector::count(QStringLiteral("[share] createAlbumShare: unknown scope_kind \"%1\" — falling back to "
                                                "'albums' (no members = nothing shared)")
                                     .arg(kind)),
             warned ? 1 : 0);
    // Every share has a key of its own.
    const QString other = sharestore::createAlbumShare(f.db(), "other", kind, radio);
    QVERIFY(other != id);
    QVERIFY(sharestore::idKey(f.db(), other) != sharestore::idKey(f.db(), id));
}

void TestShareStore::hasAlbumsUnder_data()
{
    // Albums are stored under keys such as @1/Jazz/Blue, while the question is mostly asked with a
    // path on disk. With anchor 1 at /srv/music, the path /srv/music/Jazz means the key @1/Jazz.
    QTest::addColumn<QStringList>("albums");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("expected");
    QTest::newRow("the folder is an album") << QStringList{"@1/Jazz/Blue"} << "/srv/music/Jazz/Blue" << true;
    QTest::newRow("an album deep below") << QStringList{"@1/Jazz/Coltrane/1957/Blue"} << "/srv/music/Jazz" << true;
    // In ASCII the dot comes right before the slash and the digit 0 right after it. Jazz.Old and
    // Jazz0 are thus the closest neighbours of Jazz/ in sort order and catch a range that is off
    // by one, while Jazzy catches a plain prefix match.
    QTest::newRow("only a sibling whose name begins the same")
        << QStringList{"@1/Jazzy/Blue", "@1/Jazz0", "@1/Jazz.Old/A"} << "/srv/music/Jazz" << false;
    QTest::newRow("a trailing slash asks the same folder") << QStringList{"@1/Jazz/Blue"} << "/srv/music/Jazz/" << true;
    QTest::newRow("the anchor's own folder") << QStringList{"@1/Jazz/Blue"} << "/srv/music" << true;
    QTest::newRow("another anchor's albums do not count") << QStringList{"@2/Jazz/Blue"} << "/srv/music/Jazz" << false;
    QTest::newRow("a key is taken as it is") << QStringList{"@1/Jazz/Blue"} << "@1/Jazz" << true;
    QTest::newRow("a folder under no anchor") << QStringList{"/elsewhere/Rock/A"} << "/elsewhere" << true;
    // Only keys without an anchor begin with a slash, so the root is a matter of those alone. An
    // anchored album is not part of this row.
    QTest::newRow("the root holds every unanchored album") << QStringList{"/elsewhere/Rock/A"} << "/" << true;
    QTest::newRow("no albums at all") << QStringList{} << "/srv/music" << false;
    QTest::newRow("an empty folder is no folder") << QStringList{"@1/Jazz/Blue"} << "" << false;
}

void TestShareStore::hasAlbumsUnder()
{
    QFETCH(QStringList, albums);
    QFETCH(QString, folder);
    QFETCH(bool, expected);
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    loc::Anchor music;
    music.id = 1;
    music.at = "/srv/music";
    loc::Anchor other;
    other.id = 2;
    other.at = "/mnt/other";
    // The anchors are set before the question is asked, since the path has to be turned into a key
    // through them. They don't belong to the fixture's database, so the test clears them again at
    // its end.
    loc::setAnchors({music, other});
    for (const QString &dir : albums)
        QVERIFY(f.addAlbum(dir) > 0);
    QCOMPARE(sharestore::hasAlbumsUnder(f.db(), folder), expected);
    loc::setAnchors({});
}

void TestShareStore::setAlbumsKeepsKnownFoldersOnce()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    f.addAlbum("@1/A");
    f.addAlbum("@1/B");
    f.addAlbum("@1/C");
    const QString id = sharestore::createAlbumShare(f.db(), "s", "library", true);
    // A count other than zero, so that the reset done by setAlbums can be seen.
    QVERIFY(f.run("UPDATE share SET lost=4 WHERE id=?", {id}));
    LogCollector log;
    // Of the four entries, B and A are stored, the second B and the unknown folder are skipped.
    // Skipped entries don't make the call fail: it still returns true.
    QVERIFY(sharestore::setAlbums(f.db(), id, {"@1/B", "@1/A", "@1/B", "@1/Nowhere"}));
    QCOMPARE(albumsOf(f, id), QStringLiteral("@1/A,@1/B"));
    QCOMPARE(f.rows("SELECT scope_kind, lost, allow_radio FROM share WHERE id=?", {id}), QStringList{"albums|0|1"});
    QCOMPARE(LogCollector::lines("[share] setAlbums:"),
             QStringList({"[share] setAlbums: «@1/B» is not a scanned album (or was given twice) — skipped",
                          "[share] setAlbums: «@1/Nowhere» is not a scanned album (or was given twice) — skipped"}));
    // The radio stays stored but cannot be used outside a whole-library share.
    QVERIFY(f.run("INSERT INTO share_guest(share_id,device_key,name) VALUES(?,'d','')", {id}));
    // The device has its guest row and allow_radio is still 1, so the refusal can only come from
    // the scope, which is now albums.
    QVERIFY(!sharestore::guestMayUseRadio(f.db(), id, "d"));

    // Picking again replaces the list; an empty list shares nothing.
    QVERIFY(sharestore::setAlbums(f.db(), id, {"@1/C"}));
    QCOMPARE(albumsOf(f, id), QStringLiteral("@1/C"));
    QVERIFY(sharestore::setAlbums(f.db(), id, {}));
    QCOMPARE(albumsOf(f, id), QString());
    // 0 is an albums share with nothing in it. It must not be mixed up with -1, which a library
    // share reports.
    QCOMPARE(sharestore::shareSummary(f.db(), id).albumCount, 0);

    // A folder share turns into an albums share the same way.
    const QString folders = sharestore::createAlbumShare(f.db(), "f", "folders", false);
    QVERIFY(sharestore::setAlbums(f.db(), folders, {"@1/A"}));
    QCOMPARE(f.value("SELECT scope_kind FROM share WHERE id=?", {folders}).toString(), QStringLiteral("albums"));
}

void TestShareStore::setAlbumsOnUnknownShareChangesNothing()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    f.addAlbum("@1/A");
    const QString id = sharestore::createAlbumShare(f.db(), "s", "albums", false);
    // Gives a real share a list that a call with a wrong id could damage. Without it, the
    // unchanged dump would prove little.
    QVERIFY(sharestore::setAlbums(f.db(), id, {"@1/A"}));
    const QString before = f.dump();
    LogCollector log;
    // This id has the right shape but no row. The empty id after it has to take the same way out,
    // hence the two log lines.
    QVERIFY(!sharestore::setAlbums(f.db(), "0123456789abcdef0123456789abcdef", {"@1/A"}));
    QVERIFY(!sharestore::setAlbums(f.db(), QString(), {"@1/A"}));
    QCOMPARE(LogCollector::count("[share] setAlbums: no such share"), 2);
    QCOMPARE(f.dump(), before);
    // The connection is left outside any transaction.
    QVERIFY(f.run("BEGIN IMMEDIATE"));
    QVERIFY(f.run("ROLLBACK"));
}

void TestShareStore::setAlbumsWaitsForTheWriteLock()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    f.addAlbum("@1/A");
    const QString id = sharestore::createAlbumShare(f.db(), "s", "library", false);
    const QString before = f.dump();
    {
        QSqlDatabase shortWait = f.openConnection("short-wait", 50);
        QSqlDatabase holder = f.openConnection("holder", 50);
        QVERIFY(QSqlQuery(holder).exec("BEGIN IMMEDIATE"));
        // Three writers meet the same lock, and each must return false with nothing written. If
        // one of them left a transaction open, the setAlbums after the release would fail.
        QVERIFY(!sharestore::setAlbums(shortWait, id, {"@1/A"}));
        QVERIFY(!sharestore::setLibraryAlbums(shortWait, id));
        QVERIFY(!sharestore::revokeShare(shortWait, id));
        QVERIFY(QSqlQuery(holder).exec("ROLLBACK"));
        QCOMPARE(f.dump(), before);
        QVERIFY(sharestore::setAlbums(shortWait, id, {"@1/A"}));
    }
    ShareStoreFixture::closeConnection("short-wait");
    ShareStoreFixture::closeConnection("holder");
    QCOMPARE(albumsOf(f, id), QStringLiteral("@1/A"));
}

void TestShareStore::setAlbumsFailingHalfWayRollsBack()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    f.addAlbum("@1/A");
    const QString id = sharestore::createAlbumShare(f.db(), "s", "library", true);
    QVERIFY(f.run("UPDATE share SET lost=2 WHERE id=?", {id}));
    // The third folder's insert breaks: the scope, lost count and first rows must not stay.
    QVERIFY(f.run("CREATE TRIGGER refuse_c BEFORE INSERT ON share_album WHEN (SELECT dir FROM albums WHERE id=NEW.album_id)"
                  "='@1/C' BEGIN SELECT RAISE(ABORT, 'no room for C'); END"));
    f.addAlbum("@1/B");
    f.addAlbum("@1/C");
    // Taken after the trigger and all three albums are in place, so that any difference later
    // comes from setAlbums.
    const QString before = f.dump();
    LogCollector log;
    QVERIFY(!sharestore::setAlbums(f.db(), id, {"@1/A", "@1/B", "@1/C"}));
    QCOMPARE(LogCollector::lines("[share] setAlbums failed"), QStringList{"[share] setAlbums failed: no room for C"});
    QCOMPARE(f.dump(), before);
    QVERIFY(f.run("BEGIN IMMEDIATE"));
    QVERIFY(f.run("ROLLBACK"));
}

void TestShareStore::setLibraryAlbumsDropsTheAlbumList()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    f.addAlbum("@1/A");
    f.addAlbum("@1/B");
    const QString id = sharestore::createAlbumShare(f.db(), "s", "albums", false);
    // A second share with an album in common with the first. It shows that the list is cleared for
    // one share and not for the whole table.
    const QString kept = sharestore::createAlbumShare(f.db(), "t", "albums", false);
    QVERIFY(sharestore::setAlbums(f.db(), id, {"@1/A", "@1/B"}));
    QVERIFY(sharestore::setAlbums(f.db(), kept, {"@1/A"}));
    QVERIFY(sharestore::setLibraryAlbums(f.db(), id));
    QCOMPARE(f.value("SELECT scope_kind FROM share WHERE id=?", {id}).toString(), QStringLiteral("library"));
    QCOMPARE(albumsOf(f, id), QString());
    QCOMPARE(albumsOf(f, kept), QStringLiteral("@1/A"));
    // A library share has no list to count, so the summary says -1 and not 0.
    QCOMPARE(sharestore::shareSummary(f.db(), id).albumCount, -1);

    const QString before = f.dump();
    LogCollector log;
    QVERIFY(!sharestore::setLibraryAlbums(f.db(), "0123456789abcdef0123456789abcdef"));
    QCOMPARE(LogCollector::count("[share] setLibraryAlbums failed for"), 1);
    QCOMPARE(f.dump(), before);
}

void TestShareStore::setAllowRadio_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("after");
    QTest::newRow("on for a library share") << "library" << 0 << true << true << 1;
    // SQLite counts a row as changed when an UPDATE matches it, even if the value stays the same.
    // Switching on twice therefore succeeds both times.
    QTest::newRow("on again is still a change of a row") << "library" << 1 << true << true << 1;
    QTest::newRow("off for a library share") << "library" << 1 << false << true << 0;
    QTest::newRow("on for an albums share is refused") << "albums" << 0 << true << false << 0;
    // Switching off is accepted for a share of this kind too, so a 1 left over from the time it
    // was a library share can be cleared. Only switching on depends on the scope.
    QTest::newRow("off for an albums share") << "albums" << 1 << false << true << 0;
    QTest::newRow("on for a folders share is refused") << "folders" << 0 << true << false << 0;
}

void TestShareStore::setAllowRadio()
{
    QFETCH(QString, kind);
    QFETCH(int, stored);
    QFETCH(bool, on);
    QFETCH(bool, result);
    QFETCH(int, after);
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    const QString id = sharestore::createAlbumShare(f.db(), "s", kind, false);
    // Written directly, since createAlbumShare would never store 1 for an albums share.
    QVERIFY(f.run("UPDATE share SET allow_radio=? WHERE id=?", {stored, id}));
    QCOMPARE(sharestore::setAllowRadio(f.db(), id, on), result);
    QCOMPARE(f.value("SELECT allow_radio FROM share WHERE id=?", {id}).toInt(), after);
    QCOMPARE(sharestore::shareSummary(f.db(), id).allowRadio, after == 1);
    QVERIFY(!sharestore::setAllowRadio(f.db(), QString(), on));
    QVERIFY(!sharestore::setAllowRadio(f.db(), "0123456789abcdef0123456789abcdef", on));
}

void TestShareStore::summaries()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    f.addAlbum("@1/A");
    f.addAlbum("@1/B");
    const QString library = sharestore::createAlbumShare(f.db(), "whole", "library", true);
    const QString albums = sharestore::createAlbumShare(f.db(), "two", "albums", false);
    QVERIFY(sharestore::setAlbums(f.db(), albums, {"@1/A", "@1/B"}));

    const sharestore::ShareSummary whole = sharestore::shareSummary(f.db(), library);
    QVERIFY(whole.found);
    QCOMPARE(whole.name, QStringLiteral("whole"));
    QCOMPARE(whole.scopeKind, QStringLiteral("library"));
    QCOMPARE(whole.albumCount, -1);
    QVERIFY(whole.allowDownload);
    QVERIFY(whole.allowRadio);
    QCOMPARE(whole.expires, f.value("SELECT expires FROM share WHERE id=?", {library}).toLongLong());

    const sharestore::ShareSummary two = sharestore::shareSummary(f.db(), albums);
    QVERIFY(two.found);
    QCOMPARE(two.scopeKind, QStringLiteral("albums"));
    QCOMPARE(two.albumCount, 2);
    QVERIFY(!two.allowRadio);

    // An empty id and a well-formed unknown one must give the same blank summary.
    for (const QString &missing : {QString(), QStringLiteral("0123456789abcdef0123456789abcdef")}) {
        const sharestore::ShareSummary none = sharestore::shareSummary(f.db(), missing);
        QVERIFY(!none.found);
        QVERIFY(none.name.isEmpty() && none.scopeKind.isEmpty());
        // -1 is also what a library share reports, so a caller has to look at found before reading
        // the count.
        QCOMPARE(none.albumCount, -1);
        QVERIFY(!none.allowDownload && !none.allowRadio);
        QCOMPARE(none.expires, 0);
    }
}

void TestShareStore::isLive_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("live");
    QTest::newRow("as made") << "" << true;
    // 0 stands for no end date and is not compared with the clock.
    QTest::newRow("never expires") << "UPDATE share SET expires=0" << true;
    QTest::newRow("revoked") << "UPDATE share SET revoked=1" << false;
    QTest::newRow("expired a second ago") << "UPDATE share SET expires=strftime('%s','now')-1" << false;
    // The end is exclusive: a share whose expires equals the current second is over already. It is
    // live only while expires is greater than now, or 0.
    QTest::newRow("expires this second") << "UPDATE share SET expires=strftime('%s','now')" << false;
    // A key must have exactly 16 bytes. The rows with 15 and 17 test both sides of that length, so
    // a check for a key that is merely present or long enough would not pass.
    QTest::newRow("no key") << "UPDATE share SET id_key=NULL" << false;
    QTest::newRow("a key of 15 bytes") << "UPDATE share SET id_key=zeroblob(15)" << false;
    QTest::newRow("a key of 17 bytes") << "UPDATE share SET id_key=zeroblob(17)" << false;
    QTest::newRow("no row") << "DELETE FROM share" << false;
}

void TestShareStore::isLive()
{
    QFETCH(QString, change);
    QFETCH(bool, live);
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    const QString id = sharestore::createAlbumShare(f.db(), "s", "library", false);
    // The updates have no WHERE clause, which is fine as this database holds a single share. An
    // empty change leaves the share as it was made.
    if (!change.isEmpty())
        QVERIFY(f.run(change));
    QCOMPARE(sharestore::isLive(f.db(), id), live);
    QVERIFY(!sharestore::isLive(f.db(), QString()));
}

void TestShareStore::revokeShareOnlyOnce()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    const QString id = sharestore::createAlbumShare(f.db(), "s", "library", false);
    const QString other = sharestore::createAlbumShare(f.db(), "t", "library", false);
    QVERIFY(f.run("INSERT INTO share_guest(share_id,device_key,name) VALUES(?,'d','')", {id}));
    QVERIFY(sharestore::revokeShare(f.db(), id));
    // The second call finds the share revoked and returns false. seq must still be 1 afterwards:
    // it goes up with the revocation itself and not with every call.
    QVERIFY(!sharestore::revokeShare(f.db(), id));
    QCOMPARE(f.rows("SELECT revoked, seq FROM share WHERE id=?", {id}), QStringList{"1|1"});
    QCOMPARE(f.rows("SELECT revoked, seq FROM share WHERE id=?", {other}), QStringList{"0|0"});
    QVERIFY(!sharestore::isLive(f.db(), id));
    // The guests' rows stay; nothing of the share serves them.
    QCOMPARE(sharestore::guestCount(f.db(), id), 1);
    // The guest row is still counted, yet the device no longer passes as a guest. The count
    // describes what is stored and says nothing about access.
    QVERIFY(!sharestore::isGuest(f.db(), id, "d"));
    QVERIFY(!sharestore::revokeShare(f.db(), "0123456789abcdef0123456789abcdef"));
    QVERIFY(!sharestore::revokeShare(f.db(), QString()));
}

void TestShareStore::scopeClauseLimitsAlbumQueries_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("albums");
    QTest::newRow("a library share sees every album") << "library" << true << "@1/A,@1/B,@1/C";
    QTest::newRow("an albums share sees its albums") << "albums" << true << "@1/B";
    QTest::newRow("a folders share sees its albums") << "folders" << true << "@1/B";
    QTest::newRow("an unknown share sees nothing") << "library" << false << "";
}

void TestShareStore::scopeClauseLimitsAlbumQueries()
{
    QFETCH(QString, kind);
    QFETCH(bool, known);
    QFETCH(QString, albums);
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    f.addAlbum("@1/A");
    const qint64 b = f.addAlbum("@1/B");
    f.addAlbum("@1/C");
    const QString id = known ? sharestore::createAlbumShare(f.db(), "s", kind, false) : sharestore::randomId();
    // Every row starts with one album listed under the id, B, so an albums or folders share has to
    // show exactly that one of the three.
    QVERIFY(f.run("INSERT INTO share_album(share_id, album_id) VALUES(?,?)", {id, b}));
    if (kind == "library" && known)
        QVERIFY(f.run("DELETE FROM share_album"));
    const QString clause = sharestore::scopeClause(f.db(), id);
    // An empty clause means no limit at all, so a known library share is the only case that may
    // get one.
    QCOMPARE(clause.isEmpty(), kind == "library" && known);
    QSqlQuery q(f.db());
    // The clause is put straight after WHERE 1, so it must be able to follow a complete condition.
    // The column names are written with the table name in front because the clause may bring in
    // other tables.
    QVERIFY(q.prepare("SELECT albums.dir FROM albums WHERE 1" + clause + " ORDER BY albums.dir"));
    // The :share placeholder occurs only in a clause that isn't empty. Whoever uses scopeClause
    // has to bind the id in that case.
    if (!clause.isEmpty())
        q.bindValue(":share", id);
    QVERIFY(q.exec());
    QStringList seen;
    while (q.next())
        seen << q.value(0).toString();
    if (!known) {
        // Even an album row under that id stays out once nothing says what the share is.
        QVERIFY(f.run("DELETE FROM share_album"));
        QVERIFY(q.exec());
        seen.clear();
        while (q.next())
            seen << q.value(0).toString();
    }
    QCOMPARE(seen.join(','), albums);
    // An empty id must get a limiting clause as well, or a caller that lost its share id would see
    // the entire library.
    QCOMPARE(sharestore::scopeClause(f.db(), QString()).isEmpty(), false);
}

void TestShareStore::guestCountCountsGuestRows()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    const QString id = sharestore::createAlbumShare(f.db(), "s", "library", false);
    QCOMPARE(sharestore::guestCount(f.db(), id), 0);
    // The third guest belongs to another share and must not be counted, so the answer is 2 and not
    // 3.
    QVERIFY(f.run("INSERT INTO share_guest(share_id,device_key,name) VALUES(?,'a',''),(?,'b',''),('other','c','')",
                  {id, id}));
    QCOMPARE(sharestore::guestCount(f.db(), id), 2);
    QVERIFY(f.run("DROP TABLE share_guest"));
    // With the table gone the query fails, and a failed count reads as 0. A zero is therefore no
    // proof that there are no guests.
    QCOMPARE(sharestore::guestCount(f.db(), id), 0);
}

void TestShareStore::hugeOrOddShareIdsWriteNothing()
{
    ShareStoreFixture f;
    QVERIFY(f.isValid());
    f.addAlbum("@1/A");
    const QString real = sharestore::createAlbumShare(f.db(), "s", "library", true);
    const QString before = f.dump();
    LogCollector log;
    // An overlong id, one that would match every row if it were pasted into the SQL text, and the
    // real id in upper case. The last one shows that ids are matched exactly, letter case
    // included.
    for (const QString &id : {QString(10000, QLatin1Char('a')), QStringLiteral("x' OR '1'='1"), real.toUpper()}) {
        QVERIFY(!sharestore::isLive(f.db(), id));
        QVERIFY(!sharestore::revokeShare(f.db(), id));
        QVERIFY(!sharestore::setAlbums(f.db(), id, {"@1/A"}));
        QVERIFY(!sharestore::setLibraryAlbums(f.db(), id));
        QVERIFY(!sharestore::setAllowRadio(f.db(), id, false));
        QVERIFY(!sharestore::shareSummary(f.db(), id).found);
        QVERIFY(sharestore::idKey(f.db(), id).isEmpty());
        QVERIFY(sharestore::albumToken(f.db(), id, "@1/A").isEmpty());
        QCOMPARE(sharestore::guestCount(f.db(), id), 0);
        // The clause is what keeps an unmatched id from seeing albums, so it must be there for
        // each of them.
        QVERIFY(!sharestore::scopeClause(f.db(), id).isEmpty());
    }
    QCOMPARE(f.dump(), before);
    QVERIFY(sharestore::isLive(f.db(), real));
}

void TestShareStore::foreignLayoutFailsCleanly()
{
    // Tables of these names made by something else: every operation refuses, nothing of the
    // listener's is lost.
    ShareStoreFixture f(false);
    QVERIFY(f.isValid());
    // The albums table exists even in a fixture without the share tables, so this works before any
    // schema call.
    f.addAlbum("@1/A");
    QVERIFY(f.run("CREATE TABLE share(x TEXT, y TEXT)"));
    QVERIFY(f.run("INSERT INTO share VALUES('keep','me')"));
    QVERIFY(f.run("CREATE TABLE share_invite(token TEXT)"));
    QVERIFY(f.run("CREATE TABLE share_guest(who TEXT)"));
    QVERIFY(f.run("INSERT INTO share_guest VALUES('someone')"));
    LogCollector log;
    // A table that already has one of these names is not replaced, so share still has no id column
    // afterwards. That makes the statements in the calls below fail, and each call has to turn the
    // failure into its plain refusal.
    sharestore::ensureSchema(f.db());
    QVERIFY(sharestore::createAlbumShare(f.db(), "s", "library", false).isEmpty());
    const QString id = sharestore::randomId();
    QVERIFY(!sharestore::isLive(f.db(), id));
    QVERIFY(!sharestore::setAlbums(f.db(), id, {"@1/A"}));
    QVERIFY(!sharestore::setLibraryAlbums(f.db(), id));
    QVERIFY(!sharestore::revokeShare(f.db(), id));
    // The null pointer is the optional output, left out here. Failure shows as an empty result,
    // the same way as for createAlbumShare.
    QVERIFY(sharestore::createInvite(f.db(), id, nullptr, 60, "l", 1).isEmpty());
    QString reason;
    QVERIFY(!sharestore::claimInvite(f.db(), QByteArray(16, 's'), test::deviceKeyFor(1), nullptr, &reason));
    // The reason is the ordinary one for a bad invitation. A database error is not passed on to
    // the guest.
    QCOMPARE(reason, QStringLiteral("this invite has expired or is not valid"));
    QVERIFY(!sharestore::isGuest(f.db(), id, test::deviceKeyFor(1)));
    QCOMPARE(sharestore::albumDirForToken(f.db(), id, QString(32, 'a')), QString());
    QCOMPARE(f.rows("SELECT x, y FROM share"), QStringList{"keep|me"});
    QCOMPARE(f.rows("SELECT who FROM share_guest"), QStringList{"someone"});
    QCOMPARE(f.rows("SELECT id, dir FROM albums"), QStringList{"1|@1/A"});
    // Several of the failed calls write inside a transaction, and none may leave it open. A BEGIN
    // that succeeds on the same connection shows that.
    QVERIFY(f.run("BEGIN IMMEDIATE"));
    QVERIFY(f.run("ROLLBACK"));
}

// The moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header. Without it the test would not link.
VELMORA_TEST_MAIN(TestShareStore)
#include "tst_sharestore.moc"
