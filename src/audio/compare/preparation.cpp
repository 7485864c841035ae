/*
 * Turns the picked versions into the one map a comparison plays from. It finds the song in each
 * track list, opens and probes it, settles a common rate, measures every version, matches the
 * later ones to the first, and works out the gains last because they depend on all the
 * measurements. Ordinary versions are lined up on threads beside the measuring, which hands them
 * features through latches; performances are matched afterwards by warping. Results sit in vectors
 * indexed by version, so threads write to slots of their own. A failure ends the work with an
 * error text, a stop with an empty map.
 */
#include "preparation.h"

#include "common/crashrecord.h"
#include "audio/align/alignment.h"
#include "audio/compare/trackalignment.h"
#include "audio/compare/versionfacts.h"
#include "audio/perfwarp/perfwarp.h"

#include <QtCore/QDebug>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <atomic>
#include <memory>
#include <thread>

namespace velmora::cmp {

namespace {

QString letter(int i)
{
    return QString(QChar(65 + i));
}

QVariantMap failure(const QString &text)
{
    return {{QStringLiteral("error"), text}};
}

// Goes through JSON text because that is the form the track list reader takes.
void timesOf(const QVariantList &tracklist, QList<int> &seconds, QStringList &titles)
{
    const QByteArray json = QJsonDocument(QJsonArray::fromVariantList(tracklist)).toJson(QJsonDocument::Compact);
    family::readTracklistTimes(json, seconds, titles);
}

// Runs one task per index on threads of its own and waits for them all.
void eachOnItsThread(int count, const std::function<void(int)> &task)
{
    std::vector<std::thread> threads;
    threads.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // The index is copied because the loop goes on changing it. The task may be held by
        // reference, since the joins below keep this call alive until the last thread ends.
        threads.emplace_back([&task, i] {
            velmora::platform::ensureAltSignalStack();
            task(i);
        });
    }
    for (std::thread &t : threads)
        t.join();
}

} // namespace

