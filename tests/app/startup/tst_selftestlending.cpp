// The lending self-tests: --opaquetest on a scanned library with shares made through the store,
// --sharewalk over a tree of the test's own, --invitetest's whole script, and stores broken on
// purpose that its checks must catch.
#include "app/startup/selftest.h"
#include "app/startup/selftest_invite.h"
#include "common/buildswitches.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "share/sharestore.h"
#include "share/sharetree.h"

#include "audiofixtures.h"
#include "childprogram.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "selftestrun.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

using namespace velmora;

namespace {

// Every check id of --invitetest, in the order it runs them.
const QStringList inviteIds = {
    "1a", "1b", "1c", "2a", "2b", "2c", "3",  "4a",  "4b", "4c",  "5a", "5b", "5c", "5d",
    "6a", "6b", "8a", "8b", "8c", "7",  "9a", "9b",  "9c", "10",  "11", "13a", "13b", "13c",
    "13d", "14", "12", "I1", "I1b", "I2", "I3", "I4", "I4b", "I5", "I5b", "I5c", "L1", "L1b",
    "L2", "L3", "L4", "L5", "L6", "V1", "V2", "V3", "Φ1", "Φ2", "Φ2b", "Φ2c", "Φ3", "Φ4",
};

// The ids of the verdict lines that say verdict ("  ok  " or " FAIL "), in their order.
QStringList idsOf(const QStringList &lines, const QString &verdict)
{
    // Both verdicts are six characters wide and a space follows, so the id starts at the eighth: "
    // ok   I4 ο κανόνας…" gives "I4", cut at the next space.
    QStringList ids;
    for (const QString &line : lines) {
        if (line.startsWith(verdict + ' '))
            ids << line.mid(verdict.size() + 1).section(' ', 0, 0);
    }
    return ids;
}

// A blank line in the output becomes an empty entry, which inviteTestPassesWithoutTheLibrary()
// relies on, and a final line break leaves one more empty entry at the end.
QStringList stderrLines(test::ChildProgram &child)
{
    return child.standardError().split('\n');
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Makes the missing parent folders first. The content is nothing but 'x', so shareWalk() can tell
// its files apart by name and size alone; a short write returns false.
bool writeBytes(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

// A connection of the test's own to the library file the child program uses.
class LibraryConnection
{
public:
    // A named connection leaves Qt's default one alone. The name is fixed, so one object at a
    // time: adding a connection under a name in use replaces the old one. A failed open() shows up
    // in db().isOpen() or in the first query.
    LibraryConnection()
    {
        m_db = QSqlDatabase::addDatabase("QSQLITE", "lending-test");
        m_db.setDatabaseName(libraryDbPath());
        m_db.open();
    }
    // Qt wants no QSqlDatabase left for a connection when it is removed, so the member is emptied
    // before removeDatabase().
    ~LibraryConnection()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase("lending-test");
    }
    QSqlDatabase &db() { return m_db; }
    bool run(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery q(m_db);
        if (!q.prepare(sql))
            return false;
        for (const QVariant &v : binds)
            q.addBindValue(v);
        return q.exec();
    }
    // Gives the first column as text. A query that fails gives the same empty list as one without
    // rows.
    QStringList column(const QString &sql)
    {
        QStringList values;
        QSqlQuery q(m_db);
        if (q.exec(sql)) {
            while (q.next())
                values << q.value(0).toString();
        }
        return values;
    }

private:
    QSqlDatabase m_db;
};

// status stays -1 when the child ran past the time limit or did not exit normally. The tests
// expect 0, 1 or 2, so neither can pass for a result; lines holds the error output even then, to
// show why.
struct ChildRun
{
    int status = -1;
    QStringList lines;
};

// tmpDir, when given, is the child's TMPDIR.
ChildRun runChild(const QStringList &arguments, const QString &tmpDir = QString())
{
    test::ChildProgram child;
    if (!tmpDir.isEmpty())
        child.environment().insert("TMPDIR", tmpDir);
    child.start(arguments);
    ChildRun run;
    if (!child.finish(120000) || child.exitStatus() != QProcess::NormalExit) {
        run.lines = stderrLines(child);
        return run;
    }
    run.status = child.exitCode();
    run.lines = stderrLines(child);
    return run;
}

} // namespace

// initTestCase() scans six albums once and the later tests share that library file. Qt Test runs
// the slots in the order declared, and opaqueTestOnLibraryWithoutAlbums() empties the library, so
// it has to stay behind the tests that use the scanned one. Tests that add shares leave them
// there; opaqueTest() therefore compares with a snapshot of its own instead of expecting fixed
// rows.
class TestSelfTestLending : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void modesStandInTheChainInOrder();
    void sizeText_data();
    void sizeText();
    void opaqueTest_data();
    void opaqueTest();
    void derivationRoutines_data();
    void derivationRoutines();
    void inviteTestPassesWithoutTheLibrary();
    void inviteTestWithoutATemporaryFolder();
    void brokenStoreFailsItsChecks_data();
    void brokenStoreFailsItsChecks();
    void shareWalk_data();
    void shareWalk();
    void shareWalkStopsAtTheNextOption();
    void opaqueTestOnLibraryWithoutAlbums();

private:
    QTemporaryDir m_temp;
    QString m_music;
    QStringList m_albumDirs; // as albums.dir holds them, lowest id first
};

