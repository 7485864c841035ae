// Scan commit figures: the first look of a library of 20,000 tracks (2,000 albums of 10) written
// as a full look, and an ordinary look in which 1% of the album folders changed.
#include "library/library.h"
#include "library/commit/scancommit.h"
#include "common/sqliteopen.h"
#include "library/schema/dbutil.h"

#include "benchsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <cstdio>

namespace {

// The two counts multiply to the 20,000 tracks named in the printed labels. Those labels are plain
// text, so a change here has to be carried into them by hand.
constexpr int albumCount = 2000;
constexpr int tracksPerAlbum = 10;

// The goal is only printed beside the figure; nothing compares the two, so a missed goal does not
// change the exit code.
void line(const char *what, double ms, const char *goal)
{
    std::printf("%-52s %9.1f ms   goal %s\n", what, ms, goal);
}

// Everything except the title follows from i, so building an album again gives the same folder,
// tracks and artist. Ten albums in a row share an artist (10 to 19 are Artist 1), and every third
// album has two genres. Track t = 2 of album 5 gets the time 5:07, from 3 + 2 % 4 and (5 + 2) %
// 60.
QVariantMap record(const QString &music, int i, const QString &title)
{
    const QString folder = velmora::bench::albumFolder(music, i);
    QVariantList tracks;
    for (int t = 0; t < tracksPerAlbum; ++t)
        tracks << QVariantMap{{QStringLiteral("path"), folder + QStringLiteral("/%1 Song.flac").arg(t + 1, 2, 10, QLatin1Char('0'))},
                              {QStringLiteral("title"), QStringLiteral("Song %1 of album %2").arg(t + 1).arg(i)},
                              {QStringLiteral("artist"), QStringLiteral("Artist %1").arg(i / 10)},
                              {QStringLiteral("time"), QStringLiteral("%1:%2").arg(3 + t % 4).arg((i + t) % 60, 2, 10, QLatin1Char('0'))}};
    return {{QStringLiteral("path"), folder},
            {QStringLiteral("title"), title},
            {QStringLiteral("artist"), QStringLiteral("Artist %1").arg(i / 10)},
            {QStringLiteral("genre"), i % 3 ? QStringLiteral("Rock") : QStringLiteral("Jazz \u00b7 Blues")},
            {QStringLiteral("cover"), folder + QStringLiteral("/folder.jpg")},
            {QStringLiteral("badge"), QStringLiteral("FLAC")},
            {QStringLiteral("tracks"), tracksPerAlbum},
            {QStringLiteral("base"), QStringLiteral("#202020")},
            {QStringLiteral("accent"), QStringLiteral("#e0e0e0")},
            {QStringLiteral("tracklist"), tracks},
            {QStringLiteral("mixtape"), false}};
}

// The stored stamps and ids of every album row, by full path.
void storedState(QSqlDatabase &db, const QString &rootKey, const QString &music, velmora::ScanLook &look)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT dir, mtime, id FROM albums"));
    while (q.next()) {
        // The prefix as long as the root key is cut off the stored dir and the music path put in
        // its place, so that stored and scanned stamps are keyed by the same full paths.
        const QString path = music + q.value(0).toString().mid(rootKey.size());
        look.stored.insert(path, q.value(1).toLongLong());
        look.storedIds.insert(path, q.value(2).toLongLong());
    }
}

} // namespace

