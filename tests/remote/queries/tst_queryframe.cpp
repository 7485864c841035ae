// The frame every phone query runs in, on a worker thread over a library of 205 albums written by
// the scan commit: the id echoed as sent, paging bounds, names matched exactly, the share scope
// and the guest gate, the slow-answer line through a test clock, a library that does not open,
// and exactly one answer per query throughout.
#include "library/library.h"
#include "logcollector.h"
#include "modelsfixture.h"
#include "queryrig.h"
#include "remote/queries/querytimer.h"
#include "remote/queries/remoteworker.h"
#include "remote/queries/sharehooks.h"
#include "testmain.h"

#include <QtCore/QJsonArray>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>

#include <atomic>

using namespace velmora;
using namespace velmora::test;


// The one answer of a query; fails the test unless exactly one came.
#define ASK(answer, rig, message)                                                                                      \
    (rig).post(message);                                                                                               \
    QCOMPARE((rig).answers().size(), 1);                                                                               \
    const QJsonObject answer = (rig).answers().first().second

namespace {

// The test clock's reading. It moves only when read, and it is atomic because the worker thread
// reads it during a query while the test thread sets the step. It is not reset between rows, since
// only the difference between two readings counts.
std::atomic<qint64> fakeNow{0};
std::atomic<qint64> fakeStep{0};

// Starts from a plain "albums" query sorted by name and lays the extra fields over it. An extra
// "q" replaces "albums", which is how scoping() and slowAnswers() send other queries through the
// same helper.
QJsonObject albumsPage(const QJsonObject &extra = {})
{
    QJsonObject m{{"t", "q"}, {"q", "albums"}, {"sort", "name"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// Keeps one entry for each row: a row whose "dir" is absent or no text adds an empty string. The
// size of the list therefore equals the number of rows, and scoping() relies on that.
QStringList dirsOf(const QJsonObject &answer)
{
    QStringList out;
    for (const QJsonValue &row : answer.value("rows").toArray())
        out << row.toObject().value("dir").toString();
    return out;
}

} // namespace

// One library and one rig serve the whole class, so a test that changes shared state has to put it
// back: withoutShareStore() reinstalls the share hooks and cleanup() drops the clock.
// libraryNotOpen() builds a rig of its own because it needs a path that fails.
class TestQueryFrame : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;
    // Holds a pointer into the library of m_f, so it is declared after it and goes first when
    // members are destroyed in reverse order.
    std::unique_ptr<QueryRig> m_rig;

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        QList<AlbumSpec> albums;
        // The number is padded to three digits so that name order is also number order: 7 becomes
        // "007" and sorts before "010". The paging rows depend on this when they expect offset 10
        // to begin at "Album 011".
        for (int i = 1; i <= 205; ++i) {
            const QString n = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
            albums.append({QStringLiteral("a%1").arg(n), QStringLiteral("Album %1").arg(n), QStringLiteral("Artist %1").arg(n),
                           QStringLiteral("Rock"), {}, {}});
        }
        QVERIFY(commitAlbums(*m_f, albums));
        QCOMPARE(m_f->value("SELECT COUNT(*) FROM albums").toInt(), 205);
        QVERIFY(m_f->run("CREATE TABLE IF NOT EXISTS share_album(share_id TEXT, album_id INTEGER)"));
        // The ids are looked up by title, so nothing depends on how the commit numbered the
        // albums. The share "some" ends up with three of the 205, the total the scoped rows
        // expect.
        QVERIFY(m_f->run("INSERT INTO share_album SELECT 'some', id FROM albums WHERE title IN ('Album 001','Album 002','Album 003')"));
        installShareStandIns();
        m_rig = std::make_unique<QueryRig>(&m_f->library(), m_f->db().databaseName());
    }
    void cleanupTestCase()
    {
        // The rig goes before the fixture, as its worker may still hold the library the fixture
        // owns.
        m_rig.reset();
        m_f.reset();
    }
    // Qt Test runs this after each data row, also when a check has failed and returned early, so
    // the clock of slowAnswers() cannot reach the next test.
    void cleanup() { QueryTimer::setClock({}); }

    // Each carrier is tried with a known and an unknown query name, which covers both the answer
    // and the error: two names by seven carriers make 14 rows.
    void idEcho_data()
    {
        QTest::addColumn<QString>("q");
        QTest::addColumn<QJsonObject>("carrier"); // {"id": …} or {} for no id
        QTest::addColumn<bool>("echoed");
        const QStringList names{"albums", "no-such-query"};
        for (const QString &q : names) {
            const QByteArray tag = q.toLatin1();
            QTest::newRow((tag + ": no id").constData()) << q << QJsonObject{} << false;
            // A null id counts as no id, so the answer leaves the key out instead of sending null
            // back.
            QTest::newRow((tag + ": null id").constData()) << q << QJsonObject{{"id", QJsonValue::Null}} << false;
            // Zero, empty text and false are real ids. A check that asked whether the id is
            // "truthy" would drop these three.
            QTest::newRow((tag + ": id 0").constData()) << q << QJsonObject{{"id", 0}} << true;
            QTest::newRow((tag + ": id text").constData()) << q << QJsonObject{{"id", "r-17"}} << true;
            QTest::newRow((tag + ": id empty text").constData()) << q << QJsonObject{{"id", ""}} << true;
            QTest::newRow((tag + ": id false").constData()) << q << QJsonObject{{"id", false}} << true;
            QTest::newRow((tag + ": id object").constData()) << q << QJsonObject{{"id", QJsonObject{{"n", 1}}}} << true;
        }
    }
    void idEcho()
    {
        QFETCH(QString, q);
        QFETCH(QJsonObject, carrier);
        QFETCH(bool, echoed);
        // A limit of 1 gives the known query exactly one row, which the last check counts. The
        // unknown name ignores it.
        QJsonObject m{{"t", "q"}, {"q", q}, {"limit", 1}};
        // The key is added only when the carrier has it, so "no id" and "null id" send two
        // different messages.
        if (carrier.contains("id"))
            m.insert("id", carrier.value("id"));
        ASK(answer, *m_rig, m);
        QCOMPARE(answer.contains("id"), echoed);
        if (echoed)
            QCOMPARE(answer.value("id"), carrier.value("id"));
        if (answer.value("t") == "err") {
            // An error carries nothing but these (keys() is sorted).
            QStringList keys{"code", "msg", "t"};
            // Position 1 lies between "code" and "msg", which keeps the expected list in the
            // sorted order that keys() returns.
            if (echoed)
                keys.insert(1, "id");
            QCOMPARE(answer.keys(), keys);
        } else {
            QCOMPARE(answer.value("t").toString(), QStringLiteral("r"));
            QCOMPARE(answer.value("rows").toArray().size(), 1);
        }
    }

    // Together the rows fix the bounds: a whole-number limit is held between 1 and 200, one that
    // is no whole number falls back to 50, and an offset that is negative or no number becomes 0.
    void paging_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("first"); // title of the first row, empty for none

        QTest::newRow("no limit: 50") << QJsonObject{} << 50 << "Album 001";
        QTest::newRow("limit 0 pages 1") << QJsonObject{{"limit", 0}} << 1 << "Album 001";
        QTest::newRow("limit -3 pages 1") << QJsonObject{{"limit", -3}} << 1 << "Album 001";
        QTest::newRow("limit 500 pages 200") << QJsonObject{{"limit", 500}} << 200 << "Album 001";
        // 1e12 does not fit a 32-bit integer, so the bound has to be applied before the value is
        // narrowed. Otherwise the page size would depend on what the conversion made of it.
        QTest::newRow("limit 1e12 pages 200") << QJsonObject{{"limit", 1e12}} << 200 << "Album 001";
        QTest::newRow("limit as text: 50") << QJsonObject{{"limit", "x"}} << 50 << "Album 001";
        // A fraction is not rounded: it takes the default of 50 rather than 2 or 3.
        QTest::newRow("limit 2.5 is no integer: 50") << QJsonObject{{"limit", 2.5}} << 50 << "Album 001";
        QTest::newRow("offset -5 starts at 0") << QJsonObject{{"offset", -5}, {"limit", 3}} << 3 << "Album 001";
        // The text "7" is not parsed as a number. If it were, the page would begin at "Album 008".
        QTest::newRow("offset as text starts at 0") << QJsonObject{{"offset", "7"}, {"limit", 3}} << 3 << "Album 001";
        QTest::newRow("offset 10") << QJsonObject{{"offset", 10}, {"limit", 3}} << 3 << "Album 011";
        // Offsets count from 0, so 204 is the 205th and last album, and a limit of 10 still finds
        // one row.
        QTest::newRow("offset at the last album") << QJsonObject{{"offset", 204}, {"limit", 10}} << 1 << "Album 205";
        QTest::newRow("offset past the end") << QJsonObject{{"offset", 1e12}} << 0 << "";
    }
    void paging()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(int, rows);
        QFETCH(QString, first);
        ASK(answer, *m_rig, albumsPage(fields));
        QCOMPARE(answer.value("t").toString(), QStringLiteral("r"));
        // The total counts the matching albums, not the page, so it stays 205 even when the offset
        // lies past the end.
        QCOMPARE(answer.value("total").toInt(), 205);
        QCOMPARE(answer.value("rows").toArray().size(), rows);
        // For an empty page first() gives an undefined value, which reads as empty text and so
        // matches the empty title in the data.
        QCOMPARE(answer.value("rows").toArray().first().toObject().value("title").toString(), first);
        QVERIFY(!answer.contains("atLeast"));
    }

    // Names are compared as sent, without folding case or trimming blanks, so "albums " is as
    // unknown as "credit".
    void unknownNames_data()
    {
        QTest::addColumn<QString>("q");
        QTest::newRow("Tracks in another case") << "Tracks";
        QTest::newRow("ALBUMS") << "ALBUMS";
        QTest::newRow("albums with a blank") << "albums ";
        QTest::newRow("a near miss of a real name") << "credit";
        QTest::newRow("empty name") << "";
        QTest::newRow("thirty characters") << QString(30, QLatin1Char('z'));
    }
    void unknownNames()
    {
        QFETCH(QString, q);
        // The extra parentheses are needed: the preprocessor would split the macro's argument at
        // the commas inside the braces. The message quotes the name at full length, all 30
        // characters of the last row, while the slow-answer line cuts it to 24.
        ASK(answer, *m_rig, (QJsonObject{{"t", "q"}, {"q", q}, {"id", 4}}));
        QCOMPARE(answer, (QJsonObject{{"t", "err"}, {"id", 4}, {"code", "bad-request"},
                                      {"msg", QStringLiteral("unknown query '%1'").arg(q)}}));
    }

    // An empty code means the query is answered, and then total and tokens apply. With a code, the
    // whole error is compared and those two columns are not looked at.
    void scoping_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QString>("code"); // empty for an answer
        QTest::addColumn<QString>("msg");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("tokens");

        const QString gone = QStringLiteral("share is no longer available");
        const QString notShared = QStringLiteral("not available on a shared library");
        // The guest gate comes before the name is looked up. The unknown "xyz" therefore gets
        // "forbidden" like the real names, not "bad-request".
        for (const char *q : {"albums", "search", "find", "genres", "tracks", "credits", "xyz"}) {
            QTest::addRow("guest, dead share, %s", q)
                << QJsonObject{{"q", q}, {"_guest", true}, {"_share", "revoked"}} << "forbidden" << gone << 0 << false;
        }
        QTest::newRow("guest without a share") << QJsonObject{{"_guest", true}} << "forbidden" << gone << 0 << false;
        QTest::newRow("guest whose share is no text")
            << QJsonObject{{"_guest", true}, {"_share", 5}} << "forbidden" << gone << 0 << false;
        // A dead share shuts out a guest but not a paired phone, which gets all 205 albums with
        // their real folders instead of tokens.
        QTest::newRow("paired, dead share: unscoped") << QJsonObject{{"_share", "revoked"}} << "" << "" << 205 << false;
        QTest::newRow("paired, live share: scoped") << QJsonObject{{"_share", "some"}} << "" << "" << 3 << true;
        // With a live share the answer is scoped however the flag is read, so a text in place of
        // the boolean must not widen it to 205.
        QTest::newRow("guest flag not a boolean, live share: scoped")
            << QJsonObject{{"_guest", "yes"}, {"_share", "some"}} << "" << "" << 3 << true;
        QTest::newRow("guest, share of some albums") << QJsonObject{{"_guest", true}, {"_share", "some"}} << "" << "" << 3 << true;
        // A whole-library share limits no rows, yet folders still go out as tokens: the total is
        // 205 and tokens stays true.
        QTest::newRow("guest, whole-library share: no restriction to check")
            << QJsonObject{{"_guest", true}, {"_share", "whole"}} << "" << "" << 205 << true;
        // The empty msg here means that the error has no "msg" key at all, as the whole object is
        // compared.
        QTest::newRow("guest, share whose clause lost the restriction")
            << QJsonObject{{"_guest", true}, {"_share", "leaky"}} << "forbidden" << "" << 0 << false;
        QTest::newRow("guest, scoped credits")
            << QJsonObject{{"q", "credits"}, {"_guest", true}, {"_share", "some"}} << "forbidden" << notShared << 0 << false;
        // This refusal follows from the scope and not from the guest flag, since a paired phone
        // with a live share gets it too.
        QTest::newRow("paired, scoped find")
            << QJsonObject{{"q", "find"}, {"search", "album"}, {"_share", "some"}} << "forbidden" << notShared << 0 << false;
        // Under a scope the name is refused before it is found to be unknown. The same "Tracks"
        // without a share is a "bad-request".
        QTest::newRow("guest, scoped Tracks in another case")
            << QJsonObject{{"q", "Tracks"}, {"_guest", true}, {"_share", "some"}} << "forbidden" << notShared << 0 << false;
    }
    void scoping()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(QString, code);
        QFETCH(QString, msg);
        QFETCH(int, total);
        QFETCH(bool, tokens);
        ASK(answer, *m_rig, albumsPage(fields));
        if (!code.isEmpty()) {
            QJsonObject expected{{"t", "err"}, {"code", code}};
            if (!msg.isEmpty())
                expected.insert("msg", msg);
            // Comparing the whole object also proves that no rows, total or other detail came
            // along with the refusal.
            QCOMPARE(answer, expected);
            return;
        }
        QCOMPARE(answer.value("total").toInt(), total);
        const QStringList dirs = dirsOf(answer);
        // The query sends no limit, so a page holds at most the default 50: 3 folders for a total
        // of 3, and 50 for a total of 205.
        QCOMPARE(dirs.size(), std::min(total, 50));
        for (const QString &dir : dirs)
            QVERIFY2(looksLikeToken(dir) == tokens, qPrintable(dir));
        // Looking like a token is not enough. The first one must be the token of this very share
        // for the folder of "Album 001", which comes first by name in each scoped row.
        if (tokens)
            QCOMPARE(dirs.first(), standInToken(fields.value("_share").toString(), m_f->key("a001")));
    }

    // Without an installed store no share is live: guests are refused, nothing is scoped, and the
    // log says so once.
    void withoutShareStore()
    {
        LogCollector log;
        setShareStoreHooks({});
        {
            ASK(guest, *m_rig, albumsPage({{"_guest", true}, {"_share", "some"}}));
            QCOMPARE(guest.value("msg").toString(), QStringLiteral("share is no longer available"));
            ASK(paired, *m_rig, albumsPage({{"_share", "some"}}));
            QCOMPARE(paired.value("total").toInt(), 205);
            QVERIFY(!looksLikeToken(dirsOf(paired).value(0)));
        }
        // The hooks return before the last check, so a failed count does not leave later tests
        // without shares.
        installShareStandIns();
        // Two queries ran without a store, so a count of one shows the line is not repeated for
        // each query.
        QCOMPARE(LogCollector::count("no share store is installed"), 1);
    }

    // The line starts at exactly 150 ms. The rows on both sides of that bound, 149 and 150, would
    // catch a slip between "at least" and "more than".
    void slowAnswers_data()
    {
        QTest::addColumn<QString>("q");
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("line"); // empty: none
        QTest::newRow("149 ms: nothing") << "albums" << 149 << "";
        QTest::newRow("150 ms: logged") << "albums" << 150 << "[rq] the phone's 'albums' took 150 ms";
        QTest::newRow("an error is timed too") << "Tracks" << 400 << "[rq] the phone's 'Tracks' took 400 ms";
        // The name is 24 letters followed by "TAILXY", so a single character kept too many or too
        // few changes the expected line.
        QTest::newRow("a name of 30 cut to 24") << QString(24, QLatin1Char('n')) + "TAILXY" << 150
                                                << "[rq] the phone's '" + QString(24, QLatin1Char('n')) + "' took 150 ms";
    }
    void slowAnswers()
    {
        QFETCH(QString, q);
        QFETCH(int, ms);
        QFETCH(QString, line);
        // Each read of the clock moves it on by the step: a query reads it when it starts and ends.
        fakeStep = ms;
        // fetch_add() returns the value before the addition. With a step of 150 the first reading
        // is T and the second T + 150, so the measured time is exactly 150 ms on a machine of any
        // speed. One more reading between the two would double it.
        QueryTimer::setClock([] { return fakeNow.fetch_add(fakeStep.load()); });
        LogCollector log;
        ASK(answer, *m_rig, albumsPage({{"q", q}, {"limit", 1}}));
        QVERIFY(!answer.isEmpty());
        // The full list of "[rq]" lines is compared, so a second line for the same query fails as
        // well.
        QCOMPARE(LogCollector::lines("[rq]"), line.isEmpty() ? QStringList() : QStringList{line});
    }

    void workerWait()
    {
        LogCollector log;
        QElapsedTimer waited;
        waited.start();
        QTest::qWait(200); // a lower bound: any busier machine only waits longer
        logWorkerWait(QStringLiteral("query"), waited);
        const QStringList lines = LogCollector::lines("[rq]");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith("[rq] the phone's 'query' waited ") && lines.first().endsWith(" ms for the worker"),
                 qPrintable(lines.first()));
        // Split at blanks, the line reads "[rq]", "the", "phone's", "'query'", "waited" and then
        // the number, so field 5 is the wait in milliseconds.
        QVERIFY(lines.first().section(' ', 5, 5).toInt() >= 200);
    }

    // A file that is no database opens (SQLite reads it lazily), refuses the cache setting, and
    // still gets the settings after it.
    void refusedPragma()
    {
        QTemporaryDir dir;
        QFile junk(dir.path() + QStringLiteral("/junk.db"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // The file is 4096 bytes long but does not begin with the SQLite header, so the first
        // statement that reads it fails, although opening it did not.
        junk.write(QByteArray(4096, char(0x5a)));
        junk.close();
        LogCollector log;
        {
            // The inner block ends the lives of the connection and its query before
            // removeDatabase(), which Qt requires to be called when nothing uses the connection
            // any more.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tune_junk"));
            db.setDatabaseName(junk.fileName());
            tuneConnection(db, 1234);
            QVERIFY(db.isOpen());
            const QStringList failed = LogCollector::lines("[db]");
            QCOMPARE(failed.size(), 1);
            QVERIFY2(failed.first().startsWith("[db] cache_size failed: "), qPrintable(failed.first()));
            QSqlQuery q(db);
            QVERIFY(q.exec("PRAGMA journal_size_limit") && q.next());
            // 67108864 bytes are 64 × 1024 × 1024. Reading the value back shows that the failed
            // cache setting did not stop the settings after it.
            QCOMPARE(q.value(0).toLongLong(), 67108864LL);
            QVERIFY(q.exec("PRAGMA busy_timeout") && q.next());
            // The second argument of tuneConnection() comes back as SQLite's busy timeout, in
            // milliseconds.
            QCOMPARE(q.value(0).toInt(), 1234);
            // Ends the statement, which would otherwise still be active when the connection
            // closes.
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("tune_junk"));
    }

    // A library file that cannot be opened: every query is answered, none touches it.
    void libraryNotOpen_data()
    {
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<QJsonObject>("expected");
        QTest::newRow("albums") << QJsonObject{{"q", "albums"}, {"id", 1}}
                                << QJsonObject{{"t", "err"}, {"id", 1}, {"code", "bad-request"}, {"msg", "library db not open"}};
        // The missing library is reported before the name is judged: "Tracks" gets the same
        // message as "albums", not "unknown query".
        QTest::newRow("unknown name") << QJsonObject{{"q", "Tracks"}}
                                      << QJsonObject{{"t", "err"}, {"code", "bad-request"}, {"msg", "library db not open"}};
        // The guest gate needs no library, so its refusal comes before the message about the
        // database.
        QTest::newRow("a guest is refused first")
            << QJsonObject{{"q", "albums"}, {"_guest", true}}
            << QJsonObject{{"t", "err"}, {"code", "forbidden"}, {"msg", "share is no longer available"}};
    }
    void libraryNotOpen()
    {
        QFETCH(QJsonObject, message);
        QFETCH(QJsonObject, expected);
        QTemporaryDir dir;
        LogCollector log;
        // SQLite can create a missing file but not missing folders, so this path fails to open.
        // The log is already collecting, so a line written while the rig starts is caught too.
        QueryRig rig(nullptr, dir.path() + QStringLiteral("/no/such/folder/library.db"));
        ASK(answer, rig, message);
        QCOMPARE(answer, expected);
        QCOMPARE(LogCollector::count("[db] could not open velmora_remote_rig"), 1);
    }
};

VELMORA_TEST_MAIN(TestQueryFrame)
#include "tst_queryframe.moc"