void TestSelfTestLending::initTestCase()
{
    if (!sharingEnabled)
        return;
    QVERIFY(m_temp.isValid());
    m_music = m_temp.path() + "/Music";
    // Six albums: a whole-library share is tried on the five with the lowest ids.
    for (int i = 1; i <= 6; ++i) {
        const QString album = QStringLiteral("Album %1").arg(i);
        QVERIFY(test::makeTaggedFlac(QStringLiteral("%1/Artist %2/%3/01 One.flac").arg(m_music).arg(i).arg(album),
                                     album, QStringLiteral("Artist %1").arg(i), "One"));
    }
    test::lib::startFromNothing();
    Library library;
    library.waitForTidy();
    // Connected before addFolder(), so a scan that settles at once is still counted.
    QSignalSpy settled(&library, &Library::scanSettled);
    library.addFolder(m_music);
    // wait() waits for a further signal, so calling it after the scan has settled would sit out
    // the whole two minutes and fail.
    if (library.scanning() || settled.isEmpty())
        QVERIFY(settled.wait(120000));
    QCOMPARE(library.albumCount(), 6);
    // Read back instead of built from the loop: the ids come from the scan, and the test tables
    // refer to albums by their place in id order.
    m_albumDirs = test::lib::rowsOf("SELECT dir FROM albums ORDER BY id");
    QCOMPARE(m_albumDirs.size(), 6);
}

void TestSelfTestLending::init()
{
    // What every build carries is tested in every build.
    static const QList<QByteArray> everyBuild = {"modesStandInTheChainInOrder", "sizeText", "derivationRoutines"};
    if (!sharingEnabled && !everyBuild.contains(QTest::currentTestFunction()))
        QSKIP("the lending modes exist only in a build that lends");
}

void TestSelfTestLending::modesStandInTheChainInOrder()
{
    // Right after --scan and before --guestcheck, in the order the chain tries them.
    QStringList options;
    for (const selftest::Mode &mode : selftest::thirdGroup())
        options << mode.option;
    const qsizetype scan = options.indexOf("--scan");
    // Checked first because mid() accepts -1 and would return entries from the front of the list,
    // a misleading failure.
    QVERIFY(scan >= 0);
    QCOMPARE(options.mid(scan, 5),
             (QStringList{"--scan", "--opaquetest", "--invitetest", "--sharewalk", "--guestcheck"}));
    // A build that does not lend names them as modes it lacks instead of opening the window.
    for (const QString &option : {QStringLiteral("--opaquetest"), QStringLiteral("--invitetest"), QStringLiteral("--sharewalk")})
        QCOMPARE(selftest::missingMode({"velmora", option}), sharingEnabled ? QString() : option);
}

