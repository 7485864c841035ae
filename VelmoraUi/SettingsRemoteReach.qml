import QtQuick

// How the computer is found away from home: one line in plain words about the meeting point, and
// folded under "Advanced" its address for those who run one of their own. The line follows the
// server's client as it connects, retries and registers.
Column {
    id: reach
    required property var window
    // Unfolded by the listener; starts folded each time the group is built and is not stored.
    property bool advanced: false

    readonly property string address: remote.rendezvous || ""
    readonly property string clientStatus: remote.rendezvousStatus || ""
    readonly property bool registered: address !== "" && clientStatus === "registered"

    // The line's words: no address is home network only whatever the client last said.
    function statusText(address, state) {
        if (address === "")
            return "Home network only. Not reachable from away."
        if (state === "registered")
            return "✓ Findable from anywhere"
        if (state === "")
            return "Findable from anywhere once a device is paired."
        return "Reaching the meeting point…"
    }

    // A tap of the group's at p (in from's coordinates): one outside the field's box ends an
    // edit of the address, as leaving the field does.
    function tappedAt(from, p) {
        if (!field.activeFocus)
            return
        var q = box.mapFromItem(from, p.x, p.y)
        if (q.x < 0 || q.y < 0 || q.x > box.width || q.y > box.height)
            field.focus = false
    }

    objectName: "meetingBlock"
    spacing: 6

    Text {
        objectName: "reachStatus"
        width: parent.width
        wrapMode: Text.WordWrap
        text: reach.statusText(reach.address, reach.clientStatus)
        textFormat: Text.PlainText
        // Green only beside the words that say findable.
        color: reach.registered ? Pal.green04 : reach.window.dim
        font.family: reach.window.body
        font.pixelSize: Sz.t13
    }
    Text {
        objectName: "reachDisclosure"
        text: (reach.advanced ? "▾  " : "▸  ") + "Advanced: run your own server"
        textFormat: Text.PlainText
        color: reach.window.dim
        font.family: reach.window.body
        font.pixelSize: Sz.t12
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: reach.advanced = !reach.advanced }
    }
    Column {
        objectName: "reachAdvanced"
        visible: reach.advanced
        width: parent.width
        spacing: 6
        // No meeting point is run for this program, so the address starts empty: say so.
        Text {
            objectName: "reachExplanation"
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Rendezvous server (host:port). Velmora comes with none set: fill this in to use a meeting "
                  + "point you run yourself. Empty = home network only."
            textFormat: Text.PlainText
            color: reach.window.dim
            font.family: reach.window.body
            font.pixelSize: Sz.t12
        }
        Rectangle {
            id: box
            objectName: "reachBox"
            width: parent.width
            height: 38
            radius: 6
            color: Pal.ink14
            border.width: 1
            border.color: Pal.ink56
            TapHandler { onTapped: field.forceActiveFocus() }
            TextInput {
                id: field
                objectName: "reachField"
                x: 12
                width: parent.width - 24
                anchors.verticalCenter: parent.verticalCenter
                clip: true
                text: reach.address
                color: reach.window.parchment
                selectByMouse: true
                font.family: reach.window.mono
                font.pixelSize: Sz.t13
                // Enter or the focus moving away; typing alone writes nothing. The field then
                // shows the server's value again: trimmed, and following later changes.
                onEditingFinished: {
                    remote.rendezvous = text
                    text = Qt.binding(function() { return reach.address })
                }
                VeFieldMenu { field: field }
            }
        }
    }
}
