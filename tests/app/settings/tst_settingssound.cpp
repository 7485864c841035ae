// The sound group of the settings screen over a stand-in engine that records what the group asked
// of it, in order, and plays like the real one does: a play request starts playing at once, and a
// pause applies only to what plays.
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
    property QtObject engine: QtObject {
        property bool playing: false
        property bool paused: false
        property double position: 0
        property string currentDevice: "default"
        property string formatInfo: ""
        property int statusLevel: 1
        property bool nativeDsdPossible: true
        property var modes: ({})
        property var calls: []
        property int listings: 0
        signal deviceChanged()
        signal dsdModeChanged()
        signal statusChanged()
        function note(c) { calls = calls.concat([c]) }
        function reset() {
            playing = false; paused = false; position = 0; currentDevice = "default"
            formatInfo = ""; statusLevel = 1; nativeDsdPossible = true; modes = ({}); calls = []; listings = 0
        }
        function listDevicesLater() { listings += 1 }
        function noteDeviceChosen(id) { note("noteDeviceChosen " + id) }
        function setDevice(id) {
            currentDevice = id === "" ? "default" : id
            note("setDevice " + id)
            deviceChanged()
        }
        function dsdMode(id) { return id === "default" ? "auto" : (modes[id] || "auto") }
        function setDsdMode(id, m) {
            var c = Object.assign({}, modes)
            c[id] = m
            modes = c
            note("setDsdMode " + id + " " + m)
            dsdModeChanged()
        }
        function play(path) { playing = true; paused = false; position = 0; note("play " + path) }
        function seek(ms) { position = Math.max(0, ms); note("seek " + ms) }
        function pause() {
            if (playing) { playing = false; paused = true }
            note("pause")
        }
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
        engine->rootContext()->setContextProperty(QStringLiteral("engine"),
                                                  m_standIns->property("engine").value<QObject *>());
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
    return quick_test_main_with_setup(argc, argv, "settingssound", VELMORA_SOURCE_DIR "/tests/app/settings/sound", &setup);
}

#include "tst_settingssound.moc"
