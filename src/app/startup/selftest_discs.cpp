// --cdimgtest, --bdatest, --sacdtest and --dumpdsd: the disc readers walked over real images and
// their findings printed; --bdarecord: a Blu-ray album's record chosen through the library; --bdaplaytest and --dvdaplaytest: disc tracks played through an engine of
// their own, judged by its clock and its analysis tap.
#include "selftest.h"

#include "audio/audioengine.h"
#include "audio/discs/bluray.h"
#include "audio/discs/cdimage.h"
#include "audio/discs/sacd.h"
#include "library/library.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <cmath>
#include <cstdio>
#include <vector>

namespace velmora::selftest {

namespace {

// Reads disc images through their readers and prints the findings, or plays disc tracks through an
// engine made for the run and looks at it about ten times a second. The play modes share Watch:
// watchStep lets queued signals through, then updates the clock fields and hands back the peak,
// while the mode decides when to queue, seek and file that peak. Modes that count failures end
// with failed at the first one or more; the two that read a raw track fail only when something
// cannot be opened.
QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

void say(const QString &line)
{
    qInfo().noquote() << line;
}

// Counts findings, not discs: three bad tracks on one disc give "3 FAILED".
QString verdict(const char *mode, int failures)
{
    return failures == 0 ? QStringLiteral("\n%1: all good").arg(QLatin1String(mode))
                         : QStringLiteral("\n%1: %2 FAILED").arg(QLatin1String(mode)).arg(failures);
}

// The track entries of a play mode: every argument from `from` on that is not one of the words.
QList<int> trackEntries(const QStringList &args, int from)
{
    QList<int> tracks;
    for (qsizetype i = from; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("seek") || a == QLatin1String("gapless") || a == QLatin1String("ways"))
            continue;
        // Any other word becomes entry 0 through number; "3 seek 5" gives 3 and 5.
        tracks.append(number(a));
    }
    return tracks;
}

// The reader has given everything of its track.
bool readToTheEnd(const sacd::TrackReader &reader)
{
    // Both halves are needed: at the end of the source, bytes may still be waiting in output.
    return reader.atEnd && reader.outputPos >= reader.output.size();
}

// Reads into buffer until it is full, the track ends, or 100,000 reads were made.
qint64 readFully(sacd::TrackReader &reader, std::vector<uint8_t> &buffer)
{
    qint64 got = 0;
    // The limit on reads ends the loop for a reader that keeps giving nothing without reaching its
    // end.
    for (int reads = 0; reads < 100000 && got < qint64(buffer.size()); ++reads) {
        const int32_t n = reader.read(buffer.data() + got, int32_t(qint64(buffer.size()) - got));
        // An empty or negative read does not end the loop by itself; it is tried again unless the
        // track is used up.
        if (n > 0)
            got += n;
        else if (readToTheEnd(reader))
            break;
    }
    return got;
}

} // namespace

// A failure is an image whose tracks do not fill it, or one that looks like an audio CD and yields
// no tracks. Other images without tracks are only described.
int runCdImgTest(const Context &context)
{
    int failures = 0;
    for (const QString &path : context.args) {
        const bool looks = cdimage::looksLikeAudioCd(path);
        const QString companion = cdimage::descriptorFor(path);
        const QList<cdimage::Track> spans = cdimage::trackSpans(path);
        // Whole sectors only; a partial one at the end of the file is dropped by the division.
        const qint64 sectors = QFileInfo(path).size() / cdimage::kSectorBytes;
        say(QStringLiteral("\n%1").arg(fileName(path)));
        // An audio CD plays 75 sectors a second: 13875 sectors are 185000 ms, shown as 3:05.
        say(QStringLiteral("  audio CD image: %1   sectors: %2 (%3)   companion: %4")
                .arg(looks ? QStringLiteral("yes") : QStringLiteral("NO"))
                .arg(sectors)
                .arg(minSecText(sectors * 1000 / 75))
                .arg(companion.isEmpty() ? QStringLiteral("none") : fileName(companion)));
        if (!spans.isEmpty()) {
            qint64 accounted = 0;
            for (const cdimage::Track &t : spans) {
                say(QStringLiteral("   %1  %2  %3")
                        .arg(t.number, 2, 10, QLatin1Char('0'))
                        .arg(minSecText(t.start * 1000 / 75), 8)
                        .arg(minSecText(t.length * 1000 / 75), 8));
                accounted += t.length;
            }
            // Counted from the start of the first track, so sectors before it are not held against
            // the list. With 1000 sectors and a first start of 150, the lengths must add up to
            // 850.
            const qint64 covered = sectors - spans.first().start;
            const bool whole = accounted == covered;
            if (!whole)
                ++failures;
            say(QStringLiteral("  %1 tracks · %2 of %3 sectors accounted for%4")
                    .arg(spans.size())
                    .arg(accounted)
                    .arg(covered)
                    .arg(whole ? QStringLiteral("  \u2713") : QStringLiteral("  \u2190 GAP")));
        } else if (looks) {
            say(QStringLiteral("  no tracks \u2014 cannot be offered"));
            ++failures;
        }
    }
    say(verdict("cdimgtest", failures));
    return failures == 0 ? passed : failed;
}

