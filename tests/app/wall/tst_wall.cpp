// The wall's QML components (sleeves, shelves, crates) over the real list models and a fixture
// library written by the scan commit, with sleeves made by the test: a good one, a wide one and one
// that does not decode. The window and the wall root they hang from are QML stand-ins beside the
// tests; the drive watch and the cover repair are small recorders.
#include "app/startup/objectgraph.h"
#include "art/crates.h"
#include "art/faces.h"
#include "art/thumbprovider.h"
#include "common/loc.h"
#include "desktop/folderportal.h"
#include "logcollector.h"
#include "models/modeltypes.h"
#include "modelsfixture.h"
#include "picturefixtures.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// The drive watch as the wall sees it: a music folder came back.
class DrivesDouble : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void sayFolderBack() { emit folderBack(); }
signals:
    void folderBack();
};

// The cover repair as the wall sees it: every report is kept for the test to read.
class RepairDouble : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList reports MEMBER reports NOTIFY reported)
public:
    QStringList reports;
    Q_INVOKABLE void coverUnreadable(const QString &urlOrPath)
    {
        reports << urlOrPath;
        emit reported();
    }
    Q_INVOKABLE void clear()
    {
        reports.clear();
        emit reported();
    }
signals:
    void reported();
};

QString longName()
{
    QString s;
    while (s.size() < 500)
        s += QStringLiteral("Orchestra of the Very Long Name ");
    return s.left(500);
}

class Helpers : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString goodCover MEMBER goodCover CONSTANT)
    Q_PROPERTY(QString wideCover MEMBER wideCover CONSTANT)
    Q_PROPERTY(QString brokenCover MEMBER brokenCover CONSTANT)
    Q_PROPERTY(QString longArtist READ longArtist CONSTANT)
public:
    LookFixture *fixture = nullptr;
    QString goodCover, wideCover, brokenCover;
    QString longArtist() const { return longName(); }
    // The album folder's key as the library stores it.
    Q_INVOKABLE QString key(const QString &folder) const { return fixture->key(folder); }
    // Every line logged from now on, the QML engine's included, kept for the tests to count.
    // Called by a TestCase: the test log's handler is in place by then and still gets every line.
    std::unique_ptr<LogCollector> log;
    Q_INVOKABLE void collectLog()
    {
        if (!log)
            log = std::make_unique<LogCollector>(LogCollector::PassOn::Everything);
    }
    Q_INVOKABLE int logCount(const QString &containing) const { return LogCollector::count(containing); }
    // Every album gone, as after a look that found the music folder empty.
    Q_INVOKABLE bool emptyLibrary()
    {
        ScanLook look = fixture->storedLook(true);
        look.records.clear();
        if (!fixture->commit(look))
            return false;
        fixture->library().recountAlbums();
        return fixture->library().albumCount() == 0;
    }
};

QList<AlbumSpec> wallAlbums(const QString &good, const QString &wide, const QString &broken)
{
    QList<AlbumSpec> out;
    // A shelf long enough for several pages of the model.
    for (int i = 0; i < 260; ++i) {
        const QString n = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        out.append({QStringLiteral("jazz/j") + n, QStringLiteral("Session ") + n, QStringLiteral("Player ") + n,
                    QStringLiteral("Jazz"), {}, i == 0 ? good : (i == 1 ? broken : (i == 2 ? wide : QString()))});
    }
    out.append({QStringLiteral("solo/only"), QStringLiteral("Only One"), QStringLiteral("Lonely"), QStringLiteral("Solo"), {}, {}});
    out.append({QStringLiteral("world/long"), QStringLiteral("Long Credits"), longName(), QStringLiteral("World"), {}, {}});
    out.append({QStringLiteral("world/ar"), QString::fromUtf8("أغاني الحب"), QString::fromUtf8("فيروز"), QStringLiteral("World"), {}, {}});
    out.append({QStringLiteral("world/he"), QString::fromUtf8("שירים"), QString::fromUtf8("אריק איינשטיין"), QStringLiteral("World"), {}, {}});
    out.append({QStringLiteral("world/ja"), QString::fromUtf8("音楽図鑑"), QString::fromUtf8("坂本龍一"), QStringLiteral("World"), {}, {}});
    for (int i = 0; i < 3; ++i)
        out.append({QStringLiteral("ann/a%1").arg(i), QStringLiteral("Ann Record %1").arg(i), QStringLiteral("Ann"),
                    QStringLiteral("Pop"), {}, {}});
    return out;
}

class Setup : public QObject
{
    Q_OBJECT
    std::unique_ptr<LookFixture> m_f;
    DrivesDouble m_drives;
    RepairDouble m_repair;
    Helpers m_helpers;
    // The crates and photographs answer the library's members as in the program.
    std::unique_ptr<art::Crates> m_crates;
    std::unique_ptr<art::Faces> m_faces;

public slots:
    void applicationAvailable()
    {
        registerModelTypes();
        m_f = std::make_unique<LookFixture>();
        if (!m_f->isValid())
            qFatal("the fixture library could not be made");
        m_helpers.fixture = m_f.get();
        const QString pics = m_f->outside(QStringLiteral("pictures"));
        QDir().mkpath(pics);
        auto write = [](const QString &path, const QByteArray &bytes) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        m_helpers.goodCover = pics + QStringLiteral("/good.png");
        m_helpers.wideCover = pics + QStringLiteral("/wide.png");
        m_helpers.brokenCover = pics + QStringLiteral("/broken.jpg");
        QByteArray broken = pictureBytes(300, 300, "JPG", Qt::darkRed, true).left(200);
        if (!write(m_helpers.goodCover, pictureBytes(300, 300, "PNG", Qt::darkGreen))
            || !write(m_helpers.wideCover, pictureBytes(600, 300, "PNG", Qt::darkBlue))
            || !write(m_helpers.brokenCover, broken))
            qFatal("the fixture pictures could not be written");
        if (!commitAlbums(*m_f, wallAlbums(m_helpers.goodCover, m_helpers.wideCover, m_helpers.brokenCover)))
            qFatal("the fixture library could not be committed");
        m_f->library().recountAlbums();
        m_crates = std::make_unique<art::Crates>(&m_f->library());
        m_faces = std::make_unique<art::Faces>(&m_f->library());
        connectPictureSide(m_f->library(), *m_crates, *m_faces);
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QQmlContext *c = engine->rootContext();
        c->setContextProperty(QStringLiteral("library"), &m_f->library());
        c->setContextProperty(QStringLiteral("drives"), &m_drives);
        c->setContextProperty(QStringLiteral("coverRepair"), &m_repair);
        c->setContextProperty(QStringLiteral("helpers"), &m_helpers);
        engine->addImageProvider(QStringLiteral("thumb"),
                                 new ThumbProvider(QDir(m_f->outside(QStringLiteral("thumbs"))).absolutePath()));
        engine->addImportPath(QStringLiteral("qrc:/"));
    }
    void cleanupTestCase()
    {
        disconnectPictureSide(m_f->library());
        m_faces.reset();
        m_crates.reset();
        m_f.reset();
    }
};

} // namespace

int main(int argc, char **argv)
{
    IsolatedHome home;
    if (!home.isValid())
        return 2;
    holdOwnLooks();
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "wall", VELMORA_SOURCE_DIR "/tests/app/wall/qml", &setup);
}

#include "tst_wall.moc"
