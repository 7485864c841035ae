// The record page over a generated library: from openRecord to the first frame of the whole page
// (head, tracklist, folds, folder line), for records of 12 and of 300 tracks; then the scene
// graph's time per frame while the page's answers arrive and its sleeve faces turn.
#include "app/window/invokebyname.h"
#include "library/library.h"

#include "benchlibrary.h"
#include "benchsupport.h"
#include "programwindow.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickWindow>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <atomic>
#include <cstdio>

using namespace velmora;

namespace {

using velmora::bench::median;

// One record of 300 tracks on two discs beside the generated ones.
void addLongRecord(Library &lib, const QString &dir)
{
    QVariantList tracks;
    for (int t = 0; t < 300; ++t)
        tracks << QVariantMap{{"title", QStringLiteral("Part %1 of the long record").arg(t + 1)},
                              {"time", "3:21"}, {"disc", t < 150 ? 1 : 2}};
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("velmora")));
    q.prepare(QStringLiteral("INSERT INTO albums(dir, mtime, title, artist, genre, track_count, tracklist, search, "
                             "first_seen, year) VALUES(?,?,?,?,?,?,?,?,?,?)"));
    q.addBindValue(dir);
    q.addBindValue(1700000000000LL);
    q.addBindValue(QStringLiteral("The Long Record"));
    q.addBindValue(QStringLiteral("Long Artist"));
    q.addBindValue(QStringLiteral("Classical"));
    q.addBindValue(300);
    q.addBindValue(QString::fromUtf8(QJsonDocument::fromVariant(tracks).toJson(QJsonDocument::Compact)));
    q.addBindValue(QStringLiteral("the long record long artist"));
    q.addBindValue(1700000000000LL);
    q.addBindValue(2001);
    q.exec();
}

QStringList someFolders(int n)
{
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("velmora")));
    q.exec(QStringLiteral("SELECT dir FROM albums WHERE track_count = 12 ORDER BY id LIMIT %1").arg(n));
    QStringList dirs;
    while (q.next())
        dirs << q.value(0).toString();
    return dirs;
}

// Milliseconds from the call to the swap of the first frame that shows the record: the window
// tells on the GUI thread, before it synchronises a frame, whether the page holds the record yet.
double openToFrame(QQuickWindow *window, const QVariantMap &album, const char *how = "openRecord")
{
    const QString path = album.value(QStringLiteral("path")).toString();
    std::atomic<bool> shown{false};
    std::atomic<qint64> swappedAt{-1};
    QElapsedTimer clock;
    QEventLoop loop;
    auto before = QObject::connect(window, &QQuickWindow::afterAnimating, window, [&] {
        if (!shown && window->property("npPath").toString() == path)
            shown = true;
    }, Qt::DirectConnection);
    auto after = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (shown && swappedAt.load() < 0) {
            swappedAt = clock.nsecsElapsed();
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        }
    }, Qt::DirectConnection);
    clock.start();
    if (qstrcmp(how, "openRecord") == 0)
        invokeByName(window, how, {album, false});
    else
        invokeByName(window, how, {album, 0, false});
    window->requestUpdate();
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(before);
    QObject::disconnect(after);
    return swappedAt.load() / 1e6;
}

