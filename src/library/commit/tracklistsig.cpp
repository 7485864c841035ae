/*
 * Reduces a track list to short comparable texts made of its time fields in track order, and sets
 * up the one pool for cover jobs. The two signature functions take the times as stored, while
 * trackTimeTexts trims them and also reports whether all were readable.
 */
#include "tracklistsig.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>
#include <QtCore/QThreadPool>

namespace velmora {
namespace {

// An entry without a time adds an empty text, so later times keep their position.
QStringList timesOf(const QVariantList &tracklist)
{
    QStringList out;
    for (const QVariant &t : tracklist)
        out << t.toMap().value(QStringLiteral("time")).toString();
    return out;
}

} // namespace

// Only the file name counts, not its folder: /m/A.flac with 2 tracks gives "a.flac|2|3:10,4:05".
QString tracklistFileSignature(const QString &path, int count, const QVariantList &tracklist)
{
    return QFileInfo(path).fileName().toLower() + QLatin1Char('|') + QString::number(count) + QLatin1Char('|')
           + timesOf(tracklist).join(QLatin1Char(','));
}

QString tracklistTimeSignature(int count, const QVariantList &tracklist)
{
    // An empty result means no signature: a single time, or a list with a gap, identifies too
    // little.
    if (count <= 1 || tracklist.size() <= 1)
        return {};
    const QStringList times = timesOf(tracklist);
    for (const QString &t : times) {
        if (t.isEmpty())
            return {};
    }
    return QString::number(count) + QLatin1Char('|') + times.join(QLatin1Char(','));
}

TrackTimes trackTimeTexts(const QVariantList &tracklist)
{
    TrackTimes out;
    out.count = int(tracklist.size());
    QStringList texts;
    for (const QVariant &t : tracklist) {
        const QString time = t.toMap().value(QStringLiteral("time")).toString().trimmed();
        if (time.isEmpty() || time == QLatin1String("0:00"))
            out.allKnown = false;
        texts << time;
    }
    out.times = texts.join(QLatin1Char(','));
    return out;
}

CoverOnWallState &coverOnWallPool()
{
    static CoverOnWallState *state = [] {
        auto *s = new CoverOnWallState; // lives until exit: jobs may still hold it while the program ends
        s->pool = new QThreadPool;
        s->pool->setMaxThreadCount(1);
        s->pool->setThreadPriority(QThread::LowPriority);
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [s]() {
                // Jobs not yet started are dropped first, so the wait lasts only for the running
                // one.
                s->pool->clear();
                s->pool->waitForDone();
            });
        }
        return s;
    }();
    return *state;
}

} // namespace velmora
