// The settings screen's lending group, its lend cards with their people and devices, and the
// invitation-link popup, over a stand-in share manager that records every call and answers as
// told, and the real pairing-code provider, watched so a test can see the text it was handed.
#include "logcollector.h"
#include "qmlstandins.h"
#include "standinshares.h"

#include "desktop/folderportal.h"
#include "models/modeltypes.h"
#include "remote/pairingcodeimage.h"

#include <QtCore/QUrl>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQml/qqml.h>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

const char *const standIns = R"(
import QtQuick
import VelmoraTest 1.0
QtObject {
    property QtObject appService: QtObject {
        property bool closeHides: true
        property bool autostarts: true
        property bool serving: false
        property string statusLine: ""
        function restart() { return false }
        function measureData(keep) {}
        function cancelMeasure() {}
    }
    property QtObject library: StandInFolders {}
    property QtObject engine: StandInEngine {}
    property QtObject remote: StandInRemote {}
    property QtObject mbdl: StandInUpdates {}
    property QtObject shares: StandInShares {}
}
)";

const char *const standInTypes = VELMORA_SOURCE_DIR "/tests/app/settings/qml";

// What the provider last drew: the text (decoded, as the provider reads it) and its side.
class QrProbe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString lastText MEMBER lastText NOTIFY seen)
    Q_PROPERTY(int lastSide MEMBER lastSide NOTIFY seen)
    Q_PROPERTY(int asks MEMBER asks NOTIFY seen)

public:
    using QObject::QObject;
    // Written on the GUI thread only (the provider queues its news here).
    QString lastText;
    int lastSide = 0;
    int asks = 0;
    Q_INVOKABLE void forget()
    {
        lastText.clear();
        lastSide = 0;
        asks = 0;
        emit seen();
    }
    void saw(const QString &text, int side)
    {
        lastText = text;
        lastSide = side;
        ++asks;
        emit seen();
    }

signals:
    void seen();
};

// A recursive search of QObject children, as the program's own checks find a popup.
class ObjectTree : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    Q_INVOKABLE QObject *findChild(QObject *root, const QString &name) const
    {
        return root ? root->findChild<QObject *>(name) : nullptr;
    }
};

// Every line logged between start() and stop(), still passed on to the test framework, so a
// test can show that nothing it did wrote a link or a key down.
class LogWatch : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    Q_INVOKABLE void start()
    {
        m_collector = std::make_unique<LogCollector>(LogCollector::PassOn::Everything);
        LogCollector::clear();
    }
    Q_INVOKABLE void stop() { m_collector.reset(); }
    Q_INVOKABLE int count(const QString &containing) const { return LogCollector::count(containing); }

private:
    std::unique_ptr<LogCollector> m_collector;
};

// The real provider, keeping the last text it was asked to draw (decoded, as it draws it) and
// the side of what it gave back. The engine may ask from its image threads.
class WatchedPairingImage : public PairingCodeImage
{
public:
    explicit WatchedPairingImage(QrProbe *probe)
        : m_probe(probe)
    {
    }
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        QImage img = PairingCodeImage::requestImage(id, size, requestedSize);
        const QString text = QUrl::fromPercentEncoding(id.toUtf8());
        QrProbe *probe = m_probe;
        const int side = img.width();
        QMetaObject::invokeMethod(probe, [probe, text, side] { probe->saw(text, side); }, Qt::AutoConnection);
        return img;
    }

private:
    QrProbe *m_probe;
};

} // namespace

int main(int argc, char **argv)
{
    qmlRegisterType<StandInShares>("VelmoraTest", 1, 0, "StandInShares");
    // The program's own types: the wizard searches with its album model and picks with the portal.
    registerModelTypes();
    registerVelmoraTypes();
    QmlStandIns setup(standIns, {}, standInTypes);
    setup.more = [](QQmlEngine *engine, QObject *standIns) {
        // What the provider saw, published as `qrProbe`.
        auto *probe = new QrProbe(standIns);
        engine->rootContext()->setContextProperty(QStringLiteral("qrProbe"), probe);
        engine->rootContext()->setContextProperty(QStringLiteral("qobjects"), new ObjectTree(standIns));
        engine->rootContext()->setContextProperty(QStringLiteral("logWatch"), new LogWatch(standIns));
        engine->addImageProvider(QStringLiteral("pairing"), new WatchedPairingImage(probe));
    };
    return runQuickTest(argc, argv, "settingslending", VELMORA_SOURCE_DIR "/tests/app/settings/lending", setup);
}

#include "tst_settingslending.moc"
