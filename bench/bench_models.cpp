// List-model figures on a library of 10,000 albums and 120,000 tracks written into the real schema:
// the wall's first page and a page deep in the list, ranked searches of 1, 3 and 6 words, and the
// grouped find for a common word. Each figure is the question on a job's own connection, then the
// whole round trip through the model, with the longest step the GUI thread took meanwhile.
#include "app/startup/startup.h"
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "library/queries/searchfold.h"
#include "library/queries/searchtext.h"
#include "common/sqliteopen.h"
#include "models/albumpagemodel.h"
#include "models/albumpages.h"
#include "models/artistindexmodel.h"
#include "models/findmodel.h"
#include "models/findquery.h"
#include "models/rankedsearch.h"
#include "models/shelfindexmodel.h"
#include "models/topresultsmodel.h"

#include "benchlibrary.h"
#include "benchsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThreadPool>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace velmora;

namespace {

using velmora::bench::median;

using velmora::bench::albumCount;
using velmora::bench::tracksPerAlbum;
using velmora::bench::word;
using velmora::bench::fill;

// The question alone, on a connection like a job's, median of seven.
double onConnection(const std::function<void(const QSqlDatabase &)> &question)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("velmora_bench"));
    db.setDatabaseName(libraryDbPath());
    openSqlite(db, 8000);
    mapForReading(db); // as every job's connection does
    QList<double> ms;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer t;
        t.start();
        question(db);
        ms << t.nsecsElapsed() / 1e6;
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("velmora_bench"));
    return median(ms);
}

// Runs the event loop until done() holds; the longest single pass of the loop is the longest step
// the GUI thread took.
struct RoundTrip
{
    double ms = 0;
    double longestGuiMs = 0;
};
RoundTrip roundTrip(const std::function<void()> &start, const std::function<bool()> &done)
{
    RoundTrip r;
    QElapsedTimer total;
    total.start();
    {
        QElapsedTimer step;
        step.start();
        start();
        r.longestGuiMs = step.nsecsElapsed() / 1e6;
    }
    while (!done() && total.elapsed() < 20000) {
        QElapsedTimer step;
        step.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        r.longestGuiMs = std::max(r.longestGuiMs, step.nsecsElapsed() / 1e6);
    }
    r.ms = total.nsecsElapsed() / 1e6;
    return r;
}

void report(const char *what, double questionMs, const RoundTrip &trip)
{
    std::printf("%-40s job %7.2f ms  round trip %7.2f ms  longest GUI step %5.2f ms   goal < 20 ms, GUI < 2 ms\n", what,
                questionMs, trip.ms, trip.longestGuiMs);
}

QString titleAt(AlbumPageModel &m, int row)
{
    return m.data(m.index(row), Qt::UserRole + 8).toString();
}

} // namespace

