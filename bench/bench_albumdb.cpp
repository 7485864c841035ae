// The album database: every derived index built from scratch, identify over generated folders of
// every road (one in five unknown: its median and 99th percentile, each road's, the slowest
// questions, the unknown folders answered and a digest of every answer, so that a faster identify
// can show it answers the same), and the plain lookups, on a generated database of 20,000 and
// of 200,000 releases; and the update run (download from the tests' stand-in publisher on the
// loopback, digest, unpack, proof) of a generated database of 200,000 and of 2,000,000 releases
// (about 100 MB and 1 GB), beside `zstd -d | sha256sum` over the same packed file.
// bench_albumdb [releases ...] [update:releases ...] [keep:folder]
// keep:folder writes the generated databases there and uses them again on the next run, with the
// indexes they were given: for looking at identify alone, over and over.
#include "benchsupport.h"
#include "machineload.h"
#include "unknownlengths.h"

#include "common/platform.h"
#include "records/albumdbformat.h"
#include "records/albumdbopen.h"
#include "records/catalogue.h"
#include "records/currentdatabase.h"
#include "records/lookupindexes.h"
#include "records/matcher.h"
#include "records/mbdownload.h"
#include "records/recordsfiles.h"
#include "records/recordsfolder.h"
#include "common/settings.h"
#include "common/textfold.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimer>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <numeric>

using namespace velmora;

namespace {

// The roads the questions take, in the order questionsFor deals them out.
const char *const roads[] = {"disc id", "barcode", "lengths", "names", "unknown"};

// A question as identify is asked it, with the expected outcome beside it. questionsFor fills one
// from a release row and runSize passes its fields on unchanged, so an empty text or an empty
// lengths list means that clue is withheld.
struct Question
{
    QString folder, title, artist, barcode, discId;
    // The release's real track count, kept even for the questions about nothing in the database.
    int tracks = 0;
    mb::Durations lengths;
    // False for the made-up fifth; runSize then counts any answer as a false one.
    bool known = true;
    // Index into roads, used to group the times and to name the road of a slow question.
    int road = 0;
};

// Runs the generator script to its end, with extra placed after the release count. A script that
// can't start, takes longer than 30 minutes or exits with another code than 0 gives false.
bool makeDatabase(const QString &path, int releases, const QStringList &extra = {})
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/make-albumdb.py"), path,
                             QStringLiteral("--releases"), QString::number(releases)}
                     + extra);
    return python.waitForFinished(1800000) && python.exitCode() == 0;
}

// Runs step and returns its seconds. The step is called before *ok is read, so a build still runs
// and is timed after an earlier one failed, while *ok stays false once it has become false.
double timed(const std::function<bool()> &step, bool *ok)
{
    QElapsedTimer clock;
    clock.start();
    *ok = step() && *ok;
    return clock.nsecsElapsed() / 1e9;
}

// Questions drawn from the generated releases: disc id, barcode, lengths a second or two off, names,
// and every fifth one about nothing in the database (names no release has, lengths none fits).
QList<Question> questionsFor(const QString &path, int count)
{
    // Row i takes road i % 5, so 2000 rows give 400 questions to each road. Should the ids run
    // without gaps, the filter picks 100005, 100012 and so on, the 2000th being 113998. The order
    // by keeps the same release on the same road from run to run.
    QList<Question> questions;
    {
        QSqlDatabase db;
        if (!mb::openAlbumDatabase(db, QStringLiteral("bench-questions"), path, mb::OpenMode::ReadOnly))
            return {};
        QSqlQuery q(db);
        q.exec(QStringLiteral("select r.artist, r.title, r.ntracks, r.barcode, t.secs, (select discid from discid d where "
                              "d.release = r.id) from release r join tracklist t on t.id = r.id where r.id >= 100000 and "
                              "r.id % 7 = 3 order by r.id limit %1")
                   .arg(count));
        // Fixed seeds: the same database gives the same draws on each run, without which the
        // digests of two runs could not be compared.
        QRandomGenerator random(20261218);
        QRandomGenerator redraw(20261229);
        const bench::KnownLengths known(db);
        int i = 0;
        while (q.next()) {
            Question question;
            question.road = i % 5;
            question.artist = q.value(0).toString();
            question.title = q.value(1).toString();
            question.tracks = q.value(2).toInt();
            const QList<int> seconds = mb::decodeSeconds(q.value(4).toByteArray());
            // Each road blanks or replaces the clues that would let another road answer. The
            // barcode questions keep their names beside the barcode; the disc id and lengths
            // questions lose theirs.
            switch (i % 5) {
            case 0:
                question.discId = q.value(5).toString();
                question.title.clear();
                question.artist.clear();
                break;
            case 1:
                question.barcode = q.value(3).toString();
                break;
            case 2:
                // bounded(3) gives 0, 1 or 2, so a length of 245 seconds is asked as 244, 245 or
                // 246.
                for (int s : seconds)
                    question.lengths.append(s + int(random.bounded(3)) - 1);
                question.title.clear();
                question.artist.clear();
                break;
            case 3:
                // Title and artist are already set, and barcode, disc id and lengths stay empty:
                // the names have to do.
                break;
            default:
                question.known = false;
                question.title = QStringLiteral("Zyxwv Qqq %1").arg(i);
                question.artist = QStringLiteral("Nobody Here %1").arg(i);
                question.lengths = bench::unknownLengths(known, question.tracks, random, redraw);
                break;
            }
            // Built after the switch, so that a road with blanked names doesn't give them away
            // through the folder. Both texts go into one arg call, which leaves a percent sign
            // inside an artist's name alone.
            question.folder = QStringLiteral("/nonexistent/music/%1/%2").arg(question.artist, question.title);
            questions.append(question);
            ++i;
        }
    }
    // The block above has ended, so the query and the database handle are gone. Qt wants no user
    // of a connection left when it is removed by name.
    QSqlDatabase::removeDatabase(QStringLiteral("bench-questions"));
    return questions;
}

