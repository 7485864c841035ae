// The librarian over 2,000 generated record folders against a generated album database (200,000
// releases unless told otherwise): identification alone (folders a second, on the bench thread
// with a connection of its own, as the organise thread does), then a whole organise run through the
// library's own start, with the longest step the GUI thread took while it ran.
// The folders are drawn from the generated releases: a barcode in a side file, names and track
// lengths, lengths alone under wrong names, names alone, and one in five about nothing known (names
// no release has, lengths none fits).
// bench_librarian [releases]
#include "benchsupport.h"
#include "machineload.h"
#include "unknownlengths.h"

#include "librarian/librarian.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "library/queries/searchfold.h"
#include "library/queries/searchtext.h"
#include "records/albumdbformat.h"
#include "records/albumdbopen.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QThread>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <cstdio>

using namespace velmora;

namespace {

// An upper limit: the query takes every seventh release from id 1000 on, that is 1004, 1011 and so
// on. With ids that run without gaps the 2,000th is 14,997, so a database of fewer releases gives
// fewer folders.
constexpr int folderCount = 2000;

// One record to be recognised. An empty barcode means that no side file is written, and a length
// of 0 means that the track is stored without a time.
struct Folder
{
    QString artist, title, barcode;
    QList<int> seconds;
};

bool makeDatabase(const QString &path, int releases)
{
    QProcess python;
    // Called by its full path, so the search path of the environment plays no part.
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/make-albumdb.py"), path,
                             QStringLiteral("--releases"), QString::number(releases)});
    // Waits up to an hour; a script that ends with an error counts as no database.
    return python.waitForFinished(3600000) && python.exitCode() == 0;
}

