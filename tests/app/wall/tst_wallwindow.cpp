// The wall inside the real window: the real library filled by a real look over FLAC files the test
// makes, the real list models and play queue, and the real audio engine over a recording output
// that keeps a card's pace, so a tapped track really plays.
#include "common/pathsforqml.h"
#include "common/settings.h"
#include "desktop/folderportal.h"
#include "app/startup/objectgraph.h"
#include "desktop/problemreport.h"
#include "app/startup/scannerseams.h"
#include "art/coverstore.h"
#include "art/thumbprovider.h"
#include "audio/audioengine.h"
#include "art/faces.h"
#include "audiofixtures.h"
#include "enginerig.h"
#include "picturefixtures.h"
#include "picturestandins.h"
#include "library/library.h"
#include "common/loc.h"
#include "models/modeltypes.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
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
    Library *library = nullptr;
    // The outside picture services, on loopback.
    std::unique_ptr<velmora::test::PictureStandIns> services;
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
    // The photographs the library has settled: Ann's is on disk, Gil's (an artist the library
    // does not hold yet) waits at the lookup service's stand-in. Written before anything asks
    // for a face, as the library reads them once a run.
    Q_INVOKABLE bool settleFaces()
    {
        const QJsonObject names{{QStringLiteral("Ann"), QStringLiteral("ann.jpg")},
                                {QStringLiteral("Gil"), QStringLiteral("gil.jpg")}};
        const QJsonObject root{{QStringLiteral("db"), velmora::art::resolvedFacesIdentity()},
                               {QStringLiteral("names"), names}};
        const QString annFace = velmora::facePhotoPath(QStringLiteral("ann.jpg"));
        if (!QDir().mkpath(velmora::facesFolder()) || !QDir().mkpath(QFileInfo(annFace).absolutePath()))
            return false;
        return velmora::test::writeFile(velmora::facesFolder() + QStringLiteral("/resolved.json"),
                                        QJsonDocument(root).toJson())
               && velmora::test::writeFile(annFace,
                                           velmora::test::pictureBytes(300, 400, "JPG", Qt::darkCyan));
    }
    Q_INVOKABLE QString facePath(const QString &file) const { return velmora::facePhotoPath(file); }
    // Records that arrive later: Gil's, whose photograph the lookup service then serves, and two
    // compilations with sleeves beside their music.
    Q_INVOKABLE bool addLaterRecords()
    {
        if (!services || !services->isValid())
            return false;
        const QString gilFace = velmora::art::photoLookupUrl(QStringLiteral("gil.jpg"), 200).path().mid(1);
        if (!services->serve(velmora::test::PictureStandIns::Lookup, gilFace,
                             velmora::test::pictureBytes(300, 400, "JPG", Qt::darkMagenta, true)))
            return false;
        struct Later
        {
            const char *folder, *album, *artist;
            QColor sleeve;
        };
        const QList<Later> later = {
            {"Gil - Tides", "Tides", "Gil", QColor()},
            {"VA - Summer Hits", "Summer Hits", "Various Artists", QColor(Qt::darkRed)},
            {"VA - Winter Songs", "Winter Songs", "Various Artists", QColor(Qt::darkBlue)},
        };
        for (const Later &a : later) {
            const QString folder = music() + QLatin1Char('/') + QString::fromUtf8(a.folder);
            if (!velmora::test::makeTaggedFlac(folder + QStringLiteral("/01 - Opening.flac"), QString::fromUtf8(a.album),
                                               QString::fromUtf8(a.artist), QStringLiteral("Opening"),
                                               QStringLiteral("Pop"), 2.0))
                return false;
            if (a.sleeve.isValid()
                && !velmora::test::writeFile(folder + QStringLiteral("/folder.jpg"),
                                             velmora::test::pictureBytes(400, 400, "JPG", a.sleeve)))
                return false;
        }
        return true;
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
    // The program's objects and their wiring over the library and the engine: the play queue,
    // the picture side (photographs, crates, sleeves) and the radio, phone and comparison stand-ins.
    std::unique_ptr<velmora::ObjectGraph> graph;
    FakeAppService appService;
    FakeDownload mbdl;
    Helpers helpers;
    PathsForQml paths;
    ProblemReport report;

public slots:
    void qmlEngineAvailable(QQmlEngine *qml)
    {
        velmora::registerVelmoraTypes();
        velmora::registerModelTypes();
        velmora::setAnchorLookups({velmora::loc::resolveKey, velmora::loc::keyOrEmpty});
        if (!library) {
            // As the program does before its library: the look takes the sleeves beside the music.
            velmora::installScannerSeams();
            library = std::make_unique<Library>();
            rig = std::make_unique<velmora::test::EngineRig>(velmora::test::realTimeScript());
            helpers.sink = rig->sink;
            helpers.library = library.get();
            helpers.services = std::make_unique<velmora::test::PictureStandIns>();
            graph = std::make_unique<velmora::ObjectGraph>(*library, *rig->engine, QStringList{QStringLiteral("velmora")});
        }
        QQmlContext *c = qml->rootContext();
        graph->publish(*c);
        // The window's quit button must not end the test run.
        c->setContextProperty(QStringLiteral("appService"), &appService);
        c->setContextProperty(QStringLiteral("mbdl"), &mbdl);
        c->setContextProperty(QStringLiteral("paths"), &paths);
        c->setContextProperty(QStringLiteral("helpers"), &helpers);
        c->setContextProperty(QStringLiteral("problemReport"), &report);
        qml->addImageProvider(QStringLiteral("thumb"), new velmora::ThumbProvider(velmora::thumbsFolder()));
    }
    void cleanupTestCase()
    {
        if (rig)
            rig->engine->stop();
        // While the application lives, as in the program: the remote's share thread is ended by
        // an event, which nothing delivers once the application is gone.
        graph.reset();
    }
};

} // namespace

int main(int argc, char **argv)
{
    velmora::test::IsolatedHome home;
    if (!home.isValid())
        return 2;
    velmora::test::holdOwnLooks();
    // A library whose first run is over: the wall, not the first-run screen, fills the window.
    velmora::Settings().setValue(QStringLiteral("first/done"), true);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "wallwindow", VELMORA_SOURCE_DIR "/tests/app/wall/window", &setup);
}

#include "tst_wallwindow.moc"
