// The states of the derived indexes, the room check, the build connection beside live readers, the
// build lock and the plain words for write errors.
#include "albumdbfixture.h"
#include "logcollector.h"
#include "records/derivedindexes.h"
#include "records/recordsfolder.h"
#include "records/identity.h"
#include "records/matcher.h"
#include "testmain.h"

#include "common/textfold.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QDir>
#include <QtCore/QThread>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <atomic>

using namespace velmora;
using velmora::mb::IndexState;
using velmora::test::LogCollector;

// Builds small album databases, adds hand-written index tables and stamp rows to them, and checks
// what the matcher and the index-building functions report. initTestCase comes first, because it
// makes plain.db and records the identity texts that later tests write into their stamps.
// stampedStates, searchAndWordBag and nonLatinCurrent get their files from freshDb and open a
// Matcher only once the statements are in. The remaining tests cover disk room, a build connection
// writing beside a reader, files still waiting for their check, error wording and the lock kept
// per file.
Q_DECLARE_METATYPE(velmora::mb::IndexState)

class TestDerivedIndexes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void stampedStates_data();
    void stampedStates();
    void searchAndWordBag_data();
    void searchAndWordBag();
    void nonLatinCurrent_data();
    void nonLatinCurrent();
    void closedMatcher();
    void trigram();
    void room_data();
    void room();
    void roomOnThisDisk();
    void buildConnectionBesideReaders();
    void awaitingCheckRefused();
    void plainWords_data();
    void plainWords();
    void buildLockPerFile();

private:
    QString freshDb(const QString &name, const QStringList &statements, const QStringList &extra = {});

    // Shared by all tests and removed with the object, so file names must not clash. The
    // table-driven tests put a prefix and the row's tag into each name.
    QTemporaryDir m_dir;
    QString m_ident;      // identity text of every file the script writes
    QString m_indexIdent; // the same followed by this build's folding rules
};

// Qt Test runs this before the other slots and skips them if a check here fails, so they can rely
// on both identity texts and on plain.db being there.
void TestDerivedIndexes::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(QStringLiteral("plain.db"));
    QVERIFY(test::makeAlbumDb(path));
    mb::Matcher matcher(path);
    QVERIFY(matcher.isOpen());
    m_ident = matcher.identity();
    QVERIFY(!m_ident.isEmpty());
    // Passing false fetches the connection the matcher already has without trying to open it. The
    // connection exists only while the matcher does, so the text is taken here and kept.
    m_indexIdent = mb::indexIdentity(QSqlDatabase::database(matcher.connectionName(), false));
    QCOMPARE(m_indexIdent, m_ident + QStringLiteral(" · cppfold=") + QLatin1String(textfold::foldRulesStamp()));
}

// Makes the database first and then runs the statements on it in order, so a table's create has to
// come before its insert. An empty path means one of the two steps failed, and callers check for
// that before opening a matcher. The extra arguments go to the fixture maker, as with --word-bag.
QString TestDerivedIndexes::freshDb(const QString &name, const QStringList &statements, const QStringList &extra)
{
    const QString path = m_dir.filePath(name + QStringLiteral(".db"));
    if (!test::makeAlbumDb(path, 0, extra) || !test::alterAlbumDb(path, statements))
        return {};
    return path;
}

// The five stamp values are schema, ident, last, done and at. Layout 3 and the file's own identity
// are needed for anything better than Stale. After that, Ready takes both done = 1 and a last that
// no curated release lies beyond; a last of 20 with done = 1 is still Partial.
void TestDerivedIndexes::stampedStates_data()
{
    QTest::addColumn<QString>("stamp"); // values of the stamp row, %1 the identity; empty: no table
    // The column holds the enum itself, which QFETCH can only hand back because IndexState is
    // declared as a metatype above.
    QTest::addColumn<IndexState>("state");
    // A stamp's last of 99999 is past every curated release id, below the synthetic ones.
    QTest::newRow("no stamp table") << QString() << IndexState::Absent;
    // The dash makes the table but inserts nothing, which separates a build that never recorded a
    // batch from a file without the table. Both count as Absent.
    QTest::newRow("stamp table without a row") << "-" << IndexState::Absent;
    QTest::newRow("complete") << "3, '%1', 99999, 1, 0" << IndexState::Ready;
    QTest::newRow("stopped after a batch") << "3, '%1', 10, 0, 0" << IndexState::Partial;
    QTest::newRow("done but releases added since") << "3, '%1', 20, 1, 0" << IndexState::Partial;
    QTest::newRow("another layout") << "2, '%1', 99999, 1, 0" << IndexState::Stale;
    QTest::newRow("another database") << "3, 'schema=11', 99999, 1, 0" << IndexState::Stale;
}

