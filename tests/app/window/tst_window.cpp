// The window's QML files with the real library and play queue, and stand-ins for the engine, the
// application service and the album database's download service.
#include "app/common/pathsforqml.h"
#include "app/startup/folderportal.h"
#include "app/startup/problemreport.h"
#include "app/startup/spacepauses.h"
#include "app/window/playqueue.h"
#include "audiofixtures.h"
#include "enginedouble.h"
#include "library/library.h"
#include "library/loc.h"
#include "models/modeltypes.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>
#include <QtQuickTest/quicktest.h>

#include <memory>

namespace {

class FakeAppService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool startHidden READ startHidden CONSTANT)
    Q_PROPERTY(int quits MEMBER quits NOTIFY quitsChanged)
public:
    int quits = 0;
    bool startHidden() const { return false; }
    Q_INVOKABLE void quit()
    {
        ++quits;
        emit quitsChanged();
    }
signals:
    void quitsChanged();
};

// The album database's download service, with the step that cannot be paused under the test's hand.
class FakeDownload : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool uninterruptible MEMBER uninterruptible NOTIFY changed)
public:
    bool uninterruptible = false;
signals:
    void changed();
};

// Helpers the QML side cannot do itself: the program's Space-key filter on a window, and a
// music folder made for the test.
class Helpers : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString music READ music CONSTANT)
public:
    QTemporaryDir dir;
    QString music() const { return dir.path() + QStringLiteral("/music"); }
    Q_INVOKABLE bool makeMusic()
    {
        return velmora::test::makeTaggedFlac(music() + "/Ann - One/01.flac", "One", "Ann", "First", "Jazz", 0.5)
            && velmora::test::makeTaggedFlac(music() + "/Ann - One/02.flac", "One", "Ann", "Second", "Jazz", 0.5)
            && velmora::test::makeTaggedFlac(music() + "/Bo - Two/01.flac", "Two", "Bo", "Third", "Jazz", 0.5);
    }
    Q_INVOKABLE void installSpaceFilter(QObject *window)
    {
        if (auto *w = qobject_cast<QQuickWindow *>(window))
            w->installEventFilter(new velmora::main::SpacePauses(w));
    }
};

class Setup : public QObject
{
    Q_OBJECT
public:
    std::unique_ptr<Library> library;
    velmora::test::EngineDouble engine;
    FakeAppService appService;
    FakeDownload mbdl;
    Helpers helpers;
    PathsForQml paths;
    ProblemReport report;
    std::unique_ptr<velmora::PlayQueue> queue;

public slots:
    void qmlEngineAvailable(QQmlEngine *qml)
    {
        engine.devices = {
            QVariantMap{{"id", "hw:CARD=Dac,DEV=0"}, {"name", "Little DAC"}, {"category", "primary"}, {"route", ""}},
            QVariantMap{{"id", "default"}, {"name", "System default (Shared)"}, {"category", "primary"},
                        {"route", "Speakers"}},
            QVariantMap{{"id", "hw:CARD=HDMI,DEV=3"}, {"name", "HDMI 3"}, {"category", "other"}, {"route", ""}}};
        velmora::registerVelmoraTypes();
        velmora::registerModelTypes();
        velmora::setAnchorLookups({velmora::loc::resolveKey, velmora::loc::keyOrEmpty});
        if (!library) {
            library = std::make_unique<Library>();
            queue = std::make_unique<velmora::PlayQueue>(&engine, library.get());
        }
        QQmlContext *c = qml->rootContext();
        c->setContextProperty(QStringLiteral("library"), library.get());
        c->setContextProperty(QStringLiteral("engine"), &engine);
        c->setContextProperty(QStringLiteral("queue"), queue.get());
        c->setContextProperty(QStringLiteral("appService"), &appService);
        c->setContextProperty(QStringLiteral("mbdl"), &mbdl);
        c->setContextProperty(QStringLiteral("paths"), &paths);
        c->setContextProperty(QStringLiteral("helpers"), &helpers);
        c->setContextProperty(QStringLiteral("problemReport"), &report);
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
    return quick_test_main_with_setup(argc, argv, "window", VELMORA_SOURCE_DIR "/tests/app/window/qml", &setup);
}

#include "tst_window.moc"
