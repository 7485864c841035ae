// The families of versions rebuilt whole, as the organise run does after a new album database, and
// one listener's choice written with its family rebuilt at once, on generated libraries of 2,000
// and 10,000 albums in which about one album group in five is a family of two or three versions.
#include "benchsupport.h"
#include "library/details/versionwriters.h"
#include "library/families/rebuildqueue.h"
#include "library/library.h"
#include "library/schema/dbutil.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <cstdio>

namespace {

// Fills a new library by direct SQL, queues the key of every album group, times how long the queue
// takes to empty, then times 21 single choices on the rebuilt library. The filling step answers
// how many families it made, and the run prints a time only if the rebuild marked exactly that
// many faces. The order matters: rows, queue, rebuild, choices. This text ends each derived_from
// value and is also handed to the rebuild, so both must come from the same constant.
const QString kIdentity = QStringLiteral("schema=11 · id_epoch=bench · fold=");

// Albums of 10 tracks, each identified as a release of its own album; four album groups in twenty are
// families (two of three versions, two of two), the rest stand alone. Answers the families made.
int fill(QSqlDatabase &db, int albums)
{
    QSqlQuery q(db);
    // One transaction spans all the inserts; without it each of the two rows per album would be
    // committed on its own and the filling would take far longer.
    q.exec(QStringLiteral("BEGIN"));
    QSqlQuery album(db);
    album.prepare(QStringLiteral("INSERT INTO albums(dir, mtime, first_seen, title, artist, genre, tracklist, track_count, "
                                 "badge) VALUES(?, ?, ?, ?, ?, 'Folk', ?, 10, ?)"));
    QSqlQuery enrich(db);
    enrich.prepare(QStringLiteral("INSERT INTO enrich_album(dir, mbid, mb_status, confidence, work_id, mb_artist, "
                                  "derived_from) VALUES(?, ?, 'MB_OK', 1.0, ?, ?, ?)"));
    int families = 0;
    int i = 0;
    int group = 0;
    while (i < albums) {
        // Four groups in twenty are families: two of three versions, two of two.
        const int kind = group % 20;
        // Twenty groups hold 6 + 4 + 16 = 26 albums. For 2,000 albums that is 76 full rounds and
        // 24 albums more, which makes 308 families; 10,000 albums make 1,538. Both totals end on a
        // whole group. A total that cut a family short would still count it, and the check on
        // faces in main could then fail.
        const int members = kind == 0 || kind == 7 ? 3 : kind == 13 || kind == 17 ? 2 : 1;
        if (members > 1)
            ++families;
        // Four groups in a row share an artist, so main can work out a folder from the group
        // number alone.
        const QString artist = QStringLiteral("Artist %1").arg(group / 4);
        const QString title = QStringLiteral("Album %1").arg(group);
        // Titles and times depend on the group and the track but not on the member, so versions of
        // one album carry the same track list. The seconds run from 10 to 49 and need no padding.
        QJsonArray tracks;
        for (int t = 0; t < 10; ++t)
            tracks.append(QJsonObject{{"path", QStringLiteral("%1.flac").arg(t + 1)},
                                      {"title", QStringLiteral("Song %1 of %2").arg(t + 1).arg(group)},
                                      {"time", QStringLiteral("%1:%2").arg(3 + t % 3).arg(10 + group % 40)}});
        const QString list = QString::fromUtf8(QJsonDocument(tracks).toJson(QJsonDocument::Compact));
        // The second condition stops the filling at exactly the number of albums asked for, even
        // in the middle of a group.
        for (int m = 0; m < members && i < albums; ++m, ++i) {
            const QString dir = QStringLiteral("@1/%1/%2 (%3)").arg(artist, title).arg(m);
            const QString mbid = QStringLiteral("rel-%1").arg(i);
            // Values are bound by position, so these calls must keep the order of the columns in
            // the prepared statement.
            album.addBindValue(dir);
            album.addBindValue(1000 + i);
            album.addBindValue(1700000000 + i);
            album.addBindValue(title);
            album.addBindValue(artist);
            album.addBindValue(list);
            // Only the second member is given the higher rate, so the versions in a family differ
            // in their badge.
            album.addBindValue(m == 1 ? QStringLiteral("96kHz") : QStringLiteral("44.1kHz"));
            album.exec();
            enrich.addBindValue(dir);
            enrich.addBindValue(mbid);
            // The group's shared key: equal work_id values are what tie the members together,
            // while dir and mbid differ for each album.
            enrich.addBindValue(QStringLiteral("rg:%1").arg(group));
            enrich.addBindValue(artist);
            enrich.addBindValue(mbid + QLatin1Char('|') + kIdentity);
            enrich.exec();
        }
        ++group;
    }
    q.exec(QStringLiteral("COMMIT"));
    return families;
}

} // namespace

