/*
 * Estimates how long the first setup still takes, while a database is downloaded and built and the
 * music library is scanned, and words it for the window. Lengths of work are kept in units, the
 * seconds foreseen at speed factor k = 1; a slower machine has a larger k. tick() polls both
 * sources, names the current phase, learns k from stages already passed and fills a SetupSnapshot.
 * Its range() asks remainingAt() for a low and a high k, and decideText() keeps the shown text
 * from flickering. Polling ends once a setup that was seen running is over.
 */
#include "desktop/setupwatch.h"

#include "common/textfold.h"
#include "library/library.h"
#include "records/mbdownload.h"

#include <QtCore/QDebug>
#include <QtCore/QVariant>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace velmora {

namespace {

constexpr int kTickMs = 2000;
// A download without a new byte for longer than this counts as stalled and loses its rate.
constexpr qint64 kStallMs = 6000;
QString workingOut()
{
    return QStringLiteral("Working out how long this will take\u2026");
}

// Where each phase stands along the work; learning only counts stages passed in order.
int orderOf(int phase, int step)
{
    switch (phase) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        // Steps 1 to 6 become 3 to 8, between unpacking (2) and the final check (9).
        return step + 2;
    case 5:
        return 9;
    case 6:
        return 10;
    default:
        return -1;
    }
}

// Mode 1 is the quick check; 0 leaves the choice to whether the structures are ready; other values
// mean the long check.
bool quickFinal(const SetupSnapshot &s)
{
    return s.finalCheckMode == 1 || (s.finalCheckMode == 0 && s.structuresReady);
}

// At least 15 % of the foreseen time stays, so an overrunning stage does not count down to zero:
// of 100 s, 40 are left after 60 s, and 15 after 95 s or 200 s.
double stageRemaining(double units, double k, double elapsed)
{
    return std::max(0.15 * units * k, units * k - elapsed);
}

} // namespace

// In proportion to the size: twice the reference size gives 60 units, an unknown size 30. The
// reference differs from that of sizeShare, so the two are not interchangeable.
double unpackUnits(double plainBytes)
{
    return plainBytes > 0 ? 30.0 * plainBytes / 4647682048.0 : 30.0;
}

namespace {
// A database's size against the published one's; 1 when its size is not known.
double sizeShare(double plainBytes)
{
    return plainBytes > 0 ? plainBytes / 6795575296.0 : 1.0;
}
} // namespace

// A step outside 1 to 6 weighs nothing. At the reference size the six add up to 293 units, 167 of
// them in step 3.
double stepUnits(int step, double plainBytes)
{
    static const double units[] = {18, 64, 167, 38, 5, 1};
    return step >= 1 && step <= 6 ? units[step - 1] * sizeShare(plainBytes) : 0;
}

double finalUnits(bool quick, double plainBytes)
{
    return (quick ? 30.4 : 72) * sizeShare(plainBytes);
}

double finishedUnits(double plainBytes)
{
    return 7 * sizeShare(plainBytes);
}

// The first number is the phase: 0 nothing to tell, 1 downloading, 2 finishing the download, 3
// unpacking, 4 a build step, 5 the final check, 6 database in place. The second is the step and
// counts in phase 4 alone.
std::pair<int, int> setupPhase(const DownloadView &d)
{
    if (!d.active) {
        if (d.failed || d.localDay.isEmpty())
            return {0, 0};
        return {6, 0};
    }
    if (d.phase == QLatin1String("download")) {
        // A total within 1 MiB of the unpacked size means the counters now measure unpacking. This
        // has to come before the comparison below, which would take a half-unpacked database for a
        // half-finished download.
        if (d.bytesTotal > 0 && d.offerPlainBytes > 0 && std::abs(d.bytesTotal - d.offerPlainBytes) < 1048576)
            return {3, 0};
        if (d.bytesTotal <= 0 || d.bytesTotal > d.bytesHave)
            return {1, 0};
        return {2, 0};
    }
    if (d.phase == QLatin1String("fixed")) {
        // Here step 6 already belongs to the final check; under "steps" below it stays a build
        // step.
        if (d.step == 6 || d.verifying)
            return {5, 0};
        return {4, d.step};
    }
    if (d.phase == QLatin1String("steps"))
        return {4, d.step};
    return {0, 0};
}

