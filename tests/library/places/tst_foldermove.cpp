/*
 * Takes a music folder through its move with a complete Library: the request, the next launch, the
 * result and the undo. A folder sharing its anchor with others is only written down in the meta
 * table, and the next Library opened on the same database carries the move out, so tests destroy
 * and rebuild m_lib to play a relaunch. A folder that is alone at the top of its anchor moves at
 * once, by changing the anchor's path. Outcomes are read from the Library's signals, from
 * placeNote() and from raw rows through gui(). Anchors, settings and database outlast a Library,
 * so init() clears them and makeLibrary() must come before any request.
 */
#include "library/places/anchorstore.h"
#include "library/places/musicfolders.h"
#include "library/scan/look.h"
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "common/loc.h"
#include "common/platform.h"
#include "common/settings.h"
#include "libraryfixture.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <memory>

using namespace velmora;
using namespace velmora::test::lib;

namespace {

// Gives the first column of every row as text. A query that fails yields an empty list, just as
// one without rows does.
QStringList column(const QString &sql)
{
    QStringList out;
    QSqlQuery q(gui());
    q.exec(sql);
    while (q.next())
        out << q.value(0).toString();
    return out;
}

} // namespace

class TestFolderMove : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void moveAtNextLaunchAndUndo();
    void anchorFollows_data();
    void anchorFollows();
    void requestsRefused_data();
    void requestsRefused();
    void pendingMoveDropped_data();
    void pendingMoveDropped();
    void brakeAnswers();

private:
    // Anchor 1 at <music>/Old holding the music folders A (two records) and B (one record).
    void makeLibrary(bool withB = true);
    QString why(QSignalSpy &done);
    QString music(const QString &rest) const { return m_music->path() + rest; }
    std::unique_ptr<Library> m_lib;
    QTemporaryDir m_mountDir;
    // Owned by this class: made in init() and deleted in cleanup(), so each data row starts with
    // an empty folder tree. m_mountDir, by contrast, serves all tests.
    QTemporaryDir *m_music = nullptr;
};

void TestFolderMove::initTestCase()
{
    // A root file system with no UUID: an anchor stands for its own folder.
    velmora::test::lib::useRootOnlyMounts(m_mountDir);
}

void TestFolderMove::init()
{
    // Must happen while no Library is open; cleanup() has already closed the one from the test
    // before.
    velmora::test::lib::removeLibraryFiles();
    Settings().clear();
    // The anchor list belongs to the process, not to a Library. Left over, it would resolve @1 to
    // the folder of an earlier test.
    loc::setAnchors({});
    m_music = new QTemporaryDir;
}

void TestFolderMove::cleanup()
{
    // The Library goes first, so that nothing is still using the music folders when they are
    // deleted.
    m_lib.reset();
    delete m_music;
    m_music = nullptr;
}

// Opens the Library twice. The first opening creates the tables, which are then filled by hand
// with known keys; the second reads them as a normal launch would.
void TestFolderMove::makeLibrary(bool withB)
{
    for (const char *d : {"/Old/A/r1", "/Old/A/r2", "/Old/B/r3"})
        QVERIFY(QDir().mkpath(music(d)));
    m_lib = std::make_unique<Library>();
    // The start-up work has to be over before the rows are replaced, or it could write among them.
    m_lib->waitForTidy();
    run("DELETE FROM anchor");
    // No uuid, in keeping with the mounts set up in initTestCase(): this anchor is known by its
    // path alone.
    run("INSERT INTO anchor(id, uuid, inner, at) VALUES(1, NULL, '', ?)", {music("/Old")});
    run("DELETE FROM root");
    run("INSERT INTO root(dir, pos) VALUES('@1/A', 0)");
    QStringList records{"@1/A/r1", "@1/A/r2"};
    if (withB) {
        run("INSERT INTO root(dir, pos) VALUES('@1/B', 1)");
        records << "@1/B/r3";
    }
    for (const QString &r : records)
        run("INSERT INTO albums(dir, mtime, title) VALUES(?, 1, 'x')", {r});
    // Opened again so that the folder list and anchors come from the rows above.
    m_lib.reset();
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
    // Shows that the second opening took the key as written and did not place the folder under
    // some other anchor.
    QCOMPARE(m_lib->folderKeys().first(), QStringLiteral("@1/A"));
}

