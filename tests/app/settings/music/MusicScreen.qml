// The settings screen opened on its music folders group, with the test's picker and popup.
import QtQuick
import "../qml"
import "qrc:/VelmoraUi"

Item {
    id: top
    property alias view: view
    // The popup the screen asks through.
    readonly property var pop: view.confirmPop
    width: 1200
    height: 1500

    StandInWindow { id: host }
    readonly property Component pickerComp: Component { StandInPicker {} }
    Settings { id: view; window: host; anchors.fill: parent }

    function find(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        var kids = item.children || []
        for (var i = 0; i < kids.length; ++i) {
            var f = find(kids[i], name)
            if (f)
                return f
        }
        return null
    }
    // The group, built; `picker` false leaves the screen with no picker at all.
    function openMusic(picker) {
        view.folderPickerLoader.sourceComponent = picker === false ? null : pickerComp
        if (picker === false)
            view.folderPickerLoader.source = ""
        view.openGroup("music")
        var adv = find(view, "advLoader")
        return adv.item ? find(adv.item, "musicLoader").item : null
    }
    function music() {
        var adv = find(view, "advLoader")
        return adv && adv.item ? find(adv.item, "musicLoader").item : null
    }
    function picker() { return view.folderPickerLoader.item }
}
