/*
 * Checks that Library::stepAlbumArtists splits a joint credit into one album_artist row per
 * artist, raises the mark tick and sends shelvesChanged once, and stays silent on a pass with
 * nothing to do. The database is made once; init and cleanup open and close the library around the
 * test. The test edits albums with plain SQL and calls the step by hand, so rows that vanish
 * between two passes were removed by the database itself.
 */
#include "library/library.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtTest/QSignalSpy>

using namespace velmora;
using velmora::test::LibrarianRig;
using velmora::test::LogCollector;

class TestAlbumArtistStep : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void stepWritesSignalsAndTheTriggersKeepUp();

private:
    void add(const QString &name, const QString &artist);
    LibrarianRig m_rig;
};

void TestAlbumArtistStep::initTestCase()
{
    QVERIFY(m_rig.makeAlbumDatabase());
}

void TestAlbumArtistStep::init()
{
    QVERIFY(m_rig.openLibrary());
}

void TestAlbumArtistStep::cleanup()
{
    m_rig.closeLibrary();
}

void TestAlbumArtistStep::add(const QString &name, const QString &artist)
{
    // A failed QVERIFY returns from this helper only: the test is marked as failed but its body
    // runs on.
    const qint64 id = m_rig.addRecord(LibrarianRig::dir(name), name, artist, {}, {});
    QVERIFY(id > 0);
    test::lib::run("UPDATE albums SET artist_search=? WHERE id=?", {artist.toLower(), id});
}

void TestAlbumArtistStep::stepWritesSignalsAndTheTriggersKeepUp()
{
    // Only a1 and a2 get rows: a3 and a4 name one artist each, and a5 credits Various Artists.
    add("a1", "Alpha feat. Beta");
    add("a2", "Gamma & Delta");
    add("a3", "Gamma");
    add("a4", "Delta");
    add("a5", "Various Artists feat. Beta");
    QCoreApplication::processEvents(); // the opening's own signals
    Library &library = m_rig.library();
    const int tickBefore = library.markTick();
    QSignalSpy shelves(&library, &Library::shelvesChanged);
    LogCollector log;
    QSqlDatabase db = test::lib::gui();
    library.stepAlbumArtists(db);
    QCOMPARE(LibrarianRig::rows("SELECT dir, akey, name FROM album_artist ORDER BY dir, akey"),
             (QStringList{"@1/a1|alpha|Alpha", "@1/a1|beta|Beta", "@1/a2|delta|Delta", "@1/a2|gamma|Gamma"}));
    QCOMPARE(LogCollector::count("[artists] 2 albums now stand under two artists (feat. / &)"), 1);
    QTRY_COMPARE(shelves.count(), 1);
    QCOMPARE(library.markTick(), tickBefore + 1);

    // Nothing changed: no write, no line, no signal.
    library.stepAlbumArtists(db);
    // Gives a signal queued by the second pass the chance to arrive; without it the count below
    // could pass too early.
    QCoreApplication::processEvents();
    QCOMPARE(shelves.count(), 1);
    QCOMPARE(LogCollector::count("[artists]"), 1);

    // A changed credit loses its rows at once, a removed album too; the next pass writes the new split.
    test::lib::run("UPDATE albums SET artist='Alpha feat. Epsilon' WHERE dir='@1/a1'");
    test::lib::run("DELETE FROM albums WHERE dir='@1/a2'");
    QCOMPARE(LibrarianRig::rows("SELECT dir FROM album_artist"), QStringList{});
    library.stepAlbumArtists(db);
    QCOMPARE(LibrarianRig::rows("SELECT dir, akey FROM album_artist ORDER BY akey"),
             (QStringList{"@1/a1|alpha", "@1/a1|epsilon"}));
    // Writing the same credit again keeps the rows.
    test::lib::run("UPDATE albums SET artist='Alpha feat. Epsilon' WHERE dir='@1/a1'");
    QCOMPARE(LibrarianRig::rows("SELECT dir FROM album_artist").size(), 2);
}

VELMORA_TEST_MAIN(TestAlbumArtistStep)
#include "tst_albumartiststep.moc"