// Seconds left at speed factor k, or -1 when they cannot be told yet. With the database in place
// and a library stage running, the stages alone count; otherwise database and scan are weighed
// against each other.
double SetupSnapshot::remainingAt(double k) const
{
    const bool quick = quickFinal(*this);
    // The stages from the one ranked first on (1 download finished, 2 unpacking, 2 + s the step s),
    // each at k; the final check always follows.
    auto later = [&](int first) {
        double sum = 0;
        if (first <= 1)
            sum += finishedUnits(plainBytes) * k;
        if (first <= 2)
            sum += unpackUnits(plainBytes) * k;
        if (!structuresReady) {
            // first - 2 is the first step still to come. During step 4 the caller passes 7, so
            // steps 5 and 6 are added.
            for (int s = std::max(1, first - 2); s <= 6; ++s) {
                if (s == 2 && skipStep2)
                    continue;
                sum += stepUnits(s, plainBytes) * k;
            }
        }
        return sum + finalUnits(quick, plainBytes) * k;
    };

    // Costs per album are 0.0116 units for stage 0, 0.062 for stage 1 and 0.068 for stage 2, plus
    // 10 fixed. With 1000 albums at k = 1, stage 0 has 62 + 68 + 10 = 140 s behind it. Each stage
    // prefers the scan's own estimate, then the items left, then the foreseen time less the time
    // spent.
    if (stage >= 0) {
        double e = -1;
        if (albums >= 0)
            e = albums;
        else if (stageTotal > 0)
            e = stageTotal;
        if (e < 0)
            return -1;
        const double afterIdentify = (0.068 * e + 10) * k;
        switch (stage) {
        case 0: {
            const double rest = (0.062 * e + 0.068 * e + 10) * k;
            if (stageEta >= 0)
                return stageEta + rest;
            if (stageLeft > 0)
                return stageLeft * 0.0116 * k + rest;
            const double c = 0.0116 * e * k;
            return std::max(0.15 * c, c - stageElapsed) + rest;
        }
        case 1: {
            if (stageEta >= 0) {
                // The scan's estimate reveals the real speed, which then replaces k for the last
                // stage: 100 albums left in 12.4 s are 0.124 s each, twice the foreseen 0.062, so
                // k2 is 2.
                const double k2 = stageLeft > 0 ? stageEta / double(stageLeft) / 0.062 : k;
                return stageEta + (0.068 * e + 10) * k2;
            }
            if (stageLeft > 0)
                return stageLeft * 0.062 * k + afterIdentify;
            const double c = 0.062 * e * k;
            return std::max(0.15 * c, c - stageElapsed) + afterIdentify;
        }
        default: {
            if (stageEta >= 0)
                return stageEta;
            if (stageLeft > 0)
                return stageLeft * 0.068 * k;
            const double h = afterIdentify;
            return std::max(0.15 * h, h - stageElapsed);
        }
        }
    }

    double d = -1;
    switch (phase) {
    // Without a measured rate d stays -1 and the whole estimate is unknown. The transfer itself
    // does not depend on k, only the work after it does.
    case 1:
        if (rate > 0)
            d = std::max(total - done, 0.0) / rate + later(1);
        break;
    case 2:
        d = std::max(0.15 * finishedUnits(plainBytes) * k, finishedUnits(plainBytes) * k - elapsed) + later(2);
        break;
    case 3: {
        const double p = total > 0 ? done / total : 0;
        // Once more than 5 % is done and 3 s have passed, the progress itself is projected: 20 %
        // after 10 s leaves 0.8 * 10 / 0.2 = 40 s. Earlier than that the quotient would jump
        // about.
        if (total > 0 && p > 0.05 && elapsed > 3)
            d = (1 - p) * elapsed / p;
        else
            d = stageRemaining(unpackUnits(plainBytes), k, elapsed);
        d += later(3);
        break;
    }
    case 4:
        d = stageRemaining(stepUnits(step, plainBytes), k, elapsed) + later(step + 3);
        break;
    case 5:
        d = stageRemaining(finalUnits(quick, plainBytes), k, elapsed);
        break;
    case 6:
        d = 0;
        break;
    default:
        break;
    }
    if (d < 0)
        return -1;

    // The scan's remaining time, with 0.238 units per album left when it gives no estimate of its
    // own.
    double s = -1;
    if (scanFinished)
        s = 0;
    else if (scanEta >= 0)
        s = scanEta;
    else if (albums >= 0)
        s = albumsLeft * 0.238 * k;
    // Without the number of albums the work after the scan cannot be sized, even if the scan's own
    // time is known.
    if (s < 0 || albums < 0)
        return -1;
    // Database and scan run side by side, so the longer one decides. Then come the three library
    // stages in one sum: 0.0116 + 0.062 + 0.068 = 0.1416 units per album, 151.6 s for 1000 albums
    // at k = 1.
    return std::max(d, s) + (0.1416 * albums + 10) * k;
}

