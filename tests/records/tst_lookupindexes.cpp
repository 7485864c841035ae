// The lookup indexes and the artist-name index: checked, built, rebuilt alone when wrong, resumed
// after an interruption; and every question the matcher asks, once they stand, reads by index.
#include "albumdbfixture.h"
#include "logcollector.h"
#include "records/derivedindexes.h"
#include "records/lookupindexes.h"
#include "records/matcher.h"
#include "records/recordsfolder.h"
#include "testmain.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

using namespace velmora;

namespace {

// name -> (sql, rootpage) of the file's indexes, read on a connection of its own.
QHash<QString, QPair<QString, int>> indexesOf(const QString &path)
{
    // A file that cannot be opened gives an empty hash rather than an error. A caller that looks a
    // name up then gets a default pair, so its comparison fails there.
    QHash<QString, QPair<QString, int>> indexes;
    {
        // The connection name is fixed, so calls must not overlap, and the name has to be free
        // again before the next call. The inner block exists for that: the query and the database
        // handle must be gone before removeDatabase, or Qt warns that the connection is still in
        // use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("indexes-of"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            // Indexes that SQLite makes itself for unique and primary key constraints have no
            // statement, and the last condition leaves them out. The root page is read as well
            // because the text alone cannot show that an index was dropped and made again with the
            // same words.
            q.exec(QStringLiteral("select name, sql, rootpage from sqlite_master where type='index' and sql is not null"));
            while (q.next())
                indexes.insert(q.value(0).toString(), {q.value(1).toString(), q.value(2).toInt()});
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("indexes-of"));
    return indexes;
}

// A file adopted from an older program that has not passed its check yet.
bool markWaiting(const QString &path)
{
    // The data version comes out of the file name, so the path has to end in "-v", a number and
    // ".db". For "records-0123456789ab-v3.db" the part after the last "-v" is "3.db", and chopping
    // three characters leaves "3".
    QFile mark(mb::okMarkPath(path));
    return mark.open(QIODevice::WriteOnly)
           && mark.write(QStringLiteral(R"({"schema":11,"data_version":%1,"id_epoch":"0123456789ab","plain_sha256":"","adopted":true})")
                             .arg(path.section(QLatin1String("-v"), -1).chopped(3))
                             .toUtf8())
                  > 0;
}

} // namespace

// Drives the index check and the index builders on small album files in one temporary folder.
// initTestCase builds m_built once. Tests that bend or mark a file work on a copy of it or on a
// bare file from fresh(), while the query plans are read from m_built itself. So a test that
// altered m_built in place would change what the later ones see. Root pages read through
// indexesOf() show whether a build left an index alone.
class TestLookupIndexes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void checkAnswers_data();
    void checkAnswers();
    void buildMakesAllSix();
    void wrongColumnRebuiltAlone();
    void interruptedBuildResumes();
    void closedOrWaitingFileRefused();
    void artistNameIndex();
    void everyQuestionReadsByIndex_data();
    void everyQuestionReadsByIndex();

private:
    QString fresh(const QString &name);
    QTemporaryDir m_dir;
    // It carries i_artist_nocase too, which is not one of the six. The questions that compare
    // names without regard to case need it for their plans.
    QString m_built; // curated file with every lookup index built
};

// Makes a file that has none of the lookup indexes yet, and returns its path. An empty string
// means the fixture could not be made.
QString TestLookupIndexes::fresh(const QString &name)
{
    const QString path = m_dir.filePath(name);
    if (!test::makeAlbumDb(path))
        return {};
    return path;
}

