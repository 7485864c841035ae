import QtQuick
import QtQuick.Controls

// Every context menu and small choice list; its entries are VeMenuItems, which carry the look.
Menu {
    topPadding: 7
    bottomPadding: 7
    background: Rectangle {
        implicitWidth: 176
        color: Pal.ink21
        border.color: Pal.ink64
        border.width: 1
        radius: 9
    }
}
