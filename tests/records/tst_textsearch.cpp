// The full-text indexes over release names, the word bag of every album's track words, and the
// text probes that search them: built, stopped and resumed, and asked with hostile titles.
#include "albumdbfixture.h"
#include "logcollector.h"
#include "records/albumdbopen.h"
#include "records/matcher.h"
#include "records/namefolding.h"
#include "records/textsearch.h"
#include "testmain.h"

#include "common/textfold.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <atomic>

using namespace velmora;
using velmora::mb::IndexState;
using velmora::test::LogCollector;

namespace {

// The first column of every row the statement answers, on a read-only connection of its own.
QStringList column(const QString &path, const QString &statement)
{
    // Qt keeps connections by name, and adding a name again replaces the connection that had it.
    // The counter gives each call a name of its own.
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("textsearch-read-%1").arg(serial.fetch_add(1));
    QStringList values;
    {
        // The database handle and the query live in this inner block because both must be gone
        // before removeDatabase; otherwise Qt warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(statement)) {
                // Null is written as "<null>", so that a test can tell it from an empty text.
                while (q.next())
                    values.append(q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString());
            } else {
                // A statement that fails gives this one marker instead of an empty list, so it
                // cannot pass for a query without rows. A database that does not open does give an
                // empty list.
                values.append(QStringLiteral("<failed>"));
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return values;
}

// The row ids a contentless full-text index holds (such an index cannot be scanned itself).
QStringList indexedRows(const QString &path, const QString &table)
{
    const QString name = QStringLiteral("textsearch-rows");
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            // The vocabulary table lives in the temp schema, which is not part of the database
            // file, so a read-only connection can create it. Its "instance" form has one row per
            // occurrence of a term, with the row id in doc; distinct brings that down to one line
            // per indexed row. A row whose text gave no term does not show up.
            if (q.exec(QStringLiteral("create virtual table temp.terms using fts5vocab(main, %1, 'instance')").arg(table))
                && q.exec(QStringLiteral("select distinct doc from temp.terms order by doc"))) {
                while (q.next())
                    rows.append(q.value(0).toString());
            } else {
                rows.append(QStringLiteral("<failed>"));
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// The order of the hits is kept, because several tests check the order in which releases are found
// and not just which ones.
QList<qint64> idsOf(const QList<mb::SearchHit> &hits)
{
    QList<qint64> ids;
    for (const mb::SearchHit &hit : hits)
        ids.append(hit.rowId);
    return ids;
}

} // namespace

// Qt Test runs initTestCase first, then each slot, once per row of its _data slot where there is
// one. Tests take database files of their own by name from one temporary directory. Where a test
// with data rows holds its path in a static variable, the file and the index built in it are
// shared by its rows.
class TestTextSearch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void probeTexts_data();
    void probeTexts();
    void searchIndexFindsByName();
    void nonLatinIndexRows();
    void nonLatinIndexWithOurStamp_data();
    void nonLatinIndexWithOurStamp();
    void syntaxInTitles_data();
    void syntaxInTitles();
    void completenessAndFilter();
    void albumsBySearch();
    void albumsBySearchAsTheCandidateSearchFindsThem_data();
    void albumsBySearchAsTheCandidateSearchFindsThem();
    void searchIndexStopsAndResumes();
    void nonLatinIndexStopped();
    void emptyReleaseTable();
    void wordBagOfCurated();
    void wordBagStopsAndResumes_data();
    void wordBagStopsAndResumes();
    void wordBagWithoutAlbums();
    void closedMatcher();
    void queryPlans_data();
    void queryPlans();

private:
    QString curated(const QString &name, const QStringList &extra = {});
    QString big(const QString &name);

    QTemporaryDir m_dir;
    QString m_big;  // 25,000 generated releases, kept unbuilt; copied for each test that needs it
};

void TestTextSearch::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_big = m_dir.filePath(QStringLiteral("big.db"));
    // Generating this many releases is done once. Nothing may build an index in this file itself,
    // or the copies would no longer start unbuilt.
    QVERIFY(test::makeAlbumDb(m_big, 25000));
    const QString probe = curated(QStringLiteral("probe"));
    mb::Matcher matcher(probe);
    QVERIFY(matcher.isOpen());
    // Without the trigram tokenizer the indexes under test cannot be created. A skip in
    // initTestCase skips the whole class, so the other tests need no check of their own.
    if (!matcher.hasTrigram())
        QSKIP("this SQLite has no trigram tokenizer");
}

QString TestTextSearch::curated(const QString &name, const QStringList &extra)
{
    const QString path = m_dir.filePath(name + QStringLiteral(".db"));
    // No generated releases are asked for here, only the fixture's fixed rows and its text rows,
    // so tests can name exact ids. On failure the path is empty.
    if (!test::makeAlbumDb(path, 0, QStringList{QStringLiteral("--text-rows")} + extra))
        return {};
    return path;
}

QString TestTextSearch::big(const QString &name)
{
    const QString path = m_dir.filePath(name + QStringLiteral(".db"));
    // QFile::copy does not overwrite, so an earlier copy has to go first. Its side files must go
    // with it: SQLite would take a leftover journal or write-ahead log as belonging to the new
    // copy. This matters to tests that ask for the same name once per data row.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
    return QFile::copy(m_big, path) ? path : QString();
}

void TestTextSearch::probeTexts_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QStringList>("probes");
    // The order is part of the result: the whole title, the whole artist, the title's words with
    // the longest first, "lights" from the artist, and last the title's first two words. "of" gets
    // no probe of its own, and neither does "north".
    QTest::newRow("six probes") << "Songs of Rain" << "North Lights"
                                << QStringList{"songs of rain", "north lights", "songs", "rain", "lights", "songs of"};
    QTest::newRow("a placeholder artist gives no artist probe")
        << "Songs of Rain" << "Various Artists" << QStringList{"songs of rain", "songs", "rain", "songs of"};
    // The title is its own only word, so the two probes fall together. "Ab" is shorter than a
    // trigram and could match nothing.
    QTest::newRow("one word, short words dropped") << "Abcd" << "Ab" << QStringList{"abcd"};
    QTest::newRow("repeats kept once") << "Rain" << "Rain" << QStringList{"rain"};
    QTest::newRow("quotes stay in the folded text") << "Say \"Hello\"" << "" << QStringList{"say hello", "hello"};
    QTest::newRow("nothing") << "" << "" << QStringList{};
}