int main(int argc, char **argv)
{
    velmora::bench::BenchHome home;
    QCoreApplication app(argc, argv);
    // Only warnings and criticals keep their text, so other messages do not mix with the figures.
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}"));
    std::printf("bench_families: every family rebuilt in batches of 500 / 250 ms, and one star written with its family "
                "rebuilt at once\n");
    for (const int albums : {2000, 10000}) {
        // Declared before the library, so it is destroyed after it at the end of each round; the
        // second size does not start from the first one's rows.
        velmora::bench::BenchHome inner;
        Library lib;
        lib.waitForTidy();
        // Looks up an open connection by name, so the library must be constructed first.
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"));
        const int families = fill(db, albums);
        QSqlQuery q(db);
        // Groups that stand alone are queued too, so there are more keys than families: 2,000
        // albums make 1,538 groups but 308 families.
        q.exec(QStringLiteral("INSERT OR IGNORE INTO family_dirty SELECT DISTINCT work_id FROM enrich_album"));
        const qint64 queued = velmora::queryInt(db, QStringLiteral("SELECT count(*) FROM family_dirty"), 0);
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = velmora::bench::threadCpuMs();
        int rebuilt = 0, batches = 0;
        velmora::family::Rebuilt answer = velmora::family::Rebuilt::More;
        // Each call does one batch and answers More while keys remain. Any other answer ends the
        // loop, and only Done is accepted below.
        while (answer == velmora::family::Rebuilt::More) {
            int count = 0;
            answer = velmora::family::rebuildDirtyFamilies(db, 500, 250, kIdentity, {}, &count);
            rebuilt += count;
            ++batches;
        }
        const qint64 wallMs = wall.elapsed();
        const double cpuMs = velmora::bench::threadCpuMs() - cpuStart;
        const qint64 faces = velmora::queryInt(db, QStringLiteral("SELECT count(*) FROM albums WHERE face=1"), 0);
        // A rebuild that stopped early or marked the wrong number of faces must not be reported as
        // a fast one.
        if (answer != velmora::family::Rebuilt::Done || faces != families) {
            std::fprintf(stderr, "bench_families: the rebuild did not end well (%d faces of %d families)\n", int(faces), families);
            return 1;
        }
        QList<double> choices;
        for (int k = 0; k < 21; ++k) {
            // A member of the k-th family of three: album 0, 60, 120, ... hold them.
            const QString dir = QStringLiteral("@1/Artist %1/Album %2 (1)").arg((k * 20) / 4).arg(k * 20);
            // Group 20k has three members and its artist is 5k, so k = 3 gives "@1/Artist 15/Album
            // 60 (1)". The last, group 400, exists in the smaller library as well.
            QElapsedTimer t;
            t.start();
            // The callback writes the star under the key it is handed. The clock covers the whole
            // call, the family's rebuild included.
            const bool ok = velmora::family::writeVersionChoice(db, dir, [dir](QSqlDatabase &c, const QString &key) {
                return velmora::family::setStarRow(c, dir, key, QString(), true);
            });
            choices << double(t.nsecsElapsed()) / 1e6;
            if (!ok) {
                std::fprintf(stderr, "bench_families: the choice for %s was not written\n", qPrintable(dir));
                return 1;
            }
        }
        // Sorted so that index 10 of the 21 is the median and the last is the slowest.
        std::sort(choices.begin(), choices.end());
        std::printf("  %5d albums, %4d families (%lld keys queued): whole rebuild %lld ms wall, %.0f ms processor "
                    "(%d batches; goal < 2000 ms at 10,000); a star written and its family rebuilt: median %.1f ms, "
                    "slowest %.1f ms (goal < 50 ms)\n",
                    albums, families, queued, wallMs, cpuMs, batches, choices.at(choices.size() / 2), choices.last());
    }
    return 0;
}