// Low and high estimate in seconds, or -1 twice when unknown. A k learned from finished stages
// replaces the sampled bounds: 2 gives 1.3 to 2.4.
std::pair<qint64, qint64> SetupSnapshot::range() const
{
    double kLo = kLow;
    double kHi = kHigh;
    if (learnedK > 0) {
        kLo = 0.65 * learnedK;
        kHi = 1.2 * learnedK;
    }
    double u = 0;
    switch (phase) {
    case 2:
        u = finishedUnits(plainBytes);
        break;
    case 3:
        u = unpackUnits(plainBytes);
        break;
    case 4:
        u = stepUnits(step, plainBytes);
        break;
    case 5:
        u = finalUnits(quickFinal(*this), plainBytes);
        break;
    default:
        break;
    }
    // A stage slower than foreseen says the machine is slower.
    if ((phase == 2 || u > 5) && elapsed > kHi * u) {
        kHi = 1.3 * elapsed / u;
        kLo = std::max(kLo, elapsed / u);
    }
    const double a = remainingAt(kLo);
    const double b = remainingAt(kHi);
    if (a < 0 || b < 0)
        return {-1, -1};
    // Widened by 5 % each way, so there is a range even when both ends agree, as when the scan's
    // own estimate decides: 100 s becomes 95 to 105.
    return {std::llround(std::min(a, b) * 0.95), std::llround(std::max(a, b) * 1.05)};
}

// Times the folding of 60000 made-up phrases and returns whole milliseconds. It touches no member,
// as tick() runs it on another thread.
double machineSpeedSample()
{
    static const char *const words[] = {"Symphony", "Nocturne", "Ελευθερία", "Θάλασσα", "Песня", "Ночь",
                                        "Café", "Mañana", "Brücke", "Live at the", "Remastered", "Orchestra",
                                        "Ουρανός", "Requiem", "Δρόμοι", "Quartet", "Overture", "Ζεϊμπέκικο",
                                        "Allegro", "Andante", "Звезда", "Dreams"};
    const auto start = std::chrono::steady_clock::now();
    quint32 state = 12345;
    auto next = [&state] {
        // A fixed seed and unsigned arithmetic, whose wrap-around is defined, give the same
        // phrases on each run, so that times can be compared.
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fffu;
    };
    std::string phrase;
    std::size_t sink = 0;
    for (int i = 0; i < 60000; ++i) {
        phrase.clear();
        const unsigned count = next() % 18 + 6;
        for (unsigned w = 0; w < count; ++w) {
            const unsigned pick = next() % 22;
            phrase += (i == 0 && w == 0) ? words[0] : words[pick];
            phrase += ' ';
        }
        sink += textfold::foldedWords(phrase).size();
        sink += textfold::foldForMatch(phrase).size();
    }
    // Keeps the folds from being thrown away as unused.
    static volatile std::size_t kept;
    kept = sink;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    return double(ns / 1000000);
}

