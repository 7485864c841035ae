// The window's QML files with the real library and play queue, and stand-ins for the engine, the
// application service and the album database's download service.
#include "app/common/pathsforqml.h"
#include "app/startup/folderportal.h"
#include "app/startup/problemreport.h"
#include "app/startup/spacepauses.h"
#include "app/window/playqueue.h"
#include "audiofixtures.h"
#include "library/library.h"
#include "library/loc.h"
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

// Stands in for the audio engine: plays nothing, remembers what it was asked.
class FakeEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool playing MEMBER playing NOTIFY playingChanged)
    Q_PROPERTY(bool paused MEMBER paused NOTIFY playingChanged)
    Q_PROPERTY(qlonglong position MEMBER position NOTIFY positionChanged)
    Q_PROPERTY(qlonglong duration MEMBER duration NOTIFY durationChanged)
    Q_PROPERTY(QString formatInfo MEMBER formatInfo NOTIFY statusChanged)
    Q_PROPERTY(QString fmtRate MEMBER fmtRate NOTIFY statusChanged)
    Q_PROPERTY(bool volumeKeysSet MEMBER volumeKeysSet NOTIFY statusChanged)
    Q_PROPERTY(QString currentDevice MEMBER currentDevice NOTIFY deviceChanged)
    Q_PROPERTY(QStringList calls MEMBER calls NOTIFY callsChanged)
    Q_PROPERTY(QString dopQuestion MEMBER dopQuestion NOTIFY statusChanged)
    Q_PROPERTY(QString fmtPath MEMBER fmtPath NOTIFY statusChanged)

public:
    bool playing = false;
    bool paused = false;
    qlonglong position = 0;
    qlonglong duration = 0;
    QString formatInfo;
    QString fmtRate;
    bool volumeKeysSet = false;
    QString currentDevice = QStringLiteral("default");
    QStringList calls;
    QString dopQuestion;
    QString fmtPath;
    bool showAll = false;

    void note(const QString &call)
    {
        calls << call;
        emit callsChanged();
    }
    Q_INVOKABLE void play(const QString &p, qlonglong s, qlonglong e)
    {
        note(QStringLiteral("play %1 %2 %3").arg(p).arg(s).arg(e));
        playing = true;
        paused = false;
        duration = 240000;
        emit playingChanged();
        emit durationChanged();
    }
    Q_INVOKABLE void queueNext(const QString &p, qlonglong s, qlonglong e)
    {
        note(QStringLiteral("queueNext %1 %2 %3").arg(p).arg(s).arg(e));
    }
    Q_INVOKABLE void clearQueue() { note(QStringLiteral("clearQueue")); }
    Q_INVOKABLE void pause()
    {
        note(QStringLiteral("pause"));
        playing = false;
        paused = true;
        emit playingChanged();
    }
    Q_INVOKABLE void resume()
    {
        note(QStringLiteral("resume"));
        playing = true;
        paused = false;
        emit playingChanged();
    }
    Q_INVOKABLE void seek(qlonglong ms)
    {
        note(QStringLiteral("seek %1").arg(ms));
        position = ms;
        emit positionChanged();
    }
    Q_INVOKABLE void setDevice(const QString &id)
    {
        note(QStringLiteral("setDevice %1").arg(id));
        currentDevice = id;
        emit deviceChanged();
    }
    Q_INVOKABLE bool showAllOutputs() { return showAll; }
    Q_INVOKABLE void setShowAllOutputs(bool on) { showAll = on; }
    Q_INVOKABLE void listDevicesLater()
    {
        const QVariantList list{
            QVariantMap{{"id", "hw:CARD=Dac,DEV=0"}, {"name", "Little DAC"}, {"category", "primary"}, {"route", ""}},
            QVariantMap{{"id", "default"}, {"name", "System default (Shared)"}, {"category", "primary"},
                        {"route", "Speakers"}},
            QVariantMap{{"id", "hw:CARD=HDMI,DEV=3"}, {"name", "HDMI 3"}, {"category", "other"}, {"route", ""}}};
        QMetaObject::invokeMethod(this, [this, list] { emit devicesListed(list); }, Qt::QueuedConnection);
    }
    Q_INVOKABLE void reset()
    {
        calls.clear();
        playing = paused = false;
        position = duration = 0;
        emit playingChanged();
        emit callsChanged();
    }

signals:
    void playingChanged();
    void positionChanged();
    void durationChanged();
    void statusChanged();
    void deviceChanged();
    void devicesListed(QVariantList devices);
    void callsChanged();
    void trackFailed();
    void trackFinished();
    void outputLost();
    void segmentAdvanced();
};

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
    FakeEngine engine;
    FakeAppService appService;
    FakeDownload mbdl;
    Helpers helpers;
    PathsForQml paths;
    ProblemReport report;
    std::unique_ptr<velmora::PlayQueue> queue;

public slots:
    void qmlEngineAvailable(QQmlEngine *qml)
    {
        velmora::registerVelmoraTypes();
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
