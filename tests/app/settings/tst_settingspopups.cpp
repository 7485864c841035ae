// The settings screen's confirmation and data-removal popups and the foot that leads to them,
// over stand-ins of the application service, the library and the desktop's folder opener that
// record what the screen asked of them and answer when the test says.
#include "testmain.h"

#include <QtQml/QQmlComponent>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuickTest/quicktest.h>

using namespace velmora::test;

namespace {

const char *const standIns = R"(
import QtQuick
QtObject {
    // Measures answer only when a test emits dataMeasured, so every answer can come late.
    property QtObject appService: QtObject {
        property var measures: []
        property int cancels: 0
        property var removals: []
        property bool removeStarts: false
        signal dataMeasured(double bytes, string left)
        function measureData(keep) { measures = measures.concat([keep]) }
        function cancelMeasure() { cancels += 1 }
        function removeDataAndQuit(keep) { removals = removals.concat([keep]); return removeStarts }
        function restart() { return false }
    }
    property QtObject library: QtObject {
        property var folders: []
        property var folderKeys: []
        property var removed: []
        signal saveFailed(string message)
        function addFolder(p) {}
        function removeFolder(k) { removed = removed.concat([k]) }
    }
    property QtObject paths: QtObject {
        property var opened: []
        function open(p) { opened = opened.concat([p]) }
        function display(p) { return p }
        function leaf(p) { return p }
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
        for (const char *name : {"appService", "library", "paths", "engine", "mbdl"})
            c->setContextProperty(QString::fromLatin1(name), m_standIns->property(name).value<QObject *>());
        c->setContextProperty(QStringLiteral("appVersion"), QStringLiteral("1.0.0 (0000abcd)"));
        // As on this platform: no log folder; the licences beside the program.
        c->setContextProperty(QStringLiteral("logFolder"), QString());
        c->setContextProperty(QStringLiteral("licenceFolder"), QStringLiteral("/opt/velmora/licenses"));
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
    return quick_test_main_with_setup(argc, argv, "settingspopups", VELMORA_SOURCE_DIR "/tests/app/settings/popups", &setup);
}

#include "tst_settingspopups.moc"