void TestLookupIndexes::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The order counts as well as the names. The check reports the first index in this order that
    // is missing or wrong, and the tests below expect "i_cr" from a bare file and
    // "i_catno_release" from one that has the first four.
    QCOMPARE(mb::lookupIndexNames(), (QStringList{"i_cr", "i_ca", "i_rel_album", "i_rl_release", "i_catno_release",
                                                  "i_an_artist"}));
    m_built = fresh(QStringLiteral("built.db"));
    QVERIFY(!m_built.isEmpty());
    mb::Matcher matcher(m_built);
    QString error;
    QVERIFY2(matcher.buildLookupIndexes(&error), qPrintable(error));
    // buildLookupIndexes does not cover this index, so it takes a second call, given the path and
    // not the matcher.
    QVERIFY2(mb::ensureArtistNameIndex(m_built, &error), qPrintable(error));
}

void TestLookupIndexes::checkAnswers_data()
{
    QTest::addColumn<QStringList>("bend"); // statements run on the built file's copy first
    // 0 means that every lookup index stands as it should, 1 that one is missing or wrong. The
    // third answer, 2 for a file that is not open, is tested in closedOrWaitingFileRefused.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("error");
    QTest::newRow("all six there and used: 0, error left as it was") << QStringList() << 0 << "untouched";
    QTest::newRow("one missing") << QStringList{"drop index i_rel_album"} << 1 << "i_rel_album is not there";
    // The name is right and only the column differs, so a check that looked for names alone would
    // answer 0 here.
    QTest::newRow("over the wrong column")
        << QStringList{"drop index i_rl_release", "create index i_rl_release on rel_label(label)"} << 1
        << "i_rl_release is there but over the wrong column";
    // SQLite uses an index for a comparison only when both have the same collation, so an index on
    // the right column with nocase still does not count as the one wanted.
    QTest::newRow("another collation is another index")
        << QStringList{"drop index i_an_artist", "create index i_an_artist on artist_name(artist collate nocase)"} << 1
        << "i_an_artist is there but over the wrong column";
    // SQLite stores the opening words as "CREATE INDEX" whatever was typed. What still differs in
    // the stored text is the small "on", the capitals of "CREDIT" and the space before the
    // bracket, and the check has to see past all three.
    QTest::newRow("only spacing and case differ: still right")
        << QStringList{"drop index i_ca", "create   INDEX i_ca on CREDIT (artist)"} << 0 << "untouched";
}

void TestLookupIndexes::checkAnswers()
{
    QFETCH(QStringList, bend);
    QFETCH(int, answer);
    QFETCH(QString, error);
    const QString path = m_dir.filePath(QStringLiteral("check-%1.db").arg(QTest::currentDataTag()).remove(QLatin1Char(' ')));
    // QFile::copy does not overwrite, so a file of that name has to go before the copy is made.
    QFile::remove(path);
    QVERIFY(QFile::copy(m_built, path));
    QVERIFY(test::alterAlbumDb(path, bend));
    mb::Matcher matcher(path);
    QVERIFY(matcher.isOpen());
    // The starting text shows whether the check wrote anything: an answer of 0 must leave it
    // alone, while an answer of 1 must replace it.
    QString text = QStringLiteral("untouched");
    QCOMPARE(matcher.lookupIndexesReady(&text), answer);
    QCOMPARE(text, error);
    // The error pointer may be left out, and the answer must not depend on it.
    QCOMPARE(matcher.lookupIndexesReady(), answer);
}

void TestLookupIndexes::buildMakesAllSix()
{
    const QString path = fresh(QStringLiteral("bare.db"));
    mb::Matcher matcher(path);
    QString error;
    QCOMPARE(matcher.lookupIndexesReady(&error), 1);
    QCOMPARE(error, QStringLiteral("i_cr is not there"));
    QVERIFY2(matcher.buildLookupIndexes(&error), qPrintable(error));
    // The same matcher has to see the new indexes without being opened again, although they were
    // made through a connection other than its own.
    QCOMPARE(matcher.lookupIndexesReady(&error), 0);
    const auto indexes = indexesOf(path);
    // On a bare file the stored text must match the wanted statement letter for letter. This is
    // stricter than the check itself, which forgives case and spacing.
    for (const mb::LookupIndex &index : mb::lookupIndexes())
        QCOMPARE(indexes.value(QLatin1String(index.name)).first, mb::lookupIndexStatement(index));
    // The build's connection is gone and a second build changes nothing.
    QVERIFY(!QSqlDatabase::contains(matcher.connectionName() + QStringLiteral("-lookup")));
    QVERIFY(matcher.buildLookupIndexes(&error));
    // The root pages are part of this comparison, so the second build has to leave each index
    // where it lies and not merely end with the same statements.
    QCOMPARE(indexesOf(path), indexes);
}

