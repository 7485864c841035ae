// Proposals of other editions and the uncertain answers: writing them from a re-identification,
// the listener accepting or dismissing them, and the list of records identified with doubts.
#include "librarian/proposals.h"
#include "library/pictures/coverpaths.h"
#include "library/details/editionreadings.h"
#include "library/library.h"
#include "common/loc.h"
#include "records/currentdatabase.h"
#include "records/recordsfolder.h"
#include "common/settings.h"
#include "albumdbfixture.h"
#include "libraryfixture.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QThread>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <atomic>
#include <memory>
#include <mutex>

using namespace velmora;
using namespace velmora::test::lib;

namespace {

// Builds one answer of a re-identification. The names, the date and the reason are the same for
// each call, so tests tell answers apart by folder, new identity and old identity. The last
// argument chooses the path: true asks for the identity to be written at once, false for a
// question to the listener.
AskAgainAnswer answer(const QString &dir, const QString &mbid, const QString &was, bool apply)
{
    AskAgainAnswer a;
    a.dir = dir;
    a.mbid = mbid;
    a.wasMbid = was;
    a.why = QStringLiteral("same lengths");
    a.artist = QStringLiteral("New Artist");
    a.title = QStringLiteral("New Title");
    a.date = QStringLiteral("2011");
    a.apply = apply;
    return a;
}

} // namespace

// Each test gets an empty library from init(), seeds rows with plain SQL, then drives either
// applyOrPropose() on the GUI connection or the public calls of Library, and reads the tables
// back. Rows seeded by SQL bypass the library, so what it holds in memory can lag behind until it
// is refreshed or opened again.
class TestProposals : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void worstGap_data();
    void worstGap();
    void applyOrProposeGuards_data();
    void applyOrProposeGuards();
    void emptyAnswerListBeginsNothing();
    void aFailedWriteKeepsNothingOfTheBatch();
    void proposalListRows();
    void offeredSleevesFetchedOnce();
    void storedProposalsCountedAtOpen();
    void acceptOne();
    void acceptWhenAnsweredMeanwhile();
    void acceptShowsTheFoldersNamesFirst();
    void acceptAllAndDismissAll();
    void dismissedIsNeverAskedAgain();
    void uncertainRecords();

private:
    void addIdentified(const QString &dir, const QString &mbid, const QString &status = QStringLiteral("MB_OK"));
    void addProposal(const QString &dir, const QString &mbid, const QString &was, qint64 madeAt);
    // Held by pointer so that a test can close the library and open another one over the same
    // stored files.
    std::unique_ptr<Library> m_lib;
    // A member, because QTemporaryDir removes its directory when destroyed and the mounts set up
    // in initTestCase() have to last for the whole run.
    QTemporaryDir m_mountDir;
};

void TestProposals::initTestCase()
{
    useRootOnlyMounts(m_mountDir);
}

void TestProposals::init()
{
    // The files go before the Library is constructed, so that it opens on an empty store and not
    // on rows of the test before.
    removeLibraryFiles();
    Settings().clear();
    // uncertainRecords() builds an album database under this folder. Both the folder and the
    // cached answer about the current database have to go, or a later test could still be pointed
    // at it.
    QDir(mb::dataDir() + "/mb").removeRecursively();
    mb::resetCurrentDatabaseCache();
    m_lib = std::make_unique<Library>();
    // Wait for the work begun at opening before a test seeds its rows, so that the two do not
    // overlap.
    m_lib->waitForTidy();
}

void TestProposals::cleanup()
{
    // The library is closed first and the cache reset after it, so that nothing the closing
    // library looks up stays cached for the next test.
    m_lib.reset();
    mb::resetCurrentDatabaseCache();
}

