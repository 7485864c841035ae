import QtQuick
import QtQuick.Controls
import "linkcode.js" as LinkCode

// The wizard's last step: the invitation as a QR code and as text, or, when the share was made
// but no link came out, why, with a retry that asks only for a new link. The link carries a
// secret: nothing here ever logs it.
Column {
    id: link
    required property var wiz
    readonly property var window: wiz.window
    spacing: 12

    readonly property string qrSource: LinkCode.qrSource(wiz.resultLink)

    Text {
        objectName: "createNotice"
        width: link.width
        visible: link.wiz.createNotice !== ""
        text: link.wiz.createNotice
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Pal.paper01
        font.family: link.window.body
        font.pixelSize: Sz.t13
    }

    Column {
        objectName: "linkFailure"
        width: link.width
        spacing: 10
        visible: link.wiz.linkAttempted && link.wiz.resultLink === ""
        Text {
            width: parent.width
            text: "Το μοίρασμα έγινε, αλλά ο σύνδεσμος πρόσκλησης δεν φτιάχτηκε (ο υπολογιστής ήταν απασχολημένος, ή δεν βρέθηκε η ταυτότητά του χωρίς αυτήν ο σύνδεσμος δεν θα εγγυόταν σε ποιον οδηγεί). Δοκίμασε ξανά· το μοίρασμα δεν χρειάζεται να ξαναγίνει. Αν το ίδιο ξαναγίνει, κλείσε και ξανάνοιξε το Velmora."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            lineHeight: 1.35
            color: Pal.red13
            font.family: link.window.body
            font.pixelSize: Sz.t13
        }
        Rectangle {
            objectName: "retryBtn"
            width: parent.width
            height: 38
            radius: 19
            color: Pal.gold24
            Text {
                anchors.centerIn: parent
                text: "Ξαναδοκίμασε →"
                textFormat: Text.PlainText
                color: Pal.ink17
                font.family: link.window.body
                font.pixelSize: Sz.t14
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: link.wiz.requestLink() }
        }
    }

    Column {
        objectName: "linkSuccess"
        width: link.width
        spacing: 12
        visible: link.wiz.resultLink !== ""
        Rectangle {
            objectName: "qrFrame"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: link.qrSource !== ""
            width: qrImg.width + 20
            height: qrImg.height + 20
            radius: 10
            color: Pal.paper13
            Image {
                id: qrImg
                objectName: "qrImg"
                anchors.centerIn: parent
                source: link.qrSource
                sourceSize: Qt.size(190, 190)
                smooth: false
                cache: false
            }
        }
        TextField {
            id: linkField
            objectName: "linkField"
            width: parent.width
            readOnly: true
            selectByMouse: true
            text: link.wiz.resultLink
            // The beginning of a long link, not its end (the secret).
            onTextChanged: cursorPosition = 0
            color: Pal.gold24
            font.family: link.window.mono
            font.pixelSize: Sz.t12
            background: Rectangle {
                color: Pal.ink04
                radius: 6
                border.width: 1
                border.color: Pal.ink49
            }
            VeFieldMenu { field: linkField }
        }
        Text {
            objectName: "linkSentence"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Ένας σύνδεσμος, έως " + link.wiz.deviceCap + (link.wiz.deviceCap === 1 ? " συσκευή" : " συσκευές")
                + ". Ο/Η " + link.wiz.personName
                + " μπαίνει και από κινητό και από PC. Θα βλέπεις ποιος μπαίνει και τι μεταφέρει."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            lineHeight: 1.4
            color: Pal.gold27
            font.family: link.window.body
            font.pixelSize: Sz.t13
        }
        Row {
            width: parent.width
            spacing: 10
            Rectangle {
                objectName: "copyBtn"
                width: (parent.width - 10) / 2
                height: 38
                radius: 19
                color: Pal.gold24
                Text {
                    anchors.centerIn: parent
                    text: "Αντιγραφή"
                    textFormat: Text.PlainText
                    color: Pal.ink17
                    font.family: link.window.body
                    font.pixelSize: Sz.t14
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                TapHandler {
                    onTapped: {
                        linkField.selectAll()
                        linkField.copy()
                    }
                }
            }
            Rectangle {
                objectName: "closeBtn"
                width: (parent.width - 10) / 2
                height: 38
                radius: 19
                color: "transparent"
                border.width: 1
                border.color: Pal.ink58
                Text {
                    anchors.centerIn: parent
                    text: "Κλείσε"
                    textFormat: Text.PlainText
                    color: Pal.paper07
                    font.family: link.window.body
                    font.pixelSize: Sz.t14
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: link.wiz.close() }
            }
        }
    }
}