// Asks the library to choose a record, waits until its track list shows the choice, then prints
// the album and tracks as the library gives them. The outcome is for the reader to judge: the
// status is passed in every case, also without a library, when the lists are empty.
int runBdaRecord(const Context &context)
{
    const QString folder = context.args.value(0);
    const int record = number(context.args.value(1));
    QVariantMap album;
    QVariantList tracks;
    if (Library *library = context.library) {
        // The choice is written on a thread of its own; each shelvesChanged after it may say the
        // track list now holds the record (an earlier choice's job may still be announcing its
        // own), and saveFailed that it was not written.
        const auto written = [&]() {
            // The first track speaks for the whole list; an empty list counts as not yet written.
            const QVariantList now = library->tracksFor(folder);
            return !now.isEmpty() && now.first().toMap().value(QStringLiteral("record")).toInt() == record;
        };
        QEventLoop loop;
        QTimer patience;
        patience.setSingleShot(true);
        QObject::connect(&patience, &QTimer::timeout, &loop, &QEventLoop::quit);
        // A shelvesChanged that finds another record in the list leaves the loop running for the
        // next one.
        QObject::connect(library, &Library::shelvesChanged, &loop, [&]() {
            if (written())
                loop.quit();
        });
        QObject::connect(library, &Library::saveFailed, &loop, &QEventLoop::quit);
        // When the library turns the choice down there is nothing to wait for, and the present
        // state is printed.
        if (library->chooseBlurayRecord(folder, record)) {
            patience.start(20000);
            loop.exec();
            // A single-shot timer is inactive only once it has fired, so this tells the time limit
            // from a signal. After saveFailed it is still running and this warning is not given.
            if (!patience.isActive())
                qWarning().noquote() << QStringLiteral("bdarecord: the choice was not written within 20 s");
        }
        // Read after the wait, so the printout shows what the library holds and not what was asked
        // for.
        album = library->albumByDir(folder);
        tracks = library->tracksFor(folder);
    }
    QStringList times;
    QStringList titles;
    for (const QVariant &t : tracks) {
        times << t.toMap().value(QStringLiteral("time")).toString();
        titles << t.toMap().value(QStringLiteral("title")).toString();
    }
    say(QStringLiteral("%1 \u2014 %2")
            .arg(album.value(QStringLiteral("title")).toString(), album.value(QStringLiteral("artist")).toString()));
    say(QStringLiteral("  record %1: %2 tracks \u00b7 %3").arg(record).arg(tracks.size()).arg(times.join(QLatin1Char(' '))));
    say(QStringLiteral("  %1").arg(titles.join(QStringLiteral(" \u00b7 "))));
    return passed;
}

