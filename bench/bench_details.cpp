// The album details worker on a generated library (10,000 albums unless told otherwise, 1,500
// families of two or three editions among them, most records identified against a generated album
// database of 200,000 releases, two in five of those holding works): for each kind of question, the
// time from its "Later" call on the GUI thread to its "Ready" signal there, median and 99th
// percentile over different records. Once with the worker idle (each question starts the thread,
// as a page's first question does) and once with the worker kept busy by questions of every other
// kind, asked again as each is answered.
// bench_details [albums] [releases] [questions a kind]
#include "benchsupport.h"

#include "librarian/librarian.h"
#include "library/details/detailsworker.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "library/queries/searchfold.h"
#include "library/queries/searchtext.h"
#include "records/albumdbformat.h"
#include "records/albumdbopen.h"
#include "records/currentdatabase.h"
#include "records/lookupindexes.h"
#include "records/matcher.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>
#include <QtCore/QThread>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>

using namespace velmora;

namespace {

constexpr qint64 firstSynthetic = 100000; // the generated releases' first row, three to an album

// The fixture's works and their composers (rows of the album database's people set).
constexpr qint64 symphony = 7340;  // four movements, 7341-7344
constexpr qint64 nightSong = 7345;
constexpr qint64 morningSong = 7346;
const QString symphonyComposer = QStringLiteral("Oskar Brandl");
const QString songComposer = QStringLiteral("Tilde Aas");

QString releaseMbid(qint64 id)
{
    return QStringLiteral("%1-0000-4000-8000-%2").arg(id, 8, 16, QLatin1Char('0')).arg(id, 12, 16, QLatin1Char('0'));
}

// A release of the album database's people set, which credits its people.
QString peopleMbid(qint64 id)
{
    return QStringLiteral("7%1-0000-4000-8000-%2").arg(id, 7, 16, QLatin1Char('0')).arg(id, 12, 16, QLatin1Char('0'));
}

struct Credited
{
    qint64 release;
    const char *artist;
};
// Four people with roles, a conductor's evening, a band with a guest, thirty hands.
const Credited creditedReleases[] = {{7130, "Ana Quill"}, {7131, "Rhea Solano"}, {7114, "The Lanterns"}, {7120, "Many Hands"}};

// Half the questions of a kind from the first list, half from the second, taking turns.
QStringList takingTurns(const QStringList &a, const QStringList &b)
{
    QStringList out;
    for (int k = 0; k < std::max(a.size(), b.size()); ++k) {
        if (!a.isEmpty())
            out << a.at(k % a.size());
        if (!b.isEmpty())
            out << b.at(k % b.size());
    }
    return out;
}

QString clock(int seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool makeDatabase(const QString &path, int releases)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/make-albumdb.py"), path,
                             QStringLiteral("--releases"), QString::number(releases)});
    return python.waitForFinished(3600000) && python.exitCode() == 0;
}

struct Release
{
    QString artist, title;
    QList<int> seconds;
};

