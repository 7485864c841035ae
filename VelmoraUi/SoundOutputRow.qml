import QtQuick

// One output of the sound group: its head chooses the output, its pills how DSD reaches it.
Rectangle {
    id: row
    required property var window
    required property var section
    required property var record
    required property var modes
    readonly property string devId: record.id || ""
    readonly property bool isHw: devId !== "default"
    readonly property bool current: devId === engine.currentDevice
    // Read from the engine at first and after each change it announces; a tap sets it at once.
    property string mode: ""

    objectName: "outputRow-" + devId
    height: 56 + (isHw ? dsdArea.height + 16 : 0)
    radius: 6
    color: Pal.ink14
    border.width: 1
    border.color: current ? window.gold : Pal.ink56

    function reroute() { section.reroute(devId) }

    // The tap rebuilds the rows (the engine announces the new output at once), so what follows
    // works from copies, not from this row.
    function choose() {
        var id = devId
        var s = section
        engine.noteDeviceChosen(id)
        engine.setDevice(id)
        s.reroute(id)
    }

    function chooseMode(key) {
        var id = devId
        engine.setDsdMode(id, key)
        mode = key
        section.reroute(id)
    }

    Component.onCompleted: mode = isHw ? engine.dsdMode(devId) : "auto"
    Connections {
        target: engine
        function onDsdModeChanged() { row.mode = row.isHw ? engine.dsdMode(row.devId) : "auto" }
    }

    Item {
        id: head
        objectName: "outputHead"
        width: row.width
        height: 56
        TapHandler { onTapped: row.choose() }

        Row {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 13
            Rectangle {
                objectName: "outputDot"
                anchors.verticalCenter: parent.verticalCenter
                width: 11
                height: 11
                radius: 6
                color: row.current ? row.window.gold : "transparent"
                border.width: 1
                border.color: row.current ? row.window.gold : Pal.gold03
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: row.width - 72 - badge.implicitWidth
                spacing: 2
                Text {
                    objectName: "outputName"
                    width: parent.width
                    text: row.record.name || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: row.window.parchment
                    font.family: row.window.body
                    font.pixelSize: Sz.t15
                }
                Text {
                    objectName: "outputNote"
                    width: parent.width
                    text: {
                        if (row.isHw)
                            return row.record.note ? row.record.note : "Exclusive · bit-perfect"
                        return row.record.route ? "Shared · → " + row.record.route : "Shared, may be resampled"
                    }
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: row.window.dim
                    font.family: row.window.mono
                    font.pixelSize: Sz.t11
                }
            }
        }
        Text {
            id: badge
            objectName: "outputBadge"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: row.isHw ? "BIT-PERFECT" : "SHARED"
            textFormat: Text.PlainText
            color: row.isHw ? Pal.green04 : Pal.gold23
            font.family: row.window.mono
            font.pixelSize: Sz.t10
            font.letterSpacing: 1
        }
    }

    Flow {
        id: dsdArea
        objectName: "dsdArea"
        visible: row.isHw
        x: 40
        y: 56
        width: row.width - 56
        height: visible ? implicitHeight : 0
        spacing: 8
        Text {
            height: 28
            verticalAlignment: Text.AlignVCenter
            text: "DSD mode · SACD/DSF only"
            textFormat: Text.PlainText
            color: row.window.dim
            font.family: row.window.body
            font.pixelSize: Sz.t13
        }
        Repeater {
            model: row.isHw ? row.modes : []
            Rectangle {
                id: pill
                required property var modelData
                readonly property bool chosen: row.mode === modelData.k
                objectName: "dsdPill-" + modelData.k
                width: pillLabel.implicitWidth + 24
                height: 28
                radius: 14
                color: chosen ? row.window.gold : "transparent"
                border.width: 1
                border.color: chosen ? row.window.gold : Pal.ink61
                Text {
                    id: pillLabel
                    anchors.centerIn: parent
                    text: pill.modelData.pill
                    textFormat: Text.PlainText
                    color: pill.chosen ? Pal.ink17 : row.window.dim
                    font.family: row.window.body
                    font.pixelSize: Sz.t13
                }
                TapHandler { onTapped: row.chooseMode(pill.modelData.k) }
            }
        }
    }
}
