// The grouped find answer over a committed library, and the find model that shows it: every group
// with its total, paging by kind, terms that fold to nothing, shelves in order, family faces.
#include "library/schema/dbutil.h"
#include "library/queries/searchfold.h"
#include "models/findmodel.h"
#include "models/findquery.h"
#include "models/rankedsearch.h"
#include "records/namefolding.h"
#include "modelsfixture.h"
#include "testmain.h"

#include <QtCore/QJsonDocument>
#include <QtSql/QSqlDriver>
#include <QtSql/QSqlQuery>

#include <sqlite3.h>

#include <cstring>

using namespace velmora;
using namespace velmora::test;

namespace {
// Milliseconds, as the ten-minute test uses it (600000). The value carries over from one test to
// the next and is moved forward, not set back, so a test should add to it and not assume the
// starting 1000000.
qint64 fakeNow = 1000000;
qint64 fakeClock() { return fakeNow; }

// Given to findAll as its converter from row maps to JSON, so the query's answer comes back as one
// JSON object that the tests can take apart with field().
QJsonObject toJson(const QVariantMap &m) { return QJsonObject::fromVariantMap(m); }

// Counts the statements that group the artist source, and those that count the shelves, as the
// connection starts them.
struct Grouped
{
    // Both counters start at zero for each test row, because the struct is a fresh local there.
    // The callback runs within the synchronous find() call, so they need no lock.
    int artists = 0;
    int shelves = 0;
};
// Has the signature sqlite3_trace_v2 asks for. The second argument is the pointer given when the
// trace was set, here a Grouped, and for SQLITE_TRACE_STMT the third is the statement about to
// run.
int countGrouped(unsigned, void *context, void *statement, void *)
{
    // Gives the text the statement was prepared with, or null, hence the checks below.
    const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
    auto *seen = static_cast<Grouped *>(context);
    // Found by its exact wording: if the query in the library is reworded, this counter stays at 0
    // and the rows that expect grouping fail, though the answers are still right. The shelf text
    // below is bound to its query in the same way.
    if (sql && std::strstr(sql, "GROUP BY artist_search"))
        ++seen->artists;
    if (sql && std::strstr(sql, "FROM album_shelf s JOIN albums"))
        ++seen->shelves;
    // SQLite asks trace callbacks to return zero.
    return 0;
}

// Reads one key from every row of a group as text, in answer order, so a test can compare a whole
// column with a string list. A missing group gives an empty list; a row without the key gives an
// empty string, so the column keeps its length.
QStringList field(const QJsonObject &answer, const char *group, const char *key)
{
    QStringList out;
    for (const QJsonValue &v : answer.value(QLatin1String(group)).toArray()) {
        const QJsonValue f = v.toObject().value(QLatin1String(key));
        // Numbers become integer text: a count of 14 is compared as "14".
        out << (f.isDouble() ? QString::number(f.toInt()) : f.toString());
    }
    return out;
}
} // namespace

// One library is committed for the whole class and the slots run in the order they are declared. A
// test that changes a row, an index or the trace therefore has to put it back before its first
// comparison that could fail, since a failed QCOMPARE leaves the function at once.
class TestFind : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;

    // Calls the query directly on the fixture's connection, without a model or a pool job. An
    // empty kind asks for all groups, with at most 12 rows in a group; a named kind asks for that
    // group alone, paged by pageSize and offset. Playlists are handed in by the caller.
    QJsonObject find(const QString &term, const QString &kind = QString(), int pageSize = 0, int offset = 0,
                     bool faceCount = true, const QJsonArray &playlists = {})
    {
        return findquery::findAll(m_f->db(), term, kind, 12, pageSize, offset, playlists, toJson, faceCount);
    }

