// The media server as the program wires it, beside a remote server of this process with phones
// logged in: each phone stays connected while the test fetches with its media token, and leaves
// when told (its token then goes with its session).
#pragma once
#include "serverrig.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <memory>

class Library;

namespace velmora::media {
class MediaServer;
}

namespace velmora::test {

class MediaRig
{
public:
    MediaRig();
    ~MediaRig();
    // A remote over the library with the media server wired to it; false when it does not listen.
    bool start(Library *library);
    int port() const { return m_rig.port(); }
    RemoteServer &remote() { return m_rig.server(); }
    media::MediaServer &media();
    // start, then a phone called "phone" logged in: its media token, or empty.
    QString startWithPhone(Library *library) { return start(library) ? logIn(QStringLiteral("phone")) : QString(); }

    // Pairs the phone once, logs it in and keeps it connected: its media token, or empty.
    QString logIn(const QString &phone);
    // The phone closes its session.
    void leave(const QString &phone);

private:
    struct Phone;
    ServerRig m_rig;
    QHash<QString, std::shared_ptr<Phone>> m_phones;
};

} // namespace velmora::test