// Each row runs twice, once per stamp table, since the box and lengths indexes follow the same
// rules. Only the stamp table is made, never the index table itself, so these two states are read
// from the stamp alone.
void TestDerivedIndexes::stampedStates()
{
    QFETCH(QString, stamp);
    QFETCH(IndexState, state);
    for (const char *table : {"boxdisc_meta", "durfp_meta"}) {
        QStringList statements;
        if (!stamp.isEmpty())
            statements << QStringLiteral("create table %1(schema int, ident text, last int, done int, at int)")
                              .arg(QLatin1String(table));
        // Both values go in with one arg call, so a percent sign inside the stamp text cannot be
        // taken for another place marker. For the row "complete" the statement ends in values(3,
        // '<identity>', 99999, 1, 0).
        if (!stamp.isEmpty() && stamp != QLatin1String("-"))
            statements << QStringLiteral("insert into %1 values(%2)").arg(QLatin1String(table), stamp.arg(m_ident));
        const QString path = freshDb(QStringLiteral("%1-%2").arg(QLatin1String(table), QTest::currentDataTag()), statements);
        QVERIFY(!path.isEmpty());
        mb::Matcher matcher(path);
        QVERIFY(matcher.isOpen());
        const bool box = qstrcmp(table, "boxdisc_meta") == 0;
        QCOMPARE(box ? matcher.boxIndexState() : matcher.lengthsIndexState(), state);
        // The other index is not there at all.
        QCOMPARE(box ? matcher.lengthsIndexState() : matcher.boxIndexState(), IndexState::Absent);
    }
}