// 330 ms stands for k = 1 and gives 0.75 to 2.6; 660 ms gives 1.5 to 5.2. Very fast samples stop
// at 0.5 and 1.5, and a time of 0 or less falls back to the range of 330 ms.
SpeedRange speedRangeFromSample(double ms)
{
    if (ms <= 0)
        return {0.75, 2.6};
    const double r = ms / 330.0;
    return {std::max(0.75 * r, 0.5), std::max(2.6 * r, 1.5)};
}

// Whole minutes below 10, steps of five below 55, then half hours. roundUp picks the direction, so
// that a range widens outwards: 23 minutes read as 20 at its low end and 25 at its high end.
QString setupDurationText(qint64 seconds, bool roundUp)
{
    const double m = seconds / 60.0;
    auto rounded = [roundUp](double v) { return roundUp ? std::ceil(v) : std::floor(v); };
    if (m < 1.5)
        return QStringLiteral("a minute");
    if (m < 10) {
        const qint64 n = qint64(rounded(m));
        return n <= 1 ? QStringLiteral("a minute") : QString::number(n) + QStringLiteral(" minutes");
    }
    if (m < 55) {
        const qint64 n = 5 * qint64(rounded(m / 5));
        return n >= 60 ? QStringLiteral("an hour") : QString::number(n) + QStringLiteral(" minutes");
    }
    // Counted in half hours: 6000 s are 3.33 of them, so an hour and a half rounded down and 2
    // hours rounded up.
    const double h = rounded(seconds / 1800.0) / 2;
    // 55 minutes rounded down would be half an hour, so anything up to one hour reads as an hour.
    if (h <= 1)
        return QStringLiteral("an hour");
    if (h == 1.5)
        return QStringLiteral("an hour and a half");
    const qint64 whole = qint64(std::floor(h));
    return QString::number(whole) + (h > whole ? QStringLiteral(" and a half hours") : QStringLiteral(" hours"));
}

QString setupEstimateText(qint64 low, qint64 high)
{
    if (low < 0 || high < 0)
        return workingOut();
    if (high <= 74)
        return QStringLiteral("Almost ready");
    const QString lead = QStringLiteral("Everything should be ready in about ");
    QString a = setupDurationText(low, false);
    const QString b = setupDurationText(high, true);
    // Ends that read alike or lie less than a quarter apart become one figure, the later one: 1300
    // to 1500 s reads as 25 minutes.
    if (a == b || low * 1.25 > high)
        return lead + b;
    const QLatin1String minutes(" minutes");
    const QLatin1String hours(" hours");
    // A unit both ends share is said once: "20 minutes" and "40 minutes" become "20 to 40
    // minutes". Mixed units stay whole, and so does a low end with "and a half".
    if (a.endsWith(minutes) && b.endsWith(minutes))
        a.chop(minutes.size());
    else if (a == QLatin1String("a minute") && b.endsWith(minutes))
        a = QStringLiteral("1");
    else if (a == QLatin1String("an hour") && b.endsWith(hours))
        a = QStringLiteral("1");
    else if (a.endsWith(hours) && !a.contains(QLatin1String(" and a half")) && b.endsWith(hours))
        a.chop(hours.size());
    return lead + a + QStringLiteral(" to ") + b;
}

