// A remote server of this process listening on a free loopback port, with the tests' phones
// around it: each phone keeps its state file in the rig's folder, is paired once, then logs in
// for sessions of requests and their answers.
#pragma once
#include "phonerun.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <functional>
#include <memory>

class AudioEngine;
class Library;

namespace velmora {
class RemoteServer;
}

namespace velmora::test {

class ServerRig
{
public:
    ServerRig();
    ~ServerRig();
    // The folders for the keys and the phones' state could be made.
    bool isValid() const { return m_keys.isValid() && m_work.isValid(); }

    // A server over the library and the engine (either may be null) in place of any before;
    // false when it does not listen.
    bool start(Library *library, AudioEngine *engine = nullptr);
    void stop();
    RemoteServer &server() { return *m_server; }
    const RemoteServer &server() const { return *m_server; }
    bool running() const { return m_server != nullptr; }
    int port() const { return m_port; }

    // The state file of the phone, and any other file of the rig's folder.
    QString state(const QString &phone) const { return m_work.filePath(phone); }
    QString filePath(const QString &name) const { return m_work.filePath(name); }
    // A file name of the rig's folder not given out before (stem and a count), for "wait_file"
    // and "listen until" steps.
    QString newFile(const QString &stem);
    // The session id of the connection that came last.
    quint64 newestSid() const;

    // Pairs the phone, which gives name in its hello (none when empty); false when not paired.
    bool pair(const QString &phone, const QString &name);
    static QJsonArray loginSteps(const QString &name);

    // The phone logs in under name, waits until afterLogin has run on its session (when given),
    // then sends each request and reads one message after it; extra steps follow. The login is
    // seen when the server counts loggedIn clients, or one more than before when loggedIn is 0.
    // The messages after the welcome, or an empty list when the login or the run failed.
    QList<QJsonObject> session(const QString &phone, const QString &name, const QJsonArray &requests,
                               const std::function<void(quint64)> &afterLogin = {}, const QJsonArray &extra = {},
                               int loggedIn = 0);
    // Login, then the steps and a close; the run is the caller's to wait for.
    std::unique_ptr<PhoneRun> startPhone(const QString &phone, const QString &name, const QJsonArray &steps);

    // The messages after the welcome, or an empty list when the phone did not log in.
    static QList<QJsonObject> afterWelcome(const PhoneEvents &events);
    // Waits for the run, then its messages after the welcome; empty when it did not finish.
    static QList<QJsonObject> answersOf(PhoneRun &run);

private:
    QTemporaryDir m_keys;
    QTemporaryDir m_work;
    int m_port = 0;
    int m_files = 0;
    std::unique_ptr<RemoteServer> m_server;
};

} // namespace velmora::test