void TestSelfTestLending::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << qint64(0) << "0 B";
    QTest::newRow("just under a KB stays in bytes") << qint64(1023) << "1023 B";
    QTest::newRow("one KB") << qint64(1024) << "1.0 KB";
    QTest::newRow("a KB and a half") << qint64(1536) << "1.5 KB";
    // The leading qint64 makes the whole product 64-bit; 3 * 1024^5 in the last row would overflow
    // int. Here 5 * 1048576 + 524288 = 5767168 bytes, five and a half megabytes.
    QTest::newRow("megabytes") << qint64(5) * 1024 * 1024 + 512 * 1024 << "5.5 MB";
    QTest::newRow("gigabytes") << qint64(3) * 1024 * 1024 * 1024 << "3.0 GB";
    // 3 * 1024^5 divided by 1024^4 is 3072: past TB the number grows instead of the unit.
    QTest::newRow("the division stops at TB") << qint64(3) * 1024 * 1024 * 1024 * 1024 * 1024 << "3072.0 TB";
}

void TestSelfTestLending::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(selftest::walkSizeText(bytes), text);
}

// albums and tried are indexes into m_albumDirs, which is in id order, so 0 to 4 are the five
// lowest ids and 5 the highest. tried also fixes the order of the verdict lines.
void TestSelfTestLending::opaqueTest_data()
{
    QTest::addColumn<QString>("scope");     // the share made, or empty for none
    QTest::addColumn<QList<int>>("albums"); // rows of the albums share (indexes into the albums)
    QTest::addColumn<QString>("damage");    // run on the share before the mode, ? its id
    QTest::addColumn<QList<int>>("tried");  // the albums the mode must try, in order
    QTest::addColumn<bool>("tokensGood");
    QTest::addColumn<int>("status");

    // The damage puts the sixth album into share_album. Its index 5 is not in tried, so the mode
    // has to ignore that table for a share of scope library.
    QTest::newRow("whole library: the five lowest ids, whatever share_album holds")
        << "library" << QList<int>{} << "INSERT INTO share_album(share_id, album_id) SELECT ?, MAX(id) FROM albums"
        << QList<int>{0, 1, 2, 3, 4} << true << 0;
    // Given as 5, 2 and expected as 2, 5: the mode goes by id, not by the order in which the
    // albums were set.
    QTest::newRow("albums share: its own albums only") << "albums" << QList<int>{5, 2} << QString()
                                                       << QList<int>{2, 5} << true << 0;
    // Nothing is tried, but the refused bogus id still has its verdict: one line, 0/0, status 1.
    QTest::newRow("no share id: nothing tried") << QString() << QList<int>{} << QString() << QList<int>{} << true << 1;
    QTest::newRow("revoked share: its tokens lead nowhere")
        << "albums" << QList<int>{0, 1} << "UPDATE share SET revoked=1 WHERE id=?" << QList<int>{0, 1} << false << 1;
    // One byte in place of the key. The five albums are still tried, with one FAIL each, and the
    // run counts 0/5.
    QTest::newRow("a key of the wrong length: no token at all")
        << "library" << QList<int>{} << "UPDATE share SET id_key=x'00' WHERE id=?" << QList<int>{0, 1, 2, 3, 4} << false
        << 1;
}