// identify is asked on one thread: it runs on one core, as its goal says; the builds may use all.
class OnOneCore
{
public:
    // Saves the affinity mask before narrowing it, so the destructor can put it back. The 0 given
    // to the sched calls means the calling thread.
    OnOneCore()
    {
        sched_getaffinity(0, sizeof(m_all), &m_all);
        cpu_set_t one;
        CPU_ZERO(&one);
        // sched_getcpu gives -1 when it can't tell the core; core 0 is taken then. Otherwise the
        // thread stays about where it already runs.
        CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
        sched_setaffinity(0, sizeof(one), &one);
    }
    ~OnOneCore() { sched_setaffinity(0, sizeof(m_all), &m_all); }

private:
    cpu_set_t m_all;
};

// The nearest value by rank, without interpolation, from a sorted copy, so the caller's list keeps
// its order. For 2000 values and p = 0.99 the index is 0.99 * 1999 + 0.5 = 1979.51, cut to 1979; p
// = 1 gives the last, the slowest. An empty list gives 0.
double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * (values.size() - 1) + 0.5)));
}

// Measures one size in a fixed order: generate, build the indexes, ask the questions, then the
// plain lookups. The indexes must come before the questions, which are answered from the same
// file. reuse keeps a file already in folder instead of generating it.
int runSize(int releases, const QString &folder, bool reuse)
{
    // The size is part of the name, so kept databases of several sizes can share a folder.
    const QString path = folder + QStringLiteral("/albums-%1.db").arg(releases);
    std::printf("-- %d releases (load %s)\n", releases, qPrintable(bench::machineLoad()));
    const bool kept = reuse && QFileInfo::exists(path);
    if (kept)
        std::printf("   the database and its indexes kept from an earlier run: the build times below are not measured\n");
    if (!kept && !makeDatabase(path, releases)) {
        std::printf("could not write the generated database\n");
        return 1;
    }
    // Starts the peak afresh, so that what an earlier size or an update run needed isn't counted
    // as the builds'.
    bench::resetPeakMemory();
    bool ok = true;
    double total = 0;
    {
        // The builder lives in this block alone and is gone before the questions are asked.
        mb::Matcher builder(path);
        QString error;
        // The table holds the calls without making them; they run in this order when timed calls
        // build. The lambdas refer to builder and error, so the table can't outlive this block.
        const struct { const char *what; std::function<bool()> build; } steps[] = {
            {"lookup indexes", [&] { return builder.buildLookupIndexes(&error); }},
            {"search index (ftx)", [&] { return builder.buildSearchIndex({}, {}, &error); }},
            {"word bag", [&] { return builder.buildWordBag({}, {}, &error); }},
            {"lengths index", [&] { return builder.buildLengthsIndex({}, {}, &error); }},
            {"box-set index", [&] { return builder.buildBoxSetIndex({}, {}, &error); }},
            {"romanised names (ftg)", [&] { return builder.buildNonLatinIndex({}, &error); }},
            {"artist-name index", [&] { return mb::ensureArtistNameIndex(path, &error); }},
        };
        for (const auto &step : steps) {
            const double seconds = timed(step.build, &ok);
            // A failed build's time is added as well, so the total means something only when no
            // line says FAILED.
            total += seconds;
            std::printf("   %-24s %7.2f s%s\n", step.what, seconds, ok ? "" : qPrintable(QStringLiteral("  FAILED: ") + error));
        }
    }
    bench::figure("every derived index built from scratch", total, "s", "< 60 s");
    // An eighth of the memory limit, from bytes to MiB: a limit of 8 GiB gives 1024 MiB.
    const double budget = double(platform::memoryLimit()) / 8 / (1 << 20);
    bench::figure("peak memory while building", bench::peakMemoryMiB(), "MiB",
                  qPrintable(QStringLiteral("within the map's room (%1 MiB)").arg(budget, 0, 'f', 0)));

    const QList<Question> questions = questionsFor(path, 2000);
    // A new Matcher, made after the indexes are finished, answers both the questions and the plain
    // lookups.
    mb::Matcher matcher(path);
    // Made after the builds, which may need more cores, and alive to the end of the function: the
    // plain lookups are pinned too, and the next size gets its cores back on return.
    const OnOneCore pinned;
    // The load is read before and after the questions, so that a machine that became busy halfway
    // shows beside the figures.
    const QString loadBefore = bench::machineLoad();
    QList<double> ms;
    QList<mb::Match> answers;
    int found = 0, wrong = 0;
    for (const Question &q : questions) {
        // A clock for each question, read before the answer is stored, so the bookkeeping isn't
        // timed. ms, answers and questions share one index from here on, and the passes below
        // depend on it.
        QElapsedTimer clock;
        clock.start();
        const mb::Match m = matcher.identify(q.folder, q.title, q.artist, q.tracks, q.barcode, QString(), q.discId,
                                             q.lengths, mb::MediumNone);
        ms.append(clock.nsecsElapsed() / 1e6);
        answers.append(m);
        // Certainty above 0 counts as an answer. For a known question this doesn't compare the
        // release found with the one asked about.
        if (m.certainty > 0)
            ++(q.known ? found : wrong);
    }
    const QString load = QStringLiteral("load %1, %2").arg(loadBefore, bench::machineLoad());
    // The unknown ones are one in five, rounded down: of 2000 questions 400 are unknown and 1600
    // known.
    std::printf("   %d questions: %d of the %d known ones answered, %d unknown ones answered\n", int(questions.size()), found,
                int(questions.size() - questions.size() / 5), wrong);
    // A pass of its own after the timing, because the trackList calls here would otherwise disturb
    // the questions that follow.
    for (qsizetype i = 0; i < questions.size(); ++i) {
        const Question &q = questions.at(i);
        const mb::Match &m = answers.at(i);
        if (q.known || m.certainty == 0)
            continue;
        // With the lengths of both, to tell a wrong answer from lengths that do fit.
        QStringList mine, theirs;
        for (int s : q.lengths)
            mine << QString::number(s);
        for (int s : matcher.trackList(m.mbid).seconds)
            theirs << QString::number(s);
        std::printf("   unknown answered: \"%s\" / \"%s\" %lld tracks -> %s / %s (%s), certainty %d: %s\n"
                    "      lengths asked %s, the release's %s\n",
                    qPrintable(q.artist), qPrintable(q.title), qint64(q.lengths.size()), qPrintable(m.artist),
                    qPrintable(m.title), qPrintable(m.mbid), m.certainty, qPrintable(m.reason),
                    qPrintable(mine.join(QLatin1Char(' '))), qPrintable(theirs.join(QLatin1Char(' '))));
    }
    bench::figure("identify, median", percentile(ms, 0.5), "ms", qPrintable(QStringLiteral("< 1 ms (%1)").arg(load)));
    bench::figure("identify, 99th percentile", percentile(ms, 0.99), "ms", qPrintable(QStringLiteral("< 25 ms (%1)").arg(load)));
    bench::figure("false answers among the unknown folders", wrong, "", "0");
    // A faster identify must give the same answers: the digest of every answer, to compare runs.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    // The answers go in by question order, and the reason text is part of each line: rewording a
    // reason changes the digest even where the release and the certainty stay the same.
    for (const mb::Match &m : std::as_const(answers))
        digest.addData(QStringLiteral("%1|%2|%3\n").arg(m.mbid).arg(m.certainty).arg(m.reason).toUtf8());
    // The first 16 hex digits, 64 bits, are enough to compare two runs by eye.
    std::printf("   answers digest %s\n", digest.result().toHex().left(16).constData());
    // Where the time goes: each road apart, and the slowest questions with what they answered.
    for (int road = 0; road < 5; ++road) {
        QList<double> of;
        for (qsizetype i = 0; i < questions.size(); ++i) {
            if (questions.at(i).road == road)
                of.append(ms.at(i));
        }
        std::printf("   road %-8s median %6.2f ms, 99th %6.2f ms, slowest %6.2f ms\n", roads[road], percentile(of, 0.5),
                    percentile(of, 0.99), percentile(of, 1));
    }
    // Indexes are sorted instead of the times, so questions and answers can still be found by
    // them. Times of 3, 9 and 5 ms give the order 1, 2, 0.
    QList<qsizetype> order(questions.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&ms](qsizetype a, qsizetype b) { return ms.at(a) > ms.at(b); });
    // The bound covers a run with fewer than five questions.
    for (qsizetype k = 0; k < std::min<qsizetype>(5, order.size()); ++k) {
        const Question &q = questions.at(order.at(k));
        const mb::Match &m = answers.at(order.at(k));
        std::printf("   slow: %7.2f ms  %-8s \"%s\" / \"%s\" %d tracks -> certainty %d, %s\n", ms.at(order.at(k)),
                    roads[q.road], qPrintable(q.artist), qPrintable(q.title), q.tracks, m.certainty, qPrintable(m.reason));
    }

    // The plain lookups, each asked 1000 times over different releases.
    QList<QString> mbids;
    QList<QString> discIds;
    {
        QSqlDatabase db;
        mb::openAlbumDatabase(db, QStringLiteral("bench-keys"), path, mb::OpenMode::ReadOnly);
        QSqlQuery q(db);
        q.exec(QStringLiteral("select r.gid, (select discid from discid d where d.release = r.id), r.artist from release r "
                              "where r.id % 13 = 5 limit 1000"));
        while (q.next()) {
            mbids.append(mb::mbidText(q.value(0).toByteArray()));
            // A release without a disc id adds an empty text, which keeps both lists the same
            // length, so that one index serves them both.
            discIds.append(q.value(1).toString());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-keys"));
    // Times one pass over the keys and shows the mean: 1000 asks in 50 ms come to 50 us. Without
    // keys it shows 0 rather than divide by zero.
    const auto each = [&](const char *what, const std::function<void(int)> &ask) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < mbids.size(); ++i)
            ask(i);
        bench::figure(what, mbids.isEmpty() ? 0 : clock.nsecsElapsed() / 1e3 / mbids.size(), "us", "< 1000 us (1 ms)");
    };
    each("lookup: release by MBID", [&](int i) { matcher.releaseByMbid(mbids.at(i)); });
    each("lookup: release by disc id", [&](int i) { matcher.releaseByDiscId(discIds.at(i)); });
    each("lookup: track list", [&](int i) { matcher.trackList(mbids.at(i)); });
    // Two lookups are timed as one here: the album of the release, then that album's editions.
    each("lookup: editions of the album", [&](int i) { matcher.editionsOfAlbum(matcher.releaseAlbum(mbids.at(i))); });
    each("lookup: genres of a release", [&](int i) { matcher.releaseGenres(mbids.at(i)); });
    each("lookup: artists of a release", [&](int i) { matcher.artistOfRelease(mbids.at(i)); });
    each("lookup: an edition", [&](int i) { matcher.editionByMbid(mbids.at(i)); });
    // The status tells of the builds. A missed goal or a false answer is printed and leaves it at
    // 0.
    return ok ? 0 : 1;
}


