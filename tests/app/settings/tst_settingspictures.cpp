// The settings screen's pictures group over stand-ins of the core objects: the picture cache's
// keeper (its numbers, disks, answers and the move's progress, driven by the tests), and what the
// frame around the group reads of the library, the engine and the album database.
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
    // Answers what a test set, and records what the group asked.
    property QtObject pictureCache: QtObject {
        property bool cacheMoving: false
        property int cacheMoveDone: 0
        property int cacheMoveTotal: 0
        property int cacheMoveEta: -1
        property var info: ({})
        property var volumes: []
        property string answer: ""
        property var moves: []
        property int measures: 0
        property int volumeReads: 0
        property int continues: 0
        signal cacheChanged()
        function reset() {
            cacheMoving = false; cacheMoveDone = 0; cacheMoveTotal = 0; cacheMoveEta = -1
            info = ({}); volumes = []; answer = ""; moves = []; measures = 0; volumeReads = 0; continues = 0
        }
        function measureCache() { measures += 1 }
        function cacheInfo() { return info }
        function storageVolumes() { volumeReads += 1; return volumes }
        function moveCache(t) {
            moves = moves.concat([t])
            if (answer === "") {
                cacheMoving = true
                cacheChanged()
            }
            return answer
        }
        function continueMove() {
            continues += 1
            cacheMoving = true
            cacheMoveDone = 0
            cacheMoveTotal = 0
            cacheMoveEta = -1
            cacheChanged()
        }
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
        for (const char *name : {"library", "engine", "mbdl", "pictureCache"})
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
    return quick_test_main_with_setup(argc, argv, "settingspictures", VELMORA_SOURCE_DIR "/tests/app/settings/pictures", &setup);
}

#include "tst_settingspictures.moc"