void TestProposals::addIdentified(const QString &dir, const QString &mbid, const QString &status)
{
    // The names and the count of 6 tracks stand for what the folder itself says. Tests read them
    // back to tell the folder's names from the offered ones.
    run("INSERT INTO albums(dir, mtime, title, artist, track_count, cover) VALUES(?, 1, 'Old Title', 'Old Artist', 6, '')", {dir});
    // The values are picked to show a change: a confidence of 0.9 differs from the 1.0 an
    // acceptance writes, and names_at and art_status are filled so that a test can see them
    // cleared when an identity is applied.
    run("INSERT INTO enrich_album(dir, mb_status, mbid, confidence, names_at, people_at, art_status, fetched_at) "
        "VALUES(?, ?, ?, 0.9, 5, 5, 'NONE', 1)",
        {dir, status, mbid});
}

void TestProposals::addProposal(const QString &dir, const QString &mbid, const QString &was, qint64 madeAt)
{
    // Writes the question straight into the table, with the same names and reason that answer()
    // gives. The library does not hear of it, so tests that look at proposalCount() call
    // refreshProposalCount() or reopen the library first.
    run("INSERT INTO enrich_proposal(dir, mbid, was_mbid, artist, title, date, why, made_at) VALUES(?, ?, ?, 'New Artist', "
        "'New Title', '2011', 'same lengths', ?)",
        {dir, mbid, was, madeAt});
}

void TestProposals::worstGap_data()
{
    QTest::addColumn<QList<int>>("a");
    QTest::addColumn<QList<int>>("b");
    QTest::addColumn<int>("gap");
    // The gap is the largest absolute difference at one position: 300 against 298 gives 2, 200
    // against 205 gives 5, so the result is 5.
    QTest::newRow("largest difference") << QList<int>{300, 200} << QList<int>{298, 205} << 5;
    QTest::newRow("identical") << QList<int>{300, 200} << QList<int>{300, 200} << 0;
    // The value -1 means that the lists cannot be compared. It must stay apart from 0, which says
    // that all lengths agree.
    QTest::newRow("different lengths") << QList<int>{300} << QList<int>{300, 200} << -1;
    // Both lists hold the same values, yet the result is not 0: a length of zero or less is
    // unknown, and two unknown lengths prove no match.
    QTest::newRow("a zero length") << QList<int>{0, 200} << QList<int>{0, 200} << -1;
    QTest::newRow("a negative length in the second") << QList<int>{300, 200} << QList<int>{300, -1} << -1;
    // Two empty lists have equal size but nothing to compare, so they too give -1 and do not pass
    // as identical.
    QTest::newRow("empty") << QList<int>{} << QList<int>{} << -1;
}

void TestProposals::worstGap()
{
    QFETCH(QList<int>, a);
    QFETCH(QList<int>, b);
    QFETCH(int, gap);
    QCOMPARE(worstLengthGap(a, b), gap);
}

void TestProposals::applyOrProposeGuards_data()
{
    QTest::addColumn<bool>("apply");
    QTest::addColumn<QString>("guard"); // what stands in the way, if anything
    QTest::addColumn<int>("applied");
    QTest::addColumn<int>("proposed");
    // Counts the answers that were neither written nor turned into a question.
    QTest::addColumn<int>("left");
    QTest::newRow("applied outright") << true << "" << 1 << 0 << 0;
    QTest::newRow("asked as a proposal") << false << "" << 0 << 1 << 0;
    // From here each guard is tried with both values of apply, since it has to hold back a
    // question just as it holds back a direct write.
    QTest::newRow("apply: edition chosen by hand") << true << "chosen" << 0 << 0 << 1;
    QTest::newRow("propose: edition chosen by hand") << false << "chosen" << 0 << 0 << 1;
    QTest::newRow("apply: identity refused before") << true << "refused" << 0 << 0 << 1;
    QTest::newRow("propose: identity refused before") << false << "refused" << 0 << 0 << 1;
    QTest::newRow("apply: identity changed meanwhile") << true << "moved" << 0 << 0 << 1;
    QTest::newRow("propose: identity changed meanwhile") << false << "moved" << 0 << 0 << 1;
}