// Prints each record of each disc found under a path with the ways to play it, and checks that the
// pieces of every track add up to its chapter. A path that is no Blu-ray and a disc that is
// refused are reported without counting as failures.
int runBdaTest(const Context &context)
{
    int failures = 0;
    for (const QString &path : context.args) {
        say(QStringLiteral("\n%1").arg(fileName(path)));
        const QStringList roots = bluray::find(path);
        if (roots.isEmpty()) {
            say(QStringLiteral("  not a Blu-ray"));
            continue;
        }
        for (const QString &root : roots) {
            if (roots.size() > 1)
                say(QStringLiteral("  [%1]").arg(fileName(root)));
            const bluray::Disc disc = bluray::readDisc(root);
            if (disc.ways.isEmpty()) {
                qInfo().noquote() << QStringLiteral("  refused: ") << bluray::check(root);
                continue;
            }
            say(QStringLiteral("  %1 record(s) on this disc").arg(disc.recordCount));
            for (int r = 0; r < disc.recordCount; ++r) {
                // The first way of a record stands for it: its chapters give the track count, the
                // times and the sums checked below. A record number without any way is passed
                // over.
                int first = -1;
                for (int i = 0; i < disc.ways.size() && first < 0; ++i)
                    if (disc.ways[i].record == r)
                        first = i;
                if (first < 0)
                    continue;
                const bluray::Way &way = disc.ways[first];
                const int chosen = disc.defaultWay(r, 2);
                say(QStringLiteral("   record %1 \u2014 %2 track(s), %3")
                        .arg(r + 1)
                        .arg(way.chapters.size())
                        .arg(minSecText(way.durationMs)));
                // Runs over all ways of the disc and skips other records, because chosen is
                // compared with an index into that full list.
                for (int i = 0; i < disc.ways.size(); ++i) {
                    const bluray::Way &p = disc.ways[i];
                    if (p.record != r)
                        continue;
                    say(QStringLiteral("     %1 %2  playlist %3  %4 clip(s)")
                            .arg(i == chosen ? QStringLiteral(">") : QStringLiteral(" "), bluray::wayLabel(p),
                                 p.playlist)
                            .arg(p.items.size()));
                }
                QStringList times;
                for (const bluray::Chapter &ch : way.chapters)
                    times.append(minSecText(ch.lengthMs));
                say(QStringLiteral("     %1").arg(times.join(QLatin1Char(' '))));
                for (int t = 0; t < way.chapters.size(); ++t) {
                    const QList<bluray::Piece> pieces = bluray::trackPieces(disc, way, t);
                    qint64 total = 0;
                    QStringList parts;
                    for (const bluray::Piece &piece : pieces) {
                        total += piece.lengthMs;
                        parts.append(QStringLiteral("%1 %2 ms").arg(fileName(piece.path)).arg(piece.lengthMs));
                    }
                    if (pieces.size() > 1)
                        say(QStringLiteral("     ~ track %1 spans %2 pieces: %3")
                                .arg(t + 1)
                                .arg(pieces.size())
                                .arg(parts.join(QStringLiteral(" + "))));
                    // The sum must match to the millisecond: 120000 + 65000 against 185000 holds,
                    // 120000 + 64999 does not. No pieces at all is a failure even for a chapter of
                    // length 0.
                    if (pieces.isEmpty() || total != way.chapters[t].lengthMs) {
                        ++failures;
                        say(QStringLiteral("     !! track %1 does not add up: %2 piece(s), %3 ms against %4 ms")
                                .arg(t + 1)
                                .arg(pieces.size())
                                .arg(total)
                                .arg(way.chapters[t].lengthMs));
                    }
                }
            }
        }
    }
    say(verdict("bdatest", failures));
    return failures == 0 ? passed : failed;
}

