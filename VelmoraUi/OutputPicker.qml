import QtQuick
import QtQuick.Controls

// Where the music comes out: this computer's outputs as the engine lists them. Choosing one moves
// the live track there at the same place.
ComboBox {
    id: picker
    required property var window
    property bool compact: false
    property bool chip: false
    property string badge: ""
    property color badgeColor: window.dim
    readonly property bool bare: compact || chip
    property string selectedId: "default"
    readonly property string selRoute: {
        var rows = model || []
        for (var i = 0; i < rows.length; ++i)
            if (rows[i].id === selectedId)
                return rows[i].route || ""
        return ""
    }
    readonly property string volumeNote: selectedId === "default"
        ? "Your computer's volume keys set the level here. Below full volume the sound is no longer bit-perfect."
        : engine.playing && engine.volumeKeysSet ? "Your computer's volume keys still set the level on this output."
        : "Plays at full level. Turn the knob on your DAC or amplifier. With no knob, choose System default and use your computer's volume keys."
    readonly property string shownText: {
        var t = currentIndex >= 0 && model && currentIndex < model.length ? model[currentIndex].name : ""
        return !chip && selectedId === "default" && selRoute !== "" ? t + "  →  " + selRoute : t
    }
    readonly property color labelInk: compact ? (hovered || popup.visible ? window.gold : window.dim) : window.parchment

    textRole: "name"
    valueRole: "id"
    implicitHeight: chip ? 34 : 40
    width: compact ? Math.min(300, label.implicitWidth + 44)
         : chip ? Math.min(420, 30 + label.implicitWidth + badgeRoom + 14) : (parent ? parent.width : 300)
    readonly property real badgeRoom: chip && badge !== "" ? badgeText.implicitWidth + 10 : 0

    function refresh() {
        window.askDevices()
        var m = window.visibleDevices(window.showAllOutputs)
        var rows = []
        for (var i = 0; i < m.length; ++i)
            rows.push({ id: m[i].id, name: m[i].name, route: m[i].route || "" })
        model = rows
        for (var k = 0; k < rows.length; ++k) {
            if (rows[k].id === selectedId) {
                currentIndex = k
                break
            }
        }
    }

    Component.onCompleted: {
        selectedId = engine.currentDevice
        refresh()
    }
    Connections {
        target: engine
        function onDeviceChanged() {
            picker.selectedId = engine.currentDevice
            picker.refresh()
        }
    }
    Connections {
        target: picker.window
        function onShowAllOutputsChanged() { picker.refresh() }
        function onDeviceCacheChanged() { picker.refresh() }
    }
    onActivated: function(index) {
        var id = model[index].id
        selectedId = id
        engine.setDevice(id)
        // The live track moves to the new device at the same place.
        if (engine.playing || engine.paused)
            window.replayAtSamePlace()
    }

    indicator: Text {
        visible: !picker.bare
        x: picker.width - width - 12
        anchors.verticalCenter: parent.verticalCenter
        text: "⌄"
        color: picker.window.dim
        font.pixelSize: Sz.t13
    }
    contentItem: Item {
        Canvas {
            id: speaker
            visible: picker.bare
            x: picker.compact ? 8 : 10
            width: 16; height: 20
            anchors.verticalCenter: parent.verticalCenter
            property color ink: picker.labelInk
            onInkChanged: requestPaint()
            onPaint: {
                var c = getContext("2d")
                c.reset()
                c.strokeStyle = ink
                c.fillStyle = ink
                c.lineWidth = 1.4
                c.strokeRect(1.5, 1.5, 13, 17)
                c.beginPath(); c.arc(8, 12.5, 3.2, 0, Math.PI * 2); c.stroke()
                c.beginPath(); c.arc(8, 5.4, 1.1, 0, Math.PI * 2); c.fill()
            }
        }
        Text {
            id: label
            objectName: "outputLabel"
            x: picker.compact ? 30 : picker.chip ? 30 : 12
            width: parent.width - x - (picker.chip ? 14 + picker.badgeRoom : picker.bare ? 6 : 28)
            anchors.verticalCenter: parent.verticalCenter
            text: picker.shownText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: picker.labelInk
            font.family: picker.window.body
            font.pixelSize: picker.compact || picker.chip ? Sz.t13 : Sz.t14
        }
        Text {
            id: badgeText
            objectName: "outputBadge"
            visible: picker.chip && picker.badge !== ""
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            text: picker.badge
            textFormat: Text.PlainText
            color: picker.badgeColor
            font.family: picker.window.mono
            font.pixelSize: Sz.t11
        }
    }
    background: Rectangle {
        radius: picker.compact ? 20 : picker.chip ? 17 : 4
        color: picker.bare ? (picker.hovered ? Pal.ink40 : "transparent") : Pal.grey02
        border.width: picker.compact ? 0 : 1
        border.color: picker.pressed || picker.popup.visible ? picker.window.gold : Pal.ink56
    }
    delegate: ItemDelegate {
        id: row
        required property var modelData
        required property int index
        width: picker.popup.width - 2
        highlighted: picker.highlightedIndex === index
        contentItem: Text {
            text: row.modelData.id === "default" && row.modelData.route ? row.modelData.name + "  →  " + row.modelData.route
                                                                        : row.modelData.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: picker.window.parchment
            font.family: picker.window.body
            font.pixelSize: Sz.t14
        }
        background: Rectangle { color: row.highlighted ? Pal.ink50 : Pal.ink09 }
    }
    popup: Popup {
        objectName: "outputList"
        y: picker.compact ? -height - 6 : picker.height + 2
        x: picker.compact ? picker.width - width : 0
        width: picker.bare ? Math.max(380, picker.width) : picker.width
        padding: 1
        onAboutToShow: picker.refresh()
        contentItem: Column {
            ListView {
                width: parent.width
                clip: true
                implicitHeight: Math.min(contentHeight, 240)
                model: picker.popup.visible ? picker.delegateModel : null
                currentIndex: picker.highlightedIndex
                ScrollIndicator.vertical: ScrollIndicator {}
            }
            Text {
                width: parent.width
                padding: 10
                wrapMode: Text.Wrap
                text: picker.volumeNote
                textFormat: Text.PlainText
                color: picker.window.dim
                font.family: picker.window.body
                font.pixelSize: Sz.t13
            }
        }
        background: Rectangle { color: Pal.ink09; border.color: Pal.ink56; radius: 4 }
    }
}