void TestProposals::applyOrProposeGuards()
{
    QFETCH(bool, apply);
    QFETCH(QString, guard);
    QFETCH(int, applied);
    QFETCH(int, proposed);
    QFETCH(int, left);
    const QString dir = QStringLiteral("@9/Rec");
    // The stored identity equals the one the answer below says it replaces, so without a guard the
    // answer goes through.
    addIdentified(dir, "old-mbid");
    // The listener's own correction of the title.
    run("INSERT INTO overrides(dir, track_index, title, updated_at, source) VALUES(?, -1, 'My Title', 1, NULL)", {dir});
    // The chosen edition is the one already stored. The listener's choice alone is enough to leave
    // the answer aside.
    if (guard == "chosen")
        run("INSERT INTO listener_version(dir, chosen_mbid) VALUES(?, 'old-mbid')", {dir});
    // A refusal belongs to the pair of folder and offered identity, so the row names new-mbid and
    // not the identity the folder has.
    if (guard == "refused")
        run("INSERT INTO enrich_refused(dir, mbid) VALUES(?, 'new-mbid')", {dir});
    // The answer still carries old-mbid as its starting point. With other-mbid stored by now, it
    // was worked out for an identity the folder no longer has.
    if (guard == "moved")
        run("UPDATE enrich_album SET mbid='other-mbid' WHERE dir=?", {dir});
    // Read after the guards have changed the rows: in the moved case the value that must survive
    // is other-mbid, not old-mbid.
    const QString before = value("SELECT mbid FROM enrich_album WHERE dir=?", {dir}).toString();

    // A QSqlQuery runs on the connection it was made with. Both statements have to share the one
    // handed to applyOrPropose(), or their writes would fall outside its transaction.
    QSqlDatabase db = gui();
    QSqlQuery applyStatement(db), proposeStatement(db);
    QVERIFY(prepareApplyStatement(applyStatement));
    QVERIFY(prepareProposeStatement(proposeStatement));
    QList<AskAgainAnswer> answers{answer(dir, "new-mbid", "old-mbid", apply)};
    int a = 0, p = 0, c = 0, l = 0;
    QStringList dirs;
    QVERIFY(applyOrPropose(*m_lib, answers, db, applyStatement, proposeStatement, 1234, &a, &p, &c, &l, &dirs));
    // The list is used up by the call, including answers a guard left aside, so a caller can
    // refill the same list for its next batch.
    QVERIFY(answers.isEmpty());
    QCOMPARE(a, applied);
    QCOMPARE(p, proposed);
    // The third counter is the sum of applied and proposed answers; one that was left does not add
    // to it.
    QCOMPARE(c, applied + proposed);
    QCOMPARE(l, left);
    // Only folders whose identity was really written are listed. A proposal changes nothing about
    // the record until the listener answers.
    QCOMPARE(dirs, applied ? QStringList{dir} : QStringList());
    QCOMPARE(value("SELECT mbid FROM enrich_album WHERE dir=?", {dir}).toString(), applied ? QStringLiteral("new-mbid") : before);
    if (applied) {
        QCOMPARE(value("SELECT mb_why FROM enrich_album WHERE dir=?", {dir}).toString(), QStringLiteral("same lengths"));
        // Applying clears both marks, because the names and the sleeve fetched so far belong to
        // the old identity. An empty names_at puts the record back among those the naming step
        // still has to visit.
        QVERIFY(value("SELECT names_at FROM enrich_album WHERE dir=?", {dir}).isNull());
        QVERIFY(value("SELECT art_status FROM enrich_album WHERE dir=?", {dir}).isNull());
    }
    // Counts 1 only if the row holds the old identity as well as the new one and carries the time
    // 1234 passed to the call.
    QCOMPARE(value("SELECT COUNT(*) FROM enrich_proposal WHERE dir=? AND mbid='new-mbid' AND was_mbid='old-mbid' AND made_at=1234",
                   {dir}).toInt(),
             proposed);
    // Whatever happened, the listener's own title stands.
    QCOMPARE(value("SELECT title FROM overrides WHERE dir=? AND source IS NULL", {dir}).toString(), QStringLiteral("My Title"));
}