void TestTextSearch::probeTexts()
{
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QFETCH(QStringList, probes);
    QCOMPARE(mb::probeTexts(title, artist), probes);
}

void TestTextSearch::searchIndexFindsByName()
{
    const QString path = curated(QStringLiteral("search"));
    mb::Matcher matcher(path);
    QCOMPARE(matcher.searchIndexState(), IndexState::Absent);
    // One batch holds every curated release: progress is reported once, at the highest id.
    const qint64 last = column(path, QStringLiteral("select max(id) from release")).value(0).toLongLong();
    QVERIFY(last > 0);
    QList<qint64> reported;
    // Both numbers of each report go into one flat list, so a single report leaves exactly two
    // entries. A second batch would show as a longer list.
    QVERIFY(matcher.buildSearchIndex({}, [&](qint64 done, qint64 total) { reported << done << total; }));
    QCOMPARE(reported, (QList<qint64>{last, last}));
    QCOMPARE(matcher.searchIndexState(), IndexState::Ready);
    // The stamp reads as schema 1, the last release id indexed, and 1 for done. A stopped build
    // leaves the id with a 0 instead, as the resume test below checks.
    QCOMPARE(column(path, QStringLiteral("select schema || ' ' || last || ' ' || done from ftx_meta")),
             QStringList{QStringLiteral("1 %1 1").arg(last)});

    const QList<mb::SearchHit> hits = matcher.searchProbes(QStringLiteral("ftx"), mb::probeTexts("Night Lanterns", "Mira Okafor"), 400);
    QVERIFY(!hits.isEmpty());
    // Found by the title and again by the artist and its words: each release once, in the order found.
    const QList<qint64> ids = idsOf(hits);
    // The title probe comes first, so the three releases with that title lead the list and
    // whatever the artist probes add follows them.
    QCOMPARE(ids.mid(0, 3), (QList<qint64>{1, 2, 3}));
    QCOMPARE(QSet<qint64>(ids.begin(), ids.end()).size(), ids.size());
    const mb::SearchHit &first = hits.first();
    QCOMPARE(first.artist, QStringLiteral("Mira Okafor"));
    QCOMPARE(first.title, QStringLiteral("Night Lanterns"));
    QCOMPARE(first.year, QStringLiteral("2001"));
    QCOMPARE(first.mbid, test::fixtureMbid(1));
    QCOMPARE(first.trackCount, 10);
    QVERIFY(first.hasArt);
    QCOMPARE(first.formats, QStringLiteral("1"));
    QVERIFY(first.wordBag.isEmpty()); // no word bag in this file
    // A bootleg is unofficial.
    const QList<mb::SearchHit> demos = matcher.searchProbes(QStringLiteral("ftx"), {QStringLiteral("harbour demos")}, 10);
    QCOMPARE(idsOf(demos), QList<qint64>{23});
    QVERIFY(demos.first().isUnofficial());
    // A second build finds the index ready and leaves it.
    QVERIFY(matcher.buildSearchIndex({}, [&](qint64, qint64) { QFAIL("built again"); }));
}