// Returns false when the page did not load.
bool runAt(int albums, const QString &home)
{
    {
        const QString music = home + QStringLiteral("/Music");
        QDir().mkpath(music);
        Library lib;
        lib.waitForTidy();
        lib.addFolder(music);
        bench::waitWhileBusy(lib);
        bench::fill(lib, albums);
        addLongRecord(lib, lib.folderKeys().value(0) + QStringLiteral("/Long Artist/The Long Record"));
        lib.recountAlbums();
        std::printf("library: %d albums\n", lib.albumCount());
    }
    bench::ProgramWindow program;
    QQuickWindow *window = program.load();
    if (!window)
        return false;
    window->resize(1400, 1000);
    window->show();
    // The window builds the record page in the background 1.5 s after it starts; a listener's
    // first record comes later than that.
    QEventLoop settle;
    QTimer::singleShot(3000, &settle, &QEventLoop::quit);
    settle.exec();

    const QStringList dirs = someFolders(21);
    const QString longKey = program.library.folderKeys().value(0) + QStringLiteral("/Long Artist/The Long Record");
    QList<double> shortOpens, longOpens, pageOnly;
    for (int run = 0; run < dirs.size(); ++run) {
        shortOpens << openToFrame(window, program.library.albumByDir(dirs.at(run)));
        // The page alone: openAlbum asks the worker nothing before the page changes.
        QEventLoop between;
        QTimer::singleShot(60, &between, &QEventLoop::quit);
        between.exec();
        pageOnly << openToFrame(window, program.library.albumByDir(dirs.at((run + 1) % dirs.size())), "openAlbum");
        // The answers of one record come and go before the next opens.
        QEventLoop pause;
        QTimer::singleShot(60, &pause, &QEventLoop::quit);
        pause.exec();
        if (run % 2 == 0) {
            longOpens << openToFrame(window, program.library.albumByDir(longKey));
            QTimer::singleShot(60, &pause, &QEventLoop::quit);
            pause.exec();
        }
    }
    char what[120];
    std::snprintf(what, sizeof what, "%d albums: openRecord to the page's first frame, 12 tracks (median of %lld)",
                  albums, qlonglong(shortOpens.size()));
    bench::figure(what, median(shortOpens), "ms", "< 100 ms");
    // The first open after the start, on the page built in the background (opened sooner, the
    // page is built then, at 150 ms or so).
    std::snprintf(what, sizeof what, "%d albums: the first openRecord after the start", albums);
    bench::figure(what, shortOpens.value(0), "ms", "< 100 ms");
    std::snprintf(what, sizeof what, "%d albums: openAlbum (no version question) to that frame (median of %lld)",
                  albums, qlonglong(pageOnly.size()));
    bench::figure(what, median(pageOnly), "ms", "—");
    std::snprintf(what, sizeof what, "%d albums: openRecord, 300 tracks on two discs (median of %lld)", albums,
                  qlonglong(longOpens.size()));
    bench::figure(what, median(longOpens), "ms", "< 100 ms");

    // Frames while a record's answers arrive and its faces turn: open, then turn a face every 120 ms.
    QList<double> frames;
    QElapsedTimer frameClock;
    bool measuring = false;
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [&frameClock] { frameClock.start(); },
                     Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (measuring && frameClock.isValid())
            frames << frameClock.nsecsElapsed() / 1e6;
    }, Qt::DirectConnection);
    // The frame that first shows a record is timed above; these are the frames after it.
    for (int run = 0; run < 6; ++run) {
        openToFrame(window, program.library.albumByDir(run % 2 ? longKey : dirs.at(run)));
        measuring = true;
        for (int face = 1; face <= 6; ++face) {
            QEventLoop turn;
            QTimer::singleShot(120, &turn, &QEventLoop::quit);
            turn.exec();
            window->setProperty("pageIndex", face % 2);
        }
        measuring = false;
    }
    std::sort(frames.begin(), frames.end());
    std::snprintf(what, sizeof what, "%d albums: worst frame after it, while answers and rows arrive and faces turn (%lld frames)",
                  albums, qlonglong(frames.size()));
    bench::figure(what, frames.isEmpty() ? 0 : frames.last(), "ms", "<= 16 ms");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList args = bench::argumentList(argc, argv);
    const int albums = args.value(1).toInt() > 0 ? args.value(1).toInt() : bench::albumCount;
    bench::BenchHome home;
    QGuiApplication app(argc, argv);
    bench::quietLibrary();
    if (!bench::useAlsaNull(home.path()))
        return 1;
    return runAt(albums, home.path()) ? 0 : 1;
}
