// A house of the tests' own phones around one listening remote server: each phone is paired once
// under its name, then logs in, runs the test's steps (reports, waits for the test's files) and
// reads everything the computer sends it until the test lets it go.
#pragma once
#include "phonerun.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <memory>

class Library;

namespace velmora {
class RemoteServer;
}

namespace velmora::test {

class PhoneHouse
{
public:
    // A server over the library (or none), listening on a free loopback port.
    explicit PhoneHouse(Library *library);
    ~PhoneHouse();
    bool isValid() const { return m_server != nullptr; }
    RemoteServer &server() { return *m_server; }

    // Pairs the phone called phone, which says name in its hello; false when it was not paired.
    bool pair(const QString &phone, const QString &name);
    // The phone logs in, runs steps, then reads what comes until finish. Returns once its session is
    // logged in (false after 30 s); its session id is then sid(phone). viaPort: a loopback port that
    // leads to the server some other way (0: the server's own).
    bool start(const QString &phone, const QJsonArray &steps = {}, int viaPort = 0);
    int port() const { return m_port; }
    quint64 sid(const QString &phone) const { return m_sids.value(phone); }
    // Makes the file that a "wait_file" step of a phone waits for.
    bool release(const QString &file);
    QString filePath(const QString &file) const { return m_work.filePath(file); }
    // Lets the phone go, waits for it to close, and gives what it saw.
    PhoneEvents finish(const QString &phone);
    // Lets every phone still running go (after a test that failed half-way).
    void finishAll();

    // Steps: send one message; wait for the test's file.
    static QJsonObject send(const QJsonObject &message);
    QJsonObject waitFor(const QString &file) const;

private:
    QTemporaryDir m_keys;
    QTemporaryDir m_work;
    int m_port = 0;
    std::unique_ptr<RemoteServer> m_server;
    QHash<QString, QString> m_names;
    QHash<QString, quint64> m_sids;
    QHash<QString, std::shared_ptr<PhoneRun>> m_runs;
};

} // namespace velmora::test