void TestTextSearch::nonLatinIndexRows()
{
    const QString path = curated(QStringLiteral("nonlatin"));
    mb::Matcher matcher(path);
    QVERIFY(!matcher.nonLatinIndexCurrent());
    QVERIFY(matcher.buildNonLatinIndex());
    QVERIFY(matcher.nonLatinIndexCurrent());
    // The stamp names the folding rules the rows were made with. Text folded by other rules would
    // not match the probes.
    QCOMPARE(column(path, QStringLiteral("select value from meta where key='ftg_rules'")),
             QStringList{QLatin1String(textfold::foldRulesStamp())});
    // Greek and Cyrillic releases, also a Greek title by a Latin artist and a Cyrillic artist with a
    // Latin title; not Hebrew names, nor a Hebrew artist's Greek title.
    QCOMPARE(indexedRows(path, QStringLiteral("ftg")),
             (QStringList{"14", "15", "6001", "6002"}));
    // A folder tagged in Latin letters finds the Cyrillic artist through the romanised names.
    const QString latin = mb::romanise(QStringLiteral("Сергей Волков"));
    // An empty romanised name would make the search below pointless, so it is ruled out first.
    QVERIFY(!latin.isEmpty());
    QCOMPARE(idsOf(matcher.searchProbes(QStringLiteral("ftg"), {latin}, 200)), QList<qint64>{6002});
}

void TestTextSearch::nonLatinIndexWithOurStamp_data()
{
    QTest::addColumn<bool>("shipsIndex");
    QTest::addColumn<bool>("rebuilt");
    QTest::newRow("our fold with its index: kept") << true << false;
    QTest::newRow("our fold without any index: built") << false << true;
}

// A database folded with this build's rules keeps the index it came with; one that came without
// it gets it built, or the search over it could not even be asked.
void TestTextSearch::nonLatinIndexWithOurStamp()
{
    QFETCH(bool, shipsIndex);
    QFETCH(bool, rebuilt);
    // The fixture is told to stamp the database as folded with the current rules. The two data
    // rows then differ only in whether the index table is there.
    const QString path = curated(QStringLiteral("ourfold"), {QStringLiteral("--fold"), QLatin1String(textfold::foldRulesStamp())});
    if (shipsIndex) {
        // The shipped index holds a single row with a text of its own. Had the build replaced it,
        // the four rows of a real build would show instead.
        QVERIFY(test::alterAlbumDb(path, {QStringLiteral("create virtual table ftg using fts5(txt, tokenize=\"trigram\", "
                                                         "content='', columnsize=0)"),
                                          QStringLiteral("insert into ftg(rowid, txt) values(14, 'shipped row')")}));
    }
    mb::Matcher matcher(path);
    QCOMPARE(matcher.nonLatinIndexCurrent(), !rebuilt);
    QVERIFY(matcher.buildNonLatinIndex());
    QVERIFY(matcher.nonLatinIndexCurrent());
    // The rules stamp is written only by a build. A kept index therefore has none, and still
    // counts as current because the database's own fold matches.
    QCOMPARE(column(path, QStringLiteral("select count(*) from meta where key='ftg_rules'")),
             QStringList{rebuilt ? "1" : "0"});
    QCOMPARE(indexedRows(path, QStringLiteral("ftg")),
             (rebuilt ? QStringList{"14", "15", "6001", "6002"} : QStringList{"14"}));
    // The search over it can be asked either way.
    const int failures = mb::askFailures();
    matcher.searchProbes(QStringLiteral("ftg"), {QStringLiteral("shipped")}, 200);
    // The counter is compared with its value from just before the search, so failures from
    // elsewhere do not matter. A search over a missing table would raise it.
    QCOMPARE(mb::askFailures(), failures);
}

void TestTextSearch::syntaxInTitles_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<qint64>("found"); // 0: nothing in particular
    QTest::newRow("double quotes") << "Say \"Hi\"" << "Quote Band" << qint64(6005);
    // In FTS5 a star asks for a prefix and NEAR is an operator. Both must end up as plain text, or
    // the release of this name would not be found.
    QTest::newRow("star and NEAR") << "Star*Light NEAR Dawn" << "Minus-Plus" << qint64(6006);
    // Rows with 0 expect no particular release. They only check that the text causes neither a
    // failed query nor a warning.
    QTest::newRow("an unbalanced quote") << "\"" << "\"\"\"" << qint64(0);
    QTest::newRow("a lone star") << "*" << "" << qint64(0);
    QTest::newRow("NEAR with brackets") << "NEAR(rain garden, 2)" << "" << qint64(6007);
    QTest::newRow("a leading minus") << "-rain -garden" << "" << qint64(6007);
    QTest::newRow("column filter and operators") << "txt: rain OR garden AND NOT x" << "^a" << qint64(0);
    QTest::newRow("5,000 characters") << QString(5000, QLatin1Char('q')) << QString(5000, QLatin1Char('"'))
                                      << qint64(0);
}