void TestLookupIndexes::wrongColumnRebuiltAlone()
{
    const QString path = m_dir.filePath(QStringLiteral("wrong.db"));
    QVERIFY(QFile::copy(m_built, path));
    QVERIFY(test::alterAlbumDb(path, {"drop index i_rl_release", "create index i_rl_release on rel_label(label)"}));
    // Taken after the index was bent, so it holds the wrong statement for i_rl_release and the
    // untouched state of the others, i_artist_nocase among them.
    const auto before = indexesOf(path);
    mb::Matcher matcher(path);
    QString error;
    QVERIFY2(matcher.buildLookupIndexes(&error), qPrintable(error));
    const auto after = indexesOf(path);
    QCOMPARE(after.value("i_rl_release").first, QStringLiteral("CREATE INDEX i_rl_release ON rel_label(release)"));
    // The wrong index is replaced, and nothing else is added or lost on the way.
    QCOMPARE(after.size(), before.size());
    // Statement and root page are compared together. An index that was dropped and built again
    // with the same text would still show up here if it came to lie on another page.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (it.key() != QLatin1String("i_rl_release"))
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key() + " was rebuilt too"));
    }
    QCOMPARE(matcher.lookupIndexesReady(&error), 0);
}

void TestLookupIndexes::interruptedBuildResumes()
{
    const QString path = fresh(QStringLiteral("half.db"));
    QStringList firstFour;
    for (int i = 0; i < 4; ++i)
        firstFour << mb::lookupIndexStatement(mb::lookupIndexes().at(i)).replace(QLatin1String("ON "), QLatin1String("on "));
    QVERIFY(test::alterAlbumDb(path, firstFour));
    const auto before = indexesOf(path);
    mb::Matcher matcher(path);
    QString error;
    QCOMPARE(matcher.lookupIndexesReady(&error), 1);
    // The four that stand are passed over in spite of their spelling, and the fifth in the list is
    // the first one named.
    QCOMPARE(error, QStringLiteral("i_catno_release is not there"));
    QVERIFY(matcher.buildLookupIndexes(&error));
    const auto after = indexesOf(path);
    for (int i = 0; i < 4; ++i) {
        const QString name = QLatin1String(mb::lookupIndexes().at(i).name);
        // Equal text and equal root page together mean that the build went on from where the work
        // had stopped and did not start over.
        QCOMPARE(after.value(name), before.value(name));
    }
    QVERIFY(after.contains("i_catno_release"));
    QVERIFY(after.contains("i_an_artist"));
    QCOMPARE(matcher.lookupIndexesReady(), 0);
}

