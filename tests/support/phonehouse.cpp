/*
 * Runs several phone scripts against one remote server, using files in a work folder as signals to
 * them. pair() runs a phone to its end with a state file that start() hands to the later run.
 * start() puts the test's steps between a login and a "collect" step tied to a ".done" file, and
 * finish() makes that file, waits for the process and returns its events.
 */
#include "phonehouse.h"

#include "remote/server/remoteserver.h"

#include <QtCore/QFile>
#include <QtTest/QTest>

namespace velmora::test {

PhoneHouse::PhoneHouse(Library *library)
{
    // Without both folders no server is made, and isValid() stays false.
    if (m_keys.isValid() && m_work.isValid())
        m_server = listeningRemote(library, m_keys.path(), &m_port);
}

PhoneHouse::~PhoneHouse()
{
    // Phones still running go before their server.
    finishAll();
    m_server.reset();
}

bool PhoneHouse::pair(const QString &phone, const QString &name)
{
    m_server->beginPairing();
    const QJsonArray steps{QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}, {"name", name}},
                           QJsonObject{{"do", "pair"}, {"pin", m_server->pin()}}, QJsonObject{{"do", "close"}}};
    const PhoneEvents run = runPhone(m_port, m_work.filePath(phone + QStringLiteral(".state")), steps);
    m_server->endPairing();
    // value(0) gives an empty object when nothing was received, so that case counts as not paired.
    if (run.received().value(0).value("t").toString() != QLatin1String("paired"))
        return false;
    m_names.insert(phone, name);
    // The server learns of the close through the event loop. Waiting for zero clients keeps this
    // session out of the count start() takes, but also means that another phone still connected
    // makes this fail.
    return QTest::qWaitFor([this] { return m_server->clientCount() == 0; }, 30000);
}

bool PhoneHouse::start(const QString &phone, const QJsonArray &steps, int viaPort)
{
    // Taken before the launch: with 2 clients now, the login shows as 3.
    const int before = m_server->clientCount();
    // A file left by an earlier run of this phone would be there before finish() makes it.
    QFile::remove(m_work.filePath(phone + QStringLiteral(".done")));
    QJsonArray all{QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}, {"name", m_names.value(phone)}},
                   QJsonObject{{"do", "auth"}}};
    for (const QJsonValue &step : steps)
        all.append(step);
    all.append(QJsonObject{{"do", "collect"}, {"path", m_work.filePath(phone + QStringLiteral(".done"))}});
    all.append(QJsonObject{{"do", "close"}});
    m_runs.insert(phone, std::make_shared<PhoneRun>(viaPort > 0 ? viaPort : m_port,
                                                    m_work.filePath(phone + QStringLiteral(".state")), all));
    if (!QTest::qWaitFor([this, before] { return m_server->clientCount() == before + 1; }, 30000))
        return false;
    // Sessions are numbered as they come: the newest is this phone's.
    quint64 newest = 0;
    for (int i = 0; m_server->sidForTest(i); ++i)
        newest = qMax(newest, m_server->sidForTest(i));
    m_sids.insert(phone, newest);
    return newest != 0;
}

bool PhoneHouse::release(const QString &file)
{
    QFile f(m_work.filePath(file));
    return f.open(QIODevice::WriteOnly);
}

PhoneEvents PhoneHouse::finish(const QString &phone)
{
    // take() forgets the run, so a second finish() gives empty events.
    const std::shared_ptr<PhoneRun> run = m_runs.take(phone);
    if (!run)
        return {};
    release(phone + QStringLiteral(".done"));
    if (!run->wait())
        return {};
    return run->result();
}

void PhoneHouse::finishAll()
{
    // A copy of the keys, because finish() removes entries from m_runs during the loop.
    const auto phones = m_runs.keys();
    for (const QString &phone : phones)
        finish(phone);
}

QJsonObject PhoneHouse::send(const QJsonObject &message)
{
    return QJsonObject{{"do", "send"}, {"obj", message}};
}

QJsonObject PhoneHouse::waitFor(const QString &file) const
{
    return QJsonObject{{"do", "wait_file"}, {"path", m_work.filePath(file)}};
}

} // namespace velmora::test