void TestSelfTestLending::opaqueTest()
{
    QFETCH(QString, scope);
    QFETCH(QList<int>, albums);
    QFETCH(QString, damage);
    QFETCH(QList<int>, tried);
    QFETCH(bool, tokensGood);
    QFETCH(int, status);

    QString shareId;
    QStringList expectedTokens;
    QStringList sharesBefore;
    {
        LibraryConnection library;
        QVERIFY(library.db().isOpen());
        if (!scope.isEmpty()) {
            shareId = sharestore::createAlbumShare(library.db(), "test", scope, false);
            QVERIFY(!shareId.isEmpty());
            if (!albums.isEmpty()) {
                QStringList dirs;
                for (int i : albums)
                    dirs << m_albumDirs.at(i);
                QVERIFY(sharestore::setAlbums(library.db(), shareId, dirs));
            }
            // After the albums are set and before the tokens are computed, so expectedTokens comes
            // from the same damaged state that the child will find.
            if (!damage.isEmpty())
                QVERIFY(library.run(damage, {shareId}));
            for (int i : tried)
                expectedTokens << sharestore::albumToken(library.db(), shareId, m_albumDirs.at(i));
        }
        // hex() turns the binary key into text that can be joined and compared; the fixed order
        // makes the two snapshots comparable.
        sharesBefore = library.column("SELECT id||'|'||seq||'|'||revoked||'|'||hex(id_key) FROM share ORDER BY id")
                     + library.column("SELECT share_id||'|'||album_id FROM share_album ORDER BY 1");
    }

    const ChildRun run = runChild(shareId.isEmpty() ? QStringList{"--opaquetest"} : QStringList{"--opaquetest", shareId});
    QCOMPARE(run.status, status);
    QStringList verdicts = run.lines.filter(QRegularExpression("^(  ok  | FAIL )"));
    QCOMPARE(verdicts.size(), tried.size() + 1);
    for (qsizetype i = 0; i < tried.size(); ++i) {
        const QString token = expectedTokens.at(i);
        if (tokensGood) {
            QCOMPARE(token.size(), 32);
            QCOMPARE(verdicts.at(i), "  ok   " + token);
        } else if (token.isEmpty()) {
            // Without a token the line ends right after the verdict, with no second space before
            // an empty text.
            QCOMPARE(verdicts.at(i), QStringLiteral(" FAIL "));
        } else {
            QCOMPARE(verdicts.at(i), " FAIL  " + token);
        }
    }
    QCOMPARE(verdicts.last(), QStringLiteral("  ok   bogus id refused"));
    // Rows with bad tokens expect none to come back: two albums tried on the revoked share give
    // "0/2 round-trips".
    const int good = tokensGood ? int(tried.size()) : 0;
    QVERIFY2(run.lines.contains(QStringLiteral("%1/%2 round-trips").arg(good).arg(tried.size())),
             qPrintable(run.lines.join('\n')));

    // The tokens only read: the shares are as they were.
    LibraryConnection library;
    QCOMPARE(library.column("SELECT id||'|'||seq||'|'||revoked||'|'||hex(id_key) FROM share ORDER BY id")
                 + library.column("SELECT share_id||'|'||album_id FROM share_album ORDER BY 1"),
             sharesBefore);
}