// Gives the text of the next relocateDone. The spy is looked at before waiting, because some
// answers are sent during the call itself and waiting would then miss them. Taking the signal out
// lets a later call wait for the next one. An empty text means the move went through.
QString TestFolderMove::why(QSignalSpy &done)
{
    if (done.isEmpty() && !done.wait(5000))
        return QStringLiteral("<no answer>");
    return done.takeFirst().at(1).toString();
}

void TestFolderMove::moveAtNextLaunchAndUndo()
{
    makeLibrary();
    // Both records of A exist at the new place, so the move is accepted without a question.
    QVERIFY(QDir().mkpath(music("/New/A/r1")));
    QVERIFY(QDir().mkpath(music("/New/A/r2")));
    {
        QSignalSpy done(m_lib.get(), &Library::relocateDone);
        // The trailing slash is deliberate: the new anchor's path is expected without it further
        // down. An empty return value means the request was taken.
        QCOMPARE(m_lib->relocateFolder("@1/A", music("/New/A/")), QString());
        // Folder B shares anchor 1, so the anchor cannot simply be pointed elsewhere and the move
        // has to wait for the next opening.
        QCOMPARE(why(done), QStringLiteral("restart"));
        // The playlist stores an absolute path below the old folder, so it shows after the
        // relaunch whether tracks are carried along.
        m_lib->createPlaylist("Trip");
        m_lib->addToPlaylist("Trip", {QVariantMap{{"title", "One"}, {"path", music("/Old/A/r1/01.flac")}}});
        // Nothing moves before the next opening, and no second request is taken meanwhile.
        QCOMPARE(column("SELECT dir FROM albums ORDER BY dir"), (QStringList{"@1/A/r1", "@1/A/r2", "@1/B/r3"}));
        QSignalSpy failed(m_lib.get(), &Library::saveFailed);
        QCOMPARE(m_lib->relocateFolder("@1/B", music("/New/B")),
                 QStringLiteral("A folder is waiting to finish moving. Open Velmora again first."));
        QCOMPARE(failed.size(), 1);
    }

    m_lib.reset();
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
    QCOMPARE(m_lib->placeNote(), QStringLiteral("Your music folder is now %1. Everything moved with it.").arg(music("/New/A")));
    // A now has anchor 2 for itself, so @1/A/r1 became @2/r1, while B keeps its key under anchor
    // 1.
    QCOMPARE(column("SELECT dir FROM albums ORDER BY dir"), (QStringList{"@1/B/r3", "@2/r1", "@2/r2"}));
    // The moved folder keeps its position at the head of the list.
    QCOMPARE(column("SELECT dir FROM root ORDER BY pos"), (QStringList{"@2", "@1/B"}));
    QCOMPARE(column("SELECT at FROM anchor WHERE id=2"), QStringList{music("/New/A")});
    QVERIFY(!metaHas(gui(), "relocate_pending"));
    QCOMPARE(metaValue(gui(), "relocate_fresh:@2"), QStringLiteral("1"));
    // The undo record holds all that is needed to go back: the key now, the key before, the anchor
    // made for the move and the old absolute path.
    const QJsonObject undo = QJsonDocument::fromJson(metaValue(gui(), "relocate_undo").toUtf8()).object();
    QCOMPARE(undo.value("from").toString(), QStringLiteral("@2"));
    QCOMPARE(undo.value("to").toString(), QStringLiteral("@1/A"));
    QCOMPARE(undo.value("anchor").toInt(), 2);
    QCOMPARE(undo.value("was").toString(), music("/Old/A"));
    // Resolving works from the anchors in memory, so this shows that they were renewed along with
    // the rows.
    QCOMPARE(loc::resolveKey("@2/r1"), music("/New/A/r1"));
    // Playlist tracks follow the moved folder at the same opening.
    const QVariantList trip = m_lib->playlists().at(m_lib->playlistIndex("Trip")).toMap().value("tracks").toList();
    QCOMPARE(trip.size(), 1);
    QCOMPARE(trip.at(0).toMap().value("path").toString(), music("/New/A/r1/01.flac"));

    {
        // Only the last moved folder can be undone; anything else is ignored without a word.
        QSignalSpy done(m_lib.get(), &Library::relocateDone);
        QSignalSpy failed(m_lib.get(), &Library::saveFailed);
        m_lib->undoMove("@1/B");
        QVERIFY(done.isEmpty() && failed.isEmpty());
        QVERIFY(!metaHas(gui(), "relocate_pending"));
        // A brake row of the folder that did not move; the last check of this test needs it to
        // show that the undo clears the rows of all folders.
        run("INSERT INTO meta(key, value) VALUES('relocate_held:@1/B', '2/3')");
        // Undoing is itself a pending move: it is only noted here and carried out by the next
        // opening.
        m_lib->undoMove("@2");
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.at(0).at(1).toString(), QStringLiteral("restart-undo"));
    }

    m_lib.reset();
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
    QCOMPARE(m_lib->placeNote(), QStringLiteral("The folder is back where it was."));
    QCOMPARE(column("SELECT dir FROM albums ORDER BY dir"), (QStringList{"@1/A/r1", "@1/A/r2", "@1/B/r3"}));
    // Keys and order are exactly those from before the move.
    QCOMPARE(column("SELECT dir FROM root ORDER BY pos"), (QStringList{"@1/A", "@1/B"}));
    // The anchor the move made is gone with it; the brake rows of every folder are cleared.
    QCOMPARE(column("SELECT id FROM anchor"), QStringList{"1"});
    QCOMPARE(column("SELECT key FROM meta WHERE key LIKE 'relocate%'"), QStringList());
}

