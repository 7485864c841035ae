// --cdplaytest, --marktest, --gaplesstest and --pausetest: the real engine driven from the command
// line with fixed waits, checking what a listener would hear and what the library would be told.
#include "selftest.h"

#include "common/ffmpeglog.h"
#include "audio/audioengine.h"
#include "audio/discs/cdimage.h"
#include "library/checkfile.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QObject>

#include <cstdlib>

namespace velmora::selftest {

namespace {

// The value after "--device" anywhere on the line: false when the switch stands without a value.
bool deviceValue(const QStringList &line, QString *device)
{
    // When the switch is absent the result is true and *device keeps what the caller put in it, so
    // that initial value serves as the default. With the switch given twice, the first one counts.
    const qsizetype at = line.indexOf(QStringLiteral("--device"));
    if (at < 0)
        return true;
    if (at + 1 >= line.size())
        return false;
    *device = line.at(at + 1);
    return true;
}

// An optional positional number: taken only when the entry exists and is not a switch.
int optionalNumber(const QStringList &args, qsizetype index, int fallback)
{
    if (index >= args.size() || args.at(index).startsWith(QLatin1String("--")))
        return fallback;
    return number(args.at(index));
}

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

// Plays one track out of a disc image and compares what the engine reports with the track's own
// figures. Returning cannotRun for a bad command line or track number keeps a test that never ran
// apart from one that failed.
int runCdPlayTest(const Context &context)
{
    AudioEngine *engine = context.engine;
    QString device = QStringLiteral("null");
    // The order matters: isEmpty() guards first(), and deviceValue() fills device as a side effect
    // of being tested. The engine is checked here, before its first use.
    if (context.args.isEmpty() || context.args.first().startsWith(QLatin1String("--"))
        || !deviceValue(context.line, &device) || !engine) {
        qWarning().noquote() << QStringLiteral("usage: --cdplaytest <image> [trackNo]");
        return cannotRun;
    }
    const QString image = context.args.first();
    const int trackNo = optionalNumber(context.args, 1, 2);
    const QList<cdimage::Track> spans = cdimage::trackSpans(image);
    if (spans.isEmpty()) {
        qWarning().noquote() << QStringLiteral("cdplaytest: no tracks");
        return cannotRun;
    }
    // Points into spans, which stays unchanged to the end of the function. If two spans carried
    // the same number, the later one would be used.
    const cdimage::Track *chosen = nullptr;
    for (const cdimage::Track &span : spans) {
        if (span.number == trackNo)
            chosen = &span;
    }
    if (!chosen) {
        qWarning().noquote() << QStringLiteral("cdplaytest: no such track");
        return cannotRun;
    }
    engine->setDevice(device);

    // A sector is 1/75 s.
    const qint64 startMs = chosen->start * 1000 / 75;
    // Multiplying before dividing keeps the part of a second: 1000 sectors give 1000000 / 75 =
    // 13333 ms, where 1000 / 75 first would leave 13 and lose 333 ms.
    const qint64 lengthMs = chosen->length * 1000 / 75;
    qInfo().noquote() << QStringLiteral("track %1: %2 ms long, starting at %3 ms").arg(chosen->number).arg(lengthMs).arg(startMs);
    // The third argument is the end position in the image, not a length, hence the sum.
    engine->play(image, startMs, startMs + lengthMs);
    waitWithEvents(2500);

    int failures = 0;
    check(failures, QStringLiteral("the engine opens an image with no container"), engine->playing());
    const QString rate = engine->getFmtRate();
    const QString channels = engine->getFmtChan();
    check(failures, QStringLiteral("and calls it 44100 Hz, 16-bit, stereo"),
          rate.startsWith(QLatin1String("44.1")) && channels.contains(QLatin1String("Stereo"), Qt::CaseInsensitive),
          rate + QStringLiteral(" / ") + channels + QStringLiteral(" / ") + engine->getFmtEnc());
    const qint64 duration = engine->duration();
    // A difference of up to 1499 ms passes: for a track of 240000 ms that is 238501 to 241499. The
    // test for more than zero is needed with short tracks, where a length of 0 would otherwise
    // fall inside the tolerance.
    check(failures, QStringLiteral("it reports the TRACK's length, not the disc's"),
          duration > 0 && std::llabs(duration - lengthMs) <= 1499,
          QStringLiteral("%1 ms, expected ~%2").arg(duration).arg(lengthMs));
    const qint64 p0 = engine->position();
    waitWithEvents(1500);
    const qint64 p1 = engine->position();
    check(failures, QStringLiteral("and the music moves"), p0 < p1, QStringLiteral("%1 → %2 ms").arg(p0).arg(p1));
    const QString path = engine->getFmtPath();
    // The engine's own wording decides whether the bit-perfect check is made, so a change to that
    // text there must be matched here. A skipped check is printed and does not count as a failure.
    if (path.contains(QLatin1String("would not open"))) {
        qInfo().noquote() << QStringLiteral("  (bit-perfect not checked — this machine has no free exclusive output)");
    } else {
        check(failures, QStringLiteral("bit-perfect, because a CD image needs nothing done to it"),
              engine->getStatusLevel() == 0, QStringLiteral("status %1 · %2").arg(engine->getStatusLevel()).arg(path));
    }
    engine->stop();
    if (failures == 0)
        qInfo().noquote() << QStringLiteral("cdplaytest: all good");
    else
        qInfo().noquote() << QStringLiteral("cdplaytest: %1 FAILED").arg(failures);
    return failures == 0 ? passed : failed;
}

// Plays a file for a fixed time and prints what the engine says about it. Nothing is counted: once
// the arguments are accepted the result is passed, and the verdict is in the printed lines.
int runMarkTest(const Context &context)
{
    AudioEngine *engine = context.engine;
    if (context.args.isEmpty() || context.args.first().startsWith(QLatin1String("--")) || !engine) {
        qWarning().noquote() << QStringLiteral("--marktest <file> [seconds]");
        return cannotRun;
    }
    const QString path = context.args.first();
    const int seconds = optionalNumber(context.args, 1, 20);
    engine->setDevice(QStringLiteral("null"));

    // The slots run on this thread: the engine emits on its own and Qt queues them here.
    QObject receiver;
    // Both slots set it through a reference. They run while waitWithEvents() handles events on
    // this thread, so it needs no lock, and the connections end with receiver when the function
    // returns.
    bool said = false;
    QObject::connect(engine, &AudioEngine::fileBlamed, &receiver, [&said](const QString &file, const QString &why) {
        said = true;
        qInfo().noquote() << QStringLiteral("  ΚΑΤΗΓΟΡΙΑ: %1 — %2").arg(QFileInfo(file).fileName(), why);
    });
    QObject::connect(engine, &AudioEngine::filePlayedOut, &receiver,
                     [&said](const QString &file, double played, double length) {
                         said = true;
                         const QString verdict = playedEnough(played, length)
                                                     ? QStringLiteral("ΑΡΚΕΤΟ → ξεσημαδεύει")
                                                     : QStringLiteral("ΛΙΓΟ → μένει σημαδεμένο");
                         qInfo().noquote() << QStringLiteral("  ΤΕΛΕΙΩΣΕ: %1 — βγήκαν %2s από %3s · %4")
                                                  .arg(QFileInfo(file).fileName(), oneDecimal(played),
                                                       oneDecimal(length), verdict);
                     });

    engine->play(path, 0, 0);
    waitWithEvents(qMax(0, seconds) * 1000);

    qInfo().noquote() << QStringLiteral("  κατάσταση μηχανής: «%1» (επίπεδο %2) · θέση %3s από %4s · παράπονα "
                                        "αποκωδικοποιητή: %5")
                             .arg(engine->getFormatInfo(), QString::number(engine->getStatusLevel()),
                                  QString::number(engine->position() / 1000),
                                  QString::number(engine->duration() / 1000),
                                  QString::number(decodeErrorCount()));
    if (!said)
        qInfo().noquote() << QStringLiteral("  (η μηχανή δεν είπε τίποτα)");
    return passed;
}

// Starts fileA near its end, queues fileB behind it and looks at what the engine reports once it
// has moved on. The change must come within the two waits, 1500 + 9000 ms, so startInA has to
// leave less than about 10.5 s of fileA, yet more than 1.5 s so that it still plays when fileB is
// queued.
int runGaplessTest(const Context &context)
{
    AudioEngine *engine = context.engine;
    QString device = QStringLiteral("null");
    if (context.args.size() < 4 || !deviceValue(context.line, &device) || !engine) {
        qWarning().noquote() << QStringLiteral("usage: --gaplesstest <fileA> <fileB> <startInA_ms> <endInB_ms>");
        return cannotRun;
    }
    const QString fileA = context.args.at(0);
    const QString fileB = context.args.at(1);
    const int startInA = number(context.args.at(2));
    const int endInB = number(context.args.at(3));
    engine->setDevice(device);

    QObject receiver;
    bool advanced = false;
    // Read as B begins: a B that ends before the wait is over holds no file by then.
    qint64 durationOfB = 0;
    QStringList openWhileB;
    QObject::connect(engine, &AudioEngine::segmentAdvanced, &receiver, [&] {
        advanced = true;
        durationOfB = engine->duration();
        openWhileB = engine->openFiles();
    });

    engine->play(fileA, startInA, -1);
    waitWithEvents(1500);
    if (!engine->playing()) {
        qWarning().noquote() << QStringLiteral("gaplesstest: disc A did not start");
        return cannotRun;
    }
    // fileB is to run from 0 to endInB, so its expected length is endInB itself: with 8000, a
    // duration of 7999 to 8001 ms passes.
    engine->queueNext(fileB, 0, endInB);
    waitWithEvents(9000);

    int failures = 0;
    check(failures, QStringLiteral("the stream flows into the next disc"), advanced);
    const qint64 duration = advanced ? durationOfB : engine->duration();
    // The end is given to the millisecond, so the length must be that figure: a disc's length, or
    // one off by a frame's rounding, is not the track's.
    check(failures, QStringLiteral("and reports the TRACK's length, not the whole disc"),
          duration > 0 && std::llabs(duration - endInB) <= 1,
          QStringLiteral("%1 ms, expected ~%2").arg(duration).arg(endInB));
    // Compared as text with the second argument, so the path has to be written the way the engine
    // lists it.
    const QStringList open = advanced ? openWhileB : engine->openFiles();
    check(failures, QStringLiteral("the busy file follows the disc actually being read"), open.contains(fileB),
          open.join(QStringLiteral(", ")));
    engine->stop();
    if (failures == 0)
        qInfo().noquote() << QStringLiteral("all good");
    else
        qInfo().noquote() << QStringLiteral("gaplesstest: %1 FAILED").arg(failures);
    return failures == 0 ? passed : failed;
}

// Holds the position counter against real time through a long run, a long pause and then sixty
// short ones. The limits come from the wait lengths, so the file has to be long enough to keep
// playing through them.
int runPauseTest(const Context &context)
{
    AudioEngine *engine = context.engine;
    QString device;
    if (context.args.isEmpty() || context.args.first().startsWith(QLatin1String("--"))
        || !deviceValue(context.line, &device) || !engine) {
        qWarning().noquote() << QStringLiteral("usage: --pausetest <audiofile> [--device hw:X,Y]");
        return cannotRun;
    }
    // A real output unless told otherwise: the pauses are heard there.
    engine->setDevice(device.isEmpty() ? engine->preferredDevice() : device);
    engine->play(context.args.first(), 0, -1);
    waitWithEvents(2500);
    if (!engine->playing()) {
        qWarning().noquote() << QStringLiteral("pausetest: nothing is playing");
        return cannotRun;
    }

    int failures = 0;
    const qint64 p0 = engine->position();
    waitWithEvents(2000);
    const qint64 p1 = engine->position();
    // Two seconds of playing should add about 2000 ms. Below 1501 the counter lags or stands,
    // above 2599 it runs ahead of the clock.
    check(failures, QStringLiteral("the counter runs while playing"), p1 - p0 >= 1501 && p1 - p0 <= 2599,
          QStringLiteral("%1 ms in 2 s").arg(p1 - p0));

    engine->pause();
    waitWithEvents(4000);
    const qint64 p2 = engine->position();
    // The 399 ms of slack covers movement between the reading of p1 and the pause taking hold; a
    // counter that ran on would show about 4000.
    check(failures, QStringLiteral("and stands still while paused"), p2 - p1 <= 399,
          QStringLiteral("moved %1 ms over a 4 s pause").arg(p2 - p1));

    engine->resume();
    waitWithEvents(2000);
    const qint64 p3 = engine->position();
    // Had the 4 s pause been added back on resume, the step would be about 6000 ms instead of
    // 2000.
    check(failures, QStringLiteral("and does not hand the pause back on resume"), p3 - p2 <= 2599,
          QStringLiteral("%1 ms in the 2 s after resuming").arg(p3 - p2));

    engine->seek(0);
    waitWithEvents(1200);
    const qint64 q0 = engine->position();
    int pausedTotal = 0;
    for (int i = 0; i < 60; ++i) {
        engine->pause();
        // Pauses go from 30 to 48 ms in steps of 3, the playing gaps from 20 to 28 ms in steps of
        // 2. With cycles of 7 and 5 turns, a pair of lengths comes back after 35 turns.
        const int pausedFor = 30 + 3 * (i % 7);
        waitWithEvents(pausedFor);
        pausedTotal += pausedFor;
        engine->resume();
        waitWithEvents(20 + 2 * (i % 5));
    }
    const qint64 q1 = engine->position();
    // The sixty turns add up to 2322 ms paused and 1440 ms playing, so the limit is 2322 / 2 +
    // 1799 = 2960 ms. A true counter moves about 1440; one that gave the pauses back would reach
    // about 3762 and fail.
    check(failures, QStringLiteral("and none of it comes back after sixty pauses"),
          q1 - q0 <= pausedTotal / 2 + 1799,
          QStringLiteral("counter +%1 ms, of which %2 ms was paused").arg(q1 - q0).arg(pausedTotal));

    engine->stop();
    waitWithEvents(300);
    qInfo().noquote() << (failures == 0 ? QStringLiteral("pausetest: ALL PASSED") : QStringLiteral("pausetest: FAILURES"));
    return failures == 0 ? passed : failed;
}

} // namespace velmora::selftest
