// The settings screen's phone and TV group and the simple page's card over a stand-in of the
// remote server that the tests drive, with the real pairing-code provider, so the square is the
// one the program draws.
#include "qmlstandins.h"

#include "remote/pairingcodeimage.h"
#include "remote/pairinglinks.h"

#include <QtCore/QUrl>
#include <QtQml/QQmlEngine>

using namespace velmora;
using namespace velmora::test;

namespace {

const char *const standIns = R"(
import QtQuick
QtObject {
    property QtObject library: StandInFolders {}
    property QtObject engine: StandInEngine {}
    property QtObject mbdl: StandInUpdates {}
    property QtObject remote: StandInRemote {}
}
)";

const char *const standInTypes = VELMORA_SOURCE_DIR "/tests/app/settings/qml";

} // namespace

int main(int argc, char **argv)
{
    // A pairing link as the server makes it, and the side the provider draws it at when asked
    // for 244 px: the tests compare the square on the screen with it.
    const QString payload = pairingPayloadUrl({QStringLiteral("192.168.1.20:2722"), QStringLiteral("10.0.0.7:2722")},
                                              QByteArray(32, '\x5a'), QByteArray(32, '\x3c'), QByteArray(16, '\x11'));
    QSize side;
    PairingCodeImage().requestImage(QString::fromLatin1(QUrl::toPercentEncoding(payload)), &side, QSize(244, 244));
    if (payload.isEmpty() || side.isEmpty())
        qFatal("the pairing link or its picture could not be made");

    QmlStandIns setup(standIns, {{QStringLiteral("testPayload"), payload}, {QStringLiteral("testQrSide"), side.width()}},
                      standInTypes);
    setup.more = [](QQmlEngine *engine, QObject *) {
        engine->addImageProvider(QStringLiteral("pairing"), new PairingCodeImage);
    };
    return runQuickTest(argc, argv, "settingsremote", VELMORA_SOURCE_DIR "/tests/app/settings/remote", setup);
}
