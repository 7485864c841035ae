/*
 * Keeps a media server wired to an in-process remote server, with phones that stay connected
 * beside it. start() has to succeed before media() is called, since media() dereferences whatever
 * it finds. Each phone is steered through two files: logIn() waits for the first to appear, and
 * leave() creates the second, which ends the phone's listening.
 */
#include "mediarig.h"

#include "app/startup/mediastart.h"
#include "media/mediaserver.h"
#include "remote/server/remoteserver.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtTest/QTest>

namespace velmora::test {

struct MediaRig::Phone
{
    std::unique_ptr<PhoneRun> run;
    QString leaveFile;
};

MediaRig::MediaRig() = default;

MediaRig::~MediaRig()
{
    // keys() returns a copy, so leave() can take entries out of the hash while the loop runs.
    for (const QString &phone : m_phones.keys())
        leave(phone);
}

bool MediaRig::start(Library *library)
{
    if (!m_rig.isValid() || !m_rig.start(library))
        return false;
    wireMediaServer(m_rig.server(), *library);
    return m_rig.server().findChild<media::MediaServer *>() != nullptr;
}

media::MediaServer &MediaRig::media()
{
    return *m_rig.server().findChild<media::MediaServer *>();
}

QString MediaRig::logIn(const QString &phone)
{
    // Ends an earlier session under the same name, so the hash holds at most one run per phone.
    leave(phone);
    if (!QFileInfo::exists(m_rig.state(phone)) && !m_rig.pair(phone, phone))
        return {};
    auto p = std::make_shared<Phone>();
    const QString in = m_rig.newFile(QStringLiteral("in"));
    p->leaveFile = m_rig.newFile(QStringLiteral("leave"));
    p->run = m_rig.startPhone(phone, phone,
                              QJsonArray{QJsonObject{{"do", "mark"}, {"path", in}},
                                         QJsonObject{{"do", "listen"}, {"s", 600}, {"until", p->leaveFile}}});
    if (!QTest::qWaitFor([&] { return QFileInfo::exists(in); }, 30000)) {
        qWarning() << "the phone did not log in";
        return {};
    }
    const PhoneEvents so = p->run->readUntilMessage(QStringLiteral("welcome"));
    QString token;
    for (const QJsonObject &m : so.received())
        if (m.value("t").toString() == QLatin1String("welcome"))
            token = m.value("mediaToken").toString();
    m_phones.insert(phone, p);
    return token;
}

void MediaRig::leave(const QString &phone)
{
    // take() removes the entry, so a second leave() or an unknown name does nothing.
    const std::shared_ptr<Phone> p = m_phones.take(phone);
    if (!p)
        return;
    QFile f(p->leaveFile);
    if (f.open(QIODevice::WriteOnly))
        f.close();
    p->run->wait(30000);
}

} // namespace velmora::test