// Reads the start of the first track, compares a sought read with it, and prints how varied the
// bytes are. The file is opened here and closed here on every way out, while the readers only work
// on it.
int runSacdTest(const Context &context)
{
    const QByteArray path = context.args.first().toUtf8();
    std::FILE *file = std::fopen(path.constData(), "rb");
    sacd::Disc disc;
    if (!file || !sacd::open(disc, path.toStdString())) {
        if (file)
            std::fclose(file);
        say(QStringLiteral("open failed"));
        return failed;
    }
    // The first area is preferred, and the second is used when the first is not valid.
    const sacd::Area &area = disc.areas[0].valid ? disc.areas[0] : disc.areas[1];
    qInfo() << "channels=" << area.channels << " rate=" << area.sampleRate << " dst=" << (area.frameFormat == 0)
            << " tracks=" << area.tracks.size();
    sacd::TrackReader reader;
    if (!reader.open(file, area, 0)) {
        std::fclose(file);
        say(QStringLiteral("reader init failed"));
        return failed;
    }
    // Up to 8 MiB; got says how many bytes are real, the rest stay zero and must not be counted.
    std::vector<uint8_t> straight(8388608, 0);
    const qint64 got = readFully(reader, straight);

    constexpr qint64 kSeekAt = 4194304;
    constexpr qint64 kSeekBytes = 65536;
    // The comparison needs more than 4259840 bytes read; a shorter track goes without it and no
    // seek line is printed.
    if (got > kSeekAt + kSeekBytes) {
        // A second reader on the same file, used only after the first has done its reading, so
        // neither moves the file position under the other.
        sacd::TrackReader second;
        std::vector<uint8_t> buffer(kSeekBytes, 0);
        const bool opened = second.open(file, area, 0);
        // The argument is used as a byte position in the output: what is read after it must equal
        // the straight read from that byte on.
        const bool sought = opened && second.seekFrame(kSeekAt);
        const bool filled = sought && readFully(second, buffer) == kSeekBytes;
        const bool matches = filled && std::equal(buffer.begin(), buffer.end(), straight.begin() + kSeekAt);
        qInfo() << "seek to" << kSeekAt << "bytes:"
                << (matches ? "MATCHES the straight read" : "DOES NOT MATCH");
        second.close();
    }

    // Shows whether the output varies: one distinct byte at 100% means the same value all the way
    // through.
    qint64 counts[256] = {};
    for (qint64 i = 0; i < got; ++i)
        ++counts[straight[size_t(i)]];
    int distinct = 0, top = 0;
    for (int v = 0; v < 256; ++v) {
        if (counts[v] > 0)
            ++distinct;
        // Strictly greater, so the lowest byte value wins a tie.
        if (counts[v] > counts[top])
            top = v;
    }
    const qint64 percent = got > 0 ? counts[top] * 100 / got : 0;
    qInfo().noquote() << "read=" << got << " distinctBytes=" << distinct << " topByte=0x" << QString::number(top, 16)
                      << " (" << percent << "%)";
    // Stays -1 when every byte read equals the first one, and the seconds are then shown as -1
    // too.
    qint64 endsAt = -1;
    for (qint64 i = 1; i < got; ++i) {
        if (straight[size_t(i)] != straight[0]) {
            endsAt = i;
            break;
        }
    }
    // One bit per sample makes the bytes per second rate / 8 × channels: at 2822400 Hz and 2
    // channels that is 705600, so 352800 bytes are 0.5 s.
    const double seconds = endsAt < 0 ? -1.0 : endsAt / (0.125 * double(area.sampleRate) * area.channels);
    qInfo().noquote() << "leadingConstByte=0x" << QString::number(straight[0], 16) << " endsAt=" << endsAt
                      << "bytes = " << seconds << "s of constant intro";
    reader.close();
    std::fclose(file);
    return passed;
}

// Writes the first track of one area, as the reader gives it, to the file named by the second
// argument. Both arguments are read without a size check, so two must follow the option.
int runDumpDsd(const Context &context)
{
    const QByteArray path = context.args.at(0).toUtf8();
    std::FILE *file = std::fopen(path.constData(), "rb");
    sacd::Disc disc;
    if (!file || !sacd::open(disc, path.toStdString())) {
        if (file)
            std::fclose(file);
        say(QStringLiteral("open failed"));
        return failed;
    }
    const bool mch = context.line.contains(QStringLiteral("mch"));
    // The word "mch", as an entry of its own anywhere in the line, asks for the second area and
    // does not fall back to the first. Without it the second is used only when the first is not
    // valid.
    const sacd::Area &area = mch || !disc.areas[0].valid ? disc.areas[1] : disc.areas[0];
    if (!area.valid) {
        std::fclose(file);
        say(QStringLiteral("area not present"));
        return failed;
    }
    sacd::TrackReader reader;
    if (!reader.open(file, area, 0)) {
        std::fclose(file);
        say(QStringLiteral("reader init failed"));
        return failed;
    }
    // Opened only after the reader has started, so a source that cannot be read leaves an existing
    // output file as it was.
    std::FILE *out = std::fopen(context.args.at(1).toUtf8().constData(), "wb");
    if (!out) {
        std::fclose(file);
        say(QStringLiteral("out open failed"));
        return failed;
    }
    std::vector<uint8_t> buffer(1048576);
    qint64 total = 0;
    for (;;) {
        const int32_t n = reader.read(buffer.data(), int32_t(buffer.size()));
        if (n > 0) {
            // Adds what fwrite took, not what was read, so the total is the amount handed to the
            // file.
            total += qint64(std::fwrite(buffer.data(), 1, size_t(n), out));
        } else if (readToTheEnd(reader) || reader.interrupted) {
            // An empty read ends the loop only when the track is used up or the reader was
            // interrupted; otherwise it reads on.
            break;
        }
    }
    std::fclose(out);
    std::fclose(file);
    qInfo() << "dumped" << total << "bytes," << area.channels << "ch";
    reader.close();
    return passed;
}

