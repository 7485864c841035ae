// The radio over a generated library of 10,000 albums on seven shelves: the library profile's
// build, one planning round of a running station, and a new station's first picks.
#include "benchsupport.h"
#include "library/schema/dbutil.h"
#include "library/schema/schemaladder.h"
#include "radio/libraryprofile.h"
#include "radio/planner.h"
#include "radio/pulsecache.h"
#include "radio/radiostation.h"
#include "radio/seeding.h"
#include "radio/stationstate.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <algorithm>

using namespace velmora;

namespace {

using velmora::bench::median;

// At ten tracks each this makes 100,000 tracks.
constexpr int albums = 10000;
const char *const shelves[] = {"Jazz", "Rock", "Classical", "Blues", "Electronic", "Folk", "Soul"};

// Every track of the generated library points at one of `links` links to one noise file, so
// that a planning round measures new pulses as it would on real music.
bool fill(QSqlDatabase &db, const QString &linkDir, int links)
{
    // The inserts below need the finished schema, so a failure of either step ends the fill before
    // anything is written.
    if (!QSqlQuery(db).exec(QStringLiteral("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT)"))
        || !runSchemaLadder(db, schemaSteps(), schemaStepCount(), currentSchemaVersion, nullptr, nullptr, nullptr, nullptr))
        return false;
    // One transaction holds all the rows, over 43,000 of them; otherwise SQLite would commit after
    // each insert.
    QSqlQuery(db).exec(QStringLiteral("BEGIN"));
    // Each statement is prepared once and run many times. Values are bound by position, so the
    // order of the addBindValue calls must follow the columns.
    QSqlQuery album(db), genre(db), person(db);
    album.prepare(QStringLiteral("INSERT INTO albums(dir, mtime, title, artist, track_count, tracklist, year, artist_search) "
                                 "VALUES(?, 1, ?, ?, 10, ?, ?, ?)"));
    genre.prepare(QStringLiteral("INSERT INTO album_genre(dir, genre, share, top) VALUES(?, ?, ?, ?)"));
    person.prepare(QStringLiteral("INSERT INTO album_person(dir, person) VALUES(?, ?)"));
    for (int i = 0; i < albums; ++i) {
        // Eight albums go to an artist, which makes 1,250 artists: album 100 belongs to Artist 12.
        // The stations in main name their seeds by this same pattern, so the two must change
        // together.
        const QString dir = QStringLiteral("@1/Artist %1/Album %2").arg(i / 8).arg(i);
        QJsonArray tracks;
        // Times run from 3:10 to 6:31, and the seconds stay between 10 and 37, so they need no
        // padding. With 3,000 links, album 0 takes links 0 to 9 and album 300 starts at link 0
        // again.
        for (int t = 0; t < 10; ++t)
            tracks.append(QJsonObject{{"title", QStringLiteral("Song %1 of %2").arg(t).arg(i)},
                                      {"time", QStringLiteral("%1:%2").arg(3 + t % 4).arg(10 + t * 3)},
                                      {"path", QStringLiteral("%1/%2.wav").arg(linkDir).arg((i * 10 + t) % links)}});
        album.addBindValue(dir);
        album.addBindValue(QStringLiteral("Album %1").arg(i));
        album.addBindValue(QStringLiteral("Artist %1").arg(i / 8));
        album.addBindValue(QString::fromUtf8(QJsonDocument(tracks).toJson(QJsonDocument::Compact)));
        // Only ten years occur, seven apart from 1950 to 2013, since the step of 7 divides 70.
        album.addBindValue(1950 + (i * 7) % 70);
        album.addBindValue(QStringLiteral("artist %1").arg(i / 8));
        if (!album.exec())
            return false;
        const int main = i % 7;
        genre.addBindValue(dir);
        genre.addBindValue(QString::fromLatin1(shelves[main]));
        // An album's shares add up to 1000. Every third album splits them 700 to 300 with the next
        // shelf, wrapping at the end: album 6 is Soul with some Jazz.
        genre.addBindValue(i % 3 == 0 ? 700 : 1000);
        genre.addBindValue(1);
        genre.exec();
        if (i % 3 == 0) {
            genre.addBindValue(dir);
            genre.addBindValue(QString::fromLatin1(shelves[(main + 1) % 7]));
            genre.addBindValue(300);
            genre.addBindValue(0);
            genre.exec();
        }
        // The two ranges, 0 to 399 and 400 to 1699, do not overlap, so an album never lists the
        // same person twice. Album 401 gets players 1 and 801.
        for (int p : {i % 400, 400 + i % 1300}) {
            person.addBindValue(dir);
            person.addBindValue(QStringLiteral("Player %1").arg(p));
            person.exec();
        }
    }
    return QSqlQuery(db).exec(QStringLiteral("COMMIT"));
}

} // namespace