int main(int argc, char **argv)
{
    velmora::prepareProcess();
    velmora::bench::BenchHome home;
    QCoreApplication app(argc, argv);
    velmora::bench::quietLibrary();
    velmora::bench::makeLibrary(home.path(), [](Library &) { return true; });
    Library lib; // opened again, as a launch opens the filled library: its readiness flags set
    lib.waitForTidy();
    flags::albumSearchReady = true; // the index was built whole above
    flags::trackSearchReady = true;
    std::printf("library: %d albums, %d tracks; index ready %d, families ready %d\n", lib.albumCount(),
                albumCount * tracksPerAlbum, int(albumSearchReady()), int(wallHiddenReady()));

    int rockCount = 0;
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("velmora")));
        q.exec(QStringLiteral("SELECT COUNT(*) FROM album_shelf WHERE genre='Rock'"));
        rockCount = q.next() ? q.value(0).toInt() : 0;
    }
    albumpages::View rockView;
    rockView.genre = QStringLiteral("Rock");

    // The wall's first page and a page deep in a shelf (artist order), and the whole library by title.
    {
        const double job = onConnection([&](const QSqlDatabase &db) { albumpages::readPage(db, rockView, false, 0, rockCount, {}); });
        AlbumPageModel m;
        m.setGenre(QStringLiteral("Rock"));
        m.setInitialCount(rockCount);
        m.setLibraryTotal(albumCount);
        roundTrip([] {}, [&] { return m.count() == rockCount; });
        report("wall: first page of a shelf", job, roundTrip([&] { titleAt(m, 0); }, [&] { return !titleAt(m, 0).isEmpty(); }));
        const int deep = (rockCount - 1) / 100;
        const double deepJob =
            onConnection([&](const QSqlDatabase &db) { albumpages::readPage(db, rockView, false, deep, rockCount, {}); });
        report("wall: last page of the shelf", deepJob,
               roundTrip([&] { titleAt(m, deep * 100); }, [&] { return !titleAt(m, deep * 100).isEmpty(); }));
    }
    {
        albumpages::View all;
        all.order = QStringLiteral("title");
        const double job = onConnection([&](const QSqlDatabase &db) { albumpages::readPage(db, all, true, 80, albumCount, {}); });
        AlbumPageModel m;
        m.setOrder(QStringLiteral("title"));
        m.setLibraryTotal(albumCount);
        const double countJob = onConnection([&](const QSqlDatabase &db) { albumpages::countAlbums(db, all, {}); });
        report("wall: count of the whole library", countJob, roundTrip([] {}, [&] { return m.count() == albumCount; }));
        report("wall: page 80 of the library by title", job,
               roundTrip([&] { titleAt(m, 8000); }, [&] { return !titleAt(m, 8000).isEmpty(); }));
    }
    {
        AlbumPageModel m;
        m.setRecent(true);
        report("wall: recent shelf (count and first page)", 0,
               roundTrip([] {}, [&] { return m.count() > 0 && !titleAt(m, 0).isEmpty(); }));
    }

    // Ranked searches and the top results model.
    for (const char *text : {"love", "love night blue", "love night blue river dream road"}) {
        const QString t = QString::fromLatin1(text);
        const double job = onConnection([&](const QSqlDatabase &db) { rankedsearch::rankedAlbumSearch(db, t, QString(), QString(), 12); });
        TopResultsModel m;
        bool arrived = false;
        QObject::connect(&m, &TopResultsModel::countChanged, [&] { arrived = true; });
        const QByteArray label = QByteArray("ranked search: ") + QByteArray::number(t.split(' ').size()) + " word(s)";
        report(label.constData(), job, roundTrip([&] { m.setSearchQuery(t); }, [&] { return arrived; }));
        // Enter's best match as the window asks it: on the pool, the GUI thread only hands it out.
        bool best = false;
        QObject::connect(&m, &TopResultsModel::bestMatchArrived, [&] { best = true; });
        const double bestJob =
            onConnection([&](const QSqlDatabase &db) { rankedsearch::rankedAlbumSearch(db, t, QString(), QString(), 1); });
        report("  best match for Enter", bestJob, roundTrip([&] { m.requestBestMatch(t); }, [&] { return best; }));
    }

    // The grouped find for a common word, and one see-all page of its tracks.
    {
        const QString t = QStringLiteral("love");
        const double job = onConnection([&](const QSqlDatabase &db) {
            findquery::findAll(db, t, QString(), 12, 0, 0, {}, [](const QVariantMap &m) { return QJsonObject::fromVariantMap(m); }, true);
        });
        FindModel m;
        bool arrived = false;
        QObject::connect(&m, &FindModel::foundChanged, [&] { arrived = true; });
        report("findAll: a common word", job, roundTrip([&] { m.setTerm(t); }, [&] { return arrived; }));
        const double page = onConnection([&](const QSqlDatabase &db) {
            findquery::findAll(db, t, QStringLiteral("albums"), 12, 100, 100, {},
                               [](const QVariantMap &m) { return QJsonObject::fromVariantMap(m); }, true);
        });
        std::printf("%-40s job %7.2f ms\n", "findAll: albums page 2 of a common word", page);
        for (const char *kind : {"artists", "albums", "tracks", "genres"}) {
            const double one = onConnection([&](const QSqlDatabase &db) {
                findquery::findAll(db, t, QString::fromLatin1(kind), 12, 12, 0, {},
                                   [](const QVariantMap &m) { return QJsonObject::fromVariantMap(m); }, true);
            });
            std::printf("  findAll group %-26s job %7.2f ms\n", kind, one);
        }
    }

    // The directories.
    {
        const double job = onConnection([&](const QSqlDatabase &db) { ShelfIndexModel::countShelves(db, {}, {}, {}, albumCount); });
        ShelfIndexModel m;
        m.setLib(&lib);
        report("shelf directory", job, roundTrip([] {}, [&] { return m.count() > 0; }));
        const double artists = onConnection([&](const QSqlDatabase &db) { ArtistIndexModel::readArtists(db, {}, QStringLiteral("amount"), 0); });
        ArtistIndexModel a;
        a.setSort(QStringLiteral("amount"));
        a.setLib(&lib);
        report("artist directory by amount", artists, roundTrip([] {}, [&] { return a.count() > 0; }));
    }
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}
