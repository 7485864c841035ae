// Stands in for the audio engine where a test drives the window's queue or its QML: plays nothing,
// writes down every call, and lets the test set its state and send its signals.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

namespace velmora::test {

// Properties are bound straight to public fields, which gives two ways to set state. A write
// through the property, as from QML, emits its change signal when the value differs; a write to
// the field from C++ emits nothing, so the test must emit the signal itself for bindings to
// update. Many properties share statusChanged, so several fields can be set first and announced
// with one signal. Commands go into calls, while plain queries are answered from the fields
// without a trace.
class EngineDouble : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool playing MEMBER playing NOTIFY playingChanged)
    Q_PROPERTY(bool paused MEMBER paused NOTIFY playingChanged)
    Q_PROPERTY(qlonglong position MEMBER position NOTIFY positionChanged)
    Q_PROPERTY(qlonglong duration MEMBER duration NOTIFY durationChanged)
    Q_PROPERTY(QString formatInfo MEMBER formatInfo NOTIFY statusChanged)
    Q_PROPERTY(QString fmtRate MEMBER fmtRate NOTIFY statusChanged)
    Q_PROPERTY(QString fmtPath MEMBER fmtPath NOTIFY statusChanged)
    Q_PROPERTY(QString fmtEnc MEMBER fmtEnc NOTIFY statusChanged)
    Q_PROPERTY(QString fmtChan MEMBER fmtChan NOTIFY statusChanged)
    Q_PROPERTY(bool fmtLossy MEMBER fmtLossy NOTIFY statusChanged)
    Q_PROPERTY(int statusLevel MEMBER statusLevel NOTIFY statusChanged)
    Q_PROPERTY(bool dopFirstTime MEMBER dopFirstTime NOTIFY statusChanged)
    Q_PROPERTY(QVariantMap fileFacts MEMBER fileFacts NOTIFY statusChanged)
    Q_PROPERTY(QVariantList discWays MEMBER discWays NOTIFY statusChanged)
    Q_PROPERTY(int discWayChosen MEMBER discWayChosen NOTIFY statusChanged)
    Q_PROPERTY(QVariantList discRecords MEMBER discRecords NOTIFY statusChanged)
    Q_PROPERTY(QVariantList discTimes MEMBER discTimes NOTIFY statusChanged)
    Q_PROPERTY(int channelsUpTo MEMBER channelsUpTo NOTIFY statusChanged)
    Q_PROPERTY(QString dopQuestion MEMBER dopQuestion NOTIFY statusChanged)
    Q_PROPERTY(bool volumeKeysSet MEMBER volumeKeysSet NOTIFY statusChanged)
    Q_PROPERTY(QString currentDevice MEMBER currentDevice NOTIFY deviceChanged)
    Q_PROPERTY(QStringList calls MEMBER calls NOTIFY callsChanged)
    Q_PROPERTY(bool nativeDsdPossible MEMBER nativeDsd CONSTANT)