void TestLookupIndexes::closedOrWaitingFileRefused()
{
    const QString old = m_dir.filePath(QStringLiteral("old.db"));
    // A file of schema 10 is refused when it is opened, which gives a matcher that exists but has
    // no usable database behind it.
    QVERIFY(test::makeAlbumDb(old, 0, {QStringLiteral("--schema"), QStringLiteral("10")}));
    mb::Matcher closed(old);
    QVERIFY(!closed.isOpen());
    QString error;
    // A closed matcher answers 2, which keeps "cannot be looked at" apart from 1, "looked at and
    // not ready".
    QCOMPARE(closed.lookupIndexesReady(&error), 2);
    QCOMPARE(error, QStringLiteral("the album database is not open"));
    // Emptied so that the text compared next must come from the build and cannot be left over from
    // the check before it.
    error.clear();
    QVERIFY(!closed.buildLookupIndexes(&error));
    QCOMPARE(error, QStringLiteral("the album database is not open"));

    // The name follows the pattern that markWaiting takes the data version from, here 3.
    const QString waiting = fresh(QStringLiteral("records-0123456789ab-v3.db"));
    QVERIFY(markWaiting(waiting));
    test::LogCollector log;
    mb::Matcher matcher(waiting);
    QVERIFY(!matcher.buildLookupIndexes(&error));
    // It waits for its check: the listener is told that, not that the disk refused to write.
    QCOMPARE(error, QStringLiteral("the album database is waiting for its check before anything is built in it"));
    // A refused build must not leave its connection registered either.
    QVERIFY(!QSqlDatabase::contains(matcher.connectionName() + QStringLiteral("-lookup")));
    // This function opens the file by its path and not through the matcher, so it has to respect
    // the waiting mark by itself.
    QVERIFY(!mb::ensureArtistNameIndex(waiting, &error));
    QCOMPARE(error, QStringLiteral("the album database is waiting for its check before anything is built in it"));
    // Being refused also means that nothing was written: neither builder may have left its index
    // in the file.
    QVERIFY(!indexesOf(waiting).contains("i_cr"));
    QVERIFY(!indexesOf(waiting).contains("i_artist_nocase"));
}

void TestLookupIndexes::artistNameIndex()
{
    const QString path = fresh(QStringLiteral("nocase.db"));
    QString error;
    QVERIFY2(mb::ensureArtistNameIndex(path, &error), qPrintable(error));
    // The collation is part of the index. Names are looked up with "collate nocase", and an index
    // in the default collation could not serve that comparison.
    QCOMPARE(indexesOf(path).value("i_artist_nocase").first,
             QStringLiteral("CREATE INDEX i_artist_nocase ON artist(name COLLATE NOCASE)"));
    // Already there: the read-only probe answers, so even a file waiting for its check says yes.
    const QString waiting = m_dir.filePath(QStringLiteral("records-0123456789ab-v4.db"));
    QFile::remove(waiting);
    // The copy is made after the index was built and before the mark is written, so the new file
    // has the index and still waits for its check.
    QVERIFY(QFile::copy(path, waiting));
    QVERIFY(markWaiting(waiting));
    const bool there = mb::ensureArtistNameIndex(waiting, &error);
    QVERIFY(there);
    const QStringList names = QSqlDatabase::connectionNames();
    // Covers both ways through the function, the one that built the index and the one that only
    // found it. Neither may leave a connection behind.
    for (const QString &name : names)
        QVERIFY2(!name.startsWith(QLatin1String("velmora-mb-nocase")), qPrintable(name));
}