int main(int argc, char **argv)
{
    bench::BenchHome home;
    QCoreApplication app(argc, argv);
    {
        // The block bounds the life of the handle, because removeDatabase() below it expects no
        // copy of the connection to be left.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-radio"));
        db.setDatabaseName(libraryDbPath());
        const QString linkDir = home.path() + QStringLiteral("/noise");
        const int links = 3000;
        QDir().mkpath(linkDir);
        const QString noise = home.path() + QStringLiteral("/noise.wav");
        // Seven minutes of noise outlast the longest track time written by fill(). The tremolo
        // swells it twice a second, which gives it a regular beat.
        if (!bench::runTool(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", "-b", "16", noise, "synth", "420", "pinknoise",
                                                     "vol", "0.3", "tremolo", "2", "60"})) {
            std::fprintf(stderr, "sox could not make the noise\n");
            return 1;
        }
        // The links give 3,000 separate paths for the disk space of one WAV of about 74 MB.
        for (int l = 0; l < links; ++l)
            QFile::link(noise, QStringLiteral("%1/%2.wav").arg(linkDir).arg(l));
        if (!db.open() || !fill(db, linkDir, links)) {
            std::fprintf(stderr, "the library could not be written\n");
            return 1;
        }

        QList<double> builds;
        for (int run = 0; run < 7; ++run) {
            QElapsedTimer t;
            t.start();
            const radio::ProfilePtr p = radio::buildLibraryProfile(db, nullptr);
            // Read while the profile is still held, so freeing it is not part of the time.
            builds.append(t.nsecsElapsed() / 1e6);
        }
        bench::figure("library profile of 10,000 albums, median of 7", median(builds), "ms", "< 300 ms");

        radio::PulseFile pulses;
        radio::StationState state(db, nullptr, nullptr, false);
        radio::seedStation(state, pulses, QStringLiteral("@1/Artist 12/Album 100"), QString(), 8, 0);
        QList<double> rounds;
        QList<double> roundsCpu;
        int measured = 0;
        // The state carries over from round to round, so these are 40 successive steps of one
        // station and not 40 fresh starts.
        for (int round = 0; round < 40; ++round) {
            QElapsedTimer t;
            t.start();
            const double cpu = bench::threadCpuMs();
            const qsizetype before = state.pulseMemo.size();
            radio::planBatch(state, 1);
            rounds.append(t.nsecsElapsed() / 1e6);
            // The growth of the memo over a round is the number of pulses new to it; the sum is
            // reported below against a limit per round.
            measured += int(state.pulseMemo.size() - before);
            // Processor time beside the clock time shows how much of a round this thread spent
            // working and how much waiting.
            roundsCpu.append(bench::threadCpuMs() - cpu);
        }
        bench::figure("one planning round (one pick), median of 40", median(rounds), "ms", "< 150 ms");
        bench::figure("— new pulses measured over the 40 rounds", measured, "", "at most 3 a round");
        bench::figure("— its processor time on the planning thread", median(roundsCpu), "ms", "—");
        // The state holds handles of its own, which are let go before the connection is closed; db
        // itself goes at the end of the block.
        state.pulseDb = QSqlDatabase();
        state.db = QSqlDatabase();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-radio"));

    QList<double> firsts;
    for (int run = 0; run < 5; ++run) {
        radio::RadioStation station;
        QEventLoop loop;
        QElapsedTimer t;
        QObject::connect(&station, &radio::RadioStation::picks, &loop, &QEventLoop::quit);
        QObject::connect(&station, &radio::RadioStation::dry, &loop, &QEventLoop::quit);
        // Bounds the wait if neither signal comes; such a run enters the list at about 20,000 ms.
        // With the loop as its context, the timer cannot fire into a later run.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        t.start();
        // Integer division pairs the album with its artist as fill() did: run 3 asks for Artist
        // 37, Album 300. Each run starts from a different album.
        station.start(QStringLiteral("@1/Artist %1/Album %2").arg(run * 100 / 8).arg(run * 100), QString(), 0, 8);
        loop.exec();
        firsts.append(t.nsecsElapsed() / 1e6);
    }
    // Goals are printed beside the figures and not enforced; only a failed setup makes the program
    // return 1.
    bench::figure("a new station's first picks after start, median of 5", median(firsts), "ms", "< 1000 ms");
    return 0;
}
