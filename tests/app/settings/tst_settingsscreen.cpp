// The settings screen's frame and controls over stand-ins of the core objects that the tests
// drive: the library's folders, the engine's output, the album database's update line.
#include "common/pathsforqml.h"
#include "testmain.h"

#include <QtQml/QQmlComponent>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuickTest/quicktest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Small enough to be written as QML: each records what the screen asked of it.
const char *const standIns = R"(
import QtQuick
QtObject {
    property QtObject library: QtObject {
        property var folders: []
        property var folderKeys: []
        property var added: []
        signal saveFailed(string message)
        function addFolder(p) { added = added.concat([p]) }
        function removeFolder(k) {}
    }
    property QtObject engine: QtObject {
        property bool playing: false
        property bool paused: false
        property bool volumeKeysSet: false
        property string currentDevice: ""
        function setDevice(k) {}
    }
    property QtObject mbdl: QtObject {
        property bool active: false
        property bool checking: false
        property bool failed: false
        property bool appAhead: false
        property bool appNewer: false
        property bool appSame: false
        property bool appKnown: false
        property bool appFromPackage: false
        property var appCheckedAt: 0
        property string appLatest: ""
        property string appDay: ""
        property string appNewsDay: ""
        property string appPage: ""
        signal changed()
        function checkApp() {}
    }
}
)";

class Setup : public QObject
{
    Q_OBJECT
    PathsForQml m_paths;
    QObject *m_standIns = nullptr;

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        QQmlComponent component(engine);
        component.setData(standIns, QUrl(QStringLiteral("standins.qml")));
        m_standIns = component.create();
        if (!m_standIns)
            qFatal("the stand-ins did not build: %s", qPrintable(component.errorString()));
        m_standIns->setParent(this);
        QQmlContext *c = engine->rootContext();
        for (const char *name : {"library", "engine", "mbdl"})
            c->setContextProperty(QString::fromLatin1(name), m_standIns->property(name).value<QObject *>());
        c->setContextProperty(QStringLiteral("paths"), &m_paths);
        c->setContextProperty(QStringLiteral("appVersion"), QStringLiteral("1.0.0 (0000abcd)"));
        engine->addImportPath(QStringLiteral("qrc:/"));
    }
};

} // namespace

int main(int argc, char **argv)
{
    IsolatedHome home;
    if (!home.isValid())
        return 2;
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "settingsscreen", VELMORA_SOURCE_DIR "/tests/app/settings/qml", &setup);
}

#include "tst_settingsscreen.moc"