// SHA-256 of a file as hex text, fed from the open file so that a packed database of a gigabyte
// needn't be held in memory. A file that can't be opened or read gives an empty text.
QString fileDigest(const QString &path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// Wall time of a shell command, the start of bash included; it goes through bash because the
// command is a pipe. A result of -1 means a failure or more than 30 minutes, which the caller must
// sort out before taking a minimum.
double secondsOf(const QString &command)
{
    QElapsedTimer clock;
    clock.start();
    QProcess shell;
    shell.setStandardOutputFile(QProcess::nullDevice());
    shell.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), command});
    if (!shell.waitForFinished(1800000) || shell.exitCode() != 0)
        return -1;
    return clock.nsecsElapsed() / 1e9;
}

// The step the update run has reached, seen on its job thread.
QElapsedTimer updateClock;
// Written in updateStep on the job thread and read by runUpdate on its own, hence atomic. -1 means
// that the database hasn't been put in place.
std::atomic<qint64> placedNs{-1};
std::atomic<double> placedPeakMiB{0};
// Not owned: it points at runUpdate's local download, and is set before the step hook is installed
// and cleared after the hook is taken away.
MbDownload *running = nullptr;

// The hook runUpdate installs for the records steps. It reacts to two of them: the first download
// step starts the clock, and the placed step reads the clock and the peak and then ends the run.
void updateStep(const char *step)
{
    // A later report of the same step must not restart the clock, so it starts only while it is
    // invalid and nothing has been placed.
    if (qstrcmp(step, "update-download") == 0 && placedNs.load() < 0 && !updateClock.isValid())
        updateClock.start();
    if (qstrcmp(step, "update-placed") == 0) {
        // Time and peak are taken before the cancel, so that neither includes the winding down.
        placedNs = updateClock.nsecsElapsed();
        placedPeakMiB = bench::peakMemoryMiB();
        // What follows, the six builds, is measured above.
        running->cancel();
    }
}