void TestFolderMove::anchorFollows_data()
{
    // The folders in present are created below /Moved. why is the text expected from relocateDone,
    // and notice the one from saveFailed.
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<bool>("anyway");
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("followed");
    QTest::newRow("all records there") << QStringList{"/A/r1", "/A/r2", "/B/r3"} << false << "" << "" << true;
    QTest::newRow("one missing: asked") << QStringList{"/A/r1", "/A/r2"} << false << "ask" << "" << false;
    // With anyway set the question is skipped, but the user is still told how many records were
    // missing.
    QTest::newRow("one missing, anyway: told") << QStringList{"/A/r1", "/A/r2"} << true << ""
                                               << "Moved. 1 of the 3 records checked was not found there." << true;
    QTest::newRow("two missing, anyway: told") << QStringList{"/A/r1"} << true << ""
                                               << "Moved. 2 of the 3 records checked were not found there." << true;
    // The new folder exists but holds none of the records. That is refused even with anyway, and
    // the text goes out through both signals.
    QTest::newRow("none there, even anyway") << QStringList{"/other"} << true
                                             << "Your records are not in that folder. Nothing was changed."
                                             << "Your records are not in that folder. Nothing was changed." << false;
}

// A folder alone on its anchor, with nothing else of the library there, takes the anchor along.
void TestFolderMove::anchorFollows()
{
    QFETCH(QStringList, present);
    QFETCH(bool, anyway);
    QFETCH(QString, why);
    QFETCH(QString, notice);
    QFETCH(bool, followed);
    makeLibrary();
    for (const QString &p : present)
        QVERIFY(QDir().mkpath(music("/Moved") + p));
    QSignalSpy done(m_lib.get(), &Library::relocateDone);
    QSignalSpy failed(m_lib.get(), &Library::saveFailed);
    QSignalSpy ask(m_lib.get(), &Library::relocateAsk);
    // The key of the anchor's own top: the anchor follows whatever else lies on it.
    run("UPDATE root SET dir='@1' WHERE dir='@1/A'");
    // Only the music folder B leaves the list. Its album row stays, which is why three records are
    // checked and B/r3 counts as one of them.
    run("DELETE FROM root WHERE dir='@1/B'");
    QSqlDatabase db = gui();
    // The rows were changed behind the Library's back, so its list in memory must be read again
    // before the request.
    m_lib->musicFolders().reloadFolders(libint::rootKeys(db));
    // The folder is named by its absolute path here, not by its key. An empty return value says
    // only that the check has begun; the outcome, even a refusal, comes with the signal.
    QCOMPARE(m_lib->relocateFolder(music("/Old"), music("/Moved"), anyway), QString());
    // The fetched variable why hides the helper of the same name, hence this->.
    QCOMPARE(this->why(done), why);
    QCOMPARE(failed.isEmpty() ? QString() : failed.last().at(0).toString(), notice);
    QCOMPARE(column("SELECT at FROM anchor WHERE id=1"), QStringList{followed ? music("/Moved") : music("/Old")});
    QCOMPARE(ask.size(), why == "ask" ? 1 : 0);
    // Arguments 2 and 3 of the question are the records found and the records checked. They are
    // folded into one number, so 2 of 3 gives 23.
    if (why == "ask")
        QCOMPARE(ask.at(0).at(2).toInt() * 10 + ask.at(0).at(3).toInt(), 2 * 10 + 3);
    if (followed)
        QCOMPARE(m_lib->folders().first(), music("/Moved"));
    // The anchor's path was changed on the spot, so there is neither a pending move nor an undo
    // record.
    QVERIFY(!metaHas(gui(), "relocate_pending"));
    QVERIFY(!metaHas(gui(), "relocate_undo"));
}

