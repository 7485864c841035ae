import QtQuick
import QtQuick.Controls
import "linkcode.js" as LinkCode

// One more invitation link for a lend that exists: a name for it (optional), how many devices it
// admits, then the link as a code and as text. Callers set `shareId` and `prefill`, in either
// order, and open it; the opening moves `prefill` into the name, so no order loses it.
Popup {
    id: linkPop
    required property var window
    property string shareId: ""
    property int cap: 5
    property string personName: ""
    property string prefill: ""
    property string linkText: ""

    objectName: "linkPop"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 460
    padding: 22

    onOpened: {
        cap = 5
        linkText = ""
        personName = prefill
        prefill = ""
    }

    background: PopupGround { color: Pal.ink23; border.color: Pal.ink58 }

    // The three boxes of the device limit.
    component StepBox: Rectangle {
        id: box
        property string sign: ""
        signal tapped()
        width: 34
        height: 34
        radius: 8
        border.width: 1
        border.color: Pal.ink58
        color: boxHover.hovered ? Pal.ink37 : Pal.ink04
        Text {
            anchors.centerIn: parent
            text: box.sign
            textFormat: Text.PlainText
            color: linkPop.window.gold
            font.family: linkPop.window.body
            font.pixelSize: Sz.t18
        }
        HoverHandler { id: boxHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: box.tapped() }
    }

    contentItem: Column {
        spacing: 14
        Text {
            width: parent.width
            text: "Στείλε τον σύνδεσμο"
            textFormat: Text.PlainText
            color: Pal.red19
            font.family: linkPop.window.body
            font.pixelSize: Sz.t20
        }

        Column {
            objectName: "linkStepA"
            visible: linkPop.linkText === ""
            width: parent.width
            spacing: 14
            Text {
                width: parent.width
                text: "Ένας σύνδεσμος για το σπίτι. Δώσε ένα όνομα (προαιρετικό) κι ένα όριο συσκευών. Αν διαρρεύσει, το όριο κρατά το κακό μικρό."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: linkPop.window.dim
                font.family: linkPop.window.body
                font.pixelSize: Sz.t13
            }
            Column {
                width: parent.width
                spacing: 7
                Text {
                    text: "ΓΙΑ ΠΟΙΟΝ (ΠΡΟΑΙΡΕΤΙΚΟ)"
                    textFormat: Text.PlainText
                    color: Pal.gold11
                    font.family: linkPop.window.mono
                    font.pixelSize: Sz.t9
                    font.letterSpacing: 1.5
                }
                TextField {
                    id: linkPopName
                    objectName: "linkPopName"
                    width: parent.width
                    text: linkPop.personName
                    onTextChanged: linkPop.personName = text
                    color: linkPop.window.parchment
                    font.family: linkPop.window.body
                    font.pixelSize: Sz.t16
                    placeholderText: "π.χ. Λευτέρης· αλλιώς μπαίνει η ημερομηνία"
                    placeholderTextColor: Pal.gold03
                    background: Rectangle { color: Pal.ink04; radius: 8; border.width: 1; border.color: Pal.ink49 }
                    VeFieldMenu { field: linkPopName }
                }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Έως"
                    textFormat: Text.PlainText
                    color: linkPop.window.dim
                    font.family: linkPop.window.body
                    font.pixelSize: Sz.t15
                }
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    StepBox {
                        objectName: "capLess"
                        sign: "\u2212"
                        onTapped: linkPop.cap = Math.max(1, linkPop.cap - 1)
                    }
                    Rectangle {
                        width: 44
                        height: 34
                        border.width: 1
                        border.color: Pal.ink58
                        color: Pal.ink04
                        Text {
                            objectName: "capValue"
                            anchors.centerIn: parent
                            text: linkPop.cap
                            textFormat: Text.PlainText
                            color: linkPop.window.parchment
                            font.family: linkPop.window.mono
                            font.pixelSize: Sz.t15
                        }
                    }
                    StepBox {
                        objectName: "capMore"
                        sign: "+"
                        onTapped: linkPop.cap = Math.min(5, linkPop.cap + 1)
                    }
                }
                Text {
                    objectName: "capWord"
                    anchors.verticalCenter: parent.verticalCenter
                    text: linkPop.cap === 1 ? "συσκευή" : "συσκευές"
                    textFormat: Text.PlainText
                    color: linkPop.window.dim
                    font.family: linkPop.window.body
                    font.pixelSize: Sz.t15
                }
            }
            VeShareBtn {
                objectName: "makeLink"
                anchors.horizontalCenter: parent.horizontalCenter
                window: linkPop.window
                gold: true
                label: "Φτιάξε τον σύνδεσμο"
                // An empty answer is a failure: step A stays as it was and may be pressed again.
                onClicked: linkPop.linkText = shares.inviteLink(linkPop.shareId, linkPop.personName, linkPop.cap)
            }
        }

        Column {
            objectName: "linkStepB"
            visible: linkPop.linkText !== ""
            width: parent.width
            spacing: 12
            Rectangle {
                objectName: "qrFrame"
                visible: qrImg.source != ""
                anchors.horizontalCenter: parent.horizontalCenter
                width: qrImg.width + 20
                height: qrImg.height + 20
                radius: 10
                color: Pal.paper13
                Image {
                    id: qrImg
                    objectName: "qrImg"
                    anchors.centerIn: parent
                    source: LinkCode.qrSource(linkPop.linkText)
                    sourceSize.width: 170
                    sourceSize.height: 170
                    smooth: false
                    cache: false
                }
            }
            Text {
                objectName: "linkSentence"
                width: parent.width
                text: "Στείλε τον σύνδεσμο ή δείξε τον κώδικα. Δέχεται έως " + linkPop.cap
                      + (linkPop.cap === 1 ? " συσκευή" : " συσκευές") + ", λήγει σε 30 μέρες."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: linkPop.window.dim
                font.family: linkPop.window.body
                font.pixelSize: Sz.t13
            }
            TextField {
                id: linkField
                objectName: "linkField"
                width: parent.width
                readOnly: true
                selectByMouse: true
                text: linkPop.linkText
                // The beginning (scheme and host) shows, never the secret at the end.
                onTextChanged: cursorPosition = 0
                color: linkPop.window.gold
                font.family: linkPop.window.mono
                font.pixelSize: Sz.t12
                background: Rectangle { color: Pal.ink04; radius: 6; border.width: 1; border.color: Pal.ink49 }
                VeFieldMenu { field: linkField }
            }
            VeShareBtn {
                objectName: "copyLink"
                anchors.right: parent.right
                window: linkPop.window
                gold: true
                label: "Αντιγραφή"
                onClicked: {
                    linkField.selectAll()
                    linkField.copy()
                }
            }
        }
    }
}