public:
    // Shares its change signal with paused. Both false means stopped, and the methods here that
    // change playback never leave both true except at, which does not touch paused.
    bool playing = false;
    bool paused = false;
    // In milliseconds, like the arguments of seek and at.
    qlonglong position = 0;
    qlonglong duration = 0;
    QString formatInfo;
    QString fmtRate;
    QString fmtPath;
    QString fmtEnc;
    QString fmtChan;
    bool fmtLossy = false;
    // Goes back to 1 on reset, not to 0.
    int statusLevel = 1;
    bool dopFirstTime = false;
    // What requestFileFacts answers, at once, with the asked ticket.
    QVariantMap fileFacts;
    // What requestWays and requestBlurayRecords answer, at once, with the asked ticket.
    QVariantList discWays;
    // Sent along with discWays; -1 is also what requestWays answers when no disc is named.
    int discWayChosen = -1;
    QVariantList discRecords;
    // What blurayTrackTimes answers for any way.
    QVariantList discTimes;
    // The highest channel count accepted, itself included: at 2, stereo passes and 6 channels do
    // not.
    int channelsUpTo = 2;
    QString dopQuestion;
    bool volumeKeysSet = false;
    // Changed by setDevice and kept by reset.
    QString currentDevice = QStringLiteral("default");
    // One line per noted command, oldest first, with the arguments separated by spaces.
    QStringList calls;
    bool showAll = false;
    // Its property is CONSTANT and has no change signal, so set this before any QML reads it.
    bool nativeDsd = true;
    // What setDsdMode stored, per output.
    QHash<QString, QString> dsdModes;
    // What listDevicesLater answers with, queued as the engine's listing thread does.
    QVariantList devices;
    // The file the last play() opened; openFiles() names it while playing or paused.
    QString heldFile;

    Q_INVOKABLE void play(const QString &path, qlonglong startMs, qlonglong endMs);
    Q_INVOKABLE void playDsdFile(const QString &path);
    Q_INVOKABLE void playSacd(const QString &iso, int area, int track);
    Q_INVOKABLE void queueNext(const QString &path, qlonglong startMs, qlonglong endMs);
    Q_INVOKABLE void queueNextDsdFile(const QString &path);
    Q_INVOKABLE void queueNextSacd(const QString &iso, int area, int track);
    Q_INVOKABLE void clearQueue();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void seek(qlonglong ms);
    Q_INVOKABLE void setDevice(const QString &id);
    // Neither this nor its setter is noted in calls, so tests check showAll instead.
    Q_INVOKABLE bool showAllOutputs() { return showAll; }
    Q_INVOKABLE void setShowAllOutputs(bool on) { showAll = on; }
    Q_INVOKABLE void listDevicesLater();
    Q_INVOKABLE void answerDop(int answer);
    Q_INVOKABLE void requestFileFacts(const QStringList &paths, int ticket);
    Q_INVOKABLE void setDsdMode(const QString &device, const QString &mode);
    // An output with no stored mode answers "auto", which is also the state after reset.
    Q_INVOKABLE QString dsdMode(const QString &device) const { return dsdModes.value(device, QStringLiteral("auto")); }
    Q_INVOKABLE void noteDeviceChosen(const QString &device);
    Q_INVOKABLE void requestWays(const QString &iso, const QString &bdDisc, int record, int ticket);
    Q_INVOKABLE void requestBlurayRecords(const QString &disc, int ticket);
    Q_INVOKABLE bool outputSupportsChannels(int channels) { return channels <= channelsUpTo; }
    Q_INVOKABLE void setDvdAudioChoice(const QString &iso, int index);
    Q_INVOKABLE void setBlurayChoice(const QString &disc, int record, int index);
    Q_INVOKABLE void setDvdAudioChoiceKey(const QString &iso, const QString &key);
    Q_INVOKABLE void setBlurayChoiceKey(const QString &disc, int record, const QString &key);
    // Answers directly rather than through a signal, and ignores which disc, record or way was
    // asked for.
    Q_INVOKABLE QVariantList blurayTrackTimes(const QString &, int, int) { return discTimes; }
    Q_INVOKABLE void playDvdAudio(const QString &iso, int track);
    Q_INVOKABLE void playBluray(const QString &disc, int record, int track);
    Q_INVOKABLE QStringList openFiles() const
    {
        // Either flag is enough, but a file must have been opened with play: the disc and DSD
        // starts do not set heldFile.
        return (playing || paused) && !heldFile.isEmpty() ? QStringList{heldFile} : QStringList{};
    }
    // Back to nothing loaded and no calls.
    Q_INVOKABLE void reset();
    // Playing, at this position, as the engine's poll reports it.
    void at(qlonglong ms);

signals:
    // Covers paused as well, and is emitted even if neither value changed.
    void playingChanged();
    void positionChanged();
    void durationChanged();
    void statusChanged();
    void deviceChanged();
    void dsdModeChanged();
    void devicesListed(QVariantList devices);
    void callsChanged();
    // This signal, trackFinished, outputLost, segmentAdvanced and dopWantsPcm are not emitted by
    // the class itself. A test emits them to play out what the engine would report.
    void trackFailed();
    void trackFinished();
    void outputLost();
    void segmentAdvanced();
    void dopWantsPcm(const QString &device);
    // The ticket is the number passed with the request, so a receiver can tell a late answer from
    // the one it is waiting for.
    void fileFactsReady(int ticket, QVariantMap facts);
    void waysReady(int ticket, QVariantList ways, int chosen);
    void blurayRecordsReady(int ticket, QVariantList records);

private:
    // Commands add to calls through here so that callsChanged follows every new line.
    void note(const QString &call);
};

} // namespace velmora::test