void TestFolderMove::requestsRefused_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("text");
    const QString cannot = "That folder could not be followed.";
    QTest::newRow("to the root folder") << "@1/A" << "/" << cannot;
    // The place that @1/A already resolves to.
    QTest::newRow("to where it is now") << "@1/A" << "%1/Old/A" << cannot;
    QTest::newRow("a path under no anchor") << "/nowhere/at/all" << "%1/New/A" << cannot;
    QTest::newRow("an empty new place") << "@1/A" << "" << cannot;
}

void TestFolderMove::requestsRefused()
{
    QFETCH(QString, root);
    QFETCH(QString, now);
    QFETCH(QString, text);
    makeLibrary();
    QSignalSpy done(m_lib.get(), &Library::relocateDone);
    QSignalSpy failed(m_lib.get(), &Library::saveFailed);
    // Only paths with the placeholder are filled in; the slash and the empty path must reach the
    // call as they are.
    QCOMPARE(m_lib->relocateFolder(root, now.contains("%1") ? now.arg(m_music->path()) : now), text);
    // A refusal is reported three ways, by return value, relocateDone and saveFailed, and all
    // before the call returns, so nothing has to be waited for.
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(1).toString(), text);
    QCOMPARE(failed.size(), 1);
    QVERIFY(!metaHas(gui(), "relocate_pending"));
    QCOMPARE(column("SELECT at FROM anchor"), QStringList{music("/Old")});
}

void TestFolderMove::pendingMoveDropped_data()
{
    QTest::addColumn<QString>("pending");
    QTest::addColumn<QString>("note");
    // Nothing creates /Gone, whereas /New exists, so the other rows cannot fail merely for want of
    // the target.
    QTest::newRow("the new place has gone")
        << R"({"kind":"move","from":"@1/A","to":"%1/Gone"})"
        << "The folder you pointed at is not there now, so nothing was changed. Try Moved? Find it… again.";
    QTest::newRow("a folder no longer in the list")
        << R"({"kind":"move","from":"@1/Z","to":"%1/New"})"
        << "A folder you moved is no longer in your list, so nothing was changed.";
    // A record that makes no sense, like the broken JSON below, is dropped without a note to the
    // user.
    QTest::newRow("a from that is no key") << R"({"kind":"move","from":"/abs","to":"%1/New"})" << "";
    // The target @1/B/x lies inside the music folder @1/B, which is enough to refuse the undo.
    QTest::newRow("undo onto another music folder")
        << R"({"kind":"undo","from":"@1/A","to":"@1/B/x","anchor":0})"
        << "The old place is already one of your folders, so the move was not undone.";
    QTest::newRow("not a JSON object") << "{{{not json" << "";
}