namespace {

// What one track under test saw of the engine.
struct Watch
{
    int moves = 0;
    // -1 lets a first position of 0 count as a move; lastPos is the highest position seen.
    qint64 lastPos = -1;
    qint64 posAt40 = -1;
    int peak = 0;
    int peakAfter = 0;
    // handed counts segmentAdvanced signals and stopped counts trackFinished; the Blu-ray mode
    // leaves stopped at 0.
    int handed = 0;
    int stopped = 0;
};

// The loudest sample of the last block the tap took, as a 16-bit value.
int tapPeak(const AudioEngine &engine)
{
    // Half scale gives 16384 and full scale 32768, one more than a signed 16-bit sample can hold.
    return int(std::lround(std::min(1.0, engine.analysisTap().peak()) * 32768.0));
}

// One tenth of a second of watching: the position kept (at step 40 of a seek test too) and
// counted when it moved on; the peak the tap took, for the caller to file.
int watchStep(const AudioEngine &engine, Watch &w, int step, bool seekMode)
{
    // No event loop runs during the test, so signals queued to this thread, the hand-over among
    // them, are delivered here before the sleep.
    QCoreApplication::processEvents();
    QThread::msleep(100);
    const qint64 pos = engine.position();
    // Step 40 comes about two seconds after the seek at step 20, so the clock has had time to
    // settle.
    if (step == 40 && seekMode)
        w.posAt40 = pos;
    // Only a new highest position counts, so after a seek backwards the counter rests until the
    // clock passes its old mark.
    if (pos > w.lastPos) {
        ++w.moves;
        w.lastPos = pos;
    }
    return tapPeak(engine);
}

double decibels(int peak)
{
    // The logarithm has no value at 0, so silence is given -120; 32768 gives 0 dB and 16384 about
    // -6.
    return peak == 0 ? -120.0 : 20.0 * std::log10(peak / 32768.0);
}

} // namespace

