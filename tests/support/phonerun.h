// Runs the tests' own phone (phoneclient.py) against a remote server of this process, keeping the
// event loop going so the server answers while the phone talks.
#pragma once
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QString>

#include <functional>
#include <memory>

class AudioEngine;
class Library;

namespace velmora {
class RemoteServer;
}

namespace velmora::test {

struct PhoneEvents
{
    QList<QJsonObject> events;
    int exitCode = -1;
    // The first event of this kind ("recv", "closed", "challenge"...), or an empty object.
    QJsonObject first(const QString &ev) const;
    // The messages received, in order.
    QList<QJsonObject> received() const;
    // What the computer sent unasked ("state", "tick" and the like), of one type or all.
    QList<QJsonObject> pushes(const QString &type = QString()) const;
    // The close code the phone saw, or -1 when it saw none.
    int closeCode() const;
};

// A free TCP port on loopback (the phone and the server both use 127.0.0.1).
int freeLoopbackPort();

// A remote server switched on at a free port ("remote/port", kept in *port) over the library and
// the engine (either may be null), its keys in keysFolder; null when it does not listen. Other
// "remote/" settings are left as the caller set them.
std::unique_ptr<RemoteServer> listeningRemote(Library *library, const QString &keysFolder, int *port,
                                              AudioEngine *engine = nullptr);

class PhoneRun
{
public:
    PhoneRun(int port, const QString &stateFile, const QJsonArray &steps, const QString &pinCert = QString());
    ~PhoneRun();
    // Waits (spinning the event loop) for the phone to end; false after timeoutMs.
    bool wait(int timeoutMs = 60000);
    PhoneEvents result() const;
    // While the phone runs: reads what it printed until it has received a message of that type
    // ("welcome", "r", ...) or timeoutMs passed, and gives the events read so far. A file the phone
    // marks says how far it got, not that its lines have reached this process yet. What this
    // reads, result() no longer gives.
    PhoneEvents readUntilMessage(const QString &type, int timeoutMs = 30000);
    // The same, until the phone has said an event of that name ("opened", "held", ...).
    PhoneEvents readUntilEvent(const QString &ev, int timeoutMs = 30000);
    QProcess &process() { return *m_process; }

private:
    PhoneEvents readUntil(const std::function<bool(const PhoneEvents &)> &enough, int timeoutMs);

    std::unique_ptr<QProcess> m_process;
};

// Runs a phone to its end.
PhoneEvents runPhone(int port, const QString &stateFile, const QJsonArray &steps, const QString &pinCert = QString(),
                     int timeoutMs = 60000);

QJsonArray parseSteps(const char *json);

} // namespace velmora::test