// Plays the publisher and the program in one run: generates and packs a database, describes it,
// times the plain tools, then serves it and lets MbDownload fetch it until updateStep stops it.
// Returns 0 once the database was placed, whatever the goals say.
int runUpdate(int releases, const QString &folder)
{
    std::printf("-- the update run, %d releases\n", releases);
    const QString root = folder + QStringLiteral("/publisher");
    QDir().mkpath(root);
    const QString plain = root + QStringLiteral("/records.db");
    const QString packed = plain + QStringLiteral(".zst");
    // The same stamp goes to the generator here and to setWantFold below, so the served database
    // is made under the rules the download asks for.
    const QString fold = QString::fromLatin1(textfold::foldRulesStamp());
    if (!makeDatabase(plain, releases, {"--id-epoch", "5eed0123abcd4567", "--data-version", "1", "--fold", fold,
                                        "--distill", "20260307-101500"})) {
        std::printf("could not write the generated database\n");
        return 1;
    }
    QProcess zstd;
    // zstd keeps its input, which is still needed for the unpacked digest and size; -f lets it
    // overwrite a packed file left behind.
    zstd.start(QStringLiteral("zstd"), {"-q", "-f", "-3", plain, "-o", packed});
    if (!zstd.waitForFinished(1800000) || zstd.exitCode() != 0) {
        std::printf("zstd could not pack it\n");
        return 1;
    }
    // This must describe the database just generated: version and distill repeat the arguments
    // above, epoch is the first 12 digits of the one passed, and schema is the 11 given to
    // resumePending.
    mb::CatalogBase base;
    base.schema = 11;
    base.epoch = QStringLiteral("5eed0123abcd");
    base.version = 1;
    base.distill = QStringLiteral("20260307-101500");
    base.sha256 = fileDigest(packed);
    base.bytes = QFileInfo(packed).size();
    base.plain_sha256 = fileDigest(plain);
    base.plain_bytes = QFileInfo(plain).size();
    // Removed after its digest and size were taken, so that the publisher's folder holds the
    // packed file and not the unpacked one.
    QFile::remove(plain);
    std::printf("   %.0f MB unpacked, %.0f MB packed\n", base.plain_bytes / 1048576.0, base.bytes / 1048576.0);

    // The same packed file through the tools, its bytes in the page cache as they are for the run.
    const QString tools = QStringLiteral("zstd -d -c '%1' | sha256sum").arg(packed);
    // The fastest of three runs counts, and failed ones are passed over; it stays -1 if none
    // succeeds.
    double toolSeconds = -1;
    for (int i = 0; i < 3; ++i) {
        const double s = secondsOf(tools);
        if (s >= 0 && (toolSeconds < 0 || s < toolSeconds))
            toolSeconds = s;
    }

    QProcess publisher;
    publisher.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/albumdbpublisher.py"), "--root", root, "--log",
                     folder + QStringLiteral("/publisher.log"), "--faults", folder + QStringLiteral("/faults.json")});
    if (!publisher.waitForReadyRead(30000)) {
        std::printf("the stand-in publisher did not start\n");
        return 1;
    }
    // The first line the script prints is taken as its port, so no fixed port has to be free.
    const int port = publisher.readLine().trimmed().toInt();
    base.url = QStringLiteral("http://127.0.0.1:%1/records.db.zst").arg(port);

    // The run must start with no database in place. The cache is reset after the folder is
    // emptied, so that nothing remembered from before points into it.
    QDir(mb::recordsDir()).removeRecursively();
    mb::resetCurrentDatabaseCache();
    {
        // The target is handed over through the settings, not as an argument, so it has to be
        // stored and synced before resumePending is called.
        Settings settings;
        settings.clear();
        settings.setValue(QStringLiteral("mb/target"),
                          QString::fromUtf8(QJsonDocument(base.toJson()).toJson(QJsonDocument::Compact)));
        settings.sync();
    }
    bench::resetPeakMemory();
    double runSeconds = -1;
    double peak = 0;
    QStringList stages;
    {
        MbDownload download;
        download.setWantFold(fold);
        running = &download;
        // A second size uses the same globals, so the mark and the clock are reset before the hook
        // can fire.
        placedNs = -1;
        updateClock.invalidate();
        mb::setRecordsStepTest(&updateStep);
        QEventLoop loop;
        QObject::connect(&download, &MbDownload::settled, &loop, &QEventLoop::quit);
        // With the loop as context the handler runs in this thread, so stages is never appended to
        // from two threads.
        QObject::connect(&download, &MbDownload::stage, &loop, [&](const QString &text) {
            stages << QStringLiteral("%1 s %2").arg(updateClock.isValid() ? updateClock.nsecsElapsed() / 1e9 : 0.0, 0,
                                                   'f', 2).arg(text);
        });
        // Started from inside the loop: a settled signal sent before exec would quit a loop that
        // isn't running yet, and the wait would last until the hour below is over.
        QTimer::singleShot(0, &download, [&] { download.resumePending(QStringLiteral("http://127.0.0.1/none"), 11); });
        QTimer::singleShot(3600000, &loop, &QEventLoop::quit);
        loop.exec();
        peak = placedPeakMiB.load();
        mb::setRecordsStepTest(nullptr);
        running = nullptr;
        if (placedNs.load() >= 0)
            runSeconds = placedNs.load() / 1e9;
        if (download.failed())
            std::printf("   FAILED: %s\n", qPrintable(download.errorText()));
    }
    // The script serves until it is killed; its end is awaited before the folder it serves is
    // removed.
    publisher.kill();
    publisher.waitForFinished(10000);
    for (const QString &line : std::as_const(stages))
        std::printf("   %s\n", qPrintable(line));
    std::printf("   zstd -d | sha256sum: %.2f s\n", toolSeconds);
    bench::figure("update run: download, digest, unpack, proof", runSeconds, "s", "—");
    // 3.0 s against 2.5 s for the tools shows as 1.2x; without a time for the tools it shows 0.
    bench::figure("update run against zstd -d | sha256sum", toolSeconds > 0 ? runSeconds / toolSeconds : 0, "x",
                  "<= 1.5x");
    bench::figure("peak memory during the update run", peak, "MiB", "< 100 MB");
    QDir(mb::recordsDir()).removeRecursively();
    QDir(root).removeRecursively();
    return runSeconds > 0 ? 0 : 1;
}
} // namespace