// Plays each listed track for 60 steps, about six seconds, and judges it by clock, peak and, in
// the gapless test, hand-over. The first two arguments are the disc and the record; the tracks
// follow.
int runBdaPlayTest(const Context &context)
{
    const QString disc = context.args.at(0);
    const int record = number(context.args.at(1));
    const bool gapless = context.line.contains(QStringLiteral("gapless"));
    // gapless wins when both words are given, since the two tests move the position for different
    // ends.
    const bool seekMode = !gapless && context.line.contains(QStringLiteral("seek"));
    AudioEngine engine;
    engine.setDevice(QStringLiteral("default"));
    int failures = 0;
    for (const int track : trackEntries(context.args, 2)) {
        engine.setTapEnabled(true);
        Watch w;
        // Declared after the Watch and so destroyed before it: the connection is gone at the end
        // of each turn, and no late signal can write to a dead object.
        QObject receiver;
        QObject::connect(&engine, &AudioEngine::segmentAdvanced, &receiver, [&w] { ++w.handed; });
        engine.playBluray(disc, record, track);
        qint64 target = 0;
        for (int i = 0; i < 60; ++i) {
            if (i == 10 && gapless) {
                // The next track is queued before the jump to three seconds from the end, so the
                // hand-over can fall within the 50 steps left. A track of 200000 ms is moved to
                // 197000; one of 6000 or less plays on from where it is.
                engine.queueNextBluray(disc, record, track + 1);
                if (engine.duration() > 6000)
                    engine.seek(engine.duration() - 3000);
            }
            if (i == 20 && seekMode) {
                // The middle of the track when it is longer than 4 s, else 30000, which also
                // covers a duration not known yet.
                target = engine.duration() > 4000 ? engine.duration() / 2 : 30000;
                engine.seek(target);
            }
            // In a seek test the steps after 40 go to peakAfter alone, so sound from before the
            // seek cannot vouch for what follows it.
            const int p = watchStep(engine, w, i, seekMode);
            if (seekMode && i > 40)
                w.peakAfter = std::max(w.peakAfter, p);
            else
                w.peak = std::max(w.peak, p);
        }
        // A peak of 200 is about -44 dB. The gapless test asks for a hand-over in place of the
        // moving clock.
        bool ok = gapless ? w.handed > 0 && w.peak > 200 : w.moves > 5 && w.peak > 200;
        // For a target of 100000 the position at step 40 must be 96001 or more; there is no upper
        // bound.
        if (seekMode)
            ok = ok && w.peakAfter > 200 && w.posAt40 >= target - 3999;
        if (!ok)
            ++failures;
        say(QStringLiteral("  track %1: %2 · clock moved %3× to %4 ms · peak %5%6")
                .arg(track)
                .arg(ok ? QStringLiteral("ok") : QStringLiteral("FAILED"))
                .arg(w.moves)
                .arg(w.lastPos)
                .arg(w.peak)
                .arg(seekMode ? QStringLiteral(" · after seek to %1: pos %2, peak %3")
                                    .arg(target)
                                    .arg(w.posAt40)
                                    .arg(w.peakAfter)
                              : QString()));
        if (gapless)
            say(QStringLiteral("           handed over %1×").arg(w.handed));
        say(QStringLiteral("           %1").arg(engine.getFormatInfo()));
        engine.stop();
    }
    say(failures == 0 ? QStringLiteral("\nbdaplaytest: all good")
                      : QStringLiteral("\nbdaplaytest: %1 FAILED").arg(failures));
    return failures == 0 ? passed : failed;
}