// The empty functions leave the clock and the speed sample to the built-in ones. The lambdas keep
// download as a bare pointer; tick() calls them only after it has checked m_download.
SetupWatch::SetupWatch(MbDownload *download, Library *library, QObject *parent)
    : SetupWatch(Sources{download, library, [download] { return download->structuresReady(); },
                         [download] { return download->finalCheckMode(); }, {}, {}, true},
                 parent)
{
}

// m_download and m_library read m_sources, not the moved-from argument, so m_sources must be
// declared before them. Without ownTimer, tick() has to be called from outside.
SetupWatch::SetupWatch(Sources sources, QObject *parent)
    : QObject(parent), m_sources(std::move(sources)), m_download(m_sources.download), m_library(m_sources.library)
{
    m_clock.start();
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &SetupWatch::tick);
    if (m_sources.ownTimer)
        m_timer.start();
}

// The future of std::async waits for a sample still running.
SetupWatch::~SetupWatch() = default;

qint64 SetupWatch::now() const
{
    return m_sources.clockMs ? m_sources.clockMs() : m_clock.elapsed();
}

void SetupWatch::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit changed();
}

// Properties are read by name: one that is renamed gives false, 0 or an empty string here instead
// of a build error.
DownloadView SetupWatch::readDownload() const
{
    DownloadView v;
    if (!m_download)
        return v;
    QObject *d = m_download;
    v.active = d->property("active").toBool();
    v.failed = d->property("failed").toBool();
    v.phase = d->property("phase").toString();
    v.step = d->property("step").toInt();
    v.verifying = d->property("verifying").toBool();
    v.bytesHave = d->property("bytesHave").toDouble();
    v.bytesTotal = d->property("bytesTotal").toDouble();
    v.offerPlainBytes = d->property("offerPlainBytes").toDouble();
    v.localDay = d->property("localDay").toString();
    return v;
}

// Units to book for a stage just left; 0 keeps it out of learning. The download is left out
// because its time depends on the network, and so is a final check seen in mode 1.
double SetupWatch::learnUnits(int phase, int step, const DownloadView &download) const
{
    switch (phase) {
    case 2:
        return finishedUnits(download.offerPlainBytes);
    case 3:
        return unpackUnits(download.offerPlainBytes);
    case 4:
        return stepUnits(step, download.offerPlainBytes);
    case 5:
        if (m_finalModeSeen == 1)
            return 0;
        return finalUnits(m_finalModeSeen == 0 && m_sources.structuresReady && m_sources.structuresReady(),
                          download.offerPlainBytes);
    default:
        return 0;
    }
}