void TestSelfTestLending::derivationRoutines_data()
{
    // The published vectors: the phone's own implementation agrees with them too.
    QTest::addColumn<QByteArray>("routine");
    QTest::addColumn<QByteArray>("key"); // hex, as every column
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QByteArray>("expected"); // empty: no answer

    // The routine takes no length, and its answer is 32 bytes, 64 hex digits; the published output
    // is longer, so its beginning is compared.
    QTest::newRow("HKDF, RFC 5869 case 1 (first 32 bytes)")
        << QByteArray("hkdf") << QByteArray(22, '\x0b').toHex() << QByteArray("000102030405060708090a0b0c")
        << QByteArray("f0f1f2f3f4f5f6f7f8f9")
        << QByteArray("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf");
    QTest::newRow("HKDF, RFC 5869 case 3: no salt, no info")
        << QByteArray("hkdf") << QByteArray(22, '\x0b').toHex() << QByteArray() << QByteArray()
        << QByteArray("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d");
    QTest::newRow("Ed25519, RFC 8032 test 1")
        << QByteArray("ed25519") << QByteArray("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60")
        << QByteArray() << QByteArray() << QByteArray("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    // An Ed25519 seed is 32 bytes. One byte short gives an empty array, which toHex() keeps empty,
    // matching expected.
    QTest::newRow("Ed25519: a seed of 31 bytes makes no key")
        << QByteArray("ed25519") << QByteArray(31, '\x01').toHex() << QByteArray() << QByteArray() << QByteArray();
}

void TestSelfTestLending::derivationRoutines()
{
    QFETCH(QByteArray, routine);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, salt);
    QFETCH(QByteArray, info);
    QFETCH(QByteArray, expected);
    const QByteArray got = routine == "hkdf"
        ? selftest::hkdfSha256(QByteArray::fromHex(key), QByteArray::fromHex(salt), QByteArray::fromHex(info))
        : selftest::ed25519PublicFromSeed(QByteArray::fromHex(key));
    QCOMPARE(got.toHex(), expected);
}