// Whatever a title holds reaches SQLite as one quoted phrase, never as query syntax: no probe
// fails, nothing is warned about.
void TestTextSearch::syntaxInTitles()
{
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QFETCH(qint64, found);
    static QString path;
    static std::unique_ptr<mb::Matcher> matcher;
    // The first row builds the index and the later rows reuse the same matcher, so whichever row
    // runs first has to be able to do the set-up.
    if (!matcher) {
        path = curated(QStringLiteral("syntax"));
        matcher = std::make_unique<mb::Matcher>(path);
        QVERIFY(matcher->buildSearchIndex());
    }
    // The collector has to exist before the searches start, since the check below relies on the
    // lines logged while they run.
    LogCollector log;
    const int failures = mb::askFailures();
    QStringList probes = mb::probeTexts(title, artist);
    probes << title << artist; // the raw texts too, as a careless caller might pass them
    const QList<mb::SearchHit> hits = matcher->searchProbes(QStringLiteral("ftx"), probes, 400, 0, nullptr);
    QCOMPARE(mb::askFailures(), failures);
    QCOMPARE(LogCollector::lines(QStringLiteral("MusicBrainz database")), QStringList{});
    // The hit only has to be among the results, at any place, because the single words of a title
    // may find other releases before it.
    if (found)
        QVERIFY2(idsOf(hits).contains(found), qPrintable(QString::number(hits.size())));
}

void TestTextSearch::completenessAndFilter()
{
    const QString path = curated(QStringLiteral("complete"));
    mb::Matcher matcher(path);
    QVERIFY(matcher.buildSearchIndex());
    // "rain garden" finds two releases of one album; "wren alder" the same two.
    QByteArray complete;
    // The limit of 2 is exactly the number of matches. A probe that fills its limit cannot know
    // whether more rows follow, so neither one counts as complete.
    QList<mb::SearchHit> hits = matcher.searchProbes(QStringLiteral("ftx"), {"rain garden", "wren alder"}, 2, 0, &complete);
    QCOMPARE(idsOf(hits), (QList<qint64>{6007, 6008}));
    QCOMPARE(complete, QByteArray("\0\0", 2)); // each found as many rows as its limit
    // With room for a third row both probes come back with two and are known to be complete. The
    // second adds no new release, yet has a flag of its own: there is one per probe, not per hit.
    hits = matcher.searchProbes(QStringLiteral("ftx"), {"rain garden", "wren alder"}, 3, 0, &complete);
    QCOMPARE(idsOf(hits), (QList<qint64>{6007, 6008}));
    // The length is given because the text would otherwise be measured up to its first zero byte,
    // which in the case above would leave an empty array.
    QCOMPARE(complete, QByteArray("\1\1", 2));
    // Filtered on the track count.
    hits = matcher.searchProbes(QStringLiteral("ftx"), {"rain garden"}, 60, 3, &complete);
    // Of the two releases only 6008 has three tracks. The filter works inside the search, so the
    // one row found stays under the limit of 60 and the probe is complete.
    QCOMPARE(idsOf(hits), QList<qint64>{6008});
    QCOMPARE(hits.first().trackCount, 3);
    QCOMPARE(complete, QByteArray("\1", 1));
    // Not one of the two indexes: nothing is asked.
    QVERIFY(matcher.searchProbes(QStringLiteral("release"), {"rain garden"}, 60).isEmpty());
}

void TestTextSearch::albumsBySearch()
{
    const QString path = curated(QStringLiteral("albums"));
    mb::Matcher matcher(path);
    QVERIFY(matcher.buildSearchIndex());
    // The answer holds album ids, not release ids. Releases 6007 and 6008 both belong to album
    // 6007, so it appears once.
    QCOMPARE(matcher.albumsBySearch(QStringLiteral("Rain Garden"), 10), QList<qint64>{6007});
    QCOMPARE(matcher.albumsBySearch(QStringLiteral("Harbour"), 10), QList<qint64>{2});
    // Releases without an album are passed over.
    QCOMPARE(matcher.albumsBySearch(QStringLiteral("Orphan Tunes"), 10), QList<qint64>{});
    // Three releases by the artist on two albums, each album once; the maximum stops the answer.
    QCOMPARE(matcher.albumsBySearch(QStringLiteral("Lena Marsh Works"), 10).size(), 2);
    QCOMPARE(matcher.albumsBySearch(QStringLiteral("Lena Marsh Works"), 1).size(), 1);
    // Blanks fold to nothing, so there is no probe to ask and the answer is empty.
    QCOMPARE(matcher.albumsBySearch(QStringLiteral("   "), 10), QList<qint64>{});
}