// The fixed order of the rows and the fixed seeds give the same folders at every run over the same
// database, which keeps the figures comparable. An empty list means that the database could not be
// opened.
QList<Folder> foldersFrom(const QString &path)
{
    QList<Folder> folders;
    {
        // The inner block makes the connection, its query and the known lengths go out of scope
        // before removeDatabase, which Qt wants called only when nothing uses the connection any
        // more.
        QSqlDatabase db;
        if (!mb::openAlbumDatabase(db, QStringLiteral("bench-folders"), path, mb::OpenMode::ReadOnly))
            return {};
        QSqlQuery q(db);
        q.exec(QStringLiteral("select r.artist, r.title, r.barcode, t.secs from release r join tracklist t on t.id = r.id "
                              "where r.id >= 1000 and r.id % 7 = 3 order by r.id limit %1")
                   .arg(folderCount));
        QRandomGenerator random(20261218);
        // Handed only to unknownLengths, so what is drawn from it does not shift the sequence of
        // the other generator.
        QRandomGenerator redraw(20261229);
        const bench::KnownLengths known(db);
        int i = 0;
        while (q.next()) {
            Folder folder;
            folder.artist = q.value(0).toString();
            folder.title = q.value(1).toString();
            const QList<int> seconds = mb::decodeSeconds(q.value(3).toByteArray());
            // The five kinds take turns, 400 of each in 2,000 folders. main counts false answers
            // by the rule that remainder 4 is the unknown kind, so the order of the cases must not
            // change.
            switch (i % 5) {
            // The easiest kind: barcode, names and lengths are all those of the release.
            case 0:
                folder.barcode = q.value(2).toString();
                folder.seconds = seconds;
                break;
            case 1:
                folder.seconds = seconds;
                break;
            case 2:
                // Each length moves by -1, 0 or 1 second, so 200 becomes 199, 200 or 201. With the
                // title replaced and the artist empty, only the lengths can lead to the release.
                for (int s : seconds)
                    folder.seconds.append(s + int(random.bounded(3)) - 1);
                folder.title = QStringLiteral("Unknown Album %1").arg(i);
                folder.artist.clear();
                break;
            case 3:
                // Zeros keep the number of tracks but leave them without times.
                for (int k = 0; k < seconds.size(); ++k)
                    folder.seconds.append(0);
                break;
            default:
                folder.title = QStringLiteral("Zyxwv Qqq %1").arg(i);
                folder.artist = QStringLiteral("Nobody Here %1").arg(i);
                // At least three tracks, even when the release the folder was drawn from has
                // fewer.
                folder.seconds = bench::unknownLengths(known, std::max(3, int(seconds.size())), random, redraw);
                break;
            }
            folders.append(folder);
            ++i;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-folders"));
    return folders;
}

// The records written straight into the library, each with a real folder (a side file holds the
// barcode where there is one).
bool fill(Library &lib, const QString &music, const QList<Folder> &folders)
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"));
    // The key of the music folder that main has just added. Records are stored under this key,
    // while their folders on disk are made under the plain path.
    const QString rootKey = lib.folderKeys().value(0);
    QSqlQuery q(db);
    // The records and both search tables are written in one transaction, so another connection
    // sees all of them or none.
    q.exec(QStringLiteral("BEGIN"));
    QSqlQuery album(db);
    // Eight values are bound for each record, in the order of the columns; mtime is 1 and the
    // genre is empty for all of them.
    album.prepare(QStringLiteral("INSERT INTO albums(dir, mtime, title, artist, genre, track_count, tracklist, search, "
                                 "artist_search, track_search) VALUES(?,1,?,?,'',?,?,?,?,?)"));
    int i = 0;
    for (const Folder &folder : folders) {
        // A hundred records to a folder: number 1234 becomes "12/record 1234". main reads the
        // number after the last space to tell which kind a record is, so the name must keep that
        // form.
        const QString name = QStringLiteral("%1/record %2").arg(i / 100).arg(i);
        QDir().mkpath(music + QLatin1Char('/') + name);
        if (!folder.barcode.isEmpty()) {
            QFile side(music + QLatin1Char('/') + name + QStringLiteral("/info.txt"));
            if (side.open(QIODevice::WriteOnly))
                side.write(("Barcode: " + folder.barcode + "\n").toUtf8());
        }
        QVariantList tracks;
        int k = 0;
        for (int s : folder.seconds) {
            // The values in braces are evaluated from left to right, so the title sees the number
            // already raised: the first track is "01.flac" and "Track 1".
            QVariantMap track{{QStringLiteral("path"), QStringLiteral("%1.flac").arg(++k, 2, 10, QLatin1Char('0'))},
                              {QStringLiteral("title"), QStringLiteral("Track %1").arg(k)}};
            // 245 seconds become "4:05". There is no hour part: 3,700 seconds are "61:40".
            if (s > 0)
                track.insert(QStringLiteral("time"), QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0')));
            tracks << track;
        }
        album.addBindValue(rootKey + QLatin1Char('/') + name);
        album.addBindValue(folder.title);
        album.addBindValue(folder.artist);
        album.addBindValue(int(tracks.size()));
        album.addBindValue(QString::fromUtf8(QJsonDocument::fromVariant(tracks).toJson(QJsonDocument::Compact)));
        // The three search columns are filled with the program's own functions, because these rows
        // do not come from a scan.
        album.addBindValue(searchFold(folder.title + QLatin1Char(' ') + folder.artist));
        album.addBindValue(sortKey(folder.artist));
        album.addBindValue(trackSearchText(tracks));
        if (!album.exec())
            return false;
        ++i;
    }
    // The search tables are emptied and filled again from the albums table, so that their rows
    // match the records just inserted.
    q.exec(QStringLiteral("DELETE FROM albums_fts"));
    q.exec(QStringLiteral("INSERT INTO albums_fts(rowid,search) SELECT id,search FROM albums"));
    q.exec(QStringLiteral("DELETE FROM tracks_fts"));
    q.exec(QStringLiteral("INSERT INTO tracks_fts(rowid,track) SELECT id,track_search FROM albums"));
    return q.exec(QStringLiteral("COMMIT"));
}

int count(const QString &sql)
{
    // With -1 as the fallback, a query that gives nothing is not mistaken for a count of zero.
    return int(scalarOr(QSqlDatabase::database(QStringLiteral("velmora")), sql, -1));
}

} // namespace

int main(int argc, char **argv)
{
    // Made before the application and the library, so that both start with the benchmark's home in
    // place.
    bench::BenchHome home;
    QCoreApplication app(argc, argv);
    // Only warnings and critical messages get a text, which keeps the program's other messages out
    // of the figures.
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}"));
    Library::setFirstLookFallbackMs(-1);
    // Text that is not a number gives 0 releases.
    const int releases = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200000;

    const QString albumDb = home.path() + QStringLiteral("/albums-%1.db").arg(releases);
    QElapsedTimer made;
    made.start();
    if (!makeDatabase(albumDb, releases)) {
        std::printf("could not write the album database\n");
        return 1;
    }
    const QList<Folder> folders = foldersFrom(albumDb);
    std::printf("album database of %d releases (%s), %lld folders, ready in %.1f s (not measured)\n", releases,
                qPrintable(albumDb), qint64(folders.size()), made.nsecsElapsed() / 1e9);
    // Identification below is handed the path directly; the organise run is given none, so the
    // path has to be noted before it starts.
    mb::noteCurrentDatabasePath(albumDb);

    const QString music = home.path() + QStringLiteral("/Music");
    QDir().mkpath(music);
    Library lib;
    // The library's own work has to end before fill writes into its tables. The music folder is
    // still empty when it is added, so the records come from fill alone.
    lib.waitForTidy();
    lib.addFolder(music);
    bench::waitWhileBusy(lib);
    if (!fill(lib, music, folders)) {
        std::printf("could not write the records\n");
        return 1;
    }

    // Identification alone, as the organise thread calls it; the album database's own indexes are
    // made first and not counted.
    double identifyS = 0;
    int identified = 0;
    QString identifyLoad;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_identify"));
        // A second connection to the file that the library has open. It sees the records because
        // fill has committed them.
        db.setDatabaseName(libraryDbPath());
        db.open();
        mb::Matcher matcher(albumDb);
        bool canIdentify = true;
        QElapsedTimer indexes;
        indexes.start();
        // Two answers are needed: the call must succeed and canIdentify must still be true.
        // Otherwise there is nothing to measure.
        if (!Librarian::of(lib).ensureMatcherIndexes(db, matcher, &canIdentify) || !canIdentify) {
            std::printf("the album database's indexes were not made\n");
            return 1;
        }
        std::printf("%-52s %9.1f s\n", "its indexes made (not measured)", indexes.nsecsElapsed() / 1e9);
        QElapsedTimer clock;
        clock.start();
        identifyLoad = bench::machineLoad();
        // Both passes lie within the clock, and their results are added up to the number of
        // recognised records.
        identified = Librarian::of(lib).identify(db, matcher, {}, 0) + Librarian::of(lib).retryWithBoxIndex(db, matcher, {}, 0);
        identifyS = clock.nsecsElapsed() / 1e9;
        identifyLoad += QStringLiteral(", ") + bench::machineLoad();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_identify"));
    // Counts every record that was given a status, whatever it is, so it can be larger than the
    // number recognised.
    const int answered = count(QStringLiteral("SELECT count(*) FROM enrich_album WHERE mb_status IS NOT NULL"));
    QStringList statuses;
    int falseAnswers = 0;
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("velmora")));
        // Records without a status appear as "none", so the list accounts for every row in the
        // table.
        q.exec(QStringLiteral("SELECT coalesce(mb_status,'none'), count(*) FROM enrich_album GROUP BY 1 ORDER BY 1"));
        while (q.next())
            statuses << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
        // Every fifth folder ("record 4", "record 9", ...) is about nothing known.
        q.exec(QStringLiteral("SELECT dir FROM enrich_album WHERE mb_status IN ('MB_OK','MB_MAYBE')"));
        while (q.next()) {
            const QString dir = q.value(0).toString();
            // "record 1234" gives 1234, whose remainder by 5 is 4: it has a made-up name and
            // lengths, so either status is a false answer. "record 1235" is not counted.
            if (dir.mid(dir.lastIndexOf(QLatin1Char(' ')) + 1).toInt() % 5 == 4)
                ++falseAnswers;
        }
    }

    // The whole run through the library's own start, every record new again.
    QSqlQuery(QSqlDatabase::database(QStringLiteral("velmora"))).exec(QStringLiteral("DELETE FROM enrich_album"));
    QSqlQuery(QSqlDatabase::database(QStringLiteral("velmora"))).exec(QStringLiteral("DELETE FROM meta WHERE key='mb_db_stamp'"));
    double longestGuiMs = 0;
    double longestAtS = 0;
    double longestCpuMs = 0;
    const QString runLoad = bench::machineLoad();
    QElapsedTimer run;
    run.start();
    {
        QElapsedTimer step;
        step.start();
        // The call that starts the run is timed as the first step. If it stays the longest, the
        // moment printed for it is 0.0 s. The processor time covers only the steps of the loop
        // below.
        lib.organiseLibrary();
        longestGuiMs = step.nsecsElapsed() / 1e6;
    }
    // Noted right after the call, since scanning() is false again once a run has ended and could
    // not tell that from one that never began.
    const bool started = lib.scanning();
    // The limit of 30 minutes keeps a run that does not end from holding the benchmark for ever.
    while (lib.scanning() && run.elapsed() < 1800000) {
        QElapsedTimer step;
        step.start();
        const double cpuBefore = bench::threadCpuMs();
        // One pass over the waiting events is one step: a window would be unable to react for that
        // long.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longestCpuMs = std::max(longestCpuMs, bench::threadCpuMs() - cpuBefore);
        if (step.nsecsElapsed() / 1e6 > longestGuiMs) {
            longestGuiMs = step.nsecsElapsed() / 1e6;
            longestAtS = run.nsecsElapsed() / 1e9;
        }
        // The pause lies outside the timed step. Without it this loop would keep a processor busy
        // that the organising work could use.
        QThread::usleep(200);
    }
    const double runS = run.nsecsElapsed() / 1e9;
    const int runRecognised = count(QStringLiteral("SELECT count(*) FROM enrich_album WHERE mb_status='MB_OK'"));

    std::printf("%-52s %9d\n", "cores", QThread::idealThreadCount());
    std::printf("%-52s %9lld\n", "folders", qint64(folders.size()));
    // 2,000 folders in 8 seconds would be 250 a second, above the 200 asked for. The load before
    // and after is printed beside it, as a busy machine lowers the rate.
    bench::figure("identification alone, folders a second", folders.size() / identifyS, "f/s",
                  qPrintable(QStringLiteral(">= 200 a second (load %1)").arg(identifyLoad)));
    std::printf("%-52s %9d recognised, %d answered (%s) in %.1f s\n", "  its answers", identified, answered,
                qPrintable(statuses.join(QStringLiteral(", "))), identifyS);
    bench::figure("  false answers among the unknown folders", falseAnswers, "", "0");
    // Checked only here, so the figures for identification are printed even when the run did not
    // start.
    if (!started) {
        std::printf("the organise run did not start — nothing more measured\n");
        return 1;
    }
    bench::figure("whole organise run, folders a second", folders.size() / runS, "f/s",
                  qPrintable(QStringLiteral("- (load %1)").arg(runLoad)));
    std::printf("%-52s %9.1f s, %d recognised\n", "  its length", runS, runRecognised);
    bench::figure("longest GUI-thread step while it ran", longestGuiMs, "ms", "<= 2 ms");
    std::printf("%-52s %9.1f s\n", "  when it came", longestAtS);
    // On a busy machine the wall clock also counts the time the thread waited for a processor.
    bench::figure("longest GUI-thread step by processor time", longestCpuMs, "ms", "<= 2 ms");
    // A figure that misses its limit does not change the exit code; the limit is only printed next
    // to it.
    return 0;
}
