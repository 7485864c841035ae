import QtQuick
import QtQuick.Controls

// One lend: its name and expiry, its rules and today's use, what it covers, who joined it, and
// the ways to send one more link or take it back. Made from one record of the lend list and
// rebuilt with the list; every action goes through the group, which outlives the card.
Rectangle {
    id: shareCard
    required property var modelData
    required property var window
    required property var section
    readonly property string shareId: modelData.id
    readonly property bool keyless: !!modelData.keyless
    readonly property int guestCount: modelData.guestCount || 0
    readonly property bool wholeLibrary: modelData.kind === "library"
    objectName: "lendCard"

    // A lend past its expiry stays listed until it is taken back; its guests are refused.
    readonly property string expiryText: modelData.days === -1 ? "χωρίς λήξη"
        : modelData.days < -1 ? "έληξε"
        : "λήγει σε " + modelData.days + " ημέρες"

    color: Pal.ink12
    radius: 12
    border.width: 1
    border.color: keyless ? Pal.ink72 : guestCount !== 0 ? Pal.ink65 : Pal.ink49
    height: shareCol.height + 32

    Column {
        id: shareCol
        x: 20
        y: 16
        width: shareCard.width - 40
        spacing: 6

        Item {
            width: shareCol.width
            height: Math.max(nameTxt.height, expiryTxt.height)
            Text {
                id: nameTxt
                objectName: "lendName"
                width: parent.width - expiryTxt.width - 12
                text: shareCard.modelData.name || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: shareCard.window.parchment
                font.family: shareCard.window.body
                font.pixelSize: Sz.t21
                font.weight: Font.Medium
            }
            Text {
                id: expiryTxt
                objectName: "expiryTxt"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: shareCard.expiryText
                textFormat: Text.PlainText
                color: shareCard.modelData.soon ? Pal.red14 : Pal.gold12
                font.family: shareCard.window.mono
                font.pixelSize: Sz.t11
            }
        }

        Row {
            objectName: "rulesRow"
            visible: !shareCard.keyless
            spacing: 14
            topPadding: 2
            Text {
                objectName: "downloadRule"
                text: "κατέβασμα " + (shareCard.modelData.allowDownload ? "ναι" : "όχι")
                textFormat: Text.PlainText
                color: Pal.gold12
                font.family: shareCard.window.body
                font.pixelSize: Sz.t12
            }
            Text {
                id: radioRule
                objectName: "radioRule"
                readonly property bool on: !!shareCard.modelData.allowRadio
                readonly property bool canSwitch: shareCard.wholeLibrary && !shareCard.keyless
                text: "ραδιόφωνο " + (on ? "ναι" : "όχι")
                textFormat: Text.PlainText
                font.underline: shareCard.wholeLibrary
                color: shareCard.wholeLibrary ? (on ? Pal.gold24 : Pal.gold17) : Pal.gold12
                font.family: shareCard.window.body
                font.pixelSize: Sz.t12
                ToolTip {
                    objectName: "radioTip"
                    visible: radioHover.hovered
                    delay: 400
                    text: !shareCard.wholeLibrary
                        ? "Μόνο σε μοίρασμα ΟΛΗΣ της βιβλιοθήκης: το ραδιόφωνο διαλέγει από όλους τους δίσκους."
                        : radioRule.on ? "Πάτησέ το για να σβήσει. Το σβήσιμο πιάνει αμέσως."
                        : "Πάτησέ το για να ανάψει. Ο φίλος θα το δει την επόμενη φορά που θα συνδεθεί."
                }
                HoverHandler {
                    id: radioHover
                    cursorShape: radioRule.canSwitch ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
                // The card shows the new state only when the store says it changed.
                TapHandler {
                    enabled: radioRule.canSwitch
                    onTapped: shares.setAllowRadio(shareCard.shareId, !radioRule.on)
                }
            }
            Text {
                objectName: "todayRule"
                text: "σήμερα " + (shareCard.modelData.usedTodayH || "") + " / " + (shareCard.modelData.quotaH || "")
                textFormat: Text.PlainText
                color: Pal.gold12
                font.family: shareCard.window.body
                font.pixelSize: Sz.t12
            }
        }

        Text {
            objectName: "scopeLine"
            width: shareCol.width
            text: shareCard.modelData.what || ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: shareCard.keyless ? Pal.paper01 : shareCard.window.dim
            font.family: shareCard.window.body
            font.pixelSize: Sz.t14
        }

        Row {
            objectName: "oldLendRow"
            visible: shareCard.keyless
            spacing: 10
            topPadding: 6
            VeShareBtn {
                objectName: "takeBackOld"
                window: shareCard.window
                danger: true
                label: "Πάρ' το πίσω"
                onClicked: shareCard.section.askRevokeLend(shareCard.shareId, shareCard.modelData.name || "", true)
            }
        }

        Text {
            objectName: "nobodyYet"
            visible: !shareCard.keyless && shareCard.guestCount === 0
            text: "κανείς συνδεδεμένος ακόμα"
            textFormat: Text.PlainText
            color: Pal.gold12
            font.family: shareCard.window.body
            font.pixelSize: Sz.t14
            font.italic: true
            topPadding: 4
        }

        SettingsLendingPeople {
            visible: !shareCard.keyless && shareCard.guestCount > 0
            width: shareCol.width
            window: shareCard.window
            section: shareCard.section
            shareId: shareCard.shareId
            people: visible ? (shareCard.modelData.people || []) : []
        }

        Row {
            objectName: "closingRow"
            visible: !shareCard.keyless
            spacing: 10
            topPadding: 8
            VeShareBtn {
                objectName: "sendLink"
                window: shareCard.window
                gold: true
                label: "Στείλε σύνδεσμο"
                onClicked: shareCard.section.sendLink(shareCard.shareId, "", false)
            }
            VeShareBtn {
                objectName: "takeBackAll"
                window: shareCard.window
                danger: true
                label: "Πάρε πίσω τα πάντα"
                onClicked: shareCard.section.askRevokeLend(shareCard.shareId, shareCard.modelData.name || "", false)
            }
        }
    }
}