// The album search reads only the albums it keeps; its answer is still the first distinct albums
// of the candidate search's hits, probe after probe, each probe cut at 120 releases.
void TestTextSearch::albumsBySearchAsTheCandidateSearchFindsThem_data()
{
    QTest::addColumn<int>("release"); // the generated row whose names are searched; 0 for the word below
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maximum");
    QTest::newRow("a release's artist and title") << 3 << QString() << 10;
    QTest::newRow("another release's, three albums wanted") << 4711 << QString() << 3;
    QTest::newRow("one syllable pair: a probe far past 120 releases") << 0 << QStringLiteral("Kalo") << 10;
    QTest::newRow("two common words, one album wanted") << 0 << QStringLiteral("Kalo Renta") << 1;
    QTest::newRow("two common words, many albums wanted") << 0 << QStringLiteral("Kalo Renta") << 400;
}

void TestTextSearch::albumsBySearchAsTheCandidateSearchFindsThem()
{
    QFETCH(int, release);
    QFETCH(QString, text);
    QFETCH(int, maximum);
    // The copy is made for the first data row only. That row builds the index, and
    // buildSearchIndex finds it ready for the later ones.
    static const QString path = big(QStringLiteral("albumsearch"));
    mb::Matcher matcher(path);
    QVERIFY(matcher.buildSearchIndex());
    if (release > 0) {
        // The generated releases are numbered from 100000, so row 3 is release 100003. Rows with 0
        // keep the text they were given.
        text = column(path, QStringLiteral("select artist || ' ' || title from release where id = %1").arg(100000 + release)).value(0);
        QVERIFY(!text.isEmpty());
    }
    QByteArray complete;
    const QList<mb::SearchHit> hits =
        matcher.searchProbes(QStringLiteral("ftx"), mb::probeTexts(text, QString()), 120, 0, &complete);
    QStringList ids;
    for (const mb::SearchHit &hit : hits)
        ids << QString::number(hit.rowId);
    QHash<qint64, qint64> albumOf;
    // Releases without an album are given album 0 here, so they can be told apart and passed over
    // below.
    const QStringList pairs =
        column(path, QStringLiteral("select id || ' ' || coalesce(album, 0) from release where id in (%1)").arg(ids.join(',')));
    for (const QString &pair : pairs)
        albumOf.insert(pair.section(' ', 0, 0).toLongLong(), pair.section(' ', 1, 1).toLongLong());
    QList<qint64> expected;
    // This repeats the album search by hand: walk the hits in order and take each new album until
    // the maximum is reached. Hits on albums 5, 0, 5 and 9 with a maximum of 2 would give 5 and 9.
    for (const mb::SearchHit &hit : hits) {
        const qint64 album = albumOf.value(hit.rowId);
        if (expected.size() < maximum && album > 0 && !expected.contains(album))
            expected << album;
    }
    // Two empty answers would agree as well, so the row has to find something for the comparison
    // to mean anything.
    QVERIFY(!expected.isEmpty());
    // The common words match more releases than a probe reads.
    if (release == 0)
        QVERIFY(complete.contains('\0'));
    QCOMPARE(matcher.albumsBySearch(text, maximum), expected);
}

void TestTextSearch::searchIndexStopsAndResumes()
{
    const QString path = big(QStringLiteral("ftxresume"));
    // Offset 19999 is the 20,000th release in id order, the last one of a full batch. Ids have
    // gaps, so it has to be looked up and cannot be worked out.
    const qint64 twentyThousandth = column(path, QStringLiteral("select id from release order by id limit 1 offset 19999")).value(0).toLongLong();
    const qint64 highest = column(path, QStringLiteral("select max(id) from release")).value(0).toLongLong();
    QVERIFY(twentyThousandth > 0);
    {
        mb::Matcher matcher(path);
        int batches = 0;
        // The first call already answers 1 < 1, which is false, so the build stops there. The
        // callback is asked after a batch is stored: the stamp below shows 20,000 releases kept,
        // not none.
        QVERIFY(!matcher.buildSearchIndex([&] { return ++batches < 1; }));
        QCOMPARE(batches, 1);
        QCOMPARE(matcher.searchIndexState(), IndexState::Partial);
    }
    QCOMPARE(column(path, QStringLiteral("select last || ' ' || done from ftx_meta")),
             QStringList{QStringLiteral("%1 0").arg(twentyThousandth)});
    // A new matcher stands for a restart of the program. What it knows of the stopped build can
    // only come from the database file.
    mb::Matcher matcher(path);
    QList<qint64> reported;
    QVERIFY(matcher.buildSearchIndex({}, [&](qint64 done, qint64) { reported << done; }));
    // The resumed build starts after the stamp: one batch more reaches the end.
    QCOMPARE(reported, QList<qint64>{highest});
    QCOMPARE(matcher.searchIndexState(), IndexState::Ready);
    // Releases of both batches are found, the first batch's kept from the stopped run.
    const QStringList names = column(path, QStringLiteral("select artist || ' ' || title from release where id in (%1, %2) order by id")
                                               .arg(twentyThousandth)
                                               .arg(highest));
    QCOMPARE(names.size(), 2);
    QVERIFY(idsOf(matcher.searchProbes(QStringLiteral("ftx"), {mb::foldName(names.at(0))}, 400)).contains(twentyThousandth));
    QVERIFY(idsOf(matcher.searchProbes(QStringLiteral("ftx"), {mb::foldName(names.at(1))}, 400)).contains(highest));
}

