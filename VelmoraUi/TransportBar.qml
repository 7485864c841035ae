import QtQuick

// The one transport bar: the wall's mini bar and the record page's bottom bar.
Rectangle {
    id: bar
    required property var window
    property bool formatInRow: false
    // A comparison that a phone runs shows a strip along the bar's top, except on the page of the
    // record being compared, where the comparison panel tells it.
    readonly property bool stripShown: compare.phase !== "idle" && compare.ownerKind === "remote"
                                       && !(window.screen === "nowplaying" && window.npPath === compare.pageDir)
    readonly property int stripH: stripShown ? 30 : 0
    readonly property string stripText: {
        if (compare.blindOn)
            return "Blind test from " + compare.ownerName
                   + (compare.blindDone ? " · result" : compare.blindIntro ? "" : " · round " + (compare.blindRound + 1) + " of " + compare.blindRounds)
        var t = "Comparing " + (compare.picks ? compare.picks.length : 0) + " versions from " + compare.ownerName
        if (compare.song !== "")
            t += " · " + compare.song
        if (compare.phase === "preparing")
            t += " · getting ready…"
        else if (compare.phase === "ended")
            t += " · " + compare.endWhy
        else if (compare.phase === "error")
            t += " · could not start"
        return t
    }
    readonly property bool phoneOut: window.phoneOut
    // While a phone holds the output the bar shows and drives the phone's player, as it reports it.
    readonly property var phoneNow: phoneOut ? (remote.phonePlayback || ({})) : ({})
    readonly property real posMs: phoneOut ? Math.max(0, Number(phoneNow.posMs) || 0) : engine.position
    readonly property real durMs: phoneOut ? Math.max(0, Number(phoneNow.durMs) || 0) : engine.duration
    readonly property bool sounding: phoneOut ? remote.phonePlaying : engine.playing
    readonly property string phoneText: {
        if (!phoneOut)
            return ""
        var parts = []
        if (phoneNow.trackTitle)
            parts.push(String(phoneNow.trackTitle))
        if (phoneNow.title)
            parts.push(String(phoneNow.title))
        var where = "On " + (phoneNow.device ? String(phoneNow.device) : "the phone")
        return parts.length > 0 ? where + " · " + parts.join(" · ") : where
    }
    readonly property real frac: durMs > 0 ? Math.max(0, Math.min(1, posMs / durMs)) : 0
    readonly property string formatText: {
        var f = engine.formatInfo || ""
        if (!(engine.playing || engine.paused) || f === "")
            return ""
        // In a blind test only the comparison's own line may show: any other names what plays.
        if (window.blindTest && engine.fmtPath !== "Comparison")
            return ""
        var cut = f.indexOf(" · ")
        var head = cut >= 0 ? f.substring(0, cut) : f
        return engine.fmtRate ? head + "  ·  " + engine.fmtRate : head
    }
    // What the play button plays: the queue's track while it sounds, waits paused or cued, else
    // the track chosen on the record page. Never in a blind test, which the name would give away.
    readonly property string nowText: {
        if (phoneOut || window.blindTest)
            return ""
        var list = window.npList || []
        var i = window.npIndex
        var t = null
        var record = ""
        if ((engine.playing || engine.paused || window.npCued) && i >= 0 && i < list.length) {
            t = list[i]
            record = t.albumTitle || (window.npAlbum ? window.npAlbum.title : "")
        } else {
            var page = window.album ? (window.album.tracklist || []) : []
            if (window.currentTrack >= 0 && window.currentTrack < page.length) {
                t = page[window.currentTrack]
                record = window.album.title
            }
        }
        if (!t)
            return ""
        var parts = []
        if (t.title)
            parts.push(String(t.title))
        if (record && String(record) !== String(t.title || ""))
            parts.push(String(record))
        return parts.join(" · ")
    }
    readonly property string reasonText: window.failNote !== "" ? "⚠ " + window.failNote
                                         : window.versionNote !== "" ? "↻ " + window.versionNote
                                         : "◉ " + (window.radioNote !== "" ? window.radioNote
                                                   : window.radioWhy !== "" ? window.radioWhy : qsTr("radio"))

    height: 100 + stripH
    color: Pal.ink08

    // Go to what is playing: a tap on the bar that none of its controls took.
    TapHandler {
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: {
            var w = bar.window
            if (!w.npAlbum || !w.npAlbum.title)
                return
            if (w.screen !== "wall" && w.screen !== "nowplaying")
                return
            var now = w.nowRecord()
            if (w.screen === "nowplaying" && w.album && w.album.path === now.path)
                return
            w.album = now
            w.pageIndex = 0
            w.screen = "nowplaying"
        }
    }

    Rectangle { width: parent.width; height: 1; color: Pal.ink53 }

    Rectangle {
        id: remoteCmpStrip
        objectName: "remoteCmpStrip"
        visible: bar.stripShown
        width: parent.width
        height: 30
        color: Pal.ink17
        Rectangle { width: parent.width; height: 1; color: Pal.ink51 }
        Text {
            objectName: "stripText"
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.right: rcsStop.left
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: bar.stripText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: bar.window.gold
            font.family: bar.window.body
            font.pixelSize: Sz.t14
        }
        Text {
            id: rcsStop
            objectName: "rcsStop"
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            text: "Stop ›"
            textFormat: Text.PlainText
            color: rcsHov.hovered ? bar.window.parchment : bar.window.dim
            font.family: bar.window.body
            font.pixelSize: Sz.t14
            HoverHandler { id: rcsHov; cursorShape: Qt.PointingHandCursor }
            // Takes the press for itself, as the bar's own tap would otherwise take it away.
            TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: compare.stop() }
        }
    }

    Rectangle {
        id: track
        objectName: "positionTrack"
        y: 16 + bar.stripH
        anchors.horizontalCenter: parent.horizontalCenter
        width: bar.width - 64
        height: 3
        radius: 1.5
        color: Pal.ink62
        Rectangle { height: 3; radius: 1.5; width: track.width * bar.frac; color: bar.window.gold }
        Rectangle {
            width: 12; height: 12; radius: 6
            y: -4.5
            x: track.width * bar.frac - 6
            color: bar.window.gold
        }
        MouseArea {
            objectName: "seekArea"
            width: parent.width
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            enabled: bar.durMs > 0
            onClicked: function(mouse) {
                var f = Math.max(0, Math.min(1, mouse.x / width))
                if (bar.durMs <= 0)
                    return
                if (bar.phoneOut)
                    remote.phoneCommand("seek", f * bar.durMs)
                else
                    engine.seek(f * engine.duration)
            }
        }
    }
    Text {
        id: elapsedText
        objectName: "elapsed"
        anchors.left: track.left
        anchors.top: track.bottom
        anchors.topMargin: 8
        visible: !bar.window.blindTest
        text: bar.window.fmt(bar.posMs)
        textFormat: Text.PlainText
        color: bar.window.dim
        font.family: bar.window.mono
        font.pixelSize: Sz.t12
    }
    Text {
        objectName: "length"
        anchors.right: track.right
        anchors.top: track.bottom
        anchors.topMargin: 8
        visible: !bar.window.blindTest
        text: bar.window.fmt(bar.durMs)
        textFormat: Text.PlainText
        color: bar.window.dim
        font.family: bar.window.mono
        font.pixelSize: Sz.t12
    }
    Text {
        objectName: "nowLine"
        anchors.left: elapsedText.right
        anchors.leftMargin: 16
        anchors.baseline: elapsedText.baseline
        width: Math.max(0, Math.min(implicitWidth, buttons.x - 12 - x))
        visible: text !== ""
        text: bar.nowText
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: bar.window.parchment
        font.family: bar.window.body
        font.pixelSize: Sz.t12
    }
    // Wraps rather than cut, up to the buttons and the bar's bottom edge: a failure must be read
    // to its end.
    Text {
        id: reasonLine
        objectName: "reasonLine"
        anchors.left: track.left
        anchors.top: track.bottom
        anchors.topMargin: 28
        width: Math.min(implicitWidth, buttons.x - 12 - x)
        wrapMode: Text.Wrap
        maximumLineCount: 4
        // Four lines close set still end above the bar's bottom edge.
        lineHeight: 0.85
        elide: Text.ElideRight
        visible: bar.window.radioAskDir === "" && !bar.phoneOut
                 && (bar.window.radioOn || bar.window.radioNote !== "" || bar.window.failNote !== "" || bar.window.versionNote !== "")
        text: bar.reasonText
        textFormat: Text.PlainText
        color: bar.window.gold
        font.family: bar.window.mono
        font.pixelSize: Sz.t12
    }
    // What the phone that holds the output plays, in the place of the note line (the computer's
    // notes are about its own queue). Its texts come from the phone: shown as plain text.
    Text {
        objectName: "phoneLine"
        anchors.left: track.left
        anchors.top: track.bottom
        anchors.topMargin: 28
        width: Math.min(implicitWidth, buttons.x - 12 - x)
        elide: Text.ElideRight
        visible: bar.phoneOut && !askRow.visible
        text: bar.phoneText
        textFormat: Text.PlainText
        color: bar.window.gold
        font.family: bar.window.body
        font.pixelSize: Sz.t12
    }
    // The question after the end of a record, in the place of the note line.
    Row {
        id: askRow
        objectName: "radioAsk"
        anchors.left: track.left
        anchors.top: track.bottom
        anchors.topMargin: 24
        spacing: 12
        visible: bar.window.radioAskDir !== ""
        HoverHandler { onHoveredChanged: queue.radioAskHover = hovered }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Shall I keep going with your own music?"
            textFormat: Text.PlainText
            color: bar.window.gold
            font.family: bar.window.body
            font.pixelSize: Sz.t13
        }
        Rectangle {
            objectName: "askYes"
            anchors.verticalCenter: parent.verticalCenter
            width: yesText.implicitWidth + 24
            height: 24
            radius: 12
            color: bar.window.gold
            Text {
                id: yesText
                anchors.centerIn: parent
                text: bar.window.radioAskCount > 0 ? "Yes · " + bar.window.radioAskCount : "Yes"
                textFormat: Text.PlainText
                color: Pal.ink17
                font.family: bar.window.body
                font.pixelSize: Sz.t12
            }
            TapHandler { onTapped: queue.answerRadioAsk(true) }
        }
        Rectangle {
            objectName: "askNo"
            anchors.verticalCenter: parent.verticalCenter
            width: noText.implicitWidth + 24
            height: 24
            radius: 12
            color: "transparent"
            border.width: 1
            border.color: Pal.ink68
            Text {
                id: noText
                anchors.centerIn: parent
                text: "No"
                textFormat: Text.PlainText
                color: bar.window.parchment
                font.family: bar.window.body
                font.pixelSize: Sz.t12
            }
            TapHandler { onTapped: queue.answerRadioAsk(false) }
        }
    }
    OutputPicker {
        anchors.right: track.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        window: bar.window
        compact: true
        visible: !bar.formatInRow
    }
    Text {
        objectName: "formatText"
        anchors.right: track.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 30
        visible: bar.formatInRow && text !== ""
        text: bar.formatText
        textFormat: Text.PlainText
        color: bar.window.dim
        font.family: bar.window.mono
        font.pixelSize: Sz.t12
    }

    Row {
        id: buttons
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 18
        spacing: 30
        Canvas {
            width: 28; height: 20
            anchors.verticalCenter: parent.verticalCenter
            onPaint: {
                var c = getContext("2d")
                c.fillStyle = Pal.paper15
                c.beginPath(); c.moveTo(13, 1); c.lineTo(13, 19); c.lineTo(2, 10); c.closePath(); c.fill()
                c.beginPath(); c.moveTo(26, 1); c.lineTo(26, 19); c.lineTo(15, 10); c.closePath(); c.fill()
            }
            MouseArea {
                objectName: "prevButton"; anchors.fill: parent; anchors.margins: -8
                onClicked: bar.phoneOut ? remote.phoneCommand("prev") : bar.window.playPrev()
            }
        }
        Rectangle {
            width: 54; height: 54; radius: 27
            anchors.verticalCenter: parent.verticalCenter
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.lighter(bar.window.gold, 1.25) }
                GradientStop { position: 1; color: Qt.darker(bar.window.gold, 1.15) }
            }
            Row {
                anchors.centerIn: parent
                spacing: 6
                visible: bar.sounding
                Rectangle { width: 5; height: 19; radius: 1; color: Pal.ink17 }
                Rectangle { width: 5; height: 19; radius: 1; color: Pal.ink17 }
            }
            Canvas {
                width: 20; height: 22
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: 2
                visible: !bar.sounding
                onPaint: {
                    var c = getContext("2d")
                    c.fillStyle = Pal.ink17
                    c.beginPath(); c.moveTo(1, 1); c.lineTo(1, 21); c.lineTo(19, 11); c.closePath(); c.fill()
                }
            }
            MouseArea {
                objectName: "playButton"; anchors.fill: parent
                onClicked: bar.phoneOut ? remote.phoneCommand("playPause") : bar.window.togglePlay()
            }
        }
        Canvas {
            width: 28; height: 20
            anchors.verticalCenter: parent.verticalCenter
            onPaint: {
                var c = getContext("2d")
                c.fillStyle = Pal.paper15
                c.beginPath(); c.moveTo(2, 1); c.lineTo(2, 19); c.lineTo(13, 10); c.closePath(); c.fill()
                c.beginPath(); c.moveTo(15, 1); c.lineTo(15, 19); c.lineTo(26, 10); c.closePath(); c.fill()
            }
            MouseArea {
                objectName: "nextButton"; anchors.fill: parent; anchors.margins: -8
                onClicked: bar.phoneOut ? remote.phoneCommand("next") : bar.window.skipNext()
            }
        }
    }
}