int main(int argc, char **argv)
{
    // Declared first and so destroyed last: its folder holds the generated databases unless keep
    // names another.
    bench::BenchHome home;
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    QList<int> updateSizes;
    QString keep;
    for (const QString &arg : bench::argumentList(argc, argv)) {
        if (arg.startsWith(QLatin1String("keep:")))
            keep = arg.mid(5);
        else if (arg.startsWith(QLatin1String("update:")))
            updateSizes.append(arg.mid(7).toInt());
        else
            sizes.append(arg.toInt());
    }
    // toInt gives 0 for text that is no number, so such arguments drop out here; if nothing is
    // left, the default sizes run.
    sizes.removeAll(0);
    updateSizes.removeAll(0);
    if (sizes.isEmpty() && updateSizes.isEmpty()) {
        sizes = {20000, 200000};
        updateSizes = {200000, 2000000};
    }
    if (!keep.isEmpty())
        QDir().mkpath(keep);
    // Results are joined with or: one failed size makes the exit status 1, and the sizes after it
    // still run.
    int status = 0;
    // First, while nothing else has raised the process's peak memory.
    for (int releases : updateSizes)
        status |= runUpdate(releases, home.path());
    // keep applies to these runs; the update runs above use the bench's own folder and clear up
    // after themselves.
    for (int releases : sizes)
        status |= runSize(releases, keep.isEmpty() ? home.path() : keep, !keep.isEmpty());
    return status;
}