void TestProposals::emptyAnswerListBeginsNothing()
{
    QSqlDatabase db = gui();
    QSqlQuery applyStatement(db), proposeStatement(db);
    QVERIFY(prepareApplyStatement(applyStatement));
    QVERIFY(prepareProposeStatement(proposeStatement));
    // An open transaction of the caller would make any BEGIN fail: an empty list must not try one.
    QVERIFY(QSqlQuery(db).exec("BEGIN"));
    QList<AskAgainAnswer> none;
    int a = 0, p = 0, c = 0, l = 0;
    // The list of applied folders is an optional last argument and is left out here.
    QVERIFY(applyOrPropose(*m_lib, none, db, applyStatement, proposeStatement, 1, &a, &p, &c, &l));
    // SQLite refuses a COMMIT when no transaction is open, so its success shows that the caller's
    // transaction was neither ended nor replaced by the call.
    QVERIFY(QSqlQuery(db).exec("COMMIT"));
    QCOMPARE(a + p + c + l, 0);
}

void TestProposals::aFailedWriteKeepsNothingOfTheBatch()
{
    // A is to be applied and B to be proposed, in that order. A's write has gone through by the
    // time B's fails, so only a rollback of the whole batch can bring a-old back.
    addIdentified("@9/A", "a-old");
    addIdentified("@9/B", "b-old");
    // A temporary trigger fires only for the connection that created it, so it is made on the same
    // one the statements use.
    QSqlDatabase db = gui();
    // The second proposal's write is refused.
    QVERIFY(QSqlQuery(db).exec("CREATE TEMP TRIGGER refuse_b BEFORE INSERT ON enrich_proposal WHEN NEW.dir='@9/B' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QSqlQuery applyStatement(db), proposeStatement(db);
    QVERIFY(prepareApplyStatement(applyStatement));
    QVERIFY(prepareProposeStatement(proposeStatement));
    QList<AskAgainAnswer> answers{answer("@9/A", "a-new", "a-old", true), answer("@9/B", "b-new", "b-old", false)};
    int a = 0, p = 0, c = 0, l = 0;
    QVERIFY(!applyOrPropose(*m_lib, answers, db, applyStatement, proposeStatement, 1, &a, &p, &c, &l));
    // The list is emptied on failure too. A caller that wants these answers again cannot take them
    // from here.
    QVERIFY(answers.isEmpty());
    // A's write had succeeded before the failure, but the counters report only what was kept, so
    // it is not counted.
    QCOMPARE(a + p + c, 0);
    QCOMPARE(value("SELECT mbid FROM enrich_album WHERE dir='@9/A'").toString(), QStringLiteral("a-old"));
    QCOMPARE(value("SELECT COUNT(*) FROM enrich_proposal").toInt(), 0);
    // A temporary trigger lasts as long as its connection unless it is dropped.
    QVERIFY(QSqlQuery(db).exec("DROP TRIGGER refuse_b"));
}

void TestProposals::proposalListRows()
{
    // The older question is stored first, so the order expected below cannot come from the order
    // of insertion.
    addIdentified("@9/Old", "o-old");
    addIdentified("@9/New", "n-old");
    addProposal("@9/Old", "o-new", "o-old", 100);
    addProposal("@9/New", "n-new", "n-old", 200);
    const QVariantList rows = m_lib->proposals();
    QCOMPARE(rows.size(), 2);
    const QVariantMap first = rows.at(0).toMap();
    QCOMPARE(first.value("dir").toString(), QStringLiteral("@9/New")); // newest question first
    QCOMPARE(first.value("newArtist").toString(), QStringLiteral("New Artist"));
    QCOMPARE(first.value("newTitle").toString(), QStringLiteral("New Title"));
    QCOMPARE(first.value("newDate").toString(), QStringLiteral("2011"));
    QCOMPARE(first.value("why").toString(), QStringLiteral("same lengths"));
    // The keys without the prefix hold what the folder shows now, from its albums row; those with
    // "new" come from the proposal.
    QCOMPARE(first.value("artist").toString(), QStringLiteral("Old Artist"));
    QCOMPARE(first.value("title").toString(), QStringLiteral("Old Title"));
    // An offered sleeve is found by its file, so the value is empty until that file exists.
    QCOMPARE(first.value("newCover").toString(), QString());
    // The argument limits the number of rows; without it both came back.
    QCOMPARE(m_lib->proposals(1).size(), 1);

    // Every offered sleeve already there: the list is re-read at once and nothing is fetched.
    for (const char *mbid : {"o-new", "n-new"}) {
        // The file name is built from the offered identity and not from the folder: n-new gives
        // mb-n-new.
        const QString path = coverFilePath(QStringLiteral("mb-") + mbid, ".jpg");
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("jpg");
    }
    QSignalSpy changed(m_lib.get(), &Library::proposalsChanged);
    m_lib->fetchProposalArt();
    // The signal has already come when the call returns. No event loop runs in between, so this
    // path needs no worker.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(m_lib->proposals().at(0).toMap().value("newCover").toString(),
             QUrl::fromLocalFile(coverFilePath("mb-n-new", ".jpg")).toString());
}

void TestProposals::offeredSleevesFetchedOnce()
{
    // One sleeve is put on disk beforehand and the other is missing, so the fetcher should be
    // asked for a-new alone.
    addIdentified("@9/Here", "h-old");
    addIdentified("@9/Away", "a-old");
    addProposal("@9/Here", "h-new", "h-old", 100);
    addProposal("@9/Away", "a-new", "a-old", 200);
    const QString here = coverFilePath(QStringLiteral("mb-h-new"), ".jpg");
    QVERIFY(QDir().mkpath(QFileInfo(here).path()));
    {
        // The inner scope closes the file, so its bytes are written out before the library looks
        // for it.
        QFile f(here);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("jpg");
    }
    // A store that holds each fetch until the test lets it go.
    std::mutex mutex;
    // The fetcher blocks while the test goes on, so it runs on another thread. The list is
    // therefore read and written under the mutex, and the flag that releases the fetcher is
    // atomic.
    QStringList asked;
    std::atomic<bool> letGo{false};
    // The hook is static, so it outlives this library, and the lambda refers to local variables.
    // It has to be taken out again before the test returns.
    Library::setProposalArtFetcher([&](const QString &mbid, const std::atomic<bool> *) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            asked << mbid;
        }
        // Keeps the first fetch running for as long as the test needs to make its second request.
        while (!letGo.load())
            QThread::msleep(5);
        const QString path = coverFilePath(QStringLiteral("mb-") + mbid, ".jpg");
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // Success means that the file was opened and all three bytes were accepted.
        return f.open(QIODevice::WriteOnly) && f.write("jpg") == 3;
    });
    QSignalSpy changed(m_lib.get(), &Library::proposalsChanged);
    m_lib->fetchProposalArt();
    // Only once the fetcher has been entered is it certain that the next request falls within a
    // running fetch.
    QTRY_VERIFY([&] { std::lock_guard<std::mutex> lock(mutex); return !asked.isEmpty(); }());
    // A second request while one runs starts nothing new.
    m_lib->fetchProposalArt();
    // Nothing is announced while the fetch is held: the list is to be read again when the sleeve
    // is there, not when it is asked for.
    QCOMPARE(changed.size(), 0);
    letGo.store(true);
    // One signal answers both requests. The macro runs the event loop while it waits, which lets
    // news from the worker arrive.
    QTRY_COMPARE(changed.size(), 1);
    Library::setProposalArtFetcher({});
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Only the sleeve that was not there yet was asked for.
        QCOMPARE(asked, QStringList{"a-new"});
    }
    // The question about Away has the later time, 200 against 100, so it is the first row.
    QCOMPARE(m_lib->proposals().at(0).toMap().value("newCover").toString(),
             QUrl::fromLocalFile(coverFilePath("mb-a-new", ".jpg")).toString());
}

