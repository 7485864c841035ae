import QtQuick

// The pairing link as a square for the phone's camera, with what to do beside it, or under it
// when fewer than 200 px would be left for the words.
Grid {
    id: qr
    required property var window
    property string payload: ""
    readonly property bool twoColumns: width - plate.width - columnSpacing >= 200

    objectName: "pairingQr"
    columns: twoColumns ? 2 : 1
    columnSpacing: 18
    rowSpacing: 14
    verticalItemAlignment: Grid.AlignVCenter

    Rectangle {
        id: plate
        objectName: "qrPlate"
        width: code.width + 22
        height: code.height + 22
        radius: 4
        color: Pal.paper13
        // Shown at the size the provider drew, whole pixels per module: scaled into another box
        // the modules come out unequal, and soft edges make a camera give up.
        Image {
            id: code
            objectName: "qrImage"
            anchors.centerIn: parent
            source: qr.payload === "" ? "" : "image://pairing/" + encodeURIComponent(qr.payload)
            sourceSize: Qt.size(244, 244)
            smooth: false
            cache: false
        }
    }
    Column {
        objectName: "qrWords"
        width: qr.twoColumns ? qr.width - plate.width - qr.columnSpacing : qr.width
        spacing: 9
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "SCAN THIS WITH THE PHONE"
            textFormat: Text.PlainText
            color: qr.window.dim
            font.family: qr.window.mono
            font.pixelSize: Sz.t11
            font.letterSpacing: 2
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            lineHeight: 1.28
            // A no-break space keeps the app's name on one line.
            text: "Open the phone's camera and point it here. It will offer to open Velmora\u00a0Remote, "
                  + "nothing to type, and nothing to get right about the address."
            textFormat: Text.PlainText
            color: qr.window.dim
            font.family: qr.window.body
            font.pixelSize: Sz.t13
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            lineHeight: 1.28
            objectName: "qrReachWords"
            // From away only through a meeting point; without one the phone stays on this Wi-Fi.
            text: (remote.rendezvous || "") !== ""
                  ? "The first time, the phone must be on the same Wi-Fi as this computer. After that it works from anywhere."
                  : "The phone must be on the same Wi-Fi as this computer, the first time and every time after."
            textFormat: Text.PlainText
            color: qr.window.dim
            font.family: qr.window.body
            font.pixelSize: Sz.t13
        }
    }
}
