import QtQuick
import QtQuick.Window
import Velmora 1.0

// The one way a screen asks for a folder: the desktop's chooser through the portal, else Qt's own
// dialog drawn in the window, else the caller's typed-path field (told by tryOpen() or noDialog()).
Item {
    id: picker
    signal picked(string path)
    signal noDialog()

    FolderPortal {
        id: portal
        objectName: "portal"
        onPicked: function(path) { picker.picked(path) }
        onUnavailable: {
            if (qtDialog.status === Loader.Ready && qtDialog.item.tryOpen())
                return
            console.warn("[folders] κανένας διάλογος δεν άνοιξε — μένει η διαδρομή με το χέρι")
            picker.noDialog()
        }
    }
    Loader {
        id: qtDialog
        objectName: "qtDialog"
        source: "QtFolderDialog.qml"
    }
    Connections {
        target: qtDialog.item
        ignoreUnknownSignals: true
        function onPicked(path) { picker.picked(path) }
    }

    function tryOpen() {
        if (portal.ask(qsTr("Where is your music?"), Window.window))
            return true
        if (qtDialog.status === Loader.Ready)
            return qtDialog.item.tryOpen()
        return false
    }
}