// A run that opens over proposals an earlier run stored counts them before any look.
void TestProposals::storedProposalsCountedAtOpen()
{
    addIdentified("@9/Rec", "old-mbid");
    addProposal("@9/Rec", "new-mbid", "old-mbid", 100);
    addIdentified("@9/Other", "x-old");
    addProposal("@9/Other", "x-new", "x-old", 100);
    // The old library is closed before the new one is built. Assigning the new one directly would
    // construct it while the old one still had the same files open.
    m_lib.reset();
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
    // No refreshProposalCount() comes before this, so the count can only be from the opening
    // itself.
    QCOMPARE(m_lib->proposalCount(), 2);
    QVERIFY(!m_lib->scanning());
}

void TestProposals::acceptOne()
{
    addIdentified("@9/Rec", "old-mbid");
    // An overrides row without a source is the listener's own correction; accepting another
    // edition must not touch it.
    run("INSERT INTO overrides(dir, track_index, title, updated_at, source) VALUES('@9/Rec', -1, 'My Title', 1, NULL)");
    addProposal("@9/Rec", "new-mbid", "old-mbid", 100);
    addIdentified("@9/Other", "x-old");
    addProposal("@9/Other", "x-new", "x-old", 100);
    // The proposals were written past the library, so its count has to be read again before it can
    // be compared.
    m_lib->refreshProposalCount();
    QCOMPARE(m_lib->proposalCount(), 2);
    QSignalSpy failed(m_lib.get(), &Library::saveFailed);
    QVERIFY(m_lib->acceptProposal("@9/Rec"));
    QCOMPARE(value("SELECT mbid FROM enrich_album WHERE dir='@9/Rec'").toString(), QStringLiteral("new-mbid"));
    QCOMPARE(value("SELECT mb_status FROM enrich_album WHERE dir='@9/Rec'").toString(), QStringLiteral("MB_OK"));
    // The seeded confidence was 0.9. A listener's yes settles the matter, so it is raised to 1.0.
    QCOMPARE(value("SELECT confidence FROM enrich_album WHERE dir='@9/Rec'").toDouble(), 1.0);
    QCOMPARE(value("SELECT COUNT(*) FROM enrich_proposal WHERE dir='@9/Rec'").toInt(), 0);
    QCOMPARE(value("SELECT title FROM overrides WHERE dir='@9/Rec' AND source IS NULL").toString(), QStringLiteral("My Title"));
    // The call brings the count from 2 to 1 by itself; no refresh is needed after it.
    QCOMPARE(m_lib->proposalCount(), 1);
    QCOMPARE(failed.size(), 0);
}

