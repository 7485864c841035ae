// The models over libraries they cannot read as expected: an empty one, a file that is no database,
// and one written by a newer build whose columns and views have moved. Every answer is empty or
// what could be read; nothing fails loudly, nothing is written.
#include "library/schema/dbutil.h"
#include "models/albumpagemodel.h"
#include "models/artistindexmodel.h"
#include "models/findmodel.h"
#include "models/findquery.h"
#include "models/rankedsearch.h"
#include "models/shelfindexmodel.h"
#include "models/topresultsmodel.h"
#include "models/trackresultsmodel.h"
#include "libraryfixture.h"
#include "modelsfixture.h"
#include "testmain.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtTest/QAbstractItemModelTester>

using namespace velmora;
using namespace velmora::test;

namespace {
QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Every model asked the same questions; true when each answered (or stayed empty) in time.
struct Answers
{
    int wall = -1, shelves = -1, artists = -1, tracks = -1, top = -1;
    bool findAnswered = false;
    QVariantMap found;
};

Answers askEverything(Library *lib)
{
    Answers a;
    AlbumPageModel wall;
    QAbstractItemModelTester t1(&wall, QAbstractItemModelTester::FailureReportingMode::QtTest);
    wall.setGenre(QStringLiteral("Rock"));
    wall.setInitialCount(-1);
    ShelfIndexModel shelves;
    shelves.setLib(lib);
    ArtistIndexModel artists;
    artists.setLib(lib);
    TrackResultsModel tracks;
    tracks.setSearchQuery(QStringLiteral("love"));
    TopResultsModel top;
    top.setSearchQuery(QStringLiteral("road"));
    FindModel find;
    QObject::connect(&find, &FindModel::foundChanged, [&] { a.findAnswered = true; });
    find.setTerm(QStringLiteral("love"));
    QTest::qWait(100);
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(100);
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(50);
    for (int row = 0; row < wall.rowCount(); ++row)
        wall.data(wall.index(row), Qt::UserRole + 1);
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(50);
    a.wall = wall.rowCount();
    a.shelves = shelves.rowCount();
    a.artists = artists.rowCount();
    a.tracks = tracks.rowCount();
    a.top = top.rowCount();
    a.found = find.found();
    return a;
}
} // namespace

class TestBadLibrary : public QObject
{
    Q_OBJECT

private slots:
    void emptyLibrary()
    {
        LookFixture f;
        QVERIFY(f.isValid());
        const Answers a = askEverything(&f.library());
        QCOMPARE(a.wall, 0);
        QCOMPARE(a.shelves, 0);
        QCOMPARE(a.artists, 0);
        QCOMPARE(a.tracks, 0);
        QCOMPARE(a.top, 0);
        QVERIFY(a.findAnswered);
        QVERIFY(a.found.isEmpty());
        const QJsonObject all = findquery::findAll(f.db(), QStringLiteral("love"), QString(), 12, 0, 0, {},
                                                   [](const QVariantMap &m) { return QJsonObject::fromVariantMap(m); }, true);
        QCOMPARE(all.value("albumsTotal").toInt(), 0);
        QCOMPARE(all.value("tracksTotal").toInt(), 0);
    }

    void fileThatIsNoDatabase()
    {
        lib::removeLibraryFiles();
        {
            QFile f(libraryDbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, '\x5a'));
        }
        const QByteArray before = fileHash(libraryDbPath());
        const Answers a = askEverything(nullptr);
        QCOMPARE(a.wall, 0);
        QCOMPARE(a.tracks, 0);
        QCOMPARE(a.top, 0);
        QVERIFY(a.found.isEmpty());
        QCOMPARE(fileHash(libraryDbPath()), before);
        lib::removeLibraryFiles();
    }

    void libraryOfANewerBuild()
    {
        {
            LookFixture f;
            QVERIFY(f.isValid());
            QVERIFY(commitAlbums(f, searchAlbums()));
            // A later build renamed a column the searches read and dropped a view the wall reads.
            QVERIFY(f.run(QStringLiteral("UPDATE meta SET value='9999' WHERE key='schema_version'")));
            QVERIFY(f.run(QStringLiteral("DROP VIEW album_wall")));
            QVERIFY(f.run(QStringLiteral("ALTER TABLE albums RENAME COLUMN track_search TO track_text")));
        }
        Library library;
        library.waitForTidy();
        QVERIFY(libraryFromNewerVersion());
        const QByteArray before = fileHash(libraryDbPath());
        const Answers a = askEverything(&library);
        QCOMPARE(a.wall, 0); // the shelf reads album_wall, which is gone
        QCOMPARE(a.shelves, 0); // so does the directory
        QCOMPARE(a.artists, 0); // the artist source reads the renamed column too
        QCOMPARE(a.tracks, 0); // the track search reads the renamed column
        QCOMPARE(a.top, 0);
        QVERIFY(a.findAnswered);
        QVERIFY(!a.found.value("tracks").isValid() || a.found.value("tracks").toList().isEmpty());
        QVERIFY(rankedsearch::rankedAlbumSearch(QSqlDatabase::database(QStringLiteral("velmora")), QStringLiteral("road"),
                                                QString(), QString(), 5)
                    .isEmpty());
        QCOMPARE(fileHash(libraryDbPath()), before);
    }
};

VELMORA_TEST_MAIN(TestBadLibrary)
#include "tst_badlibrary.moc"
