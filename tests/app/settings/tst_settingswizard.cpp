// The share wizard over a stand-in share manager that records every call and answers as the test
// tells it, a real library of a few albums for its album search, and the real pairing-code
// provider, whose requests are noted so a test can see which text reached it. A log probe keeps
// every line logged while a test asks it to, so a test can show that no link ever reaches the log.
#include "logcollector.h"
#include "modelsfixture.h"
#include "qmlstandins.h"
#include "standinshares.h"
#include "testmain.h"

#include "desktop/folderportal.h"
#include "models/modeltypes.h"
#include "remote/pairingcodeimage.h"

#include <QtCore/QMutex>
#include <QtCore/QUrl>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQml/qqml.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

const char *const standIns = R"(
import QtQuick
import VelmoraTest 1.0
QtObject {
    property QtObject engine: StandInEngine {}
    property QtObject mbdl: StandInUpdates {}
    property QtObject remote: StandInRemote {}
    property QtObject shares: StandInShares {}
}
)";

const char *const standInTypes = VELMORA_SOURCE_DIR "/tests/app/settings/qml";

// The texts the provider was asked to draw, decoded as the provider decodes them. Image requests
// may come from the engine's image thread, hence the lock.
class PairingAsks
{
public:
    void note(const QString &id)
    {
        QMutexLocker lock(&m_lock);
        m_asked.append(QUrl::fromPercentEncoding(id.toUtf8()));
    }
    QStringList taken()
    {
        QMutexLocker lock(&m_lock);
        return std::exchange(m_asked, {});
    }

private:
    QMutex m_lock;
    QStringList m_asked;
};

class NotingPairingImage : public PairingCodeImage
{
public:
    explicit NotingPairingImage(PairingAsks *asks)
        : m_asks(asks)
    {
    }
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        m_asks->note(id);
        return PairingCodeImage::requestImage(id, size, requestedSize);
    }

private:
    PairingAsks *m_asks;
};

// What the QML side asks of the process: the pairing requests and the log.
class Probe : public QObject
{
    Q_OBJECT
public:
    explicit Probe(PairingAsks *asks)
        : m_asks(asks)
    {
    }
    // The texts drawn since the last call, oldest first.
    Q_INVOKABLE QStringList pairingAsks() { return m_asks->taken(); }
    // The side the provider gives a text asked at 190 px, 0 for an image it cannot draw.
    Q_INVOKABLE int qrSide(const QString &text) const
    {
        QSize size;
        const QImage image = PairingCodeImage().requestImage(QString::fromLatin1(QUrl::toPercentEncoding(text)), &size,
                                                             QSize(190, 190));
        return image.isNull() ? 0 : image.width();
    }
    // Starts keeping every line logged, anew (the framework still sees critical ones).
    Q_INVOKABLE void keepLog()
    {
        m_log.reset();
        m_log = std::make_unique<LogCollector>();
        LogCollector::clear();
    }
    // The kept lines that contain the text (all of them for an empty text).
    Q_INVOKABLE QStringList logLines(const QString &containing) const { return LogCollector::lines(containing); }
    Q_INVOKABLE void stopLog() { m_log.reset(); }

private:
    PairingAsks *m_asks;
    std::unique_ptr<LogCollector> m_log;
};

// The library the album search reads: a few albums whose titles and artists the tests search for,
// markup among them, and fifteen of one band, more than the search shows.
QList<AlbumSpec> wizardAlbums()
{
    QList<AlbumSpec> albums = {
        {QStringLiteral("jazz/kind"), QStringLiteral("Kind of Blue"), QStringLiteral("Miles Davis"), QStringLiteral("Jazz"), {}, {}},
        {QStringLiteral("jazz/sketches"), QStringLiteral("Sketches of Spain"), QStringLiteral("Miles Davis"), QStringLiteral("Jazz"), {}, {}},
        {QStringLiteral("jazz/bitches"), QStringLiteral("Bitches Brew"), QStringLiteral("Miles Davis"), QStringLiteral("Jazz"), {}, {}},
        {QStringLiteral("rock/bold"), QStringLiteral("<b>Bold</b> Moves"), QStringLiteral("The <i>Tags</i>"), QStringLiteral("Rock"), {}, {}},
        {QStringLiteral("greek/ksimeroni"), QString::fromUtf8("Ξημερώνει"), QString::fromUtf8("Λευτέρης"), QStringLiteral("Greek"), {}, {}},
    };
    for (int i = 1; i <= 15; ++i)
        albums.append({QStringLiteral("echo/e%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Echo %1").arg(i),
                       QStringLiteral("Echo Band"), QStringLiteral("Rock"), {}, {}});
    return albums;
}

class Setup : public QObject
{
    Q_OBJECT
public:
    Setup()
        : m_standIns(standIns, {}, standInTypes)
        , m_probe(&m_asks)
    {
        m_standIns.more = [this](QQmlEngine *engine, QObject *) {
            engine->rootContext()->setContextProperty(QStringLiteral("library"), &m_f->library());
            engine->rootContext()->setContextProperty(QStringLiteral("probe"), &m_probe);
            engine->addImageProvider(QStringLiteral("pairing"), new NotingPairingImage(&m_asks));
        };
    }

public slots:
    void applicationAvailable()
    {
        registerModelTypes();
        registerVelmoraTypes();
        m_f = std::make_unique<LookFixture>();
        if (!m_f->isValid() || !commitAlbums(*m_f, wizardAlbums()))
            qFatal("the fixture library could not be made");
        m_f->library().recountAlbums();
    }
    void qmlEngineAvailable(QQmlEngine *engine) { m_standIns.qmlEngineAvailable(engine); }
    void cleanupTestCase() { m_f.reset(); }

private:
    QmlStandIns m_standIns;
    PairingAsks m_asks;
    Probe m_probe;
    std::unique_ptr<LookFixture> m_f;
};

} // namespace

int main(int argc, char **argv)
{
    IsolatedHome home;
    if (!home.isValid())
        return 2;
    holdOwnLooks();
    qmlRegisterType<StandInShares>("VelmoraTest", 1, 0, "StandInShares");
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "settingswizard", VELMORA_SOURCE_DIR "/tests/app/settings/wizard", &setup);
}

#include "tst_settingswizard.moc"