void TestProposals::acceptShowsTheFoldersNamesFirst()
{
    // The album database's names of the old identity leave the screen before the new one is taken.
    addIdentified("@9/Rec", "old-mbid");
    // A row with source mb holds names taken from the album database, and its was column keeps the
    // names the folder had before as JSON. Those are what acceptance has to bring back.
    run("INSERT INTO overrides(dir, track_index, title, artist, genre, updated_at, source, was) VALUES('@9/Rec', -1, "
        "'Old Title', 'Old Artist', '', 1, 'mb', '{\"title\":\"Folder Title\",\"artist\":\"Folder Artist\"}')");
    addProposal("@9/Rec", "new-mbid", "old-mbid", 100);
    // The state is 1 while such names are in use for the folder.
    QCOMPARE(m_lib->suggestedNamesState("@9/Rec"), 1);
    QVERIFY(m_lib->acceptProposal("@9/Rec"));
    // The names come from the was column. The proposal's New Title is not shown here: accepting
    // changes the identity and leaves the naming to a later step.
    QCOMPARE(value("SELECT title || '|' || artist FROM albums WHERE dir='@9/Rec'").toString(),
             QStringLiteral("Folder Title|Folder Artist"));
    QCOMPARE(value("SELECT mbid FROM enrich_album WHERE dir='@9/Rec'").toString(), QStringLiteral("new-mbid"));
    // The old identity's offered names are forgotten with it: nothing is left to switch back on.
    QCOMPARE(m_lib->suggestedNamesState("@9/Rec"), 0);
    QCOMPARE(value("SELECT COUNT(*) FROM overrides WHERE dir='@9/Rec'").toInt(), 0);
}