// Each row holds its own copy of a question's text, and nothing here ties it to the code that asks
// it. When a question changes, its row has to be changed by hand, or the test goes on proving the
// plan of the old wording.
void TestLookupIndexes::everyQuestionReadsByIndex_data()
{
    QTest::addColumn<QString>("statement");
    // Neighbouring literals run together into one statement, so a piece that ends between two
    // words needs its closing space: "r.id = d.release " and "where d.discid" would otherwise
    // become one word.
    const QStringList statements = {
        // Releases and albums.
        "select id, gid, artist, title, ntracks, date, art from release where gid = ? limit 1",
        "select r.id, r.gid, r.artist, r.title, r.ntracks, r.date, r.art from discid d join release r on r.id = d.release "
        "where d.discid = ? order by (r.art & 1) desc limit 1",
        "select t.titles, t.secs, t.discs from release r join tracklist t on t.id = r.id where r.gid = ? limit 1",
        "select s.gid from release r join release s on s.album = r.album where r.gid = ? and r.album is not null and "
        "s.ntracks = ? and exists(select 1 from tracklist tt where tt.id = s.id) order by (s.art & 1) desc, s.date limit 1",
        "select s.gid from release r join release s on s.album = r.album where r.gid = ? and r.album is not null and "
        "(s.art & 1) and s.gid <> r.gid order by abs(coalesce(s.ntracks,0) - ?), abs(coalesce(cast(substr(s.date,1,4) "
        "as int),0) - coalesce(cast(substr(r.date,1,4) as int),0)), s.date limit 1",
        "select gid from release where album = ?",
        "select title, artist from release where album = ? limit 1",
        "select album from release where gid = ?",
        "select artist from release where gid = ?",
        "select a.stypes from release r join album a on a.id = r.album where r.gid = ?",
        "select bm.album from boxmedium bm join release r on r.id = bm.release where r.gid = ? and bm.medium = ? limit 1",
        "select t.compositions, t.titles from release r join tracklist t on t.id = r.id where r.gid = ? limit 1",
        // Artists, photographs and genres.
        "select p.file, p.author, p.licence from artist_name n join photo p on p.artist = n.artist where n.name = ? "
        "collate nocase group by n.artist limit 2",
        "select p.file, p.author, p.licence from artist a join photo p on p.artist = a.id where a.name = ? collate nocase "
        "group by a.id limit 2",
        "select p.file, p.author, p.licence from artist a join photo p on p.artist = a.id where a.gid = ? limit 1",
        "select p.file, p.author, p.licence from photo p where p.file = ? limit 1",
        "select artist_gid from release where gid = ?",
        "select a.life_begin, coalesce(a.life_end,'') from artist_name n join artist a on a.id = n.artist where n.name = "
        "? collate nocase and a.life_begin is not null group by a.id limit 2",
        "select (select count(*) from artist a where a.name = :n          and exists(select 1 from credit c where "
        "c.artist = a.id)),       (select count(*) from artist a where a.name = :n)",
        "select min(substr(al.first_date,1,4)) from release r join album al on al.id = r.album where r.artist = ? and "
        "al.first_date >= '1000'",
        "select n.artist from release r join artist_name n on n.name = r.artist collate nocase where r.gid = ? union "
        "select x.artist from release r join rel_artist x on x.release = r.id where r.gid = ?",
        "select artist from artist_band where band = ? union select band from artist_band where artist = ?",
        "select n.artist, a.life_begin from release r join artist_name n on n.name = r.artist collate nocase join artist "
        "a on a.id = n.artist where r.gid = ? and a.gid = r.artist_gid union select x.artist, a.life_begin from release r "
        "join rel_artist x on x.release = r.id join artist a on a.id = x.artist where r.gid = ?",
        "select name from artist_name where artist = ?",
        "select distinct artist from artist_name where name = ? collate nocase limit 4",
        "select name from artist where id = :w union all select name from artist_name where artist = :w and name is not "
        "(select name from artist where id = :w)",
        "select band from artist_band where artist = ? limit 40",
        "select artist from artist_band where band = ? limit 80",
        "select g.name, ag.share from release r join album_genre ag on ag.album = r.album join genre g on g.id = "
        "ag.genre where r.gid = ? order by ag.share desc, g.name",
        "select r2.album, g.name, ag.share from release r1 join release r2 on r2.artist = r1.artist and r2.album <> "
        "r1.album join album_genre ag on ag.album = r2.album join genre g on g.id = ag.genre where r1.gid = ? and "
        "r1.artist <> '' limit 20000",
        // Editions.
        "select r.id, r.date, r.barcode, r.ntracks, r.album, (select group_concat(c.catno, char(31)) from catno c where "
        "c.release = r.id), r.formats, r.country, r.status, r.disamb from release r where r.gid = ? limit 1",
        "select l.name, rl.catno from rel_label rl join label l on l.id = rl.label where rl.release = ? order by l.name",
        // Works and composers.
        "select title, coalesce(type,0), coalesce(catno,''), coalesce(canon, id) from composition where id = ?",
        "select p.parent, coalesce(p.ordinal,0), x.title, coalesce(x.canon, x.id), (select count(*) from "
        "composition_parent y where y.parent = p.parent) from composition_parent p join composition x on x.id = p.parent "
        "where p.composition = ? order by p.parent",
        "select ar.name, ar.id from composition_artist ca join artist ar on ar.id = ca.artist where ca.composition = ? "
        "and ca.role in (1, 2) order by ca.role, ca.artist limit 1",
        "select c.id, c.title, coalesce(c.catno, '') from composition_artist ca join composition c on c.id = "
        "ca.composition where ca.artist = ? and ca.role in (1, 2)",
        "select name, type from artist where id = ?",
        "select count(*) from rel_artist where artist = ?",
        // Credits.
        "select id from release where gid = ?",
        "select a.gid, a.name, group_concat(distinct ro.name), p.file, p.author, p.licence from credit c join artist a "
        "on a.id = c.artist join role ro on ro.id = c.role left join photo p on p.artist = a.id where c.release = ? "
        "group by a.id",
        "select a.gid, a.name, p.file, p.author, p.licence, r.artist from release r join artist a on a.gid = "
        "r.artist_gid left join photo p on p.artist = a.id where r.id = ?",
    };
    for (const QString &statement : statements)
        QTest::newRow(qPrintable(statement.left(90))) << statement;
}