void TestTextSearch::nonLatinIndexStopped()
{
    const QString path = big(QStringLiteral("ftgstop"));
    // An older index with one recognisable row, and no rules stamp, so it does not count as
    // current and the build has to replace it.
    QVERIFY(test::alterAlbumDb(path, {QStringLiteral("create virtual table ftg using fts5(txt, tokenize=\"trigram\", "
                                                     "content='', columnsize=0)"),
                                      QStringLiteral("insert into ftg(rowid, txt) values(14, 'old row')")}));
    mb::Matcher matcher(path);
    int asked = 0;
    // The old index is dropped and the new one filled as one unit of work. Stopping gives all of
    // it back, unlike the search index, which keeps its finished batches and goes on from them.
    QVERIFY(!matcher.buildNonLatinIndex([&] { ++asked; return false; }));
    QCOMPARE(asked, 1);
    // Nothing of the stopped run stays: the old index and no rules stamp.
    QCOMPARE(indexedRows(path, QStringLiteral("ftg")), QStringList{"14"});
    QCOMPARE(column(path, QStringLiteral("select count(*) from meta where key='ftg_rules'")), QStringList{"0"});
    QVERIFY(!matcher.nonLatinIndexCurrent());
    QVERIFY(matcher.buildNonLatinIndex([&] { ++asked; return true; }));
    // One question came from the stopped run and one from this run. After the first 16,384 rows
    // only 8,638 are left, too few for another.
    QCOMPARE(asked, 2); // once per 16,384 rows of the 25,022
    // The large database is made without the text rows, so 6001 and 6002 from the curated one are
    // not here.
    QCOMPARE(indexedRows(path, QStringLiteral("ftg")), (QStringList{"14", "15"}));
}

void TestTextSearch::emptyReleaseTable()
{
    const QString path = curated(QStringLiteral("empty"));
    QVERIFY(test::alterAlbumDb(path, {QStringLiteral("delete from release")}));
    mb::Matcher matcher(path);
    // With no releases the build reports failure and must not stamp itself done. The count of 0
    // also shows that the stamp table was created, since a missing table would read as "<failed>".
    QVERIFY(!matcher.buildSearchIndex());
    QCOMPARE(column(path, QStringLiteral("select count(*) from ftx_meta")), QStringList{"0"});
}

void TestTextSearch::wordBagOfCurated()
{
    const QString path = curated(QStringLiteral("bag"));
    mb::Matcher matcher(path);
    QVERIFY(!matcher.hasWordBag());
    QString error;
    QVERIFY2(matcher.buildWordBag({}, {}, &error), qPrintable(error));
    QVERIFY(error.isEmpty());
    QVERIFY(matcher.hasWordBag());
    QCOMPARE(matcher.wordBagState(), IndexState::Ready);
    // The collected words go through a work file beside the database, which has to be gone once
    // the bags are written.
    QVERIFY(!QFile::exists(path + QStringLiteral(".bag-tmp")));
    // Two releases of one album: each folded word once, in code-unit order.
    QCOMPARE(column(path, QStringLiteral("select tracks from album where id=6007")),
             QStringList{"falls garden hidden path rain song"});
    // Only stop words and numbers: null, not an empty text.
    QCOMPARE(column(path, QStringLiteral("select tracks from album where id=6009")), QStringList{"<null>"});
    // Greek words are kept in their folded form. The three words are already in code-unit order,
    // so folding the plain text gives the expected bag as it stands.
    QCOMPARE(column(path, QStringLiteral("select tracks from album where id=8")),
             QStringList{mb::foldName(QStringLiteral("βάρκα λιμάνι φεγγάρι"))});
    // A release without an album gives its words to none.
    QCOMPARE(column(path, QStringLiteral("select count(*) from album where tracks like '%orphan%'")), QStringList{"0"});
    // The bag comes back with every search hit.
    QVERIFY(matcher.buildSearchIndex());
    const QList<mb::SearchHit> hits = matcher.searchProbes(QStringLiteral("ftx"), {"rain garden"}, 10);
    QCOMPARE(hits.size(), 2);
    QCOMPARE(hits.first().wordBag, QStringLiteral("falls garden hidden path rain song"));
}

