// A phone remote for QML tests of screens: no device is connected until a test makes a phone
// report (its playback is read as the server reads a "ps") and lists phones as outputs; the calls
// the window makes on a phone are written down.
#pragma once
#include "remote/server/phonereport.h"

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QStringList>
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
    Q_PROPERTY(QStringList calls MEMBER calls NOTIFY callsChanged)
    Q_PROPERTY(bool sharedMusic READ sharedMusic NOTIFY sharedMusicChanged)
    Q_PROPERTY(int afterEndWanted READ afterEndWanted NOTIFY afterEndChanged)

public:
    using QObject::QObject;
    bool phoneActive() const { return m_holder >= 0; }
    QVariantMap phonePlayback() const { return m_playback; }
    bool phonePlaying() const { return m_playback.value(QStringLiteral("playing")).toBool(); }
    bool phoneReachable() const { return !m_phones.isEmpty(); }
    QVariantList remoteOutputs() const
    {
        QVariantList list;
        for (int i = 0; i < m_phones.size(); ++i) {
            QVariantMap o = m_phones.at(i).toMap();
            o.insert(QStringLiteral("selected"), i == m_holder);
            list.append(o);
        }
        return list;
    }
    // Tests: the phones listed as outputs (maps with "id", "name", "kind"); none holds the output.
    Q_INVOKABLE void setPhones(const QVariantList &phones)
    {
        m_phones = phones;
        m_holder = -1;
        m_playback.clear();
        emit phonePlaybackChanged();
    }
    // Tests: the phone at index holds the output and reports ps, read as the server reads it.
    Q_INVOKABLE void phoneReports(int index, const QVariantMap &ps)
    {
        m_holder = index;
        m_playback = velmora::phoneStateFrom(QJsonObject::fromVariantMap(ps),
                                             m_phones.value(index).toMap().value(QStringLiteral("kind")).toString());
        emit phonePlaybackChanged();
    }
    Q_INVOKABLE void reset()
    {
        setPhones({});
        calls.clear();
        emit callsChanged();
    }
    Q_INVOKABLE void selectRemoteOutput(const QString &id)
    {
        note(QStringLiteral("selectRemoteOutput ") + id);
        for (int i = 0; i < m_phones.size(); ++i)
            if (m_phones.at(i).toMap().value(QStringLiteral("id")).toString() == id && m_holder != i) {
                m_holder = i;
                m_playback.clear();
                emit phonePlaybackChanged();
            }
    }
    Q_INVOKABLE void selectLocalOutput()
    {
        note(QStringLiteral("selectLocalOutput"));
        if (m_holder < 0)
            return;
        m_holder = -1;
        m_playback.clear();
        emit phonePlaybackChanged();
    }
    Q_INVOKABLE void phoneSetOutput(const QString &to) { note(QStringLiteral("phoneSetOutput ") + to); }
    Q_INVOKABLE bool phonePlayTrack(const QString &dir, int index)
    {
        note(QStringLiteral("phonePlayTrack %1 %2").arg(dir).arg(index));
        return m_holder >= 0 && !dir.isEmpty() && index >= 0;
    }
    QStringList calls;
    bool sharedMusic() const { return true; }
    int afterEndWanted() const { return -1; }
    Q_INVOKABLE void phoneCommand(const QString &cmd, double ms = 0)
    {
        note(QStringLiteral("phoneCommand %1 %2").arg(cmd).arg(qint64(ms)));
    }
    Q_INVOKABLE void setNowPlaying(const QVariantMap &) {}
    Q_INVOKABLE QVariantMap albumForDir(const QString &) const { return {}; }
    Q_INVOKABLE void answerReport(const QString &, bool) {}

signals:
    void callsChanged();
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

private:
    void note(const QString &call)
    {
        calls.append(call);
        emit callsChanged();
    }
    QVariantList m_phones;
    int m_holder = -1;
    QVariantMap m_playback;
};

} // namespace velmora::test
