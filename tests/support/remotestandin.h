// A phone remote for QML tests of screens that only read it: no device is ever connected.
#pragma once
#include <QtCore/QObject>
#include <QtCore/QVariant>

namespace velmora::test {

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
    using QObject::QObject;
    bool phoneActive() const { return false; }
    QVariantMap phonePlayback() const { return {}; }
    bool phonePlaying() const { return false; }
    bool phoneReachable() const { return false; }
    QVariantList remoteOutputs() const { return {}; }
    bool sharedMusic() const { return true; }
    int afterEndWanted() const { return -1; }
    Q_INVOKABLE void phoneCommand(const QString &, double = 0) {}
    Q_INVOKABLE void setNowPlaying(const QVariantMap &) {}
    Q_INVOKABLE QVariantMap albumForDir(const QString &) const { return {}; }
    Q_INVOKABLE void answerReport(const QString &, bool) {}

signals:
    void phonePlaybackChanged();
    void sharedMusicChanged();
    void afterEndChanged();
    void remoteTookOutput();
    void playRequested(const QVariantMap &album, int index);
    void playPlaylistRequested(const QString &name, int index);
    void playDirsRequested(const QStringList &dirs);
    void playPauseRequested();
    void nextRequested();
    void prevRequested();
    void reportAsked(const QString &ref, const QString &deviceName);
    void switchVersionRequested(const QVariantMap &album, const QString &fromDir);
    void setDeviceRequested(const QString &id);
    void startRadioRequested();
    void stopRadioRequested();
};

} // namespace velmora::test