// These stamps use layout 1 and the index identity, which includes the folding rules, unlike the
// plain identity of the box and lengths stamps. The two states are judged separately, so one file
// can have a Partial search index and a Ready word bag.
void TestDerivedIndexes::searchAndWordBag_data()
{
    QTest::addColumn<QStringList>("statements"); // %1 the index identity
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<IndexState>("search");
    QTest::addColumn<IndexState>("wordBag");
    const QString ftxMeta = QStringLiteral("create table ftx_meta(schema int, ident text, last int, done int, at int)");
    const QString bagMeta = QStringLiteral("create table tracksbag_meta(schema int, ident text, last int, done int, at int)");
    QTest::newRow("nothing built") << QStringList{} << QStringList{} << IndexState::Absent << IndexState::Absent;
    // Without ftx_meta, a bare ftx table is taken as finished. Once ftx_meta exists the stamp
    // decides, so the next row, with an empty stamp table, turns the same index into Absent.
    QTest::newRow("an index that came without a stamp table is complete")
        << QStringList{"create table ftx(x)"} << QStringList{} << IndexState::Ready << IndexState::Absent;
    QTest::newRow("the same index with an empty stamp table")
        << QStringList{"create table ftx(x)", ftxMeta} << QStringList{} << IndexState::Absent << IndexState::Absent;
    // A complete stamp cannot stand in for the index: with no ftx table the state stays Absent,
    // whatever the row says.
    QTest::newRow("a stamp without its index") << QStringList{ftxMeta, "insert into ftx_meta values(1, '%1', 99999, 1, 0)"}
                                               << QStringList{} << IndexState::Absent << IndexState::Absent;
    // The --word-bag column is there but no tracksbag_meta tells which rules filled it, so it
    // counts as Stale and not as Ready. This is the opposite of how an unstamped ftx is treated.
    QTest::newRow("search index complete; word bag column of unknown origin")
        << QStringList{"create table ftx(x)", ftxMeta, "insert into ftx_meta values(1, '%1', 99999, 1, 0)"}
        << QStringList{"--word-bag"} << IndexState::Ready << IndexState::Stale;
    // Both stamps say last = 5 and done = 1, yet only the search index falls back to Partial.
    // Releases past the stamp's last do not make a finished word bag incomplete.
    QTest::newRow("done, releases added since: search partial, word bag ready")
        << QStringList{"create table ftx(x)", ftxMeta, "insert into ftx_meta values(1, '%1', 5, 1, 0)", bagMeta,
                       "insert into tracksbag_meta values(1, '%1', 5, 1, 0)"}
        << QStringList{"--word-bag"} << IndexState::Partial << IndexState::Ready;
    QTest::newRow("both stopped after a batch")
        << QStringList{"create table ftx(x)", ftxMeta, "insert into ftx_meta values(1, '%1', 5, 0, 0)", bagMeta,
                       "insert into tracksbag_meta values(1, '%1', 5, 0, 0)"}
        << QStringList{"--word-bag"} << IndexState::Partial << IndexState::Partial;
    // The x after the identity stands for a build with different folding rules. The layout and
    // done values are right, so the identity mismatch alone makes both Stale.
    QTest::newRow("folded with other rules")
        << QStringList{"create table ftx(x)", ftxMeta, "insert into ftx_meta values(1, '%1x', 99999, 1, 0)", bagMeta,
                       "insert into tracksbag_meta values(1, '%1x', 99999, 1, 0)"}
        << QStringList{"--word-bag"} << IndexState::Stale << IndexState::Stale;
    QTest::newRow("another layout")
        << QStringList{"create table ftx(x)", ftxMeta, "insert into ftx_meta values(2, '%1', 99999, 1, 0)", bagMeta,
                       "insert into tracksbag_meta values(2, '%1', 99999, 1, 0)"}
        << QStringList{"--word-bag"} << IndexState::Stale << IndexState::Stale;
}

void TestDerivedIndexes::searchAndWordBag()
{
    QFETCH(QStringList, statements);
    QFETCH(QStringList, extra);
    QFETCH(IndexState, search);
    QFETCH(IndexState, wordBag);
    for (QString &s : statements) {
        // Only stamp inserts carry the marker. QString::arg prints a warning when it finds none to
        // replace, so the create statements are left alone.
        if (s.contains(QLatin1String("%1")))
            s = s.arg(m_indexIdent);
    }
    const QString path = freshDb(QStringLiteral("search-%1").arg(QTest::currentDataTag()), statements, extra);
    QVERIFY(!path.isEmpty());
    mb::Matcher matcher(path);
    QVERIFY(matcher.isOpen());
    QCOMPARE(matcher.searchIndexState(), search);
    QCOMPARE(matcher.wordBagState(), wordBag);
    // hasWordBag tells only whether the column is there: it is true for Stale and Partial as well,
    // so it does not replace a look at wordBagState.
    QCOMPARE(matcher.hasWordBag(), wordBag != IndexState::Absent);
}

// The fold column is the value the database came with, rules is the ftg_rules row left by a
// rebuild, and ftg is whether the index table exists. When ftg_rules is present it outweighs fold:
// 0badc0ffee00 with rules of "ours" is current, but with 111111111111 it is not. Without the
// table, matching rules do not help.
void TestDerivedIndexes::nonLatinCurrent_data()
{
    QTest::addColumn<QString>("fold"); // "ours": this build's stamp
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("ftg");
    QTest::addColumn<bool>("current");
    QTest::newRow("publisher folded with our rules") << "ours" << QString() << true << true;
    QTest::newRow("our rules but no index shipped: build it") << "ours" << QString() << false << false;
    QTest::newRow("other rules, rebuilt here with ours") << "0badc0ffee00" << "ours" << true << true;
    QTest::newRow("other rules, rebuilt with others") << "0badc0ffee00" << "111111111111" << true << false;
    QTest::newRow("other rules, never rebuilt") << "0badc0ffee00" << QString() << true << false;
    QTest::newRow("no fold value: built here") << QString() << QString() << false << false;
    QTest::newRow("no fold value, an index of unknown rules") << QString() << QString() << true << false;
    QTest::newRow("no fold value, rebuilt here with ours") << QString() << "ours" << true << true;
}