void SetupWatch::tick()
{
    if (m_stopped || !m_library || !m_download)
        return;
    QObject *library = m_library;
    // Before a setup has been seen the timer runs on, since one may still begin. After it,
    // m_stopped also turns away direct calls of tick().
    if (!library->property("settingUp").toBool()) {
        setText(QString());
        if (m_wasSettingUp) {
            m_timer.stop();
            m_stopped = true;
        }
        return;
    }
    m_wasSettingUp = true;
    const qint64 t = now();
    if (!m_sampleStarted) {
        m_sampleStarted = true;
        auto sample = m_sources.sample ? m_sources.sample : std::function<double()>(machineSpeedSample);
        m_sample = std::async(std::launch::async, std::move(sample));
    }
    // Asks without waiting, so the GUI thread is not held. get() empties the future, so this block
    // runs once.
    if (m_sample.valid() && m_sample.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        const double ms = m_sample.get();
        const SpeedRange range = speedRangeFromSample(ms);
        m_kLow = range.low;
        m_kHigh = range.high;
        qInfo().noquote() << QStringLiteral("[first] this machine's sample: %1 ms (k %2-%3)")
                                 .arg(QString::number(ms, 'f', 0), QString::number(m_kLow, 'f', 1),
                                      QString::number(m_kHigh, 'f', 1));
    }
    const DownloadView download = readDownload();
    if (m_download->property("pausedDownload").toBool()) {
        setText(QString());
        return;
    }

    const auto [phase, step] = setupPhase(download);
    double elapsed = 0;
    if (phase == m_phase && step == m_step) {
        elapsed = (t - m_phaseStart) / 1000.0;
    } else {
        const double units = learnUnits(m_phase, m_step, download);
        const double spent = (t - m_phaseStart) / 1000.0;
        const int before = orderOf(m_phase, m_step);
        // Learns from stages left in forward order. A step back, an unknown phase (-1) and the
        // download (0) are ignored.
        if (units > 0 && m_phaseStart > 0 && spent > 0 && before > 0 && before < orderOf(phase, step)) {
            m_spentSeconds += spent;
            m_spentUnits += units;
        }
        // Going from step 1 straight to 3 shows that step 2 is not needed; remainingAt then leaves
        // it out if the steps are run again.
        if (m_phase == 4 && m_step == 1 && phase == 4 && step == 3)
            m_skipStep2 = true;
        m_phase = phase;
        m_step = step;
        m_phaseStart = t;
        // The rate window starts at the bytes already there, so a resumed download does not count
        // them as speed.
        if (phase == 1) {
            m_windowStart = m_lastChange = t;
            m_windowBytes = m_lastBytes = download.bytesHave;
        }
    }

    if (phase == 1) {
        bool update = true;
        if (download.bytesHave != m_lastBytes) {
            // After a stall the window starts again from here.
            if (t - m_lastChange > kStallMs) {
                m_windowStart = t;
                m_windowBytes = download.bytesHave;
            }
            m_lastChange = t;
            m_lastBytes = download.bytesHave;
        } else if (t - m_lastChange > kStallMs) {
            // With the rate gone remainingAt answers -1; decideText decides how long the old text
            // stays.
            m_rate = -1;
            update = false;
        }
        if (update && m_windowStart >= 0 && t - m_windowStart >= 5000 && download.bytesHave > m_windowBytes) {
            m_rate = (download.bytesHave - m_windowBytes) / ((t - m_windowStart) / 1000.0);
            // After 30 s the window is shortened to 15 s, with its starting bytes set back at the
            // current rate: at 2 MB/s, 30 MB below the present count. The rate stays continuous
            // and follows newer speeds.
            if (t - m_windowStart > 30000) {
                m_windowStart = t - 15000;
                m_windowBytes = download.bytesHave - 15 * m_rate;
            }
        }
    }

    const int finalMode = m_sources.finalCheckMode ? m_sources.finalCheckMode() : 0;
    // Must stay below the learning step: on the tick that leaves phase 5, learnUnits still needs
    // the mode seen during it.
    if (phase != 5)
        m_finalModeSeen = 0;
    else if (finalMode != 0)
        m_finalModeSeen = finalMode;

    SetupSnapshot s;
    s.phase = phase;
    s.step = phase == 4 ? step : 0;
    s.done = download.bytesHave;
    s.total = download.bytesTotal;
    s.rate = m_rate;
    s.plainBytes = download.offerPlainBytes;
    s.elapsed = elapsed;
    // At least 20 units must be behind us. Step 1 alone, 18 at the reference size, is too little;
    // steps 1 and 2 are 82 units, and 164 s spent on them give k = 2.
    s.learnedK = m_spentUnits >= 20 ? m_spentSeconds / m_spentUnits : -1;
    s.skipStep2 = m_skipStep2;
    s.structuresReady = m_sources.structuresReady && m_sources.structuresReady();
    s.finalCheckMode = finalMode;
    s.kLow = m_kLow;
    s.kHigh = m_kHigh;

    const QString scanPhase = library->property("scanPhase").toString();
    const int scanDone = library->property("scanDone").toInt();
    const int scanTotal = library->property("scanTotal").toInt();
    const int scanEta = library->property("scanEtaSec").toInt();
    // The album count outlives this scan phase in m_albums, because the later library stages are
    // sized by it. The other running phases just say that the scan is not finished; outside them
    // it counts as finished once an album count is known.
    if (scanPhase == QLatin1String("albums") && scanTotal > 0) {
        m_albums = scanTotal;
        m_albumsKnown = true;
        s.albumsLeft = std::max(scanTotal - scanDone, 0);
        s.scanEta = scanEta;
        s.scanFinished = false;
    } else if (scanPhase == QLatin1String("reading") || scanPhase == QLatin1String("albums")
               || scanPhase == QLatin1String("saving")) {
        s.scanFinished = false;
    } else if (m_albums < 0) {
        const int found = library->property("foundAlbums").toInt();
        if (found >= 1) {
            m_albums = found;
            m_albumsKnown = true;
        }
        s.scanFinished = m_albumsKnown;
    } else {
        s.scanFinished = m_albumsKnown;
    }
    s.albums = m_albums;

    int stage = -1;
    // Library stages count only with the database in place; before that remainingAt must take the
    // database branch.
    if (phase == 6) {
        if (scanPhase == QLatin1String("check"))
            stage = 0;
        else if (scanPhase == QLatin1String("identify"))
            stage = 1;
        else if (scanPhase == QLatin1String("refresh") || scanPhase == QLatin1String("works")
                 || scanPhase == QLatin1String("people") || scanPhase == QLatin1String("organise"))
            stage = 2;
    }
    if (stage != m_stage) {
        m_stage = stage;
        m_stageStart = t;
    }
    s.stage = stage;
    if (stage >= 0) {
        s.stageTotal = scanTotal;
        s.stageLeft = std::max(scanTotal - scanDone, 0);
        // With nothing left the scan's estimate is ignored, and the stage falls back on its
        // foreseen time.
        s.stageEta = scanDone < scanTotal ? scanEta : -1;
        s.stageElapsed = (t - m_stageStart) / 1000.0;
    }

    m_snapshot = s;
    const auto range = s.range();
    decideText(range, t);
    // A line a minute, and one more whenever the download moves to another phase: the first line is
    // often written before the download has said where it stands.
    if (m_loggedAt == -1 || t - m_loggedAt > 59999 || phase != m_loggedPhase) {
        m_loggedAt = t;
        m_loggedPhase = phase;
        qInfo().noquote() << QStringLiteral("[first] ready in %1-%2 s · db %3/%4 %5 s · k %6 · albums %7 · %8")
                                 .arg(range.first)
                                 .arg(range.second)
                                 .arg(phase)
                                 .arg(s.step)
                                 .arg(QString::number(elapsed, 'f', 0))
                                 .arg(QString::number(s.learnedK, 'f', 2))
                                 .arg(m_albums)
                                 .arg(scanPhase);
    }
}

void SetupWatch::decideText(const std::pair<qint64, qint64> &range, qint64 t)
{
    const bool knownShown = m_shownLow >= 0;
    // The first unknown result starts the 30 s and leaves a known text standing. If no estimate is
    // shown, the "working out" text appears at once.
    if (range.first < 0) {
        // A known estimate gives way only after 30 s of not knowing.
        if (m_unknownSince == -1) {
            m_unknownSince = t;
            if (knownShown)
                return;
        } else if (knownShown && t - m_unknownSince <= 29999) {
            return;
        }
    } else {
        m_unknownSince = -1;
        // A new range that touches the shown one waits until that is 20 s old; one clear of it is
        // shown at once. With 1200 to 1800 shown, 1300 to 1900 waits and 600 to 900 does not.
        const bool overlaps = range.second >= m_shownLow && range.first <= m_shownHigh;
        if (knownShown && overlaps && t - m_shownAt <= 19999)
            return;
    }
    m_shownAt = t;
    // An unknown result stores -1 here, so the next known range is shown without waiting.
    m_shownLow = range.first;
    m_shownHigh = range.second;
    setText(setupEstimateText(range.first, range.second));
}

} // namespace velmora
