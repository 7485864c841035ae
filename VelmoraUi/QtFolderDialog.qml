import QtQuick
import QtQuick.Dialogs

// Qt's own folder dialog, drawn by the program: on Linux the native one would run the desktop
// toolkit inside this process, where a known failure of it aborts the whole program.
FolderDialog {
    id: dlg
    title: qsTr("Choose a music folder")
    options: Qt.platform.os === "linux" ? FolderDialog.DontUseNativeDialog : 0
    signal picked(string path)
    // In the listener's home, not wherever the program was started from.
    Component.onCompleted: currentFolder = paths.homeUrl()
    onAccepted: {
        var p = paths.fromUrl(selectedFolder)
        if (p !== "")
            dlg.picked(p)
    }
    function tryOpen() {
        if (visible)
            return true
        open()
        return visible
    }
}