void TestTextSearch::wordBagStopsAndResumes_data()
{
    QTest::addColumn<QString>("between"); // what happens to the work file between the runs
    // The empty text stands for leaving the work file alone, the plain case of resuming.
    QTest::newRow("the work file kept") << "";
    QTest::newRow("a damaged work file is collected again") << "damage";
    QTest::newRow("a work file of another database is emptied") << "maxid";
    QTest::newRow("a missing work file is collected again") << "remove";
}

void TestTextSearch::wordBagStopsAndResumes()
{
    QFETCH(QString, between);
    // The bags of one uninterrupted build, to compare with.
    static QStringList whole;
    // The reference is built once, in a file of its own, and kept for all rows, since a full build
    // over the large database is slow work to repeat.
    if (whole.isEmpty()) {
        const QString path = big(QStringLiteral("bagwhole"));
        mb::Matcher matcher(path);
        QVERIFY(matcher.buildWordBag());
        // Joining null to a text gives null in SQL, so an album without words is written with an
        // empty text to keep its id in the list.
        whole = column(path, QStringLiteral("select id || ':' || ifnull(tracks, '') from album order by id"));
        QVERIFY(whole.size() > 8000);
    }
    const QString path = big(QStringLiteral("bagresume"));
    const QString work = path + QStringLiteral(".bag-tmp");
    // The copy helper clears only SQLite's own side files. A work file left by the row before
    // would make this run resume instead of starting fresh.
    QFile::remove(work);
    {
        mb::Matcher matcher(path);
        int asked = 0;
        QString error;
        // The callback answers true once and false the second time, so exactly two batches are
        // collected. Being stopped is not an error, and the error text stays empty.
        QVERIFY(!matcher.buildWordBag([&] { return ++asked < 2; }, {}, &error));
        QCOMPARE(asked, 2);
        QVERIFY(error.isEmpty());
        QCOMPARE(matcher.wordBagState(), IndexState::Partial);
        // A stop in the collect pass still says the column is there.
        QVERIFY(matcher.hasWordBag());
    }
    QVERIFY(QFile::exists(work));
    // Batches of a fiftieth of the highest release id: two committed.
    const qint64 highest = column(path, QStringLiteral("select max(id) from release")).value(0).toLongLong();
    const QString collected = column(work, QStringLiteral("select v from st where k='rel'")).value(0);
    const qint64 batch = highest / 50;
    // The batch size comes from the highest id but counts joined rows. With a highest id of
    // 125,000 a batch would be 2,500 rows, so two batches would end at the 5,000th row, which is
    // offset 4,999. That row's id has to be the one noted in the work file.
    QCOMPARE(column(path, QStringLiteral("select r.id from release r join tracklist t on t.id = r.id order by r.id "
                                         "limit 1 offset %1")
                              .arg(2 * batch - 1)),
             QStringList{collected});

    LogCollector log;
    if (between == QLatin1String("damage")) {
        QFile file(work);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The first 100 bytes are SQLite's file header. They are left as they are, so the file
        // still looks like a database and the damage shows only when its pages are read.
        QVERIFY(file.seek(100));
        QVERIFY(file.write(QByteArray(8192, '\xa5')) == 8192);
        file.close();
    } else if (between == QLatin1String("maxid")) {
        // The work file notes the highest id of the database it was collected from. With 12 there
        // it no longer fits this one, so its contents must not be used.
        QVERIFY(test::alterAlbumDb(work, {QStringLiteral("update st set v=12 where k='maxid'")}));
    } else if (between == QLatin1String("remove")) {
        QVERIFY(QFile::remove(work));
    }
    mb::Matcher matcher(path);
    QList<qint64> windows;
    QString error;
    QVERIFY2(matcher.buildWordBag({}, [&](qint64 done, qint64) { windows << done; }, &error), qPrintable(error));
    QCOMPARE(matcher.wordBagState(), IndexState::Ready);
    QVERIFY(!QFile::exists(work));
    // Only real damage is worth a warning. A missing work file, or one that belongs to another
    // database, is started over without this line.
    QCOMPARE(LogCollector::count(QStringLiteral("[mb] the step-3 work file is damaged (")),
             between == QLatin1String("damage") ? 1 : 0);
    if (between == QLatin1String("damage")) {
        QVERIFY2(LogCollector::lines(QStringLiteral("work file is damaged")).first().endsWith(QLatin1String(") - starting step 3 over")),
                 qPrintable(LogCollector::lines(QString()).join('\n')));
    }
    const qint64 albums = column(path, QStringLiteral("select max(id) from album")).value(0).toLongLong();
    // The bags are written in windows of 50,000 album ids, and the last report is cut to the
    // highest id present. A resumed run still goes through all windows, since the first run
    // stopped while collecting.
    QCOMPARE(windows, (QList<qint64>{50000, 100000, albums}));
    // However the work file was treated, the bags must equal those of the uninterrupted build,
    // album by album.
    QCOMPARE(column(path, QStringLiteral("select id || ':' || ifnull(tracks, '') from album order by id")), whole);
}