void TestSelfTestLending::inviteTestPassesWithoutTheLibrary()
{
    // A library with shares and guests of its own, which the mode must leave alone.
    {
        LibraryConnection library;
        const QString share = sharestore::createAlbumShare(library.db(), "mine", "library", true);
        QByteArray secret;
        QVERIFY(!sharestore::createInvite(library.db(), share, &secret, 3600, "Friend", 5).isEmpty());
        QVERIFY(sharestore::claimInvite(library.db(), secret, QString(QByteArray(32, 'k').toBase64()), nullptr, nullptr));
        // In WAL mode committed rows can sit in the -wal file. The checkpoint moves them into the
        // main file and empties the log, so the bytes read below hold the share and the claim, and
        // no later checkpoint of these rows changes the file between the two readings.
        QVERIFY(library.run("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    const QByteArray before = fileBytes(libraryDbPath());

    const ChildRun run = runChild({"--invitetest"});
    QCOMPARE(run.status, 0);
    // Compared as an ordered list, so a check that is skipped, repeated or moved fails here; its
    // 56 ids are the 56 in the summary line.
    QCOMPARE(idsOf(run.lines, "  ok  "), inviteIds);
    QCOMPARE(idsOf(run.lines, " FAIL "), QStringList());
    QVERIFY2(run.lines.contains("56 πέρασαν, 0 απέτυχαν"), qPrintable(run.lines.join('\n')));
    // The summary stands apart from the checks by one empty line.
    const qsizetype summary = run.lines.indexOf("56 πέρασαν, 0 απέτυχαν");
    QVERIFY(summary > 0);
    QCOMPARE(run.lines.at(summary - 1), QString());
    QVERIFY(run.lines.contains("  ok   I4 ο κανόνας του `r=` συμφωνεί με το κινητό σε 41 περιπτώσεις"));

    QCOMPARE(fileBytes(libraryDbPath()), before);
}

void TestSelfTestLending::inviteTestWithoutATemporaryFolder()
{
    // TMPDIR names a folder that is not there: no database, no check, and nothing made elsewhere
    // in its place (Qt's temporary path is empty then, which is the root of the disk).
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QStringList ours{"velmora-*", "Velmora-*", "qt_temp*"};
    const QDir::Filters every = QDir::AllEntries | QDir::Hidden | QDir::System;
    // The root is listed before and after the run and the two lists compared, so matching entries
    // that were already there do no harm.
    const QStringList rootBefore = QDir("/").entryList(ours, every);
    const ChildRun run = runChild({"--invitetest"}, tmp.filePath("not-there"));
    QCOMPARE(run.status, 1);
    QVERIFY2(run.lines.contains("δεν άνοιξε"), qPrintable(run.lines.join('\n')));
    QCOMPARE(run.lines.filter(QRegularExpression("^(  ok  | FAIL )")), QStringList());
    QVERIFY(run.lines.filter("πέρασαν").isEmpty());
    QCOMPARE(QDir("/").entryList(ours, every), rootBefore);
}

void TestSelfTestLending::brokenStoreFailsItsChecks_data()
{
    QTest::addColumn<QString>("trigger"); // installed on the mode's database after its tables are made
    QTest::addColumn<QStringList>("failing");

    QTest::newRow("a link admits devices past its cap")
        << "CREATE TRIGGER broken AFTER INSERT ON share_invite BEGIN "
           "UPDATE share_invite SET max_claims=99 WHERE secret_hash=NEW.secret_hash; END"
        << QStringList{"2b", "2c", "9c"};
    QTest::newRow("a device coming back is counted on its invitations again")
        << "CREATE TRIGGER broken AFTER UPDATE OF last_seen ON share_guest BEGIN "
           "UPDATE share_invite SET used=used+1 WHERE share_id=NEW.share_id; END"
        << QStringList{"9a", "9b"};
    // RAISE(IGNORE) drops the row without an error, so the store's insert appears to succeed while
    // share_revoked stays empty.
    QTest::newRow("a removal leaves no ledger row")
        << "CREATE TRIGGER broken BEFORE INSERT ON share_revoked BEGIN SELECT RAISE(IGNORE); END"
        << QStringList{"8b"};
    // Values from 1 to 1000 are put back to 0, larger ones are left alone. The trigger's own
    // update writes 0, which is outside the WHEN range, so it does not set itself off again.
    QTest::newRow("a share never expires")
        << "CREATE TRIGGER broken AFTER UPDATE OF expires ON share WHEN NEW.expires BETWEEN 1 AND 1000 BEGIN "
           "UPDATE share SET expires=0 WHERE id=NEW.id; END"
        << QStringList{"10", "13c"};
}

// Calls inviteChecks() in this process on a database prepared here, because the trigger has to be
// in place before the checks start.
void TestSelfTestLending::brokenStoreFailsItsChecks()
{
    QFETCH(QString, trigger);
    QFETCH(QStringList, failing);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    selftest::CheckTally tally;
    QStringList lines;
    {
        // The block ends the life of db before removeDatabase(), which must find no handle to the
        // connection.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "broken-store");
        db.setDatabaseName(folder.filePath("t.db"));
        QVERIFY(db.open());
        // The tables come first: SQLite refuses a trigger on a table that does not exist.
        sharestore::ensureSchema(db);
        QVERIFY(QSqlQuery(db).exec(trigger));
        test::LogCollector log;
        tally = selftest::inviteChecks(db);
        lines = test::LogCollector::lines(QString());
        db.close();
    }
    QSqlDatabase::removeDatabase("broken-store");

    // The exact list: the named checks fail and no other does, so the damage stays with the checks
    // meant to catch it.
    QCOMPARE(idsOf(lines, " FAIL "), failing);
    QCOMPARE(tally.failed, int(failing.size()));
    // A failed check does not end the run. With the first data row 53 pass and 3 fail, and the
    // verdict lines must add up the same way.
    QCOMPARE(tally.passed + tally.failed, 56);
    QCOMPARE(idsOf(lines, "  ok  ").size() + failing.size(), inviteIds.size());
}

// said also chooses the branch in shareWalk(): empty means the walk succeeds and its summary is
// checked, otherwise that one line is looked for.
void TestSelfTestLending::shareWalk_data()
{
    QTest::addColumn<QStringList>("folders"); // below the tree; "<home>" stands for the home folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said"); // a line the mode must write ("" for the walk's own lines)
    QTest::addColumn<bool>("tmpThere"); // false: TMPDIR names a folder that does not exist

    QTest::newRow("two folders walked") << QStringList{"Music", "More"} << 0 << QString() << true;
    QTest::newRow("no folder") << QStringList{} << 2 << "--sharewalk <φάκελος> [<φάκελος>…]" << true;
    QTest::newRow("a folder that is not there")
        << QStringList{"Gone"} << 1 << "δεν φτιάχτηκε μοίρασμα: <tree>/Gone: that folder is not there" << true;
    QTest::newRow("the whole home")
        << QStringList{"<home>"} << 1
        << "δεν φτιάχτηκε μοίρασμα: <home>: that is your whole home — pick a folder inside it" << true;
    // Music is a good folder here, so the failure can come only from TMPDIR.
    QTest::newRow("no temporary folder to work in")
        << QStringList{"Music"} << 1 << "δεν άνοιξε η προσωρινή βάση" << false;
}

void TestSelfTestLending::shareWalk()
{
    QFETCH(QStringList, folders);
    QFETCH(int, status);
    QFETCH(QString, said);
    QFETCH(bool, tmpThere);

    QTemporaryDir tree;
    QTemporaryDir tmp;
    QVERIFY(tree.isValid() && tmp.isValid());
    // Eleven pieces of music and pictures of distinct sizes in two folders, and what a guest never
    // sees: a document, a hidden file and a link to a file outside.
    struct File
    {
        const char *path;
        qint64 size;
    };
    // The eleven lent sizes add up to 51200 bytes, 50.0 KB in the summary. The document, the
    // hidden file and the linked one are larger than any of them, so counting one by mistake would
    // also put it at the top of the list of the largest.
    const File files[] = {
        {"Music/A/01.flac", 9100}, {"Music/A/02.flac", 8200}, {"Music/A/cover.jpg", 700},
        {"Music/A/CD2/01.flac", 7300}, {"Music/B/01.mp3", 6400}, {"Music/B/02.mp3", 5500},
        {"Music/B/03.ogg", 4600}, {"More/x.opus", 3700}, {"More/y.m4a", 2800},
        {"More/Deep/z.wav", 1900}, {"More/Deep/back.png", 1000},
        {"Music/A/notes.txt", 50000}, {"Music/A/.hidden.flac", 40000},
    };
    qint64 lent = 0;
    QList<QPair<qint64, QString>> largest;
    for (const File &file : files) {
        const QString path = tree.filePath(QString::fromLatin1(file.path));
        QVERIFY(writeBytes(path, file.size));
        const QString name = QFileInfo(path).fileName();
        if (name.endsWith(".txt") || name.startsWith('.'))
            continue;
        lent += file.size;
        largest.append({file.size, name});
    }
    QVERIFY(writeBytes(tree.filePath("Outside/secret.flac"), 30000));
    // The link lies inside Music/B, so the walk meets it, while its target is outside both shared
    // folders.
    QVERIFY(QFile::link(tree.filePath("Outside/secret.flac"), tree.filePath("Music/B/link.flac")));

    QStringList arguments{"--sharewalk"};
    for (const QString &folder : folders)
        arguments << (folder == "<home>" ? QDir::homePath() : tree.filePath(folder));
    const QStringList nameFilter{"velmora-sharewalk*"};
    const QDir::Filters every = QDir::AllEntries | QDir::Hidden | QDir::System;
    // Both places may hold entries from other runs, so they are compared with these lists; tmp is
    // new and must end up without any.
    const QStringList sharedTmpBefore = QDir("/tmp").entryList(nameFilter, every);
    const QStringList diskRootBefore = QDir("/").entryList(nameFilter, every);
    test::ChildProgram child;
    child.environment().insert("TMPDIR", tmpThere ? tmp.path() : tmp.filePath("not-there"));
    child.start(arguments);
    QVERIFY(child.finish(120000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    const QStringList lines = stderrLines(child);
    QCOMPARE(child.exitCode(), status);

    // The size text is escaped in the pattern, since the dot in 50.0 would otherwise match any
    // character; the time taken varies, so any number of milliseconds will do.
    if (said.isEmpty()) {
        // Music/A, Music/A/CD2, Music/B, More/Deep and the two shared folders themselves.
        const QRegularExpression summary(QStringLiteral("^ΜΟΙΡΑΣΜΑ: 11 αρχεία · 6 φάκελοι · %1  \\(\\d+ ms\\)$")
                                             .arg(QRegularExpression::escape(selftest::walkSizeText(lent))));
        QVERIFY2(!lines.filter(summary).isEmpty(), qPrintable(lines.join('\n')));
        // The sizes are distinct, so size alone settles the order. Ten of the eleven are listed:
        // cover.jpg with its 700 bytes drops out.
        std::sort(largest.begin(), largest.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QStringList expected{"τα δέκα μεγαλύτερα:"};
        for (qsizetype i = 0; i < 10; ++i)
            expected << "    " + sharestore::largestLine(largest.at(i).second, largest.at(i).first);
        const qsizetype at = lines.indexOf(expected.first());
        QVERIFY2(at >= 0, qPrintable(lines.join('\n')));
        QCOMPARE(lines.mid(at, 11), expected);
    } else {
        said.replace("<tree>", tree.path()).replace("<home>", QDir::homePath());
        QVERIFY2(lines.contains(said), qPrintable(lines.join('\n')));
        QVERIFY(lines.filter("ΜΟΙΡΑΣΜΑ:").isEmpty());
    }
    // Its database went with its own folder, whatever the outcome; nothing in the shared folder or
    // at the root of the disk.
    QCOMPARE(QDir(tmp.path()).entryList(nameFilter, every), QStringList());
    QCOMPARE(QDir("/tmp").entryList(nameFilter, every), sharedTmpBefore);
    QCOMPARE(QDir("/").entryList(nameFilter, every), diskRootBefore);
}

void TestSelfTestLending::shareWalkStopsAtTheNextOption()
{
    // The folders end at the first entry that starts with "--"; the folder after it is not walked.
    QTemporaryDir tree;
    QVERIFY(writeBytes(tree.filePath("One/a.flac"), 1536));
    QVERIFY(writeBytes(tree.filePath("Two/b.flac"), 4096));
    // Runs in this process. One holds 1536 bytes, 1.5 KB; had Two been walked as well, the summary
    // would say 2 files, 2 folders and 5.5 KB.
    const test::SelfTestRun run = test::runSelfTest(
        selftest::thirdGroup(), {"--sharewalk", tree.filePath("One"), "--later", tree.filePath("Two")});
    QVERIFY(run.ran);
    QCOMPARE(run.status, 0);
    QVERIFY2(!run.lines.filter(QRegularExpression("^ΜΟΙΡΑΣΜΑ: 1 αρχεία · 1 φάκελοι · 1.5 KB  \\(\\d+ ms\\)$")).isEmpty(),
             qPrintable(run.lines.join('\n')));
    QVERIFY(run.lines.filter("b.flac").isEmpty());
}

void TestSelfTestLending::opaqueTestOnLibraryWithoutAlbums()
{
    // A whole-library share of a library that holds no album: nothing to try is a failure.
    test::lib::startFromNothing();
    QString shareId;
    {
        auto library = test::lib::openTidied();
        QCOMPARE(library->albumCount(), 0);
        QSqlDatabase db = test::lib::gui();
        shareId = sharestore::createAlbumShare(db, "empty", "library", false);
        QVERIFY(!shareId.isEmpty());
    }
    const ChildRun run = runChild({"--opaquetest", shareId});
    // Zero of zero agrees, so this status cannot come from comparing the two counts alone. The
    // bogus id is still tried and refused.
    QCOMPARE(run.status, 1);
    QVERIFY2(run.lines.contains("0/0 round-trips"), qPrintable(run.lines.join('\n')));
    QVERIFY(run.lines.contains("  ok   bogus id refused"));
}

VELMORA_TEST_MAIN(TestSelfTestLending)
#include "tst_selftestlending.moc"