// Plays each listed track, once with the present choice or once for every way of the image, and
// reports clock, peak, seek and hand-over. The engine's choice for the image is changed on the way
// and put back at the end.
int runDvdaPlayTest(const Context &context)
{
    const QString image = context.args.at(0);
    const bool gapless = context.line.contains(QStringLiteral("gapless"));
    const bool seekMode = !gapless && context.line.contains(QStringLiteral("seek"));
    const bool waysMode = context.line.contains(QStringLiteral("ways"));
    AudioEngine engine;
    engine.setDevice(QStringLiteral("default"));
    const QList<int> tracks = trackEntries(context.args, 1);
    QList<int> ways{-2}; // one pass with the engine's own choice
    // Taken before any way is tried, since the loop below overwrites it.
    const int choiceBefore = engine.dvdAudioChoice(image);
    if (waysMode) {
        ways.clear();
        for (const QVariant &row : engine.dvdAudioWays(image))
            ways.append(row.toMap().value(QStringLiteral("index")).toInt());
    }
    // Receives one 16-bit peak per watch step, not the sound itself: 110 values for each track of
    // a gapless run. Each such run empties it first.
    QFile tapFile(QDir::tempPath() + QStringLiteral("/velmora-tap.raw"));
    if (gapless && !tapFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCritical().noquote() << QStringLiteral("--gapless: cannot write the tap file");
        return cannotRun;
    }
    int failures = 0;
    qint64 joinAt = -1;
    for (const int way : ways) {
        if (way != -2) {
            engine.setDvdAudioChoice(image, way);
            say(QStringLiteral("  -- way %1").arg(way));
        }
        for (const int track : tracks) {
            engine.setTapEnabled(true);
            Watch w;
            QObject receiver;
            QObject::connect(&engine, &AudioEngine::segmentAdvanced, &receiver, [&w] { ++w.handed; });
            QObject::connect(&engine, &AudioEngine::trackFinished, &receiver, [&w] { ++w.stopped; });
            // Track 0 plays the image itself and not a numbered track.
            if (track != 0)
                engine.playDvdAudio(image, track);
            else
                engine.play(image, 0, -1);
            qint64 target = 0;
            // About eleven seconds for the gapless test, which must reach the end of one track and
            // go on into the next.
            const int polls = gapless ? 110 : 60;
            for (int i = 0; i < polls; ++i) {
                if (i == 10 && gapless) {
                    engine.queueNextDvdAudio(image, track + 1);
                    if (engine.duration() > 6000)
                        engine.seek(engine.duration() - 3000);
                }
                if (i == 20 && seekMode) {
                    const qint64 d = engine.duration();
                    // Half the duration from 4001 to 130001 ms, else 60000: a track of 100000 is
                    // moved to 50000, one of 200000 to 60000.
                    target = d >= 4001 && d <= 130001 ? d / 2 : 60000;
                    engine.seek(target);
                }
                const int p = watchStep(engine, w, i, seekMode);
                // Here peak covers every step, those after the seek too; peakAfter starts at step
                // 26, half a second after it.
                w.peak = std::max(w.peak, p);
                if (seekMode && i > 25)
                    w.peakAfter = std::max(w.peakAfter, p);
                if (gapless && tapFile.isOpen()) {
                    // Set once in the whole run, at the first hand-over seen. Two bytes a sample
                    // make half the file size the index of the next value to be written.
                    if (joinAt < 0 && w.handed > 0)
                        joinAt = tapFile.size() / 2;
                    // Full scale, 32768, would turn negative in 16 bits, so it is held at 32767.
                    const qint16 sample = qint16(std::min(p, 32767));
                    tapFile.write(reinterpret_cast<const char *>(&sample), sizeof sample);
                }
            }
            // The -80 dB limit lets a peak of 4 through (about -78) and stops 3 (about -81). The
            // clock must also have moved more than five times and passed 200 ms.
            const bool played = w.moves > 5 && w.lastPos > 200 && w.peak != 0 && decibels(w.peak) > -80.0;
            if (!played)
                ++failures;
            QString note;
            if (gapless) {
                // A clean join has a hand-over and no trackFinished. A gap is only marked in the
                // line and does not add to failures.
                note = QStringLiteral(" · handed over %1×, stopped %2×%3")
                           .arg(w.handed)
                           .arg(w.stopped)
                           .arg(w.handed > 0 && w.stopped == 0 ? QString() : QStringLiteral("   \u2190 A GAP HERE"));
            } else if (seekMode) {
                // For a target of 60000 the position at step 40 must lie from 58001 to 74999, with
                // sound after the seek. It is counted apart from played, so one track can add two
                // failures.
                const bool landed = target - 1999 <= w.posAt40 && w.posAt40 <= target + 14999
                                    && decibels(w.peakAfter) > -80.0;
                if (!landed)
                    ++failures;
                note = QStringLiteral(" · after seek: %1 ms, peak %2 dB%3")
                           .arg(w.posAt40)
                           .arg(QString::number(decibels(w.peakAfter), 'f', 1))
                           .arg(landed ? QString() : QStringLiteral("   \u2190 SEEK FAILED"));
            }
            // A track that failed is called silent only when its clock moved more than five times;
            // otherwise it did not play.
            say(QStringLiteral("  track %1: clock %2 ms · peak %3 dB · %4%5%6")
                    .arg(track, 2)
                    .arg(w.lastPos)
                    .arg(QString::number(decibels(w.peak), 'f', 1))
                    .arg(engine.getFmtChan() + QStringLiteral(" · ") + engine.getFormatInfo())
                    .arg(note)
                    .arg(played ? QString()
                                : w.moves <= 5 ? QStringLiteral("   \u2190 DID NOT PLAY")
                                               : QStringLiteral("   \u2190 SILENT")));
            engine.stop();
            QThread::msleep(200);
        }
    }
    // Needed only when ways were tried; without that word the choice was never touched.
    if (waysMode)
        engine.setDvdAudioChoice(image, choiceBefore);
    if (gapless) {
        tapFile.close();
        // The join reads -1 when no hand-over was seen.
        say(QStringLiteral("  tap written: %1 (%2 Hz, join at sample %3)")
                .arg(tapFile.fileName())
                .arg(engine.analysisTap().analysisRate())
                .arg(joinAt));
    }
    say(failures == 0 ? QStringLiteral("\ndvdaplaytest: all played")
                      : QStringLiteral("\ndvdaplaytest: %1 FAILED").arg(failures));
    return failures == 0 ? passed : failed;
}

} // namespace velmora::selftest
