/*
 * Starts the phone script as a child process and turns the JSON lines it prints into events that
 * tests can search. Waiting turns the event loop, because the server the phone talks to lives in
 * this same process. While the phone runs, the readUntil methods take its output; after wait(),
 * result() takes what is left. Both drain the same stream, so each line reaches only one of them.
 * runPhone() does launch, wait and result in one call.
 */
#include "phonerun.h"

#include "common/settings.h"
#include "remote/server/remoteserver.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QElapsedTimer>
#include <QtNetwork/QTcpServer>
#include <QtCore/QDeadlineTimer>
#include <QtTest/QTest>

namespace velmora::test {

QJsonObject PhoneEvents::first(const QString &ev) const
{
    for (const QJsonObject &e : events)
        if (e.value(QLatin1String("ev")).toString() == ev)
            return e;
    return {};
}

QList<QJsonObject> PhoneEvents::received() const
{
    QList<QJsonObject> out;
    for (const QJsonObject &e : events)
        if (e.value(QLatin1String("ev")).toString() == QLatin1String("recv"))
            out.append(e.value(QLatin1String("msg")).toObject());
    return out;
}

// An empty type matches every push.
QList<QJsonObject> PhoneEvents::pushes(const QString &type) const
{
    QList<QJsonObject> out;
    for (const QJsonObject &e : events) {
        const QJsonObject msg = e.value(QLatin1String("msg")).toObject();
        if (e.value(QLatin1String("ev")).toString() == QLatin1String("push")
            && (type.isEmpty() || msg.value(QLatin1String("t")).toString() == type))
            out.append(msg);
    }
    return out;
}

// Gives -1 both when there is no "closed" event and when that event has no numeric code.
int PhoneEvents::closeCode() const
{
    const QJsonObject closed = first(QStringLiteral("closed"));
    return closed.isEmpty() ? -1 : closed.value(QLatin1String("code")).toInt(-1);
}

// Port 0 lets the system choose. The probe stops listening on return, so the port is not reserved
// for the caller.
int freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

std::unique_ptr<RemoteServer> listeningRemote(Library *library, const QString &keysFolder, int *port, AudioEngine *engine)
{
    // A port free a moment ago may have been taken since by a client's connection of another test
    // on this machine: then another.
    for (int attempt = 0; attempt < 5; ++attempt) {
        *port = freeLoopbackPort();
        // Not even a probe could listen, so further attempts are not made.
        if (*port <= 0)
            return nullptr;
        Settings settings;
        // The server's constructor is given no port, so the port goes through the settings,
        // written and synced before the server is made.
        settings.setValue(QStringLiteral("remote/port"), *port);
        settings.sync();
        auto server = std::make_unique<RemoteServer>(library, engine, nullptr, keysFolder);
        server->setEnabled(true);
        // A server that does not listen is destroyed at the end of this pass, before the next port
        // is tried.
        if (server->listening())
            return server;
    }
    return nullptr;
}

PhoneRun::PhoneRun(int port, const QString &stateFile, const QJsonArray &steps, const QString &pinCert)
    : m_process(std::make_unique<QProcess>())
{
    QStringList args{QStringLiteral(VELMORA_TEST_SCRIPTS "/phoneclient.py"), QStringLiteral("--port"),
                     QString::number(port)};
    if (!stateFile.isEmpty())
        args << QStringLiteral("--state") << stateFile;
    if (!pinCert.isEmpty())
        args << QStringLiteral("--pin-cert") << pinCert;
    // All the steps travel as one compact JSON argument, after the options, which are left out
    // when empty.
    args << QString::fromUtf8(QJsonDocument(steps).toJson(QJsonDocument::Compact));
    // Keeps error text out of the JSON lines on standard output.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(QStringLiteral("/usr/bin/python3"), args);
}

PhoneRun::~PhoneRun()
{
    // A phone that is still running, such as after a timeout, is ended here, so it does not
    // outlive the object.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool PhoneRun::wait(int timeoutMs)
{
    // A phone that never started ends here too, without a finished signal.
    QDeadlineTimer deadline(timeoutMs);
    while (m_process->state() != QProcess::NotRunning) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QTest::qWait(5);
    }
    return true;
}

// Looks only at what this call has read: a message taken by an earlier call does not count.
PhoneEvents PhoneRun::readUntilMessage(const QString &type, int timeoutMs)
{
    return readUntil(
        [&](const PhoneEvents &out) {
            for (const QJsonObject &m : out.received())
                if (m.value(QLatin1String("t")).toString() == type)
                    return true;
            return false;
        },
        timeoutMs);
}

PhoneEvents PhoneRun::readUntilEvent(const QString &ev, int timeoutMs)
{
    // first() gives an empty object for a missing event, while a found one holds at least its "ev"
    // key.
    return readUntil([&](const PhoneEvents &out) { return !out.first(ev).isEmpty(); }, timeoutMs);
}

// Returns in the same way on success, on timeout and when the phone has ended, so the caller has
// to look in the events to tell which it was.
PhoneEvents PhoneRun::readUntil(const std::function<bool(const PhoneEvents &)> &enough, int timeoutMs)
{
    PhoneEvents out;
    // Holds a line that has only partly arrived. After {"a":1}, a newline and {"b" the first
    // object is parsed and {"b" waits for the next read.
    QByteArray pending;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        pending += m_process->readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QJsonDocument doc = QJsonDocument::fromJson(pending.left(end));
            pending.remove(0, end + 1);
            // Lines that are not JSON objects are dropped.
            if (doc.isObject())
                out.events.append(doc.object());
        }
        // Checked before the clock, so that events from the last read still count when time has
        // run out.
        if (enough(out))
            return out;
        if (clock.elapsed() > timeoutMs || m_process->state() == QProcess::NotRunning)
            return out;
        // The event loop turns meanwhile: a server of this process goes on answering the phone.
        QTest::qWait(20);
    }
}

// Meant for after wait(): it reads what has arrived and does not wait for more.
PhoneEvents PhoneRun::result() const
{
    PhoneEvents out;
    out.exitCode = m_process->exitCode();
    // The text after the last newline is an empty piece, which parses to no object and is dropped.
    const QList<QByteArray> lines = m_process->readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            out.events.append(doc.object());
    }
    const QByteArray errors = m_process->readAllStandardError();
    // Shown in the test's log for information, cut to 2000 bytes; it does not change the result.
    if (!errors.isEmpty())
        qInfo().noquote() << "phone:" << errors.left(2000);
    return out;
}

PhoneEvents runPhone(int port, const QString &stateFile, const QJsonArray &steps, const QString &pinCert, int timeoutMs)
{
    PhoneRun run(port, stateFile, steps, pinCert);
    // After a timeout the events printed so far are still returned, and the destructor of run then
    // kills the phone.
    if (!run.wait(timeoutMs))
        qWarning() << "the phone did not finish in" << timeoutMs << "ms";
    return run.result();
}

// Text that is not a JSON array gives an empty list of steps.
QJsonArray parseSteps(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

} // namespace velmora::test