void TestDerivedIndexes::nonLatinCurrent()
{
    QFETCH(QString, fold);
    QFETCH(QString, rules);
    QFETCH(bool, ftg);
    QFETCH(bool, current);
    const QString ours = QLatin1String(textfold::foldRulesStamp());
    // This is an update, not an insert, so it relies on the fixture having a fold row in meta. A
    // row with no fold value writes an empty text there, while ftg_rules is left out altogether
    // when empty.
    QStringList statements{QStringLiteral("update meta set value='%1' where key='fold'").arg(fold == "ours" ? ours : fold)};
    if (!rules.isEmpty())
        statements << QStringLiteral("insert into meta values('ftg_rules', '%1')").arg(rules == "ours" ? ours : rules);
    if (ftg)
        statements << QStringLiteral("create table ftg(x)");
    const QString path = freshDb(QStringLiteral("ftg-%1").arg(QTest::currentDataTag()), statements);
    QVERIFY(!path.isEmpty());
    mb::Matcher matcher(path);
    QVERIFY(matcher.isOpen());
    QCOMPARE(matcher.nonLatinIndexCurrent(), current);
}

// A matcher on a missing file answers every question without failing. Absent therefore does not
// tell a missing index from a closed database, and isOpen has to be asked for that.
void TestDerivedIndexes::closedMatcher()
{
    mb::Matcher matcher(m_dir.filePath(QStringLiteral("nothing-here.db")));
    QVERIFY(!matcher.isOpen());
    QCOMPARE(matcher.boxIndexState(), IndexState::Absent);
    QCOMPARE(matcher.lengthsIndexState(), IndexState::Absent);
    QCOMPARE(matcher.searchIndexState(), IndexState::Absent);
    QCOMPARE(matcher.wordBagState(), IndexState::Absent);
    // Here the closed answer is true, unlike an open file without the index, so a caller that
    // builds whenever this is false does not start on a database that is not open.
    QVERIFY(matcher.nonLatinIndexCurrent());
    QVERIFY(!matcher.hasTrigram());
}