// The generated releases the records are copies of, in row order from the first.
QList<Release> releasesFrom(const QString &path, int count)
{
    QList<Release> releases;
    {
        QSqlDatabase db;
        if (!mb::openAlbumDatabase(db, QStringLiteral("bench-releases"), path, mb::OpenMode::ReadOnly))
            return {};
        QSqlQuery q(db);
        q.exec(QStringLiteral("select r.artist, r.title, t.secs from release r join tracklist t on t.id = r.id "
                              "where r.id >= %1 order by r.id limit %2")
                   .arg(firstSynthetic)
                   .arg(count));
        while (q.next())
            releases.append(Release{q.value(0).toString(), q.value(1).toString(), mb::decodeSeconds(q.value(2).toByteArray())});
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-releases"));
    return releases;
}

// The questions each kind is asked, drawn from the records written.
struct Keys
{
    QStringList identified, credits, versions, works, related, composers;
    QList<QVariantList> canonLists;
};

// Record i is a copy of generated release i, so the records of one album of the database are its
// editions. An album whose number leaves 8 or less over 20 is a family: its three records, or its
// first two when the number divides by 4 (the third then stands alone). The family's face is its
// first record; its second is another mastering (one track 5 s longer), its third a copy of the
// first. One record in five outside the families is not identified, one (number leaving 2 over 5)
// is identified as a release of the people set, which credits its people. Identified records whose
// number leaves 1 over 5 hold the four movements of a symphony, those leaving 3 two songs.
bool fill(Library &lib, const QList<Release> &releases, Keys &keys, int *families)
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"));
    const QString rootKey = lib.folderKeys().value(0);
    QSqlQuery q(db);
    q.exec(QStringLiteral("BEGIN"));
    QSqlQuery album(db), enrich(db), track(db), work(db);
    album.prepare(QStringLiteral(
        "INSERT INTO albums(dir, mtime, title, artist, genre, track_count, tracklist, search, artist_search, track_search, "
        "first_seen, year, badge, family, face, family_n, sound_fp, sound_fp_at) VALUES(?,1,?,?,'Classical',?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    enrich.prepare(QStringLiteral("INSERT INTO enrich_album(dir, mbid, mb_status, confidence, work_id, derived_from, "
                                  "works_from) VALUES(?, ?, 'MB_OK', 1.0, ?, 'id', 'id')"));
    track.prepare(QStringLiteral("INSERT INTO track_composition(album, idx, composition, canon, grp, composer, perf, source) "
                                 "VALUES(?,?,?,?,?,?,?,'mb')"));
    work.prepare(QStringLiteral(
        "INSERT INTO album_composition(album, composition, canon, perf, title, catno, composer, composer_name, nparts_here, "
        "nparts_all, first_idx, last_idx, own, classical) VALUES(?,?,?,?,?,NULL,?,?,?,?,?,?,0,1)"));
    const QVariant noText{QMetaType(QMetaType::QString)};
    const QVariant noNumber{QMetaType(QMetaType::Int)};
    QSet<QString> artists;
    QStringList creditedDirs, otherDirs;
    *families = 0;
    for (int i = 0; i < releases.size(); ++i) {
        const Release &r = releases.at(i);
        const qint64 group = i / 3;
        const int member = i % 3;
        const bool inFamily = group % 20 <= 8 && !(group % 4 == 0 && member == 2) && (group * 3 + 2) < releases.size();
        const bool identified = inFamily || i % 5 != 4;
        const bool credited = identified && !inFamily && i % 5 == 2;
        const QString familyKey = QStringLiteral("rg:%1").arg(firstSynthetic + group);
        if (inFamily && member == 0)
            ++*families;

        QList<int> seconds = r.seconds;
        QString title = r.title, artist = r.artist;
        if (inFamily) {
            // Every edition carries the face's names and lengths, as editions of one album do.
            const Release &face = releases.at(group * 3);
            seconds = face.seconds;
            title = face.title;
            artist = face.artist;
            if (member == 1)
                seconds[seconds.size() / 2] += 5;
        }
        const Credited &people = creditedReleases[(i / 5) % 4];
        if (credited)
            artist = QString::fromUtf8(people.artist);
        QVariantList tracks;
        for (int k = 0; k < seconds.size(); ++k)
            tracks << QVariantMap{{QStringLiteral("path"), QStringLiteral("%1.flac").arg(k + 1, 2, 10, QLatin1Char('0'))},
                                  {QStringLiteral("title"), QStringLiteral("Part %1").arg(k + 1)},
                                  {QStringLiteral("time"), clock(seconds.at(k))}};
        const QString dir = rootKey + QStringLiteral("/%1/%2 (%3)").arg(artist, title).arg(i);
        album.addBindValue(dir);
        album.addBindValue(title);
        album.addBindValue(artist);
        album.addBindValue(int(tracks.size()));
        album.addBindValue(QString::fromUtf8(QJsonDocument::fromVariant(tracks).toJson(QJsonDocument::Compact)));
        album.addBindValue(searchFold(title + QLatin1Char(' ') + artist));
        album.addBindValue(sortKey(artist));
        album.addBindValue(trackSearchText(tracks));
        album.addBindValue(1700000000000LL + qint64(i) * 1000);
        album.addBindValue(1960 + i % 60);
        album.addBindValue(inFamily && member == 1 ? QStringLiteral("96kHz") : QStringLiteral("CD"));
        album.addBindValue(inFamily ? QVariant(familyKey) : noText);
        album.addBindValue(inFamily && member == 0 ? QVariant(1) : noNumber);
        album.addBindValue(inFamily && member == 0 ? (group % 4 == 0 ? 2 : 3) : 0);
        album.addBindValue(inFamily && member != 1 ? QVariant(QStringLiteral("s:%1").arg(group)) : noText);
        album.addBindValue(1);
        if (!album.exec())
            return false;
        const qint64 id = album.lastInsertId().toLongLong();
        if (inFamily)
            keys.versions << dir;
        if (!identified)
            continue;
        enrich.addBindValue(dir);
        enrich.addBindValue(credited ? peopleMbid(people.release) : releaseMbid(firstSynthetic + i));
        enrich.addBindValue(familyKey);
        if (!enrich.exec())
            return false;
        keys.identified << dir;
        (credited ? creditedDirs : otherDirs) << dir;
        if (!artists.contains(artist)) {
            artists.insert(artist);
            if (keys.related.size() < 2000)
                keys.related << artist;
        }

        const QString perf = inFamily ? familyKey : QStringLiteral("a:%1").arg(id);
        auto addTrack = [&](int idx, qint64 composition, qint64 grp, const QString &composer) {
            track.addBindValue(id);
            track.addBindValue(idx);
            track.addBindValue(composition);
            track.addBindValue(composition);
            track.addBindValue(grp);
            track.addBindValue(sortKey(composer));
            track.addBindValue(perf);
            return track.exec();
        };
        auto addWork = [&](qint64 composition, const QString &name, const QString &composer, int parts, int first) {
            work.addBindValue(id);
            work.addBindValue(composition);
            work.addBindValue(composition);
            work.addBindValue(perf);
            work.addBindValue(name);
            work.addBindValue(sortKey(composer));
            work.addBindValue(composer);
            work.addBindValue(parts);
            work.addBindValue(parts);
            work.addBindValue(first);
            work.addBindValue(first + parts - 1);
            return work.exec();
        };
        if (i % 5 == 1 && seconds.size() >= 4) {
            for (int k = 0; k < 4; ++k) {
                if (!addTrack(k, symphony + 1 + k, symphony, symphonyComposer))
                    return false;
            }
            if (!addWork(symphony, QStringLiteral("Symphony No. 1"), symphonyComposer, 4, 0))
                return false;
            keys.works << dir;
        } else if (i % 5 == 3 && seconds.size() >= 2) {
            if (!addTrack(0, nightSong, nightSong, songComposer) || !addTrack(1, morningSong, morningSong, songComposer)
                || !addWork(nightSong, QStringLiteral("Night Song"), songComposer, 1, 0)
                || !addWork(morningSong, QStringLiteral("Morning Song"), songComposer, 1, 1))
                return false;
            keys.works << dir;
        }
    }
    q.exec(QStringLiteral("DELETE FROM albums_fts"));
    q.exec(QStringLiteral("INSERT INTO albums_fts(rowid,search) SELECT id,search FROM albums"));
    q.exec(QStringLiteral("DELETE FROM tracks_fts"));
    q.exec(QStringLiteral("INSERT INTO tracks_fts(rowid,track) SELECT id,track_search FROM albums"));
    if (!q.exec(QStringLiteral("COMMIT")))
        return false;

    keys.credits = takingTurns(creditedDirs, otherDirs);
    // Bands and members the album database knows, taking turns with the library's own artists;
    // composers with many records, with one record, and with none.
    keys.related = takingTurns({QStringLiteral("The Lanterns"), QStringLiteral("Pia Lund"), QStringLiteral("Ole Dahl"),
                                QStringLiteral("Side Project"), QStringLiteral("Rhea Solano"), symphonyComposer},
                               keys.related);
    keys.composers = QStringList{symphonyComposer, songComposer, QStringLiteral("Teo Vance"), QStringLiteral("Nobody Known")};
    for (int k = 0; k < 16 && k < keys.related.size(); ++k)
        keys.composers << keys.related.at(k);
    keys.canonLists = {{symphony}, {nightSong}, {morningSong}, {nightSong, morningSong}, {symphony, nightSong, morningSong},
                       {symphony + 1}, {qint64(999999)}};
    return true;
}

enum Kind { Credits, Edition, Versions, WhichAlbum, AlbumWorks, Work, Performances, WorkAlbums, Related, ComposerWorks,
            WorksPerformances, KindCount };

const char *const kindNames[KindCount] = {"credits", "edition", "versions", "which album", "album works", "work",
                                          "performances", "work albums", "related", "composer works",
                                          "works performances"};

QString canonKey(const QVariantList &canons)
{
    QStringList ids;
    for (const QVariant &v : canons)
        ids << v.toString();
    return ids.join(QLatin1Char(','));
}

// Asks the worker questions and hears its answers on the GUI thread.
class Asker
{
public:
    Asker(Library &lib, const Keys &keys)
        : m_lib(lib), m_keys(keys), m_random(20261218)
    {
        auto heard = [this](Kind kind, const QString &key, bool full) { answered(kind, key, full); };
        QObject::connect(&lib, &Library::creditsReady, &lib, [heard](const QString &d, const QVariantList &a) { heard(Credits, d, !a.isEmpty()); });
        QObject::connect(&lib, &Library::editionReady, &lib, [heard](const QString &d, const QVariantMap &a) { heard(Edition, d, !a.isEmpty()); });
        QObject::connect(&lib, &Library::versionsReady, &lib, [heard](const QString &d, const QVariantMap &a) { heard(Versions, d, !a.isEmpty()); });
        QObject::connect(&lib, &Library::whichAlbumReady, &lib, [heard](const QString &d, const QVariantMap &a) { heard(WhichAlbum, d, !a.isEmpty()); });
        QObject::connect(&lib, &Library::albumWorksReady, &lib, [heard](const QString &d, const QVariantMap &a) { heard(AlbumWorks, d, !a.isEmpty()); });
        QObject::connect(&lib, &Library::workReady, &lib, [heard](const QString &d, int i, const QVariantMap &a) {
            heard(Work, d + QLatin1Char('#') + QString::number(i), !a.isEmpty());
        });
        QObject::connect(&lib, &Library::performancesReady, &lib, [heard](const QString &d, int i, const QVariantMap &a) {
            heard(Performances, d + QLatin1Char('#') + QString::number(i), !a.isEmpty());
        });
        QObject::connect(&lib, &Library::workAlbumsReady, &lib, [heard](const QString &d, const QVariantMap &a) { heard(WorkAlbums, d, !a.isEmpty()); });
        QObject::connect(&lib, &Library::relatedReady, &lib, [heard](const QString &n, const QVariantMap &a) { heard(Related, n, !a.isEmpty()); });
        QObject::connect(&lib, &Library::composerWorksReady, &lib,
                         [heard](const QString &n, const QVariantMap &a) { heard(ComposerWorks, n, !a.isEmpty()); });
        QObject::connect(&lib, &Library::worksPerformancesReady, &lib,
                         [heard](const QVariantList &c, const QVariantMap &a) {
                             heard(WorksPerformances, canonKey(c), !a.isEmpty());
                         });
    }

    // Milliseconds from each question's call to its answer, n different questions of one kind.
    QList<double> measure(Kind kind, int n, bool busy)
    {
        m_measured = kind;
        m_load = busy;
        if (busy) {
            for (int k = 0; k < KindCount; ++k) {
                if (k != kind)
                    ask(Kind(k), m_random.bounded(1 << 20));
            }
        }
        QList<double> ms;
        for (int i = 0; i < n; ++i) {
            if (!busy)
                waitForIdleWorker();
            m_got = false;
            m_clock.start();
            m_expected = ask(kind, i);
            while (!m_got && m_clock.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (!m_got)
                return {};
            ms << m_gotAfterNs / 1e6;
        }
        // The load stops here: what is still asked is answered and dropped.
        m_load = false;
        waitForIdleWorker();
        return ms;
    }

    int loadAnswers() const { return m_loadAnswers; }
    // The measured answers that held something, since the last call.
    int takeFull() { return std::exchange(m_full, 0); }

private:
    void waitForIdleWorker()
    {
        QElapsedTimer waited;
        waited.start();
        while ((m_lib.details().detailsRunning() || waited.elapsed() < 2) && waited.elapsed() < 60000) {
            QCoreApplication::processEvents();
            QThread::usleep(200);
        }
        QCoreApplication::processEvents();
    }

    // Asks question i of a kind; returns the key its answer carries.
    QString ask(Kind kind, int i)
    {
        auto pick = [i](const QStringList &list) { return list.isEmpty() ? QString() : list.at(i % list.size()); };
        switch (kind) {
        case Credits:
            m_lib.creditsLater(pick(m_keys.credits));
            return pick(m_keys.credits);
        case Edition:
            m_lib.editionLater(pick(m_keys.identified));
            return pick(m_keys.identified);
        case Versions:
            m_lib.versionsLater(pick(m_keys.versions));
            return pick(m_keys.versions);
        case WhichAlbum:
            m_lib.whichAlbumLater(pick(m_keys.identified), QString());
            return pick(m_keys.identified);
        case AlbumWorks:
            m_lib.albumWorksLater(pick(m_keys.works));
            return pick(m_keys.works);
        case Work:
            m_lib.workLater(pick(m_keys.works), (i / std::max<int>(1, m_keys.works.size())) % 2);
            return pick(m_keys.works) + QLatin1Char('#') + QString::number((i / std::max<int>(1, m_keys.works.size())) % 2);
        case Performances:
            m_lib.performancesLater(pick(m_keys.works), i % 2);
            return pick(m_keys.works) + QLatin1Char('#') + QString::number(i % 2);
        case WorkAlbums:
            m_lib.workAlbumsLater(pick(m_keys.works));
            return pick(m_keys.works);
        case Related:
            m_lib.relatedLater(pick(m_keys.related));
            return pick(m_keys.related);
        case ComposerWorks:
            m_lib.composerWorksLater(pick(m_keys.composers));
            return pick(m_keys.composers);
        case WorksPerformances: {
            QVariantList canons = m_keys.canonLists.at(i % m_keys.canonLists.size());
            m_lib.worksPerformancesLater(canons);
            return canonKey(canons);
        }
        case KindCount:
            break;
        }
        return {};
    }

    void answered(Kind kind, const QString &key, bool full)
    {
        if (kind == m_measured && key == m_expected && !m_got) {
            m_got = true;
            m_full += full;
            m_gotAfterNs = m_clock.nsecsElapsed();
        }
        if (m_load && kind != m_measured) {
            ++m_loadAnswers;
            ask(kind, m_random.bounded(1 << 20));
        }
    }

    Library &m_lib;
    const Keys &m_keys;
    QRandomGenerator m_random;
    Kind m_measured = KindCount;
    QString m_expected;
    bool m_load = false;
    bool m_got = false;
    QElapsedTimer m_clock; // started by the call of the question in flight
    qint64 m_gotAfterNs = 0;
    int m_loadAnswers = 0;
    int m_full = 0;
};

double percentile(QList<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const int rank = std::max(1, int(std::ceil(p * v.size())));
    return v.at(std::min<int>(rank, v.size()) - 1);
}

} // namespace

int main(int argc, char **argv)
{
    bench::BenchHome home;
    QCoreApplication app(argc, argv);
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}"));
    Library::setFirstLookFallbackMs(-1);
    const int albums = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int releaseCount = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 200000;
    const int questions = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 200;
    if (albums < 30 || releaseCount < albums || questions < 1) {
        std::printf("bench_details [albums >= 30] [releases >= albums] [questions a kind]\n");
        return 1;
    }

    const QString albumDb = home.path() + QStringLiteral("/albums-%1.db").arg(releaseCount);
    QElapsedTimer made;
    made.start();
    if (!makeDatabase(albumDb, releaseCount)) {
        std::printf("could not write the album database\n");
        return 1;
    }
    const QList<Release> releases = releasesFrom(albumDb, albums);
    if (releases.size() != albums) {
        std::printf("the album database holds %lld generated releases, not %d\n", qint64(releases.size()), albums);
        return 1;
    }
    mb::noteCurrentDatabasePath(albumDb);

    const QString music = home.path() + QStringLiteral("/Music");
    QDir().mkpath(music);
    Library lib;
    lib.waitForTidy();
    lib.addFolder(music);
    bench::waitWhileBusy(lib);
    Keys keys;
    int families = 0;
    if (!fill(lib, releases, keys, &families)) {
        std::printf("could not write the records\n");
        return 1;
    }
    // Every derived index of the album database, as the librarian writes them before it looks
    // records up (the search of which album a folder holds reads the word bag).
    {
        mb::Matcher builder(albumDb);
        QString error;
        const bool built = builder.buildLookupIndexes(&error) && builder.buildSearchIndex({}, {}, &error)
                           && builder.buildWordBag({}, {}, &error) && builder.buildLengthsIndex({}, {}, &error)
                           && builder.buildBoxSetIndex({}, {}, &error) && builder.buildNonLatinIndex({}, &error)
                           && mb::ensureArtistNameIndex(albumDb, &error);
        if (!built) {
            std::printf("the album database's indexes were not made: %s\n", qPrintable(error));
            return 1;
        }
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_indexes"));
        db.setDatabaseName(libraryDbPath());
        db.open();
        mb::Matcher matcher(albumDb);
        bool canIdentify = true;
        if (!Librarian::of(lib).ensureMatcherIndexes(db, matcher, &canIdentify)) {
            std::printf("the album database's indexes were not made\n");
            return 1;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_indexes"));
    std::printf("%d albums (%d families, %lld identified, %lld holding works), %d generated releases; ready in %.1f s "
                "(not measured)\n",
                albums, families, qint64(keys.identified.size()), qint64(keys.works.size()), releaseCount,
                made.nsecsElapsed() / 1e9);
    std::printf("%-52s %9d\n", "cores", QThread::idealThreadCount());
    std::printf("%-52s %9d\n", "questions of each kind", questions);

    Asker asker(lib, keys);
    bool allMet = true;
    for (const bool busy : {false, true}) {
        std::printf("-- worker %s\n", busy ? "busy (every other kind asked again as it is answered)" : "idle");
        for (int k = 0; k < KindCount; ++k) {
            const QList<double> ms = asker.measure(Kind(k), questions, busy);
            if (ms.isEmpty()) {
                std::printf("%s: an answer did not come within a minute\n", kindNames[k]);
                return 1;
            }
            const double median = percentile(ms, 0.5);
            const double p99 = percentile(ms, 0.99);
            allMet = allMet && median < 30 && p99 < 100;
            const QByteArray what = QByteArray(kindNames[k]);
            bench::figure(QByteArray("  " + what + ", median").constData(), median, "ms", "< 30 ms");
            bench::figure(QByteArray("  " + what + ", 99th percentile").constData(), p99, "ms", "< 100 ms");
            // An empty answer is quick; the share with content shows what was measured.
            std::printf("%-52s %9d of %lld\n", "    answers holding something", asker.takeFull(), qint64(ms.size()));
        }
        if (busy)
            std::printf("%-52s %9d\n", "  answers to the other questions meanwhile", asker.loadAnswers());
    }
    std::printf("%s\n", allMet ? "every goal met" : "some goal missed");
    return 0;
}