// The whole-table reads (every genre name, the artist-name pass, the composer candidates, the format
// names) read everything by design and are not in the table.
void TestLookupIndexes::everyQuestionReadsByIndex()
{
    QFETCH(QString, statement);
    // The results are collected first and judged after the connection is gone. QVERIFY returns
    // from the function when it fails, and inside the block that would skip removeDatabase and
    // leave "plans" registered for the next row.
    QStringList plan;
    bool asked = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plans"));
        db.setDatabaseName(m_built);
        if (db.open()) {
            QSqlQuery q(db);
            // With this prefix SQLite only describes how it would run the question. No rows of the
            // tables are looked up, so the plan depends on the statement and on the indexes of
            // m_built.
            if (q.prepare(QStringLiteral("explain query plan ") + statement)) {
                // Qt's SQLite driver refuses to run a statement whose placeholders are not all
                // bound. The value 0 is a mere filler, since only the plan is wanted.
                for (const char *name : {":n", ":w"}) {
                    if (statement.contains(QLatin1String(name)))
                        q.bindValue(QLatin1String(name), 0);
                }
                // Positions count from 0: a statement with "r.gid = ? and bm.medium = ?" gets
                // values at 0 and 1. One with named placeholders has no question mark and skips
                // this loop.
                for (int i = 0; i < statement.count(QLatin1Char('?')); ++i)
                    q.bindValue(i, 0);
                asked = q.exec();
                // A plan row has four columns, and the last, number 3, is the readable text of the
                // step.
                while (q.next())
                    plan << q.value(3).toString();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("plans"));
    // The row's name is cut at 90 characters, so the whole statement is given when it could not be
    // prepared or run.
    QVERIFY2(asked, qPrintable(statement));
    QVERIFY(!plan.isEmpty());
    for (const QString &step : std::as_const(plan)) {
        // "SCAN CONSTANT ROW" is what SQLite reports for a select without a table, such as the
        // outer one around the two artist counts, and it reads nothing. Any other step that starts
        // with "SCAN" fails, even one that walks a whole index. An automatic index appears under
        // "SEARCH", but it is built for the one query by reading the table, so it needs a test of
        // its own. Sorting in a temporary tree is allowed.
        const bool scans = step.startsWith(QLatin1String("SCAN ")) && !step.startsWith(QLatin1String("SCAN CONSTANT"));
        QVERIFY2(!scans && !step.contains(QLatin1String("AUTOMATIC")), qPrintable(plan.join(QLatin1String(" | "))));
    }
}

// The class is declared in a source file and not in a header, so the output of moc is included
// below, after the class is complete.
VELMORA_TEST_MAIN(TestLookupIndexes)
#include "tst_lookupindexes.moc"