int main(int argc, char **argv)
{
    velmora::bench::BenchHome home;
    QCoreApplication app(argc, argv);
    // Only the looks the benchmark asks for run, never one of their own in the middle of a figure.
    Library::setFirstLookFallbackMs(-1);
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}"));

    const QString music = home.path() + QStringLiteral("/Music");
    QDir().mkpath(music);
    Library lib;
    lib.waitForTidy();
    lib.addFolder(music);
    // The look that adding the folder asks for writes through the same connection name.
    velmora::bench::waitWhileBusy(lib);
    // The list's first key, or an empty string when the folder was not taken in, which ends the
    // run before anything is timed.
    const QString rootKey = lib.folderKeys().value(0);
    if (rootKey.isEmpty()) {
        std::printf("no anchor for the music folder — nothing measured\n");
        return 1;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("velmora_scan"));
    db.setDatabaseName(velmora::libraryDbPath());
    if (!velmora::openSqlite(db, 8000))
        return 1;
    // As the look thread's connection: the log is copied into the file after the commit.
    velmora::holdCheckpoints(db);

    QList<QVariantMap> records;
    // Records and stamps outlive the single looks: the changes of one run are the starting state
    // of the next.
    QHash<QString, qint64> stamps;
    for (int i = 0; i < albumCount; ++i) {
        records << record(music, i, QStringLiteral("Album %1").arg(i));
        stamps.insert(records.last().value(QStringLiteral("path")).toString(), 1700000000000LL + i);
    }

    {
        // The stored stamps and ids stay empty here, so the commit is told of no earlier album.
        velmora::ScanLook look;
        look.full = true;
        for (const QVariantMap &r : std::as_const(records))
            look.records << r;
        look.scanned = stamps;
        QElapsedTimer t;
        t.start();
        const double cpu = velmora::bench::threadCpuMs();
        const bool ok = lib.commitScan(db, look.records, look.scanned, look.stored, look.storedIds, look.full, look.kept);
        line(ok ? "first look, 2,000 albums / 20,000 tracks (full)" : "first look FAILED", t.nsecsElapsed() / 1e6, "< 250 ms");
        line("  the same, CPU time of the committing thread", velmora::bench::threadCpuMs() - cpu, "-");
        t.restart();
        // Timed apart from the commit, since checkpoints are held on this connection until asked
        // for.
        velmora::checkpointNow(db);
        line("  the checkpoint after it (once the shelf is shown)", t.nsecsElapsed() / 1e6, "-");
    }
    std::printf("albums stored: %lld\n", velmora::scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM albums"), -1));

    QList<double> runs;
    bool allOk = true;
    for (int run = 0; run < 5; ++run) {
        velmora::ScanLook look;
        // Read again for every run, because the commit before it changed the rows, and read before
        // the clock starts.
        storedState(db, rootKey, music, look);
        // 1% of the folders changed: new stamps and a new title; the rest as they were.
        for (int i = 0; i < albumCount; ++i) {
            QVariantMap r = records.at(i);
            const QString path = r.value(QStringLiteral("path")).toString();
            // Run 0 takes albums 0, 100, up to 1900, run 4 takes 4, 104, up to 1904: 20 of 2,000
            // each time, and no album twice.
            if (i % 100 == run) {
                r.insert(QStringLiteral("title"), QStringLiteral("Album %1, look %2").arg(i).arg(run));
                stamps[path] += 1;
                // Kept for the later runs; otherwise they would offer the old title under the
                // already raised stamp.
                records[i] = r;
            }
            // Unchanged albums are handed over too, so the commit gets all 2,000 records and has
            // to tell the changed ones apart.
            look.records << r;
            look.scanned.insert(path, stamps.value(path));
        }
        QElapsedTimer t;
        t.start();
        // The commit stands left of the && so that it still runs after an earlier failure, while
        // one failure keeps allOk false to the end.
        allOk = lib.commitScan(db, look.records, look.scanned, look.stored, look.storedIds, look.full, look.kept) && allOk;
        runs << t.nsecsElapsed() / 1e6;
        // Outside the timed part, so that one run's log is not left for the next to carry.
        velmora::checkpointNow(db);
    }
    std::sort(runs.begin(), runs.end());
    // Index 2 of the five sorted times is the median.
    line(allOk ? "ordinary look, 1% of folders changed (median of 5)" : "ordinary look FAILED", runs.at(2), "< 200 ms");
    db.close();
    // Qt wants no QSqlDatabase object left on a connection when it is removed, so the handle is
    // emptied first.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("velmora_scan"));
    return 0;
}