// Whether fts5 knows the trigram tokenizer depends on the SQLite in use, so the expected value is
// found at run time and either answer can pass.
void TestDerivedIndexes::trigram()
{
    // The answer is what this SQLite says to the same table on a connection of the test's own.
    bool expected = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("trigram-probe"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        expected = q.exec(QStringLiteral("create virtual table t using fts5(x, tokenize=\"trigram\")"));
        // The query has to let go of its statement before the close, and both handles have to
        // leave this block before removeDatabase, or Qt warns that the connection is still in use.
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("trigram-probe"));
    mb::Matcher matcher(m_dir.filePath(QStringLiteral("plain.db")));
    QCOMPARE(matcher.hasTrigram(), expected);
    // Asked a second time on the same matcher, because a probe table left over from the first call
    // could change the answer.
    QCOMPARE(matcher.hasTrigram(), expected);
    // The probe leaves nothing behind, and the file was never written.
    mb::Matcher second(m_dir.filePath(QStringLiteral("plain.db")));
    QCOMPARE(second.hasTrigram(), expected);
    // SQLite's temp schema belongs to one connection, so a leftover probe table could only be seen
    // through the matcher's own connection and not through a new one.
    QSqlQuery q(QSqlDatabase::database(matcher.connectionName(), false));
    QVERIFY(q.exec(QStringLiteral("select count(*) from temp.sqlite_master where name='velmora_trigram_probe'")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
}

// For large files the need is the greater of the fixed amount and file times factor. With 3 GiB
// and 0.22 that is 0.66 GiB, shown as 0.7 GB; with 1 GiB it is only about 225 MiB, so the fixed
// 300 MiB counts and is shown as 0.3 GB. A factor of 0 leaves just the fixed amount.
void TestDerivedIndexes::room_data()
{
    QTest::addColumn<qint64>("available");
    QTest::addColumn<qint64>("file");
    QTest::addColumn<qint64>("fixed");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("message"); // empty: room
    const qint64 gib = 1073741824LL;
    const qint64 mib = 1048576LL;
    const auto says = [](const char *needed, const char *there) {
        return QStringLiteral("Setting up the album database needs about %1 free on this disk, and there are %2. "
                              "Make room and try again.")
            .arg(QLatin1String(needed), QLatin1String(there));
    };
    QTest::newRow("3 GiB file starting the search index") << qint64(gib / 2) << 3 * gib << 300 * mib << 0.22
                                                          << says("0.7 GB", "0.5 GB");
    QTest::newRow("3 GiB file resuming it") << qint64(gib / 5) << 3 * gib << 300 * mib << 0.0 << says("0.3 GB", "0.2 GB");
    QTest::newRow("1 GiB file: the fixed amount") << qint64(gib / 5) << gib << 300 * mib << 0.22 << says("0.3 GB", "0.2 GB");
    // A tiny file is not held to the fixed 300 MiB: 33 MB are asked for here, and the next row
    // passes with 40 MiB free. Amounts this small are worded in MB, since in GB they would round
    // to 0.0.
    QTest::newRow("180 KB file: about a copy of itself, in MB") << qint64(20 * mib) << qint64(180 * 1024) << 300 * mib
                                                           << 0.44 << says("33 MB", "20 MB");
    QTest::newRow("small file with room for it") << qint64(40 * mib) << qint64(180 * 1024) << 300 * mib << 0.44
                                                 << QString();
    QTest::newRow("enough") << 2 * gib << 3 * gib << 300 * mib << 0.22 << QString();
    // Free space equal to the need is enough: 300 MiB are there and 300 MiB are needed, so the
    // comparison must not be strict.
    QTest::newRow("exactly enough") << 300 * mib << gib << 300 * mib << 0.22 << QString();
    // A negative amount means the free space could not be found out, and that must not stop a
    // build.
    QTest::newRow("free space unknown") << qint64(-1) << 3 * gib << 300 * mib << 0.22 << QString();
}

void TestDerivedIndexes::room()
{
    QFETCH(qint64, available);
    QFETCH(qint64, file);
    QFETCH(qint64, fixed);
    QFETCH(double, factor);
    QFETCH(QString, message);
    LogCollector log;
    QString error;
    QCOMPARE(mb::hasRoomWith(available, file, fixed, "the search index", &error, factor), message.isEmpty());
    QCOMPARE(error, message);
    // A refusal is also logged once, with the same words after the name of the work, and a pass
    // logs nothing.
    QCOMPARE(log.lines(QStringLiteral("[mb] the search index: ")),
             message.isEmpty() ? QStringList() : QStringList{QStringLiteral("[mb] the search index: ") + message});
}

void TestDerivedIndexes::roomOnThisDisk()
{
    const QString path = m_dir.filePath(QStringLiteral("plain.db"));
    QString error;
    QVERIFY(mb::hasRoomFor(path, 1, "the lengths index", &error, 0.1));
    QVERIFY(error.isEmpty());
    // No disk here holds an exabyte; a file not made yet needs the fixed amount whole.
    QVERIFY(!mb::hasRoomFor(m_dir.filePath(QStringLiteral("not-made-yet.db")), qint64(1) << 60, "the lengths index", &error, 0.1));
    QVERIFY2(error.startsWith(QLatin1String("Setting up the album database needs about 1073741824.0 GB free")),
             qPrintable(error));
}

// Opens the reader first and the build connection second, as when a build starts in a database
// already in use, and follows one batch from its start to its commit.
void TestDerivedIndexes::buildConnectionBesideReaders()
{
    // A folder with a quote in its name still takes the build's temporary files.
    const QString folder = m_dir.filePath(QStringLiteral("Mira's records"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/records.db");
    QVERIFY(test::makeAlbumDb(path));
    mb::Matcher reader(path);
    QVERIFY(reader.isOpen());
    LogCollector log;
    // Qt keeps connections by name, and adding one under a name already taken replaces the old
    // one, so the build's name must differ from the reader's.
    const QString name = reader.connectionName() + QStringLiteral("-lenwrite");
    {
        QSqlDatabase build;
        QVERIFY(mb::openForBuilding(build, name, path));
        QSqlQuery q(build);
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        // WAL mode is what lets the reader go on while the build holds a write transaction; with a
        // rollback journal the two could block each other.
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        QVERIFY(q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next());
        // In milliseconds: a build that meets another connection's lock keeps trying for 15
        // seconds before SQLite reports the database as locked.
        QCOMPARE(q.value(0).toInt(), 15000);
        QVERIFY(q.exec(QStringLiteral("PRAGMA temp_store_directory")) && q.next());
        QCOMPARE(q.value(0).toString(), folder);
        QCOMPARE(log.count(QStringLiteral("temp_store_directory is not supported")), 0);

        // A batch under way: the reader keeps answering from what was committed.
        QVERIFY(build.transaction());
        QVERIFY(q.exec(QStringLiteral("create table durfp_meta(schema int, ident text, last int, done int, at int)")));
        QVERIFY(q.exec(QStringLiteral("insert into durfp_meta values(3, '%1', 99999, 1, 0)").arg(reader.identity())));
        QCOMPARE(reader.releaseByMbid(test::fixtureMbid(1)).title, QStringLiteral("Night Lanterns"));
        // The complete stamp is already written but not committed, so the reader must not see it
        // yet.
        QCOMPARE(reader.lengthsIndexState(), IndexState::Absent);
        QVERIFY(build.commit());
        // The same matcher object now answers Ready, so the state is looked up anew and not
        // remembered from when the file was opened.
        QCOMPARE(reader.lengthsIndexState(), IndexState::Ready);
        q.finish();
        build.close();
    }
    QSqlDatabase::removeDatabase(name);
    QCOMPARE(log.count(QStringLiteral("did not take WAL mode")), 0);
}

void TestDerivedIndexes::awaitingCheckRefused()
{
    // A file adopted from an older program carries a mark without a checksum until its check passes.
    const QString adopted = m_dir.filePath(QStringLiteral("records-0123456789ab-v3.db"));
    QVERIFY(test::makeAlbumDb(adopted));
    // Rewrites the whole mark each time. The file name carries the first twelve characters of
    // id_epoch and the data_version, and the checked key is the one difference between the two
    // versions of the mark.
    const auto writeMark = [&adopted](bool checked) {
        QJsonObject mark{{"schema", 11}, {"distill", "2026-01-01"}, {"data_version", 3},
                         {"id_epoch", "0123456789abcdef"}, {"fold", ""}, {"plain_sha256", ""}, {"adopted", true}};
        if (checked)
            mark.insert(QStringLiteral("checked"), true);
        // The file closes when the lambda returns, so the mark is fully on disk before
        // isAwaitingCheck reads it.
        QFile file(mb::okMarkPath(adopted));
        return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(mark).toJson()) > 0;
    };
    QVERIFY(writeMark(false));
    QVERIFY(mb::isAwaitingCheck(adopted));
    LogCollector log;
    {
        QSqlDatabase build;
        QVERIFY(!mb::openForBuilding(build, QStringLiteral("adopted-build"), adopted));
        QVERIFY(!build.isOpen());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("adopted-build"));
    QCOMPARE(log.count(QStringLiteral("[mb] records-0123456789ab-v3.db is waiting for its check before anything is built in it")), 1);

    // Checked: building may start.
    QVERIFY(writeMark(true));
    QVERIFY(!mb::isAwaitingCheck(adopted));
    {
        QSqlDatabase build;
        QVERIFY(mb::openForBuilding(build, QStringLiteral("checked-build"), adopted));
        build.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("checked-build"));

    {
        QSqlDatabase build;
        // SQLite by default creates a file that is not there, so a missing path has to be turned
        // down before the open, or a build could start in an empty database.
        QVERIFY(!mb::openForBuilding(build, QStringLiteral("missing-build"), m_dir.filePath(QStringLiteral("gone.db"))));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("missing-build"));
    QCOMPARE(log.count(QStringLiteral("[mb] could not open %1 for building: no database at %1")
                           .arg(m_dir.filePath(QStringLiteral("gone.db")))),
             1);
}

// The known errors are found inside longer text and in any case, as with the words Qt adds after
// "disk is full". Text that matches none comes back exactly as given, capitals included, so
// lower-casing for the comparison must not reach the result.
void TestDerivedIndexes::plainWords_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("words");
    QTest::newRow("full") << "database or disk is full Unable to execute statement"
                          << "the disk filled up while it was being written";
    QTest::newRow("i/o, any case") << "Disk I/O error" << "the disk gave an error while it was being written, which usually "
                                                           "means it is disconnected or failing";
    QTest::newRow("read-only") << "attempt to write a readonly database"
                               << "the album database is on something that cannot be written to";
    QTest::newRow("locked") << "database is locked" << "something else is using the album database";
    QTest::newRow("other text unchanged") << "No Such Table: durfp" << "No Such Table: durfp";
}

void TestDerivedIndexes::plainWords()
{
    QFETCH(QString, error);
    QFETCH(QString, words);
    QCOMPARE(mb::plainWriteError(error), words);
    // The comparison includes the order of the names. The word bag is a column and not a table, so
    // only its stamp table is listed.
    QCOMPARE(mb::derivedTables(), (QStringList{"ftx", "ftx_meta", "durfp", "durfp_meta", "boxdisc", "boxdisc_meta",
                                                "tracksbag_meta"}));
}

void TestDerivedIndexes::buildLockPerFile()
{
    const QString a = m_dir.filePath(QStringLiteral("a.db"));
    // The addresses are compared because two callers only keep each other out if they get the very
    // same mutex object for a path.
    QCOMPARE(&mb::buildLock(a), &mb::buildLock(a));
    QVERIFY(&mb::buildLock(a) != &mb::buildLock(m_dir.filePath(QStringLiteral("b.db"))));
    // Held on one thread, another thread's build of the same file waits; another file's does not.
    std::unique_lock<std::mutex> held(mb::buildLock(a));
    // Atomic because the threads write these while the test's thread reads them. The lambdas hold
    // them by reference, so both threads must end before this function returns.
    std::atomic<bool> sameTook{false};
    std::atomic<bool> otherTook{false};
    QThread *other = QThread::create([&] {
        std::lock_guard<std::mutex> lock(mb::buildLock(m_dir.filePath(QStringLiteral("b.db"))));
        otherTook = true;
    });
    QThread *same = QThread::create([&] {
        std::lock_guard<std::mutex> lock(mb::buildLock(a));
        sameTook = true;
    });
    other->start();
    same->start();
    // Finishes although the lock for a.db is still held, which shows that builds of different
    // files do not wait for each other.
    QVERIFY(other->wait(60000));
    QVERIFY(otherTook);
    // A wait of 200 ms that returns false means the thread is still running; the flag then
    // confirms that it is stuck at the lock and has not got past it.
    QVERIFY(!same->wait(200));
    QVERIFY(!sameTook);
    // Has to come before the next wait, since the second thread can only end once it gets this
    // lock.
    held.unlock();
    QVERIFY(same->wait(60000));
    QVERIFY(sameTook);
    // QThread::create leaves the object to the caller, and a QThread must not be deleted while it
    // runs, so both are deleted only after their waits have succeeded.
    delete other;
    delete same;
}

VELMORA_TEST_MAIN(TestDerivedIndexes)
#include "tst_derivedindexes.moc"