// A pending move that cannot be carried out is dropped and leaves every key and anchor as it was.
void TestFolderMove::pendingMoveDropped()
{
    QFETCH(QString, pending);
    QFETCH(QString, note);
    makeLibrary();
    QVERIFY(QDir().mkpath(music("/New")));
    // An empty undo record, there only to see whether it survives the opening.
    run("INSERT OR REPLACE INTO meta(key, value) VALUES('relocate_undo', '{}')");
    // Written straight into the table, as relocateFolder() would turn down some of these at once.
    // What counts here is how the next opening deals with them.
    run("INSERT INTO meta(key, value) VALUES('relocate_pending', ?)",
        {pending.contains("%1") ? pending.arg(m_music->path()) : pending});
    m_lib.reset();
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
    QCOMPARE(m_lib->placeNote(), note);
    QVERIFY(!metaHas(gui(), "relocate_pending"));
    QCOMPARE(column("SELECT dir FROM albums ORDER BY dir"), (QStringList{"@1/A/r1", "@1/A/r2", "@1/B/r3"}));
    QCOMPARE(column("SELECT id FROM anchor"), QStringList{"1"});
    // Only an undo that was refused takes the undo row with it.
    QCOMPARE(metaHas(gui(), "relocate_undo"), !pending.contains("undo"));
}

void TestFolderMove::brakeAnswers()
{
    makeLibrary();
    // State after a move whose next look found records missing: fresh marks the moved folder, held
    // is the brake that waits for the user's answer.
    run("INSERT INTO meta(key, value) VALUES('relocate_fresh:@1/A', '1'), ('relocate_held:@1/A', '2/2')");
    QSignalSpy folders(m_lib.get(), &Library::foldersChanged);
    // Taken as a baseline, since opening the Library may have asked for looks already.
    const int looks = m_lib->look().lookRequests();

    // A path that is no key is ignored: no signal, and both rows stay.
    m_lib->answerMoved("/no/key", true);
    QCOMPARE(folders.size(), 0);
    QCOMPARE(column("SELECT key FROM meta WHERE key LIKE 'relocate%' ORDER BY key"),
             (QStringList{"relocate_fresh:@1/A", "relocate_held:@1/A"}));

    // Keep them: only the mark goes; the brake stays for the next look.
    m_lib->answerMoved("@1/A", false);
    QCOMPARE(folders.size(), 1);
    QCOMPARE(column("SELECT key FROM meta WHERE key LIKE 'relocate%' ORDER BY key"), QStringList{"relocate_fresh:@1/A"});
    QCOMPARE(m_lib->look().lookRequests(), looks);

    // Remove them: accepted, the mark goes and a look is asked for to release the brake.
    run("INSERT INTO meta(key, value) VALUES('relocate_held:@1/A', '2/2')");
    // The accept row is what records the consent. The fresh mark stays beside it, and exactly one
    // more look is requested.
    m_lib->answerMoved("@1/A", true);
    QCOMPARE(folders.size(), 2);
    QCOMPARE(column("SELECT key FROM meta WHERE key LIKE 'relocate%' ORDER BY key"),
             (QStringList{"relocate_accept:@1/A", "relocate_fresh:@1/A"}));
    QCOMPARE(m_lib->look().lookRequests(), looks + 1);
}

VELMORA_TEST_MAIN(TestFolderMove)
#include "tst_foldermove.moc"
