import QtQuick
import QtQuick.Window

Window {
    id: window
    width: 1280
    height: 800
    visible: !appService.startHidden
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