void TestProposals::acceptWhenAnsweredMeanwhile()
{
    addIdentified("@9/Rec", "old-mbid");
    addProposal("@9/Rec", "new-mbid", "old-mbid", 100);
    m_lib->refreshProposalCount();
    // The question disappears behind the library's back, so its count still says 1 when the
    // listener accepts.
    run("DELETE FROM enrich_proposal");
    QSignalSpy failed(m_lib.get(), &Library::saveFailed);
    QVERIFY(!m_lib->acceptProposal("@9/Rec"));
    // The call returns false, yet no failure is announced: a question that is gone is not a write
    // that failed. The count is brought up to date on the way.
    QCOMPARE(failed.size(), 0);
    QCOMPARE(m_lib->proposalCount(), 0);
    QCOMPARE(value("SELECT mbid FROM enrich_album WHERE dir='@9/Rec'").toString(), QStringLiteral("old-mbid"));
}

void TestProposals::acceptAllAndDismissAll()
{
    // The identities are derived from the folder, such as @9/A-old and @9/A-new, so a mix-up
    // between folders would show in the checks.
    for (const char *d : {"@9/A", "@9/B", "@9/C"}) {
        addIdentified(d, QStringLiteral("%1-old").arg(d));
        addProposal(d, QStringLiteral("%1-new").arg(d), QStringLiteral("%1-old").arg(d), 100);
    }
    // A refused write in the middle leaves every proposal in place.
    QSqlDatabase db = gui();
    QVERIFY(QSqlQuery(db).exec("CREATE TEMP TRIGGER refuse_b BEFORE UPDATE ON enrich_album WHEN NEW.dir='@9/B' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QSignalSpy failed(m_lib.get(), &Library::saveFailed);
    QVERIFY(!m_lib->acceptAllProposals());
    // One message stands for the whole batch, although three proposals were waiting.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(),
             QStringLiteral("Not saved: the new identities. The library was busy. Please try again in a moment."));
    QCOMPARE(value("SELECT COUNT(*) FROM enrich_proposal").toInt(), 3);
    // A folder updated before B was refused is rolled back with it, so no new identity remains.
    QCOMPARE(value("SELECT COUNT(*) FROM enrich_album WHERE mbid LIKE '%-new'").toInt(), 0);
    QVERIFY(QSqlQuery(db).exec("DROP TRIGGER refuse_b"));

    // Dismissing all remembers every refused pair.
    QVERIFY(m_lib->dismissAllProposals());
    QCOMPARE(value("SELECT COUNT(*) FROM enrich_proposal").toInt(), 0);
    // The inner query sorts by folder so that the joined text has a fixed order to compare with.
    QCOMPARE(value("SELECT group_concat(dir || '=' || mbid, ' ') FROM (SELECT * FROM enrich_refused ORDER BY dir)").toString(),
             QStringLiteral("@9/A=@9/A-new @9/B=@9/B-new @9/C=@9/C-new"));

    // Accepting all of new questions takes every new identity in one go.
    run("DELETE FROM enrich_refused");
    // C is not asked again, so two identities change. All three still have their old ones, since
    // the failed acceptance was rolled back and a dismissal leaves the identity alone.
    for (const char *d : {"@9/A", "@9/B"})
        addProposal(d, QStringLiteral("%1-new").arg(d), QStringLiteral("%1-old").arg(d), 100);
    m_lib->refreshProposalCount();
    QCOMPARE(m_lib->proposalCount(), 2);
    QVERIFY(m_lib->acceptAllProposals());
    QCOMPARE(value("SELECT COUNT(*) FROM enrich_album WHERE mbid LIKE '%-new'").toInt(), 2);
    QCOMPARE(m_lib->proposalCount(), 0);
}

void TestProposals::dismissedIsNeverAskedAgain()
{
    addIdentified("@9/Rec", "old-mbid");
    addProposal("@9/Rec", "new-mbid", "old-mbid", 100);
    m_lib->refreshProposalCount();
    QVERIFY(m_lib->dismissProposal("@9/Rec"));
    QCOMPARE(m_lib->proposalCount(), 0);
    // The dismissal moves the offered identity to enrich_refused, which is what the guards of
    // applyOrPropose() look at later.
    QCOMPARE(value("SELECT mbid FROM enrich_refused WHERE dir='@9/Rec'").toString(), QStringLiteral("new-mbid"));
    QCOMPARE(value("SELECT mbid FROM enrich_album WHERE dir='@9/Rec'").toString(), QStringLiteral("old-mbid"));

    // The same answer later neither proposes nor applies; another one is still asked.
    QSqlDatabase db = gui();
    QSqlQuery applyStatement(db), proposeStatement(db);
    QVERIFY(prepareApplyStatement(applyStatement));
    QVERIFY(prepareProposeStatement(proposeStatement));
    // All three answers go in one batch: the first two repeat the refused pair, once as a question
    // and once to be applied, and are left, so l is 2. The third offers another identity and makes
    // p 1.
    QList<AskAgainAnswer> answers{answer("@9/Rec", "new-mbid", "old-mbid", false),
                                  answer("@9/Rec", "new-mbid", "old-mbid", true),
                                  answer("@9/Rec", "third-mbid", "old-mbid", false)};
    int a = 0, p = 0, c = 0, l = 0;
    QVERIFY(applyOrPropose(*m_lib, answers, db, applyStatement, proposeStatement, 1, &a, &p, &c, &l));
    QCOMPARE(a, 0);
    QCOMPARE(p, 1);
    QCOMPARE(l, 2);
    QCOMPARE(value("SELECT mbid FROM enrich_proposal WHERE dir='@9/Rec'").toString(), QStringLiteral("third-mbid"));
}

void TestProposals::uncertainRecords()
{
    // Without an album database the list is empty.
    addIdentified("/srv/music/Night", test::fixtureMbid(1), "MB_MAYBE"); // a plain path, under no anchor
    // The record is stored as uncertain already, but there is no release to show beside it, so it
    // is not listed.
    QVERIFY(m_lib->uncertainAlbums().isEmpty());

    QVERIFY(QDir().mkpath(mb::dataDir() + "/mb"));
    // The cache is reset after the database has been built, since the lookup above may have stored
    // that there was none.
    QVERIFY(test::makeAlbumDb(mb::oldDatabasePath(), 0, {QStringLiteral("--id-epoch"), QStringLiteral("0123456789ab")}));
    mb::resetCurrentDatabaseCache();
    // A fresh library: its own reader opens on the database now in place.
    m_lib.reset();
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
    // Gone is uncertain, but its identity is not in the album database. Sure has a release but no
    // doubt. Neither belongs in the list, which leaves the one record seeded before the library
    // was reopened.
    addIdentified("@9/Gone", "00000000-0000-0000-0000-000000000000", "MB_MAYBE");
    addIdentified("@9/Sure", test::fixtureMbid(4), "MB_OK");
    const QVariantList rows = m_lib->uncertainAlbums();
    QCOMPARE(rows.size(), 1);
    const QVariantMap row = rows.at(0).toMap();
    QCOMPARE(row.value("dir").toString(), QStringLiteral("/srv/music/Night"));
    // The folder's name is the last part of its path, also for a path that does not start with an
    // anchor.
    QCOMPARE(row.value("folder").toString(), QStringLiteral("Night"));
    // The keys that begin with tag hold the folder's own names and track count. Those without it,
    // further down, come from the release in the album database, so the listener can compare the
    // two.
    QCOMPARE(row.value("tagTitle").toString(), QStringLiteral("Old Title"));
    QCOMPARE(row.value("tagArtist").toString(), QStringLiteral("Old Artist"));
    QCOMPARE(row.value("tagTracks").toInt(), 6);
    QCOMPARE(row.value("mbid").toString(), test::fixtureMbid(1));
    QCOMPARE(row.value("title").toString(), QStringLiteral("Night Lanterns"));
    QCOMPARE(row.value("artist").toString(), QStringLiteral("Mira Okafor"));
    QCOMPARE(row.value("date").toString(), QStringLiteral("2001-04-12"));
    QCOMPARE(row.value("hasArt").toBool(), true);
}

// The test class is declared in this source file, so its moc output has to be included here as
// well.
VELMORA_TEST_MAIN(TestProposals)
#include "tst_proposals.moc"
