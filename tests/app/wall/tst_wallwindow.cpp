// The wall inside the real window: the real library filled by a real look over FLAC files the test
// makes, the real list models and play queue, and the real audio engine over a recording output
// that keeps a card's pace, so a tapped track really plays.
#include "app/common/pathsforqml.h"
#include "app/startup/folderportal.h"
#include "app/startup/problemreport.h"
#include "app/window/playqueue.h"
#include "app/window/windowseams.h"
#include "audio/audioengine.h"
#include "audiofixtures.h"
#include "enginerig.h"
#include "library/library.h"
#include "library/loc.h"
#include "models/modeltypes.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuickTest/quicktest.h>

#include <memory>

namespace {

class FakeAppService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool startHidden READ startHidden CONSTANT)
public:
    bool startHidden() const { return false; }
    Q_INVOKABLE void quit() {}
};

class FakeDownload : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool uninterruptible MEMBER uninterruptible NOTIFY changed)
    Q_PROPERTY(bool appInsecure MEMBER appInsecure NOTIFY changed)
public:
    bool uninterruptible = false;
    bool appInsecure = false;
signals:
    void changed();
};

// One album of the fixture: folder, album, artist, genre and its track titles.
struct Fixture
{
    const char *folder, *album, *artist, *genre;
    QStringList titles;
};

class Helpers : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString music READ music CONSTANT)
    Q_PROPERTY(QString mainQml READ mainQml CONSTANT)
public:
    QTemporaryDir dir;
    velmora::test::RecordingSink *sink = nullptr;
    QString music() const { return dir.path() + QStringLiteral("/music"); }
    // The music folder, made once: two shelves with several records, one of them holding "blue"
    // in its title, tracks and shelf names for the search to find. Tracks last long enough that a
    // loaded machine still finds the one it started sounding when it looks.
    Q_INVOKABLE bool makeMusic()
    {
        if (QFile::exists(music()))
            return true;
        const QList<Fixture> albums = {
            {"Ann - Blue Train", "Blue Train", "Ann", "Jazz", {"Blue Train", "Moment's Notice", "Locomotion"}},
            {"Ann - Lazy Bird", "Lazy Bird", "Ann", "Jazz", {"Lazy Bird", "Countdown"}},
            {"Bo - Kind of Blue", "Kind of Blue", "Bo", "Jazz", {"So What", "Blue in Green"}},
            {"Cy - Stones", "Stones", "Cy", "Rock", {"Stone Blues", "Gravel"}},
            {"Di - Nocturnes", "Nocturnes", "Di", "Classical", {"Nocturne One", "Nocturne Two"}},
            {"Ed - Bluegrass Days", "Bluegrass Days", "Ed", "Bluegrass", {"Banjo Blue", "Fiddle"}},
            {"Fi - Blue Notes", "Blue Notes", "Fi", "Jazz", {"Blue Hour", "Blue Note", "Blue Monk", "Blue Skies"}},
        };
        for (const Fixture &a : albums) {
            for (int i = 0; i < a.titles.size(); ++i) {
                const QString file = QStringLiteral("%1/%2/%3 - %4.flac")
                                         .arg(music(), QString::fromUtf8(a.folder))
                                         .arg(i + 1, 2, 10, QLatin1Char('0'))
                                         .arg(a.titles.at(i));
                if (!velmora::test::makeTaggedFlac(file, QString::fromUtf8(a.album), QString::fromUtf8(a.artist),
                                                   a.titles.at(i), QString::fromUtf8(a.genre), 6.0))
                    return false;
            }
        }
        return true;
    }
    // The window as the program loads it; with VELMORA_QML_FROM_SOURCE set, straight from the
    // source tree, so QML edits are tried without rebuilding the resources.
    QString mainQml() const
    {
        if (qEnvironmentVariableIsSet("VELMORA_QML_FROM_SOURCE"))
            return QUrl::fromLocalFile(QStringLiteral(VELMORA_SOURCE_DIR "/VelmoraUi/main.qml")).toString();
        return QStringLiteral("qrc:/VelmoraUi/main.qml");
    }
    // Frames the recording output has taken since the test began.
    Q_INVOKABLE double framesPlayed() const { return sink ? double(sink->framesWritten()) : 0; }
};

class Setup : public QObject
{
    Q_OBJECT
public:
    std::unique_ptr<Library> library;
    std::unique_ptr<velmora::test::EngineRig> rig;
    FakeAppService appService;
    FakeDownload mbdl;
    Helpers helpers;
    PathsForQml paths;
    ProblemReport report;
    // The radio, the phone and the comparison stand in, as in the program.
    velmora::StationStandIn station;
    velmora::RemoteStandIn remote;
    velmora::CompareStandIn compare;
    std::unique_ptr<velmora::PlayQueue> queue;

public slots:
    void qmlEngineAvailable(QQmlEngine *qml)
    {
        velmora::registerVelmoraTypes();
        velmora::registerModelTypes();
        velmora::setAnchorLookups({velmora::loc::resolveKey, velmora::loc::keyOrEmpty});
        if (!library) {
            library = std::make_unique<Library>();
            rig = std::make_unique<velmora::test::EngineRig>(velmora::test::realTimeScript());
            helpers.sink = rig->sink;
            queue = std::make_unique<velmora::PlayQueue>(rig->engine.get(), library.get());
            queue->setStation(&station);
            queue->setRemote(&remote);
        }
        QQmlContext *c = qml->rootContext();
        c->setContextProperty(QStringLiteral("library"), library.get());
        c->setContextProperty(QStringLiteral("engine"), rig->engine.get());
        c->setContextProperty(QStringLiteral("queue"), queue.get());
        c->setContextProperty(QStringLiteral("appService"), &appService);
        c->setContextProperty(QStringLiteral("mbdl"), &mbdl);
        c->setContextProperty(QStringLiteral("paths"), &paths);
        c->setContextProperty(QStringLiteral("helpers"), &helpers);
        c->setContextProperty(QStringLiteral("problemReport"), &report);
        c->setContextProperty(QStringLiteral("station"), &station);
        c->setContextProperty(QStringLiteral("remote"), &remote);
        c->setContextProperty(QStringLiteral("compare"), &compare);
    }
    void cleanupTestCase()
    {
        if (rig)
            rig->engine->stop();
    }
};

} // namespace

int main(int argc, char **argv)
{
    velmora::test::IsolatedHome home;
    if (!home.isValid())
        return 2;
    velmora::test::holdOwnLooks();
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "wallwindow", VELMORA_SOURCE_DIR "/tests/app/wall/window", &setup);
}

#include "tst_wallwindow.moc"