// Blocks until the whole answer is there. The progress function is called from the measuring
// threads, so calls for different versions can overlap.
QVariantMap prepare(const CompareRequest &in, std::atomic<bool> &stop,
                    const std::function<void(int index, double fraction)> &progress)
{
    // Track lists and picks belong together by index, so unequal counts can't be matched up.
    if (!in.tracklistsRead || in.tracklists.size() != in.picks.size())
        return failure(QStringLiteral("The library could not be read."));
    // Picks beyond the third are ignored.
    const int n = std::min(int(in.picks.size()), 3);
    if (n == 0)
        return failure(QStringLiteral("Pick two or three versions to compare."));
    const bool perf = in.picks.first().toMap().value(QStringLiteral("perf")).toBool();
    if (n == 1)
        return failure(perf ? QStringLiteral("Pick two performances to compare.")
                            : QStringLiteral("Pick two or three versions to compare."));
    QList<int> pageSeconds;
    QStringList pageTitles;
    timesOf(in.pageTracklist, pageSeconds, pageTitles);

    std::vector<Transcoder::Job> jobs(static_cast<size_t>(n));
    std::vector<int64_t> listedMs(static_cast<size_t>(n), 0);
    // NaN means that no loudness is stored. Zero wouldn't do, as it is a possible loudness.
    std::vector<double> knownLufs(static_cast<size_t>(n), std::numeric_limits<double>::quiet_NaN());
    QVariantList versions;
    for (int i = 0; i < n; ++i) {
        const QVariantMap pick = in.picks.at(i).toMap();
        const QVariantList &tracks = in.tracklists.at(i);
        QList<int> seconds;
        QStringList titles;
        timesOf(tracks, seconds, titles);
        int index = -1;
        bool same = true;
        // A performance names its own track. Otherwise the song's place is looked up by comparing
        // the page's track times and titles with this version's, since it may be numbered
        // differently there.
        if (perf) {
            index = pick.value(QStringLiteral("track"), -1).toInt();
        } else {
            const family::Aligned found = family::alignVersionTrack(pageSeconds, in.pageTrack, seconds, pageTitles, titles);
            index = found.index;
            same = found.same;
        }
        if (index < 0 || index >= tracks.size())
            return failure(perf ? QStringLiteral("Performance %1 could not be found.").arg(letter(i))
                                : QStringLiteral("This song is not in version %1.").arg(letter(i)));
        // Widened before multiplying: 215 seconds become 215000 ms. A track with no listed time
        // gives 0.
        listedMs[size_t(i)] = int64_t(seconds.value(index)) * 1000;
        if (i < in.storedLufs.size())
            knownLufs[size_t(i)] = in.storedLufs.at(i).value(index, std::numeric_limits<double>::quiet_NaN());
        QVariantMap entry = tracks.at(index).toMap();
        const QString wayKind = pick.value(QStringLiteral("wayKind")).toString();
        const QString wayKey = pick.value(QStringLiteral("wayKey")).toString();
        if (wayKind == QLatin1String("sacd")) {
            // The area is the number after the slash: a key ending in "/1" gives 1, and a key
            // without a slash gives 0.
            const int slash = wayKey.indexOf(QLatin1Char('/'));
            entry.insert(QStringLiteral("area"), slash >= 0 ? wayKey.mid(slash + 1).toInt() : 0);
        } else if (!wayKey.isEmpty()) {
            entry.insert(QStringLiteral("wayKey"), wayKey);
        }
        Transcoder::JobOutcome answer = Transcoder::jobFor(entry.value(QStringLiteral("path")).toString(), entry, 0,
                                                           false, 20000000, nullptr, 0, &stop);
        answer.job.openTimeoutUs = 20000000;
        // Asked before the status, because the opening watches the same flag and a cancelled one
        // must not be reported as a version that couldn't be opened.
        if (stop.load())
            return {};
        if (answer.status != 0)
            return failure(QStringLiteral("Version %1 could not be opened: %2").arg(letter(i), answer.message));
        jobs[size_t(i)] = answer.job;
        versions.append(QVariantMap{{QStringLiteral("dir"), pick.value(QStringLiteral("dir"))},
                                    {QStringLiteral("track"), index},
                                    {QStringLiteral("sameSong"), same}});
    }

    std::vector<Info> facts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        facts[size_t(i)] = probe(jobs[size_t(i)]);
        if (stop.load())
            return {};
    }
    // Looked at only after every version is probed, so the first faulty one in letter order is
    // named.
    for (int i = 0; i < n; ++i)
        if (!facts[size_t(i)].error.isEmpty())
            return failure(QStringLiteral("Version %1 could not be read: %2").arg(letter(i), facts[size_t(i)].error));
    const int rate = commonRate(facts, in.dacRates);
    if (rate < 1)
        return failure(QStringLiteral("No common rate this output can play."));

    // The lining up needs only the common rate, not the loudness: it runs beside the measuring.
    // The measuring's one decoding of each version also makes its whole-song features, which the
    // lining up waits for only when the waveforms leave it to the rhythm.
    std::vector<align::Alignment> alignments(static_cast<size_t>(n));
    // One latch per version: the measuring thread fills it, and the aligners read A's through
    // shared and their own directly.
    std::vector<align::FeatureLatch> made(static_cast<size_t>(n));
    align::SharedFeatures shared;
    shared.made = &made[0];
    // A version's features are given up once no alignment can still wait for them: B's and C's
    // when their own alignment ends, A's when the last one does.
    std::unique_ptr<std::atomic<bool>[]> unwanted(new std::atomic<bool>[size_t(n)]());
    // With three versions this starts at 2, and the aligner that brings it to 0 gives up A's
    // features. Performances start no aligners.
    std::atomic<int> aligning{perf ? 0 : n - 1};
    std::vector<std::thread> aligners;
    if (!perf) {
        // k starts at 1 because A is the reference. Each thread takes its own copy of k but uses
        // the other locals by reference, so all of them must be joined before this function
        // returns.
        for (int k = 1; k < n; ++k)
            aligners.emplace_back([&, k]() {
                velmora::platform::ensureAltSignalStack();
                align::alignAt(alignments[size_t(k)], jobs[0], jobs[size_t(k)], in.atMs, rate, &shared, &made[size_t(k)]);
                unwanted[size_t(k)].store(true);
                if (--aligning == 0)
                    unwanted[0].store(true);
            });
    }
    // Not a vector of bool, which packs its flags into shared words: threads writing neighbouring
    // flags would then race.
    std::vector<char> measured(static_cast<size_t>(n), 0);
    eachOnItsThread(n, [&](int i) {
        align::Features features;
        MeasureExtras extras;
        // Performances have no aligner to read the features, so none are asked for.
        extras.features = perf ? nullptr : &features;
        extras.featuresUnwanted = &unwanted[size_t(i)];
        extras.lengthHintMs = listedMs[size_t(i)];
        extras.knownLufs = knownLufs[size_t(i)];
        measured[size_t(i)] = measure(jobs[size_t(i)], rate, facts[size_t(i)],
                                      [&progress, i](double f) { if (progress) progress(i, f); }, &stop, &extras);
        // Always put, made or not: an alignment may be waiting.
        made[size_t(i)].put(std::move(features), extras.featuresMade);
    });
    // Joined before the stop is looked at: returning with a running thread would end the program,
    // as destroying a joinable std::thread does.
    for (std::thread &t : aligners)
        t.join();
    if (stop.load())
        return {};
    for (int i = 0; i < n; ++i)
        if (!measured[size_t(i)])
            return failure(QStringLiteral("Version %1 could not be measured: %2").arg(letter(i), facts[size_t(i)].error));

    std::vector<perfwarp::Warp> warps(static_cast<size_t>(n));
    // Performances are played at different tempos, so one lag and slope can't relate them. Their
    // chroma is taken only after all the measuring has succeeded.
    if (perf) {
        std::vector<perfwarp::Chroma> chromas(static_cast<size_t>(n));
        std::vector<QString> errors(static_cast<size_t>(n));
        eachOnItsThread(n, [&](int i) { errors[size_t(i)] = perfwarp::chroma(jobs[size_t(i)], chromas[size_t(i)], &stop); });
        if (stop.load())
            return {};
        for (int i = 0; i < n; ++i)
            if (!errors[size_t(i)].isEmpty())
                return failure(QStringLiteral("Performance %1 could not be read: %2").arg(letter(i), errors[size_t(i)]));
        for (int i = 0; i < n; ++i) {
            const QVariantMap v = versions.at(i).toMap();
            const int track = v.value(QStringLiteral("track")).toInt();
            const QVariantList &tracks = in.tracklists.at(i);
            const QString title = track >= 0 && track < tracks.size()
                                      ? tracks.at(track).toMap().value(QStringLiteral("title")).toString()
                                      : QString();
            qInfo().noquote() << QStringLiteral("[compare] performance %1: %2 · track %3 · %4")
                                     .arg(letter(i), v.value(QStringLiteral("dir")).toString())
                                     .arg(track)
                                     .arg(title);
        }
        // Every later performance is matched to A directly, never to the one before it, so errors
        // don't add up from B to C.
        for (int k = 1; k < n; ++k) {
            warps[size_t(k)] = perfwarp::warp(chromas[0], chromas[size_t(k)]);
            const perfwarp::Warp &w = warps[size_t(k)];
            qInfo().noquote() << QStringLiteral("[compare] %1 matched to A: %2 points, cost %3%4")
                                     .arg(letter(k))
                                     .arg(w.points.size())
                                     .arg(w.cost, 0, 'f', 3)
                                     .arg(w.error.isEmpty() ? QString() : QStringLiteral(" · ") + w.error);
            // Only "too short" has words of its own; every other error is told as bars that
            // couldn't be found.
            if (!w.error.isEmpty())
                return failure(w.error == QLatin1String("too short")
                                   ? QStringLiteral("Too short to compare.")
                                   : QStringLiteral("Could not find the same bars in %1 and A. They may not be the "
                                                    "same music, or one of them has more on the track.")
                                         .arg(letter(k)));
        }
    }
    if (stop.load())
        return {};

    std::vector<double> lufs, peaks;
    for (int i = 0; i < n; ++i) {
        QVariantMap v = versions.at(i).toMap();
        // A is its own reference and needs no shift. Performances get the same zeros because their
        // positions are related by the warp points, and they count as aligned so that no note says
        // they follow the clock.
        if (i == 0 || perf) {
            v.insert(QStringLiteral("lag"), 0);
            v.insert(QStringLiteral("slope"), 0.0);
            v.insert(QStringLiteral("aligned"), true);
            if (i > 0) {
                QVariantList warp;
                // Each point becomes a list of two numbers, since the result holds only plain
                // variants.
                for (const auto &p : warps[size_t(i)].points)
                    warp.append(QVariant(QVariantList{p.first, p.second}));
                v.insert(QStringLiteral("warp"), warp);
                v.insert(QStringLiteral("perf"), true);
                v.insert(QStringLiteral("warpCost"), warps[size_t(i)].cost);
            }
        } else {
            const align::Alignment &a = alignments[size_t(i)];
            // A failed alignment passes on a lag and slope of 0 rather than the estimate it ended
            // with. The values after these are passed on either way, as the notes are worded from
            // some of them.
            v.insert(QStringLiteral("lag"), qint64(a.aligned ? a.lag : 0));
            v.insert(QStringLiteral("slope"), a.aligned ? a.slope : 0.0);
            v.insert(QStringLiteral("aligned"), a.aligned);
            v.insert(QStringLiteral("inverted"), a.inverted);
            v.insert(QStringLiteral("drift"), a.drift);
            v.insert(QStringLiteral("driftMsPerMin"), a.driftMsPerMin);
            v.insert(QStringLiteral("beat"), a.beat);
            v.insert(QStringLiteral("mixDiffers"), a.mixDiffers);
            v.insert(QStringLiteral("ambiguous"), a.ambiguous);
            v.insert(QStringLiteral("alignError"), a.alignError);
            v.insert(QStringLiteral("alignPeak"), a.alignPeak);
            v.insert(QStringLiteral("alignSecond"), a.alignSecond);
        }
        const Info &f = facts[size_t(i)];
        v.insert(QStringLiteral("job"), Transcoder::jobToMap(jobs[size_t(i)]));
        v.insert(QStringLiteral("inRate"), f.inRate);
        v.insert(QStringLiteral("dsd"), f.dsd);
        v.insert(QStringLiteral("channels"), f.channels);
        v.insert(QStringLiteral("lufs"), f.lufs);
        v.insert(QStringLiteral("peakDb"), f.peakDb);
        v.insert(QStringLiteral("durMs"), qint64(f.durMs));
        // The map taken out above is a copy, so it has to be put back.
        versions[i] = v;
        lufs.push_back(f.lufs);
        peaks.push_back(f.peakDb);
    }
    QVariantMap gains, pads, refused;
    // The four modes are the comparison's levels, worked out now so that changing level needs no
    // new measuring. Each is stored under its number as text, the key info() looks up, with the
    // gains in version order.
    for (int mode = 0; mode < 4; ++mode) {
        const Levels l = levelGains(mode, lufs, peaks);
        QVariantList list;
        for (double g : l.gains)
            list.append(g);
        gains.insert(QString::number(mode), list);
        pads.insert(QString::number(mode), l.padDb);
        refused.insert(QString::number(mode), l.refused);
    }
    QVariantMap result{{QStringLiteral("rate"), rate},
                       {QStringLiteral("atMs"), qint64(in.atMs)},
                       {QStringLiteral("versions"), versions},
                       {QStringLiteral("gains"), gains},
                       {QStringLiteral("padDb"), pads},
                       {QStringLiteral("refused"), refused}};
    if (perf)
        result.insert(QStringLiteral("perf"), true);
    return result;
}

} // namespace velmora::cmp
