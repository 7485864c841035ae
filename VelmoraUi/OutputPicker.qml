import QtQuick
import QtQuick.Controls

// Where the music comes out: this computer's outputs as the engine lists them, then the phones
// that play the library themselves. Choosing an output of the computer moves the live track there
// at the same place; choosing a phone hands it the output.
ComboBox {
    id: picker
    required property var window
    property bool compact: false
    property bool chip: false
    property string badge: ""
    property color badgeColor: window.dim
    readonly property bool bare: compact || chip
    property string selectedId: "default"
    // Phones are listed by the remote's output ids under this prefix, as the phones see them.
    readonly property string phonePrefix: "velmora:remote:"
    readonly property bool phoneChosen: selectedId.indexOf(phonePrefix) === 0
    property string phoneRowsKey: ""
    readonly property string selRoute: {
        var rows = model || []
        for (var i = 0; i < rows.length; ++i)
            if (rows[i].id === selectedId)
                return rows[i].route || ""
        return ""
    }
    readonly property string volumeNote: phoneChosen ? "The music comes out of the phone: its own volume sets the level."
        : selectedId === "default"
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

    function phoneRows() {
        var outs = remote.remoteOutputs || []
        var rows = []
        for (var j = 0; j < outs.length; ++j)
            rows.push({ id: phonePrefix + outs[j].id, phoneId: String(outs[j].id || ""), name: String(outs[j].name || ""),
                        route: "", phone: true, selected: outs[j].selected === true })
        return rows
    }
    function rebuild() {
        var m = window.visibleDevices(window.showAllOutputs)
        var rows = []
        for (var i = 0; i < m.length; ++i)
            rows.push({ id: m[i].id, name: m[i].name, route: m[i].route || "", phone: false })
        var phones = phoneRows()
        var chosen = engine.currentDevice
        for (var p = 0; p < phones.length; ++p) {
            rows.push(phones[p])
            if (phones[p].selected)
                chosen = phones[p].id
        }
        phoneRowsKey = JSON.stringify(phones)
        selectedId = chosen
        model = rows
        for (var k = 0; k < rows.length; ++k) {
            if (rows[k].id === selectedId) {
                currentIndex = k
                break
            }
        }
    }
    function refresh() {
        window.askDevices()
        rebuild()
    }

    Component.onCompleted: refresh()
    // A phone's reports come every second or so: the list is built again only when the phones
    // listed, their names or the one chosen change.
    Connections {
        target: remote
        function onPhonePlaybackChanged() {
            if (JSON.stringify(picker.phoneRows()) !== picker.phoneRowsKey)
                picker.rebuild()
        }
    }
    Connections {
        target: engine
        function onDeviceChanged() { picker.refresh() }
    }
    Connections {
        target: picker.window
        function onShowAllOutputsChanged() { picker.refresh() }
        function onDeviceCacheChanged() { picker.refresh() }
    }
    onActivated: function(index) {
        var row = model[index]
        var id = row.id
        selectedId = id
        if (row.phone) {
            remote.selectRemoteOutput(row.phoneId)
            remote.phoneSetOutput("phone")
            return
        }
        // The output comes back from the phone before the computer's device is set.
        if (remote.phoneActive) {
            remote.phoneSetOutput("desktop")
            remote.selectLocalOutput()
        }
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
