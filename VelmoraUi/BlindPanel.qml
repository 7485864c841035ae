import QtQuick

// The blind test inside the comparison panel: its introduction, the answers of each round, the
// result, and the link that starts it. Which version stands behind a number is the session's alone.
Column {
    id: blind
    required property var window
    required property var versionsInfo
    required property var panel
    readonly property var vi: versionsInfo
    readonly property bool round: vi.blindOn && !vi.blindIntro && !vi.blindDone
    readonly property bool offer: vi.cmpReady && !vi.blindOn && !vi.cmpEnded
    spacing: 12
    visible: vi.blindOn || offer

    // The introduction is long and ends with its Start: the page glides just far enough for that
    // button to stand above the transport bar.
    readonly property bool introShown: vi.blindOn && vi.blindIntro
    onIntroShownChanged: if (introShown) Qt.callLater(revealBegin)
    // The page above may still be settling (lists closing, rows laid out): measured again as it grows.
    Connections {
        target: blind.vi.page ? blind.vi.page.tlFlick : null
        enabled: blind.introShown
        function onContentHeightChanged() { Qt.callLater(blind.revealBegin) }
    }
    function revealBegin() {
        var page = vi.page
        if (!introShown || !page || !page.tlFlick || !beginButton.visible)
            return
        // Measured once the introduction and the folds around it are laid out.
        for (var up = blind; up; up = up.parent)
            if (typeof up.forceLayout === "function")
                up.forceLayout()
        var f = page.tlFlick
        var bottom = beginButton.mapToItem(f.contentItem, 0, beginButton.height).y + 16
        if (bottom > f.contentY + f.height)
            page.glideTo(bottom - f.height)
    }

    component Button: Rectangle {
        id: b
        property alias text: bt.text
        property color ink: blind.window.parchment
        property color edge: Pal.ink51
        signal tapped()
        width: bt.implicitWidth + 32
        height: bt.implicitHeight + 16
        radius: 6
        color: bh.hovered ? Pal.ink33 : Pal.ink17
        border.width: 1
        border.color: edge
        Text {
            id: bt
            anchors.centerIn: parent
            textFormat: Text.PlainText
            color: b.ink
            font.family: blind.window.body
            font.pixelSize: Sz.t15
        }
        HoverHandler { id: bh; cursorShape: Qt.PointingHandCursor }
        TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: b.tapped() }
    }
    component Link: Text {
        id: l
        property color ink: blind.window.gold
        signal tapped()
        textFormat: Text.PlainText
        color: lh.hovered ? blind.window.parchment : ink
        font.family: blind.window.body
        font.pixelSize: Sz.t15
        HoverHandler { id: lh; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: l.tapped() }
    }

    Column {
        objectName: "blindIntro"
        width: parent.width
        spacing: 10
        visible: blind.vi.blindOn && blind.vi.blindIntro
        Text {
            width: parent.width
            text: "Can you really hear the difference?"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: blind.window.parchment
            font.family: blind.window.body
            font.pixelSize: Sz.t18
        }
        Text {
            objectName: "blindExplain"
            width: parent.width
            text: "The names are hidden: the versions become " + (blind.vi.cmpRows.length === 3 ? "1, 2 and 3" : "1 and 2")
                  + ", shuffled every round, all at the same loudness. Only your ears can tell them apart."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: blind.window.dim
            font.family: blind.window.body
            font.pixelSize: Sz.t14
        }
        Repeater {
            // Bullets, not numbers, which would be taken for the number buttons.
            model: ["Switch between the numbers as often as you like. The music keeps going.",
                    "Leave the one you prefer playing and press This one, or No difference if you can't tell.",
                    "After 6 rounds you see the names, and whether your choices were more than luck."]
            delegate: Row {
                required property string modelData
                width: parent.width
                spacing: 10
                Text {
                    width: 14
                    text: "•"
                    textFormat: Text.PlainText
                    color: blind.window.gold
                    font.family: blind.window.body
                    font.pixelSize: Sz.t15
                }
                Text {
                    width: parent.width - 24
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: blind.window.parchment
                    font.family: blind.window.body
                    font.pixelSize: Sz.t14
                }
            }
        }
        Text {
            objectName: "blindClock"
            width: parent.width
            visible: blind.vi.cmpClockSeen
            text: "One version could only be lined up by the clock: a small jump when you switch to it may give it away."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Pal.gold23
            font.family: blind.window.body
            font.pixelSize: Sz.t13
        }
        Text {
            id: blindSongLine
            objectName: "blindSongLine"
            width: parent.width
            visible: blind.vi.cmpSong !== "" || blind.vi.canChangeSong
            text: "Song: " + (blind.vi.cmpSong !== "" ? blind.vi.cmpSong : "-")
                  + (blind.vi.canChangeSong ? "   ›  another song" : "")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: songHov.hovered ? blind.window.parchment : blind.window.gold
            font.family: blind.window.body
            font.pixelSize: Sz.t14
            HoverHandler {
                id: songHov
                enabled: blind.vi.canChangeSong
                cursorShape: Qt.PointingHandCursor
            }
            TapHandler {
                enabled: blind.vi.canChangeSong
                onTapped: blind.panel.openSongMenu(blindSongLine)
            }
        }
        Button {
            id: beginButton
            objectName: "blindBegin"
            text: "Start ›"
            ink: blind.window.gold
            edge: blind.window.gold
            onTapped: blind.vi.blindBegin()
        }
    }
    Text {
        objectName: "blindHint"
        width: parent.width
        visible: blind.round
        text: "When the one you like best is playing, press This one."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: blind.window.dim
        font.family: blind.window.body
        font.pixelSize: Sz.t13
    }
    Flow {
        objectName: "blindAnswers"
        width: parent.width
        spacing: 12
        visible: blind.round && blind.vi.cmpReady && !blind.vi.cmpEnded
        Button {
            objectName: "blindThis"
            text: "This one  (" + (blind.vi.blindSel + 1) + ")"
            ink: blind.window.gold
            edge: blind.window.gold
            onTapped: blind.vi.blindAnswer(false)
        }
        Button {
            objectName: "blindSame"
            text: "No difference"
            onTapped: blind.vi.blindAnswer(true)
        }
    }
    Text {
        objectName: "blindResult"
        width: parent.width
        visible: blind.vi.blindOn && blind.vi.blindDone
        text: blind.vi.blindDone ? blind.vi.blindSummary() : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: blind.window.parchment
        font.family: blind.window.body
        font.pixelSize: Sz.t14
    }
    Flow {
        objectName: "blindLinks"
        width: parent.width
        spacing: 24
        visible: blind.vi.blindOn && blind.vi.blindDone
        Link {
            objectName: "blindMore"
            visible: blind.vi.blindRounds < blind.vi.blindMax
            text: "6 more rounds ›"
            onTapped: blind.vi.blindMore()
        }
        Link {
            objectName: "blindShow"
            text: "Show the versions"
            ink: blind.window.dim
            onTapped: blind.vi.blindStop()
        }
    }
    Link {
        objectName: "blindStartLink"
        visible: blind.offer
        text: "Blind test ›"
        onTapped: blind.vi.blindStart()
    }
}
