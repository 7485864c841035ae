// Stand-ins for parts the window drives: the phone remote, which is not built yet, and a station
// that offers no radio (for windows and tests without one). Each holds still (no station runs, no
// device holds the output), says once in the log that its part is missing, and never touches the
// listener's records. The window reads the same members the real parts offer.
#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace velmora {

// "station": the radio. Its "standIn" tells the window that there is no radio to offer.
class StationStandIn : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool on READ on NOTIFY onChanged)
    Q_PROPERTY(bool standIn READ standIn CONSTANT)
    Q_PROPERTY(QString seedTitle READ seedTitle NOTIFY onChanged)

public:
    explicit StationStandIn(QObject *parent = nullptr);
    bool on() const { return false; }
    bool standIn() const { return true; }
    QString seedTitle() const { return QString(); }
    Q_INVOKABLE void start(const QString &dir, const QString &trackTitle = QString(), int trackIndex = -1, int minutes = 8);
    Q_INVOKABLE void more(int count = 4) { Q_UNUSED(count) }
    Q_INVOKABLE void skipped(const QString &dir) { Q_UNUSED(dir) }
    Q_INVOKABLE void heard(int seconds) { Q_UNUSED(seconds) }
    Q_INVOKABLE void stop() {}
    Q_INVOKABLE void replan() {}
    Q_INVOKABLE void setWander(bool on) { Q_UNUSED(on) }
    Q_INVOKABLE void setTransitions(const QString &mode) { Q_UNUSED(mode) }

signals:
    void onChanged();
    void picks(const QVariantList &list);
    void dry(const QString &why);
};

// "remote": the phone remote's server. No device is ever connected.
class RemoteStandIn : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool phoneActive READ phoneActive NOTIFY phonePlaybackChanged)
    Q_PROPERTY(QVariantMap phonePlayback READ phonePlayback NOTIFY phonePlaybackChanged)
    Q_PROPERTY(bool phonePlaying READ phonePlaying NOTIFY phonePlaybackChanged)
    Q_PROPERTY(bool phoneReachable READ phoneReachable NOTIFY phonePlaybackChanged)
    Q_PROPERTY(QVariantList remoteOutputs READ remoteOutputs NOTIFY phonePlaybackChanged)
    Q_PROPERTY(bool sharedMusic READ sharedMusic NOTIFY sharedMusicChanged)
    Q_PROPERTY(int afterEndWanted READ afterEndWanted NOTIFY afterEndChanged)

public:
    explicit RemoteStandIn(QObject *parent = nullptr);
    bool phoneActive() const { return false; }
    QVariantMap phonePlayback() const { return {}; }
    bool phonePlaying() const { return false; }
    bool phoneReachable() const { return false; }
    QVariantList remoteOutputs() const { return {}; }
    bool sharedMusic() const { return true; }
    int afterEndWanted() const { return -1; }
    Q_INVOKABLE void phoneCommand(const QString &cmd, double x = 0) { Q_UNUSED(cmd) Q_UNUSED(x) }
    Q_INVOKABLE bool phonePlayTrack(const QString &dir, int index) { Q_UNUSED(dir) Q_UNUSED(index) return false; }
    Q_INVOKABLE bool phonePlayPlaylist(const QString &name, int index) { Q_UNUSED(name) Q_UNUSED(index) return false; }
    Q_INVOKABLE void phoneSetOutput(const QString &to) { Q_UNUSED(to) }
    Q_INVOKABLE void selectRemoteOutput(const QString &id) { Q_UNUSED(id) }
    Q_INVOKABLE void selectLocalOutput() {}
    Q_INVOKABLE void setNowPlaying(const QVariantMap &report);
    Q_INVOKABLE QVariantMap albumForDir(const QString &dir) const { Q_UNUSED(dir) return {}; }

signals:
    void phonePlaybackChanged();
    void sharedMusicChanged();
    void afterEndChanged();
    void remoteTookOutput();
    void playRequested(const QVariantMap &album, int index);
    void switchVersionRequested(const QVariantMap &album, const QString &fromDir);
    void playPlaylistRequested(const QString &name, int index);
    void playDirsRequested(const QStringList &dirs);
    void playPauseRequested();
    void nextRequested();
    void prevRequested();
    void startRadioRequested();
    void stopRadioRequested();
    void setDeviceRequested(const QString &id);
};

} // namespace velmora
