// Qt Quick tests: the fixture library listed through the models as QML creates them, the palette,
// and the window's notice bars over stand-ins for the engine and the catalogue's program notice.
#include "common/pathsforqml.h"
#include "desktop/problemreport.h"
#include "app/window/playqueue.h"
#include "app/window/windowseams.h"
#include "remotestandin.h"
#include "library/schema/dbutil.h"
#include "models/modeltypes.h"
#include "modelsfixture.h"
#include "comparestandin.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace velmora;
using namespace velmora::test;

// What the notice bars read of the audio engine; QML sets it and reads the answer back.
class EngineDouble : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString dopQuestion MEMBER dopQuestion NOTIFY dopQuestionChanged)
    Q_PROPERTY(QString fmtPath MEMBER fmtPath NOTIFY statusChanged)
    Q_PROPERTY(bool playing MEMBER playing NOTIFY playingChanged)
    Q_PROPERTY(bool paused MEMBER paused NOTIFY playingChanged)
    Q_PROPERTY(int lastAnswer MEMBER lastAnswer NOTIFY answered)
public:
    // Plain members behind MEMBER properties: a write from QML raises the NOTIFY signal by itself,
    // a write from C++ does not.
    QString dopQuestion, fmtPath;
    bool playing = false, paused = false;
    // No answer given yet.
    int lastAnswer = -1;
    // The output pickers ask for these; no device is listed here.
    Q_INVOKABLE bool showAllOutputs() { return false; }
    Q_INVOKABLE void setShowAllOutputs(bool) {}
    Q_INVOKABLE void listDevicesLater() {}
    Q_INVOKABLE void answerDop(int answer)
    {
        // Written from C++, so the signal has to be raised by hand for QML to see the new value.
        lastAnswer = answer;
        emit answered();
    }
signals:
    void dopQuestionChanged();
    void statusChanged();
    void playingChanged();
    void answered();
};

class NoticeDouble : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString appLatest MEMBER appLatest NOTIFY changed)
    Q_PROPERTY(QString appPage MEMBER appPage NOTIFY changed)
    Q_PROPERTY(bool appFromPackage MEMBER appFromPackage NOTIFY changed)
    Q_PROPERTY(bool appInsecure MEMBER appInsecure NOTIFY changed)
public:
    QString appLatest, appPage;
    // The state the notice bar tests start from; QML changes the properties to bring up the other
    // cases.
    bool appFromPackage = true, appInsecure = false;
signals:
    void changed();
};

class AppServiceDouble : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool startHidden READ startHidden CONSTANT)
public:
    bool startHidden() const { return false; }
};

class Setup : public QObject
{
    Q_OBJECT
    std::unique_ptr<LookFixture> m_f;
    EngineDouble m_engine;
    NoticeDouble m_notice;
    AppServiceDouble m_appService;
    ProblemReport m_report;
    PathsForQml m_paths;
    velmora::StationStandIn m_station;
    velmora::test::RemoteStandIn m_remote;
    velmora::test::CompareStandIn m_compare;
    std::unique_ptr<velmora::PlayQueue> m_queue;

public slots:
    void applicationAvailable()
    {
        // Must come before any QML is loaded, since the QML files create these models by their
        // type names.
        registerModelTypes();
        m_f = std::make_unique<LookFixture>();
        // The QVERIFY macros belong to test functions, so a broken fixture ends the program here
        // instead of letting the QML tests run over an empty library.
        if (!m_f->isValid() || !commitAlbums(*m_f, searchAlbums()))
            qFatal("the fixture library could not be made");
        m_f->library().recountAlbums();
        // A marker left behind: the run before this one ended badly.
        QFile marker(runningMarkerPath());
        // Opening for writing is enough to create the file; the check that follows needs it in
        // place to fill the report.
        if (marker.open(QIODevice::WriteOnly))
            marker.close();
        checkPreviousSession(m_report);
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // Context properties belong to one engine and are therefore set again for each. The names
        // are those the QML uses, and the context does not take ownership of the objects.
        engine->rootContext()->setContextProperty(QStringLiteral("library"), &m_f->library());
        engine->rootContext()->setContextProperty(QStringLiteral("engine"), &m_engine);
        engine->rootContext()->setContextProperty(QStringLiteral("mbdl"), &m_notice);
        engine->rootContext()->setContextProperty(QStringLiteral("problemReport"), &m_report);
        engine->rootContext()->setContextProperty(QStringLiteral("appService"), &m_appService);
        // The window's queue over the engine's stand-in; nothing plays in these tests.
        if (!m_queue)
            m_queue = std::make_unique<velmora::PlayQueue>(&m_engine, &m_f->library());
        // Built for the first engine and used again for the later ones.
        engine->rootContext()->setContextProperty(QStringLiteral("queue"), m_queue.get());
        engine->rootContext()->setContextProperty(QStringLiteral("paths"), &m_paths);
        engine->rootContext()->setContextProperty(QStringLiteral("station"), &m_station);
        engine->rootContext()->setContextProperty(QStringLiteral("remote"), &m_remote);
        engine->rootContext()->setContextProperty(QStringLiteral("compare"), &m_compare);
    }
    void cleanupTestCase()
    {
        m_report.removeRunningMarker();
        m_f.reset();
    }
};

int main(int argc, char **argv)
{
    // Made first and destroyed last, so that what Setup reads and writes goes to a temporary home
    // for its whole life.
    IsolatedHome home;
    if (!home.isValid())
        return 2;
    holdOwnLooks();
    Setup setup;
    // The QML tests are read from the source tree, not from the build folder.
    return quick_test_main_with_setup(argc, argv, "modelsqml", VELMORA_SOURCE_DIR "/tests/models/qml", &setup);
}

#include "tst_modelsqml.moc"
