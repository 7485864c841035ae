#include "serverrig.h"

#include "remote/server/remoteserver.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtTest/QTest>

namespace velmora::test {

ServerRig::ServerRig() = default;

ServerRig::~ServerRig() = default;

bool ServerRig::start(Library *library, AudioEngine *engine)
{
    m_server.reset();
    m_server = listeningRemote(library, m_keys.path(), &m_port, engine);
    return m_server != nullptr;
}

void ServerRig::stop()
{
    m_server.reset();
}

QString ServerRig::newFile(const QString &stem)
{
    return m_work.filePath(stem + QString::number(++m_files));
}

quint64 ServerRig::newestSid() const
{
    quint64 sid = 0;
    for (int i = 0; m_server->sidForTest(i); ++i)
        sid = m_server->sidForTest(i);
    return sid;
}

bool ServerRig::pair(const QString &phone, const QString &name)
{
    m_server->beginPairing();
    QJsonObject hello{{"do", "hello"}};
    if (!name.isEmpty())
        hello.insert("name", name);
    const QJsonArray s{QJsonObject{{"do", "open"}}, hello, QJsonObject{{"do", "pair"}, {"pin", m_server->pin()}},
                       QJsonObject{{"do", "close"}}};
    const PhoneEvents run = runPhone(m_port, state(phone), s);
    return run.received().value(0).value("t").toString() == QLatin1String("paired");
}

QJsonArray ServerRig::loginSteps(const QString &name)
{
    return QJsonArray{QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}, {"name", name}}, QJsonObject{{"do", "auth"}}};
}

QList<QJsonObject> ServerRig::session(const QString &phone, const QString &name, const QJsonArray &requests,
                                      const std::function<void(quint64)> &afterLogin, const QJsonArray &extra,
                                      int loggedIn)
{
    const QString go = newFile(QStringLiteral("go"));
    QJsonArray s = loginSteps(name);
    if (afterLogin)
        s.append(QJsonObject{{"do", "wait_file"}, {"path", go}});
    for (const QJsonValue &r : requests) {
        s.append(QJsonObject{{"do", "send"}, {"obj", r}});
        s.append(QJsonObject{{"do", "recv"}});
    }
    for (const QJsonValue &e : extra)
        s.append(e);
    s.append(QJsonObject{{"do", "close"}});
    const int want = loggedIn > 0 ? loggedIn : m_server->clientCount() + 1;
    PhoneRun run(m_port, state(phone), s);
    if (afterLogin) {
        if (!QTest::qWaitFor([&] { return m_server->clientCount() == want; }, 30000)) {
            qWarning() << "the phone did not log in";
            return {};
        }
        afterLogin(newestSid());
        QFile f(go);
        if (!f.open(QIODevice::WriteOnly))
            return {};
    }
    if (!run.wait()) {
        qWarning() << "the phone did not finish";
        return {};
    }
    return afterWelcome(run.result());
}

std::unique_ptr<PhoneRun> ServerRig::startPhone(const QString &phone, const QString &name, const QJsonArray &steps)
{
    QJsonArray s = loginSteps(name);
    for (const QJsonValue &v : steps)
        s.append(v);
    s.append(QJsonObject{{"do", "close"}});
    return std::make_unique<PhoneRun>(m_port, state(phone), s);
}

QList<QJsonObject> ServerRig::afterWelcome(const PhoneEvents &events)
{
    QList<QJsonObject> received = events.received();
    if (received.isEmpty() || received.first().value("t").toString() != QLatin1String("welcome"))
        return {};
    received.removeFirst();
    return received;
}

QList<QJsonObject> ServerRig::answersOf(PhoneRun &run)
{
    if (!run.wait())
        return {};
    return afterWelcome(run.result());
}

} // namespace velmora::test