void TestTextSearch::wordBagWithoutAlbums()
{
    const QString path = curated(QStringLiteral("noalbums"));
    QVERIFY(test::alterAlbumDb(path, {QStringLiteral("delete from album")}));
    mb::Matcher matcher(path);
    QString error;
    // Here the failure comes with a message, which is how a caller tells it from a stop that was
    // asked for: both return false, but a stop leaves the error empty.
    QVERIFY(!matcher.buildWordBag({}, {}, &error));
    QCOMPARE(error, QStringLiteral("the album database has no records in it"));
}

void TestTextSearch::closedMatcher()
{
    // The matcher does not open a database of this schema. Every call below has to cope with that
    // without asking SQLite anything.
    const QString path = curated(QStringLiteral("schema10"), {QStringLiteral("--schema"), QStringLiteral("10")});
    LogCollector log;
    mb::Matcher matcher(path);
    QVERIFY(!matcher.isOpen());
    const int failures = mb::askFailures();
    QVERIFY(!matcher.buildSearchIndex());
    // Unlike the other two builds, this one answers true on a closed matcher, though it builds
    // nothing; the count of tables at the end confirms that.
    QVERIFY(matcher.buildNonLatinIndex());
    QString error;
    QVERIFY(!matcher.buildWordBag({}, {}, &error));
    QCOMPARE(error, QStringLiteral("the album database is not open"));
    QByteArray complete;
    QVERIFY(matcher.searchProbes(QStringLiteral("ftx"), {"night lanterns", "okafor"}, 400, 0, &complete).isEmpty());
    // The flags are filled in even when nothing was asked, one zero per probe, so a caller can
    // read them by index.
    QCOMPARE(complete, QByteArray("\0\0", 2));
    QVERIFY(matcher.albumsBySearch(QStringLiteral("Night Lanterns"), 5).isEmpty());
    QCOMPARE(mb::askFailures(), failures);
    QCOMPARE(column(path, QStringLiteral("select count(*) from sqlite_master where name in ('ftx', 'ftg', 'tracksbag_meta')")),
             QStringList{"0"});
}

void TestTextSearch::queryPlans_data()
{
    // The statements are written out here and not taken from the library. A change to a query
    // there has to be repeated here, or this test goes on checking the old one.
    QTest::addColumn<QString>("statement");
    QTest::newRow("the text search")
        << "select r.id, r.artist, r.title, r.ntracks, r.date, al.tracks, r.art, r.gid, r.status, r.formats from ftx "
           "join release r on r.id = ftx.rowid left join album al on al.id = r.album where ftx match ? and r.ntracks = ? "
           "limit ?";
    QTest::newRow("a release's album") << "select album from release where id = ?";
    QTest::newRow("a batch of the search index") << "select id, artist, title from release where id > ? order by id limit ?";
    QTest::newRow("a batch of the collect pass")
        << "select r.id, r.album, t.titles from release r join tracklist t on t.id = r.id where r.id > ? order by r.id limit ?";
    QTest::newRow("a window cleared") << "update album set tracks=null where id > ? and id <= ? and tracks is not null";
    QTest::newRow("an album's bag written") << "update album set tracks=? where id=?";
}

// No question of the text search or of its builds reads a whole table of the database.
void TestTextSearch::queryPlans()
{
    QFETCH(QString, statement);
    static QString path;
    if (path.isEmpty()) {
        // The statements use the album table's tracks column and the ftx table. The option
        // supplies the first and the build below the second; without them prepare would fail.
        path = curated(QStringLiteral("plans"), {QStringLiteral("--word-bag")});
        mb::Matcher matcher(path);
        QVERIFY(matcher.buildSearchIndex());
    }
    QStringList details;
    {
        const QString name = QStringLiteral("textsearch-plan");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.prepare(QStringLiteral("explain query plan ") + statement));
            // Explaining a plan does not run the statement, so the same text will do for every
            // parameter, including the numeric ones and those of the updates.
            for (int i = 0; i < statement.count(QLatin1Char('?')); ++i)
                q.bindValue(i, QStringLiteral("x"));
            QVERIFY(q.exec());
            while (q.next())
                details.append(q.value(3).toString());
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    QVERIFY(!details.isEmpty());
    for (const QString &detail : std::as_const(details)) {
        // SQLite also writes SCAN for a full-text match, but with "VIRTUAL TABLE" after it, and
        // there the index does the work. Any other SCAN walks through a whole table or index and
        // fails the test.
        const bool tableScan = detail.startsWith(QLatin1String("SCAN ")) && !detail.contains(QLatin1String("VIRTUAL TABLE"));
        QVERIFY2(!tableScan, qPrintable(details.join(QStringLiteral(" | "))));
    }
}

VELMORA_TEST_MAIN(TestTextSearch)
#include "tst_textsearch.moc"
