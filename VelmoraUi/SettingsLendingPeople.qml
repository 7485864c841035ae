import QtQuick

// The people of one lend, each under the label of the invitation they joined through, with
// their devices: connected or not, last seen, what they fetched, and the ways to send one
// device or a whole person away or invite the same person again. Shown as the store lists them.
ListView {
    id: peopleList
    required property var window
    required property var section
    required property string shareId
    property var people: []
    objectName: "peopleList"

    height: Math.min(280, contentHeight)
    clip: true
    interactive: contentHeight > height
    reuseItems: true
    boundsBehavior: Flickable.StopAtBounds
    model: people

    delegate: Column {
        id: personCol
        required property var modelData
        readonly property string label: String(modelData.label || "")
        // Devices that joined through an invitation without a label: no person at all.
        readonly property bool isUnlabelled: label === "—"
        readonly property var devices: modelData.devices || []
        objectName: "person-" + label
        width: peopleList.width
        spacing: 1
        topPadding: 8

        ListView.onReused: devList.contentY = 0

        Row {
            spacing: 9
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
                radius: 12
                color: Pal.green01
                Text {
                    objectName: "personInitial"
                    anchors.centerIn: parent
                    text: personCol.label.length > 0 ? personCol.label.charAt(0) : ""
                    textFormat: Text.PlainText
                    color: Pal.blue01
                    font.family: peopleList.window.body
                    font.pixelSize: Sz.t13
                }
            }
            Text {
                objectName: "personLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: personCol.label
                textFormat: Text.PlainText
                color: peopleList.window.parchment
                font.family: peopleList.window.body
                font.pixelSize: Sz.t15
            }
            Text {
                objectName: "personCount"
                anchors.verticalCenter: parent.verticalCenter
                text: personCol.devices.length + (personCol.devices.length === 1 ? " συσκευή" : " συσκευές")
                      + " · μετέφερε " + (personCol.modelData.totalH || "")
                textFormat: Text.PlainText
                color: Pal.gold12
                font.family: peopleList.window.mono
                font.pixelSize: Sz.t10
            }
        }
        Row {
            x: 33
            spacing: 8
            topPadding: 3
            Text {
                objectName: "inviteAgain"
                visible: !personCol.isUnlabelled
                text: "νέα πρόσκληση για τον ίδιο"
                textFormat: Text.PlainText
                color: Pal.blue01
                font.family: peopleList.window.body
                font.pixelSize: Sz.t12
                TapHandler {
                    onTapped: peopleList.section.sendLink(peopleList.shareId, personCol.label, true)
                }
            }
            Text {
                objectName: "sendAwayPerson"
                text: personCol.isUnlabelled ? "διώξε τις συσκευές χωρίς όνομα" : "· διώξε όλες τις συσκευές του"
                textFormat: Text.PlainText
                color: Pal.red13
                font.family: peopleList.window.body
                font.pixelSize: Sz.t12
                TapHandler {
                    onTapped: peopleList.section.askRevokePerson(peopleList.shareId, personCol.label, personCol.devices)
                }
            }
        }
        ListView {
            id: devList
            objectName: "devList"
            width: personCol.width
            height: Math.min(140, contentHeight)
            clip: true
            interactive: contentHeight > height
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            model: personCol.devices
            delegate: Item {
                id: devRow
                required property var modelData
                objectName: "devRow"
                width: devList.width
                height: 26
                Row {
                    x: 33
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 9
                    Rectangle {
                        objectName: "onlineDot"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 6
                        height: 6
                        radius: 3
                        color: devRow.modelData.online ? Pal.green03 : Pal.gold03
                    }
                    Text {
                        objectName: "deviceName"
                        anchors.verticalCenter: parent.verticalCenter
                        text: (devRow.modelData.name || "") !== "" ? String(devRow.modelData.name) : "συσκευή"
                        textFormat: Text.PlainText
                        color: peopleList.window.parchment
                        font.family: peopleList.window.body
                        font.pixelSize: Sz.t14
                    }
                    Text {
                        objectName: "deviceSeen"
                        anchors.verticalCenter: parent.verticalCenter
                        text: (devRow.modelData.seenH || "") + " · " + (devRow.modelData.gotH || "")
                        textFormat: Text.PlainText
                        color: devRow.modelData.stale ? Pal.paper01 : Pal.gold12
                        font.family: peopleList.window.body
                        font.pixelSize: Sz.t13
                    }
                }
                VeShareBtn {
                    objectName: "sendAwayDevice"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    window: peopleList.window
                    danger: true
                    label: "Διώξε"
                    onClicked: peopleList.section.askRevokeDevice(peopleList.shareId, devRow.modelData.key)
                }
            }
        }
    }
}
