import QtQuick
import QtQuick.Window

Window {
    id: window
    width: 1280
    height: 800
    visible: true
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "#15151a"
    title: "Velmora"

    function bringBack() {
        if (window.visibility === Window.Minimized || !window.visible)
            window.showNormal()
        window.raise()
        window.requestActivate()
    }
}
