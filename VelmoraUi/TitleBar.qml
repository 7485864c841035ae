import QtQuick
import QtQuick.Window

// The title bar the frameless window draws itself: moves and maximises, and holds the controls.
Rectangle {
    id: bar
    required property var window
    anchors.top: parent.top
    anchors.left: parent.left
    anchors.right: parent.right
    height: window.chromeTop
    color: Pal.ink01

    function toggleMax() {
        window.visibility = window.visibility === Window.Maximized ? Window.Windowed : Window.Maximized
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Pal.ink40
    }
    MouseArea {
        anchors.fill: parent
        onPressed: bar.window.startSystemMove()
        onDoubleClicked: bar.toggleMax()
    }
    Row {
        anchors.verticalCenter: parent.verticalCenter
        x: bar.window.macChrome ? 80 : 13
        spacing: 9
        Image {
            source: "qrc:/icons/velmora-32.png"
            width: 18
            height: 18
            smooth: true
            mipmap: true
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: "VELMORA"
            textFormat: Text.PlainText
            color: bar.window.parchment
            font.family: bar.window.display
            font.pixelSize: Sz.t14
            font.letterSpacing: 3
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: !bar.window.macChrome
        Repeater {
            model: ["min", "max", "close"]
            Rectangle {
                id: cell
                required property string modelData
                width: 46
                height: bar.window.chromeTop
                readonly property bool isClose: modelData === "close"
                color: hover.hovered ? (isClose ? Pal.red08 : Pal.ink40) : "transparent"
                HoverHandler { id: hover }
                Text {
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: cell.modelData === "min" ? "–" : cell.modelData === "close" ? "✕"
                          : (bar.window.visibility === Window.Maximized ? "❐" : "□")
                    color: hover.hovered && cell.isClose ? Pal.grey06 : bar.window.dim
                    font.pixelSize: cell.modelData === "max" ? Sz.t13 : Sz.t15
                }
                TapHandler {
                    onTapped: {
                        if (cell.modelData === "min") {
                            if (typeof appService.minimize === "function")
                                appService.minimize(bar.window)
                            else
                                bar.window.showMinimized()
                        } else if (cell.modelData === "max") {
                            bar.toggleMax()
                        } else {
                            bar.window.close()
                        }
                    }
                }
            }
        }
    }
}
