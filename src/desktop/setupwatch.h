// One line for the first-run screen saying when everything will be ready: the album database's
// download and preparation, the look over the music folders and the librarian's first run, turned
// into a range of time that narrows as the program learns how fast this machine is.
#pragma once
#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <functional>
#include <future>
#include <utility>

class Library;
namespace velmora {
class MbDownload;
}

namespace velmora {

// Seconds per unit of preparation work on this machine.
struct SpeedRange
{
    double low = 1.0;
    double high = 20.0;
};

// What one tick knows; the estimate is a pure function of it.
struct SetupSnapshot
{
    int phase = 0;
    int step = 0;
    double done = 0;
    double total = 0;
    double rate = -1;
    double plainBytes = 0;
    double elapsed = 0;
    double learnedK = -1;
    bool skipStep2 = false;
    bool structuresReady = false;
    int finalCheckMode = 0;
    double kLow = 1.0;
    double kHigh = 20.0;
    int albums = -1;
    bool scanFinished = false;
    int albumsLeft = 0;
    int scanEta = -1;
    int stage = -1;
    int stageEta = -1;
    int stageLeft = 0;
    int stageTotal = 0;
    double stageElapsed = 0;

    // Seconds still needed at k seconds per unit, or -1 when that cannot be known yet.
    double remainingAt(double k) const;
    // Whole seconds (low, high), or (-1, -1).
    std::pair<qint64, qint64> range() const;
};

// Units of the preparation stages. The work after the download grows with the database: the units
// are those of the published one (6,795,575,296 bytes unpacked), in proportion to plainBytes when
// it is known.
double unpackUnits(double plainBytes);
double stepUnits(int step, double plainBytes = 0);
double finalUnits(bool quick, double plainBytes);
double finishedUnits(double plainBytes);

// The phase (0-6) and step of the album-database work, from what the download object shows.
struct DownloadView
{
    bool active = false;
    bool failed = false;
    QString phase;
    int step = 0;
    bool verifying = false;
    double bytesHave = 0;
    double bytesTotal = 0;
    double offerPlainBytes = 0;
    QString localDay;
};
std::pair<int, int> setupPhase(const DownloadView &download);

// Milliseconds this machine takes to fold a fixed set of phrases; runs off the GUI thread.
double machineSpeedSample();
SpeedRange speedRangeFromSample(double ms);
QString setupEstimateText(qint64 low, qint64 high);
QString setupDurationText(qint64 seconds, bool roundUp);

class SetupWatch : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    SetupWatch(MbDownload *download, Library *library, QObject *parent = nullptr);
    // What a watch reads, for tests that stand in the download and the library: both are read by
    // property name; the two values the download has no property for come from the functions.
    struct Sources
    {
        QObject *download = nullptr;
        QObject *library = nullptr;
        std::function<bool()> structuresReady;
        std::function<int()> finalCheckMode;
        std::function<qint64()> clockMs;       // empty: the watch's own monotonic clock
        std::function<double()> sample;        // empty: machineSpeedSample
        bool ownTimer = true;
    };
    SetupWatch(Sources sources, QObject *parent = nullptr);
    ~SetupWatch() override;

    QString text() const { return m_text; }
    // One step of the watch; the timer calls it every 2 s.
    void tick();
    // Tests: waits until a started speed sample has answered, and what the last tick knew.
    void waitForSample() const
    {
        if (m_sample.valid())
            m_sample.wait();
    }
    const SetupSnapshot &snapshot() const { return m_snapshot; }
    SpeedRange speedRange() const { return {m_kLow, m_kHigh}; }
    bool stopped() const { return m_stopped; }

signals:
    void changed();

private:
    void setText(const QString &text);
    qint64 now() const;
    DownloadView readDownload() const;
    double learnUnits(int phase, int step, const DownloadView &download) const;
    void decideText(const std::pair<qint64, qint64> &range, qint64 now);

    Sources m_sources;
    QPointer<QObject> m_download;
    QPointer<QObject> m_library;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_stopped = false;
    QString m_text;

    std::future<double> m_sample;
    bool m_sampleStarted = false;
    double m_kLow = 1.0;
    double m_kHigh = 20.0;

    bool m_wasSettingUp = false;
    int m_phase = 0;
    int m_step = -1;
    qint64 m_phaseStart = 0;
    double m_spentSeconds = 0;
    double m_spentUnits = 0;
    bool m_skipStep2 = false;
    int m_finalModeSeen = 0;

    qint64 m_windowStart = -1;
    qint64 m_lastChange = -1;
    double m_windowBytes = 0;
    double m_lastBytes = -1;
    double m_rate = -1;

    int m_albums = -1;
    bool m_albumsKnown = false;
    int m_stage = -2;
    qint64 m_stageStart = 0;

    qint64 m_shownLow = -1;
    qint64 m_shownHigh = -1;
    qint64 m_shownAt = -1;
    qint64 m_loggedAt = -1;
    int m_loggedPhase = -1;
    qint64 m_unknownSince = -1;
    SetupSnapshot m_snapshot;
};

} // namespace velmora