private slots:
    // Builds the data whose counts the tests below rely on, such as 14, 15 and 4. Another album
    // with "echo", "eta", "love" or "band" in its names would change those figures.
    void initTestCase()
    {
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        QList<AlbumSpec> albums = searchAlbums();
        // Fifteen albums, e00 to e14, to go past the 12-row limit. The numbers are padded to two
        // digits so that text order is number order: "Echo 02" comes before "Echo 10".
        for (int i = 0; i < 15; ++i)
            albums << AlbumSpec{QStringLiteral("e%1").arg(i, 2, 10, QLatin1Char('0')),
                                QStringLiteral("Echo %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Echo Band"),
                                QStringLiteral("Pop"), {}};
        // These three bring the Unspecified shelf to the 4 that groups() expects, and their artist
        // is the one that "ambd" finds.
        for (int i = 0; i < 3; ++i)
            albums << AlbumSpec{QStringLiteral("u%1").arg(i), QStringLiteral("Loose %1").arg(i), QStringLiteral("Lambda"),
                                QStringLiteral("Unspecified"), {}};
        QVERIFY(commitAlbums(*m_f, albums));
        QVERIFY(wallHiddenReady());
        // Two folders of one record, as the family step would mark them: e00 is the face.
        QVERIFY(m_f->run(QStringLiteral("UPDATE albums SET family='fam-echo', family_n=2, face=1, family_title='Echo (both)' "
                                        "WHERE title='Echo 00'")));
        // The second folder shares the family but has no face mark, so lists that show faces leave
        // it out: 15 Echo folders make 14 entries.
        QVERIFY(m_f->run(QStringLiteral("UPDATE albums SET family='fam-echo', face=NULL WHERE title='Echo 01'")));
        // Its shelf row is hidden as well, so that the genre side agrees with the album row about
        // which folder is shown.
        QVERIFY(m_f->run(QStringLiteral("UPDATE album_genre SET hidden=1 WHERE dir=(SELECT dir FROM albums WHERE title='Echo 01')")));
        // Replaces the clock for all FindModel objects in this process, so the test of kept
        // results can pass ten minutes without waiting.
        FindModel::now = fakeClock;
    }
    void cleanupTestCase() { m_f.reset(); }

    void groups()
    {
        // The playlist exists nowhere in the library: it is matched from the array passed in.
        const QJsonObject a = find(QStringLiteral("love"), QString(), 0, 0, true, QJsonArray{QJsonObject{{"name", "Love songs"}, {"tracks", 3}}});
        // QJsonObject returns its keys sorted, so this checks the exact set of keys and says
        // nothing of the order in which groups are shown.
        QCOMPARE(a.keys(), (QStringList{"albums", "albumsTotal", "artists", "artistsTotal", "genres", "genresTotal",
                                        "playlists", "playlistsTotal", "trackHits", "tracks", "tracksTotal"}));
        // Rank before alphabet: the titles that are the word itself, then those that begin with
        // it, then the word later in the title, and last the letters inside another word. "Love"
        // and "LOVE" are both listed here, while TrackResultsModel lists such a repeat once.
        QCOMPARE(field(a, "tracks", "title"),
                 (QStringList{"Love", "LOVE", "Love Again", "Love Me Do", "Lovely Day", "True Love", "Glovebox"}));
        // Positions within the album count from zero, and show that the first two rows are
        // different tracks.
        QCOMPARE(field(a, "tracks", "index"), (QStringList{"1", "2", "0", "2", "0", "0", "0"}));
        // The count of matching tracks, equal to the 7 rows above. It is not the same figure as
        // tracksTotal, which is 5 for this term; the model's see-all list of tracks takes 7 as its
        // total.
        QCOMPARE(a.value("trackHits").toInt(), 7);
        QCOMPARE(a.value("tracksTotal").toInt(), 5);
        QCOMPARE(a.value("albumsTotal").toInt(), 0);
        QCOMPARE(a.value("artistsTotal").toInt(), 0);
        QCOMPARE(a.value("playlistsTotal").toInt(), 1);
        QCOMPARE(field(a, "playlists", "name"), QStringList{"Love songs"});

        const QJsonObject artists = find(QStringLiteral("eta"));
        QCOMPARE(field(artists, "artists", "artist"), (QStringList{"Eta", "Beta", "Theta", "Zeta"})); // the key's start first
        QCOMPARE(artists.value("artistsTotal").toInt(), 4);

        // A single letter is enough for the genres group. It stands inside both names, and the
        // larger shelf does not come first: Blues with 1 precedes Unspecified with 4.
        const QJsonObject shelves = find(QStringLiteral("e"));
        QCOMPARE(field(shelves, "genres", "genre"), (QStringList{"Blues", "Unspecified"}));
        QCOMPARE(field(shelves, "genres", "count"), (QStringList{"1", "4"}));
    }

    void albumsRankAndFaces()
    {
        const QJsonObject a = find(QStringLiteral("echo"));
        QCOMPARE(a.value("albumsTotal").toInt(), 14); // the second folder stands behind its face
        const QJsonArray albums = a.value("albums").toArray();
        // The rows stop at 12 while the total still tells all 14.
        QCOMPARE(albums.size(), 12);
        // The face goes by its family title, and the folder's own title stays available beside it
        // as folderTitle.
        QCOMPARE(albums.at(0).toObject().value("title").toString(), QStringLiteral("Echo (both)"));
        QCOMPARE(albums.at(0).toObject().value("versions").toInt(), 2);
        QCOMPARE(albums.at(0).toObject().value("folderTitle").toString(), QStringLiteral("Echo 00"));
        // With faceCount on, the artist's albums are counted as the list shows them, 14; with it
        // off, the folder behind the face counts too, giving 15.
        QCOMPARE(field(a, "artists", "count"), QStringList{"14"});
        QCOMPARE(field(find(QStringLiteral("echo"), QString(), 0, 0, false), "artists", "count"), QStringList{"15"});

        // Words that match no album together fall back to artist keys.
        const QJsonObject broad = find(QStringLiteral("zed roadrunner"));
        QCOMPARE(field(broad, "albums", "title"), QStringList{"Roadrunner Blues"});
        // A two-letter word reads the search text by LIKE.
        QCOMPARE(field(find(QStringLiteral("mix ax")), "albums", "title"), QStringList{"axb Mix"});
        // As a LIKE wildcard the underscore would stand for any character and "axb Mix" would
        // match too. A single row shows that it is taken literally.
        QCOMPARE(field(find(QStringLiteral("mix a_b")), "albums", "title"), QStringList{"a_b Mix"});
        // The brackets, comma and exclamation mark are stripped and the longer words come first:
        // three (5 letters), then four and five (4) as written, then one (3). Four words are kept,
        // so "two", equal in length to "one" but later, falls away.
        QCOMPARE(findquery::albumFindWords(QStringLiteral("(one) two, three! four five")),
                 (QStringList{"three", "four", "five", "one"}));
    }

    void pagingByKind()
    {
        // Naming a kind leaves the other groups out of the answer altogether. Row 0 is the face
        // "Echo (both)" and "Echo 01" is not listed, so row 10 is "Echo 11", and 4 of the 14 rows
        // remain.
        const QJsonObject page = find(QStringLiteral("echo"), QStringLiteral("albums"), 10, 10);
        QCOMPARE(page.keys(), (QStringList{"albums", "albumsTotal"}));
        QCOMPARE(field(page, "albums", "title"), (QStringList{"Echo 11", "Echo 12", "Echo 13", "Echo 14"}));
        QCOMPARE(page.value("albumsTotal").toInt(), 14);
        // An offset past the end is no error: the rows are empty but the count is still given, so
        // a pager can tell that it has gone too far.
        const QJsonObject beyond = find(QStringLiteral("love"), QStringLiteral("tracks"), 100, 50);
        QVERIFY(beyond.value("tracks").toArray().isEmpty());
        QCOMPARE(beyond.value("trackHits").toInt(), 7);
        // An unknown kind gives an object without keys, not one with empty groups.
        QVERIFY(find(QStringLiteral("echo"), QStringLiteral("nothing"), 10, 0).isEmpty());
    }

    void termsThatFoldToNothingOrHaveNoKey()
    {
        QVERIFY(find(QString()).isEmpty());
        QVERIFY(find(QStringLiteral("\u0301\u0302")).isEmpty()); // combining marks only
        // Unlike the two terms above, punctuation is still a term after folding although it makes
        // no search key. The groups are therefore present with totals of zero, where those terms
        // give an object without keys.
        const QJsonObject punct = find(QStringLiteral("!!!"));
        QCOMPARE(punct.value("artistsTotal").toInt(), 0);
        QCOMPARE(punct.value("albumsTotal").toInt(), 0);
        QVERIFY(punct.contains("genres"));
    }

    // The phone remote sends whatever it is given: a term of control characters or blanks alone
    // names nothing, and no group answers it (a lone NUL once listed every track with a blank).
    void termsOfControlCharactersFindNothing_data()
    {
        QTest::addColumn<QString>("term");
        // Made from QChar because a plain C string would end at the NUL and pass an empty term
        // instead.
        QTest::newRow("a lone NUL") << QString(QChar(0));
        QTest::newRow("NULs") << QString(3, QChar(0));
        QTest::newRow("NUL between blanks") << QStringLiteral(" ") + QChar(0) + QStringLiteral(" ");
        QTest::newRow("start of heading") << QStringLiteral("\x01");
        QTest::newRow("several controls") << QStringLiteral("\x01\x02\x1b\x1f");
        QTest::newRow("tab and line feed") << QStringLiteral("\t\n");
        QTest::newRow("delete") << QStringLiteral("\x7f");
        QTest::newRow("a C1 control") << QString(QChar(0x0085)) + QChar(0x009C);
    }

    void termsOfControlCharactersFindNothing()
    {
        QFETCH(QString, term);
        // A playlist is passed so that a term wrongly read as blank, and so matching everything,
        // would show up in that group too.
        const QJsonArray playlists{QJsonObject{{"name", "Love songs"}, {"tracks", 3}}};
        // Compared with an object that has no keys: groups with zero totals would fail here. The
        // next line asks the same of a single kind.
        QCOMPARE(find(term, QString(), 0, 0, true, playlists), QJsonObject());
        QCOMPARE(find(term, QStringLiteral("tracks"), 10, 0, true, playlists), QJsonObject());
        // An ordinary word still finds its 7 tracks, so the empty answers above come from the term
        // and not from the library.
        QCOMPARE(find(QStringLiteral("love")).value("trackHits").toInt(), 7);
    }

    // The grouped find and the ranked search read a word the same way: what stands around it is
    // not part of it.
    void groupedFindAndRankedSearchAgree_data()
    {
        QTest::addColumn<QString>("term");
        QTest::newRow("plain") << "road";
        QTest::newRow("opening parenthesis") << "(road";
        QTest::newRow("leading hyphen") << "-road";
        QTest::newRow("trailing double quote") << "road\"";
        QTest::newRow("quoted") << "\"road\"";
        QTest::newRow("two words in brackets") << "[abbey road]";
    }

    void groupedFindAndRankedSearchAgree()
    {
        QFETCH(QString, term);
        QStringList grouped;
        // Both searches are asked for 50 albums, well above what these terms find, so that no
        // limit cuts one list and not the other.
        for (const QJsonValue &v : find(term, QStringLiteral("albums"), 50, 0).value("albums").toArray())
            grouped << v.toObject().value("path").toString();
        QStringList ranked;
        for (const QVariant &v : rankedsearch::rankedAlbumSearch(m_f->db(), term, QString(), QString(), 50))
            ranked << v.toMap().value("path").toString();
        // Sorted because the test is about which albums are found; the order in which the two
        // searches rank them is left open.
        grouped.sort();
        ranked.sort();
        // Two empty lists would be equal as well, so a term that neither search can read must fail
        // here.
        QVERIFY(!grouped.isEmpty());
        QCOMPARE(ranked, grouped);
    }

    void hostileTerms_data()
    {
        QTest::addColumn<QString>("term");
        QTest::newRow("10,000 characters") << QString(10000, QLatin1Char('e'));
        QString lone = QStringLiteral("echo");
        // A low surrogate without the high one before it is not valid UTF-16 and has no proper
        // UTF-8 form, the encoding in which text commonly reaches SQLite.
        lone += QChar(0xDC00);
        QTest::newRow("lone surrogate") << lone;
        QTest::newRow("SQL") << "echo'); DROP TABLE albums; --";
        QTest::newRow("FTS") << "echo* NEAR(a b) OR \"";
        QTest::newRow("LIKE characters") << "%_\\";
    }

    // Whether such a term finds something is left open. The test asks that the call returns within
    // the 12-row limit and that the same library then still answers "echo" with 14 albums.
    void hostileTerms()
    {
        QFETCH(QString, term);
        const QJsonObject a = find(term);
        QVERIFY(a.value("tracks").toArray().size() <= 12);
        QCOMPARE(find(QStringLiteral("echo")).value("albumsTotal").toInt(), 14);
    }

    // Follows one model through its life: a first answer, the full list, results kept over a
    // cleared term, their expiry after ten minutes, and a term without results. Each step starts
    // from the state the one before it left.
    void modelShowsAndKeepsResults()
    {
        FindModel m;
        m.setLib(&m_f->library());
        QSignalSpy found(&m, &FindModel::foundChanged);
        m.setTerm(QStringLiteral("love"));
        // The same term again must not ask again. The short wait further down gives a second
        // answer time to arrive, and the count of 1 shows that none did.
        m.setTerm(QStringLiteral("love"));
        QVERIFY(found.wait(10000));
        QTest::qWait(50);
        QCOMPARE(found.size(), 1);
        QVERIFY(!m.empty());
        QCOMPARE(m.found().value("trackHits").toInt(), 7);

        m.seeAll(QStringLiteral("tracks"));
        // Watched from after the call, so that a signal raised inside seeAll is not counted and
        // the wait below is for the page of rows itself.
        QSignalSpy all(&m, &FindModel::allChanged);
        QVERIFY(all.wait(10000));
        QCOMPARE(m.allTotal(), 7);
        QCOMPARE(m.allRows().size(), 7);

        // Cleared and written again within ten minutes: the same results, no question.
        m.setTerm(QString());
        // Clearing the term does not empty the results; they stay in the model for the case that
        // the same term returns.
        QCOMPARE(m.found().value("trackHits").toInt(), 7);
        // One millisecond short of the limit, the last moment at which the results may still be
        // used.
        fakeNow += 599999;
        m.setTerm(QStringLiteral("love"));
        QTest::qWait(50);
        QCOMPARE(found.size(), 1);
        // The opened list comes back with the results it belonged to.
        QCOMPARE(m.allKind(), QStringLiteral("tracks"));
        // Ten minutes: the kept results go and the question runs again.
        m.setTerm(QString());
        // Exactly 600000 since the term was cleared: the limit itself already counts as too old.
        fakeNow += 600000;
        m.setTerm(QStringLiteral("love"));
        // Checked before the event loop runs again: the old list and results must be gone as soon
        // as the term is set, not when the new answer comes in.
        QCOMPARE(m.allKind(), QString());
        QVERIFY(m.found().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m.found().value("trackHits").toInt(), 7, 10000);

        m.setTerm(QStringLiteral("qqqqq"));
        // The model becomes empty only with the answer, so the test waits for it rather than
        // reading the flag at once.
        QTRY_VERIFY_WITH_TIMEOUT(m.empty(), 10000);
        QVERIFY(m.found().isEmpty());
    }

    void seeAllPagesAndStaleAnswers()
    {
        // No library object is set, and the questions are still answered.
        FindModel m;
        m.setTerm(QStringLiteral("echo"));
        QSignalSpy found(&m, &FindModel::foundChanged);
        QVERIFY(found.wait(10000));
        QSignalSpy all(&m, &FindModel::allChanged);
        m.seeAll(QStringLiteral("albums"));
        m.closeAll(); // the page out is dropped
        // First the page's job must end, then the event loop must deliver its answer; without both
        // waits the test could pass before the late answer had arrived.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(50);
        // One signal for opening and one for closing. A page accepted after the close would add a
        // third.
        QCOMPARE(all.size(), 2);
        QVERIFY(m.allRows().isEmpty());
        m.seeAll(QStringLiteral("albums"));
        QTRY_COMPARE_WITH_TIMEOUT(m.allRows().size(), 14, 10000);
        QCOMPARE(m.allTotal(), 14);
        const int before = int(all.size());
        // With 14 of 14 rows present there is nothing left to ask, so no signal may follow.
        m.more(); // all rows are in
        QTest::qWait(50);
        QCOMPARE(int(all.size()), before);
        // An empty kind does not close the list: allKind is still "albums" at the end.
        m.seeAll(QString());
        m.setTerm(QString());
        m.seeAll(QStringLiteral("albums")); // an empty term opens nothing
        QCOMPARE(m.allKind(), QStringLiteral("albums")); // the cleared term kept its list
    }

    void askedAgainWhenTheLibraryChanges()
    {
        FindModel m;
        m.setLib(&m_f->library());
        m.setTerm(QStringLiteral("eta"));
        QSignalSpy found(&m, &FindModel::foundChanged);
        QVERIFY(found.wait(10000));
        // The signal is sent by hand, with no real change to the library. The second answer must
        // come although the term was not set again.
        emit m_f->library().shelvesChanged();
        QVERIFY(found.wait(10000));
        QCOMPARE(m.found().value("artistsTotal").toInt(), 4);
    }

    // A record stored under the Latin key of its Greek name is found by the other Latin spellings
    // of that name ("Zorbas" is written "zorvas" once romanised from Greek).
    void latinSpellingsOfGreekNamesFind()
    {
        const QString key = mb::romanise(QStringLiteral("Ζορμπάς"));
        QCOMPARE(key, QStringLiteral("zorvas"));
        QVERIFY(m_f->run(QStringLiteral("UPDATE albums SET name_latin='%1' WHERE title='Railroad Songs'").arg(key)));
        // Both answers are read before the row is restored, and compared after it. A comparison in
        // between could fail, leave the function and hand the changed row to the tests that
        // follow.
        const QStringList zorbas = field(find(QStringLiteral("Zorbas")), "albums", "title");
        const QStringList zorvas = field(find(QStringLiteral("Zorvas")), "albums", "title");
        QVERIFY(m_f->run(QStringLiteral("UPDATE albums SET name_latin=NULL WHERE title='Railroad Songs'")));
        QCOMPARE(zorvas, QStringList{"Railroad Songs"});
        QCOMPARE(zorbas, QStringList{"Railroad Songs"});
    }

    // The artists group too: a Greek credit is listed under another Latin spelling of its name.
    void latinSpellingsOfGreekArtistsFind()
    {
        QSqlQuery q(m_f->db());
        QVERIFY(q.exec(QStringLiteral("SELECT artist, artist_search FROM albums WHERE title='Railroad Songs'")) && q.next());
        const QString artist = q.value(0).toString();
        const QString artistSearch = q.value(1).toString();
        // Ends the read before the same row is updated on this connection.
        q.finish();
        const QString greek = QStringLiteral("Ζορμπάς");
        // The name, its sort key and its Latin key change together, so that the row describes one
        // artist. The group must then list the name as written in Greek, not the Latin spelling
        // that found it.
        QVERIFY(m_f->run(QStringLiteral("UPDATE albums SET artist=?, artist_search=?, name_latin=? WHERE title='Railroad Songs'"),
                         {greek, sortKey(greek), mb::romanise(greek)}));
        const QStringList artists = field(find(QStringLiteral("Zorbas")), "artists", "artist");
        QVERIFY(m_f->run(QStringLiteral("UPDATE albums SET artist=?, artist_search=?, name_latin=NULL WHERE title='Railroad "
                                        "Songs'"),
                         {artist, artistSearch}));
        QCOMPARE(artists, QStringList{greek});
    }

    // The artists group reads every album only when some name could answer: a word in no artist's
    // name, credit or Latin spelling lists nothing without grouping the library.
    void artistsGroupOnlyWhenANameHolds_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("latin"); // a Latin spelling given to "Railroad Songs" first
        QTest::addColumn<QStringList>("artists");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("grouped");
        QTest::newRow("a word only in titles") << "railroad" << QString() << QStringList{} << 0 << false;
        QTest::newRow("a word in nothing") << "qqqq" << QString() << QStringList{} << 0 << false;
        QTest::newRow("a word in two artists") << "band" << QString() << QStringList{"Echo Band", "Zed Band"} << 2 << true;
        QTest::newRow("part of one artist's name") << "ambd" << QString() << QStringList{"Lambda"} << 1 << true;
        // "zorbas" reaches the stored key "zorvas" by another spelling. The row listed is Beta,
        // the artist of "Railroad Songs", since only the Latin key was changed.
        QTest::newRow("a Latin spelling only") << "zorbas" << "zorvas" << QStringList{"Beta"} << 1 << true;
        QTest::newRow("a Latin spelling of another word") << "zorbas" << "kappa" << QStringList{} << 0 << false;
    }

    void artistsGroupOnlyWhenANameHolds()
    {
        QFETCH(QString, term);
        QFETCH(QString, latin);
        QFETCH(QStringList, artists);
        QFETCH(int, total);
        QFETCH(bool, grouped);
        if (!latin.isEmpty())
            QVERIFY(m_f->run(QStringLiteral("UPDATE albums SET name_latin=? WHERE title='Railroad Songs'"), {latin}));
        const QVariant handle = m_f->db().driver()->handle();
        // The cast below reads the variant's bytes as a SQLite pointer, so the stored type is
        // checked first.
        QCOMPARE(handle.typeName(), "sqlite3*");
        // The variant holds the pointer itself, and constData() gives the address of that pointer,
        // hence the extra level of indirection.
        sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
        Grouped statements;
        QCOMPARE(sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, countGrouped, &statements), SQLITE_OK);
        const QJsonObject answer = find(term, QStringLiteral("artists"), 12);
        // Removed before anything else runs: the restoring UPDATE must not be traced, and the
        // callback must not keep the address of a local that is gone after a failed comparison.
        sqlite3_trace_v2(connection, 0, nullptr, nullptr);
        if (!latin.isEmpty())
            QVERIFY(m_f->run(QStringLiteral("UPDATE albums SET name_latin=NULL WHERE title='Railroad Songs'")));
        QCOMPARE(field(answer, "artists", "artist"), artists);
        QCOMPARE(answer.value("artistsTotal").toInt(), total);
        // Whether grouping took place is what matters; the number of such statements is left open.
        QCOMPARE(statements.artists > 0, grouped);
    }

    // The shelves are counted only when some genre's name holds the word; the answer is the same.
    void shelvesCountedOnlyWhenAGenreHolds_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<QStringList>("genres");
        QTest::addColumn<bool>("counted");
        QTest::newRow("a word in no genre") << "railroad" << QStringList{} << false;
        QTest::newRow("a whole genre") << "rock" << QStringList{"Rock"} << true;
        // The letter stands in "Pop" and in "Unspecified", and shows that one answer can hold
        // several shelves.
        QTest::newRow("inside two genres, the catch-all last") << "p" << QStringList{"Pop", "Unspecified"} << true;
        QTest::newRow("folded case") << "BLU" << QStringList{"Blues"} << true;
    }

    void shelvesCountedOnlyWhenAGenreHolds()
    {
        QFETCH(QString, term);
        QFETCH(QStringList, genres);
        QFETCH(bool, counted);
        // The temporary variant lives until the end of this statement, long enough for the pointer
        // to be copied out of it.
        sqlite3 *connection = *static_cast<sqlite3 *const *>(m_f->db().driver()->handle().constData());
        Grouped statements;
        QCOMPARE(sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, countGrouped, &statements), SQLITE_OK);
        const QJsonObject answer = find(term, QStringLiteral("genres"), 12);
        sqlite3_trace_v2(connection, 0, nullptr, nullptr);
        QCOMPARE(field(answer, "genres", "genre"), genres);
        // Equal to the number of rows because none of these terms comes near the page size of 12.
        QCOMPARE(answer.value("genresTotal").toInt(), int(genres.size()));
        QCOMPARE(statements.shelves > 0, counted);
    }

    // A library without the artist key index still answers the artists group.
    void artistsWithoutTheKeyIndex()
    {
        QVERIFY(m_f->run(QStringLiteral("DROP INDEX idx_albums_artist_search")));
        // Both cases are asked while the index is away: names that hold the word must still be
        // found, and a word in no name must still list nothing. The index is made again before the
        // comparisons, for the sake of later queries.
        const QStringList band = field(find(QStringLiteral("band"), QStringLiteral("artists"), 12), "artists", "artist");
        const QStringList none = field(find(QStringLiteral("railroad"), QStringLiteral("artists"), 12), "artists", "artist");
        QVERIFY(m_f->run(QStringLiteral("CREATE INDEX idx_albums_artist_search ON albums(artist_search)")));
        QCOMPARE(band, (QStringList{"Echo Band", "Zed Band"}));
        QCOMPARE(none, QStringList{});
    }
};

VELMORA_TEST_MAIN(TestFind)
#include "tst_find.moc"
