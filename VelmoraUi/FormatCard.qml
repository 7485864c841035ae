import QtQuick

// What the record's music is and what happens to it on the way out: the engine's live description
// while this record sounds here, else what its own files say; then the edition it was identified as.
Rectangle {
    id: fmtCard
    required property var window
    required property var editionInfo
    // The which-album sheet; without one the card offers no door to it.
    property var whichSheet: null

    property var facts: ({})
    property int factsTicket: 0
    property string factsFor: ""

    readonly property var rec: window.album || ({})
    readonly property bool live: !window.phoneOut && (engine.formatInfo || "") !== "" && (engine.playing || engine.paused)
                                 && !!window.album && !!window.npAlbum && !!rec.path && rec.path === window.nowPath
    readonly property string bigLabel: {
        if (live) {
            var info = String(engine.formatInfo)
            var cut = info.indexOf(" · ")
            return cut >= 0 ? info.slice(0, cut) : info
        }
        return rec.badge ? String(rec.badge) : "-"
    }
    readonly property string fmtName: bigLabel === "" || bigLabel === "-" || bigLabel.indexOf("kHz") >= 0 ? "" : bigLabel
    readonly property bool quiet: live && engine.fmtLossy === true && engine.statusLevel === 0
    readonly property string signal: {
        if (!live)
            return window.phoneOut ? "Portable" : "Not playing"
        var level = engine.statusLevel
        var word = level === 0 ? "Bit-perfect" : level === 1 ? "Shared" : "Altered"
        return engine.fmtPath ? word + " · " + engine.fmtPath : word
    }
    readonly property color signalColor: !live ? (window.phoneOut ? Pal.gold23 : window.dim)
                                               : engine.statusLevel === 0 ? Pal.green02
                                               : engine.statusLevel === 1 ? Pal.gold23 : Pal.red12
    readonly property string rateText: live ? (engine.fmtRate || "-") : (facts.rate || "-")
    readonly property string encodingText: {
        var e = live ? (engine.fmtEnc || "") : (facts.enc || "")
        if (fmtName !== "")
            return e !== "" ? fmtName + " · " + e : fmtName
        return e !== "" ? e : "-"
    }
    readonly property string channelsText: live ? (engine.fmtChan || "-") : (facts.chan || "-")
    readonly property real valueWidth: Math.max(60, width - 70 - widest.implicitWidth)

    height: Math.max(100, grid.implicitHeight + 30)
    radius: 10
    border.width: 1
    border.color: Pal.ink51
    gradient: Gradient {
        GradientStop { position: 0; color: Pal.ink31 }
        GradientStop { position: 1; color: Pal.ink16 }
    }

    function askFacts() {
        var dir = rec.path ? String(rec.path) : ""
        if (dir === "" || dir === factsFor)
            return
        factsFor = dir
        facts = ({})
        var paths = []
        var list = rec.tracklist || []
        for (var i = 0; i < list.length; ++i) {
            var t = list[i]
            if (t.sacd === true || t.dvda === true || t.bluray === true || !t.path)
                continue
            paths.push(String(t.path))
        }
        factsTicket += 1
        engine.requestFileFacts(paths, factsTicket)
    }
    Component.onCompleted: askFacts()
    Connections {
        target: fmtCard.window
        function onAlbumChanged() { fmtCard.askFacts() }
    }
    Connections {
        target: engine
        ignoreUnknownSignals: true
        function onFileFactsReady(ticket, map) {
            if (ticket === fmtCard.factsTicket)
                fmtCard.facts = map
        }
    }

    Text {
        id: widest
        visible: false
        text: "IDENTIFIED BY"
        font.family: fmtCard.window.mono
        font.pixelSize: Sz.t11
        font.letterSpacing: 1
    }
    component Label: Text {
        property real spacing: 1
        textFormat: Text.PlainText
        color: fmtCard.window.dim
        font.family: fmtCard.window.mono
        font.pixelSize: Sz.t11
        font.letterSpacing: spacing
    }
    component FmtValue: TextEdit {
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        width: fmtCard.valueWidth
        color: fmtCard.window.parchment
        selectionColor: fmtCard.window.gold
        selectedTextColor: Pal.ink17
        font.family: fmtCard.window.mono
        font.pixelSize: Sz.t13
    }

    Grid {
        id: grid
        objectName: "fmtGrid"
        x: 26
        anchors.verticalCenter: parent.verticalCenter
        columns: 2
        columnSpacing: 22
        rowSpacing: 7
        verticalItemAlignment: Grid.AlignTop

        Label { text: "SAMPLE RATE"; spacing: 1.5 }
        FmtValue { objectName: "fmtRate"; text: fmtCard.rateText }
        Label { text: "ENCODING"; spacing: 1.5 }
        FmtValue { objectName: "fmtEncoding"; text: fmtCard.encodingText }
        Label { text: "CHANNELS"; spacing: 1.5 }
        FmtValue { objectName: "fmtChannels"; text: fmtCard.channelsText }
        Label { text: "SIGNAL PATH"; spacing: 1.5 }
        FmtValue {
            objectName: "fmtSignal"
            text: fmtCard.quiet ? "Nothing on the way changed the sound" : fmtCard.signal
            color: fmtCard.quiet ? fmtCard.window.dim : fmtCard.signalColor
        }
        Label { text: "EDITION"; visible: fmtCard.editionInfo.has }
        FmtValue {
            objectName: "fmtEdition"
            visible: fmtCard.editionInfo.has
            text: fmtCard.editionInfo.detail
            font.pixelSize: Sz.t11
        }
        Label { text: "YOUR DISC"; visible: fmtCard.editionInfo.yours !== "" }
        FmtValue {
            objectName: "fmtYours"
            visible: fmtCard.editionInfo.yours !== ""
            text: fmtCard.editionInfo.yours
            color: Pal.gold23
            font.pixelSize: Sz.t11
        }
        Label { text: "BARCODE"; visible: fmtCard.editionInfo.has && !!fmtCard.editionInfo.info.barcode }
        FmtValue {
            visible: fmtCard.editionInfo.has && !!fmtCard.editionInfo.info.barcode
            text: fmtCard.editionInfo.info.barcode || ""
            wrapMode: TextEdit.WrapAnywhere
            font.pixelSize: Sz.t11
        }
        Label { text: "IDENTIFIED BY"; visible: fmtCard.editionInfo.has && !!fmtCard.editionInfo.info.why }
        FmtValue {
            objectName: "fmtWhy"
            visible: fmtCard.editionInfo.has && !!fmtCard.editionInfo.info.why
            text: fmtCard.editionInfo.info.why || ""
            color: Pal.gold12
            font.pixelSize: Sz.t11
        }
        // The door for a sure identification that is wrong; a doubtful one has its door in the
        // edition line.
        Item {
            width: 1
            height: 1
            visible: notThis.visible
        }
        Text {
            id: notThis
            objectName: "notThisAlbum"
            visible: fmtCard.whichSheet !== null && fmtCard.editionInfo.state_ === "sure" && !fmtCard.editionInfo.chosen
            width: Math.min(implicitWidth, fmtCard.valueWidth)
            text: "Not this album? ›"
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: notThisHov.hovered ? fmtCard.window.parchment : fmtCard.window.gold
            font.family: fmtCard.window.mono
            font.pixelSize: Sz.t11
            HoverHandler { id: notThisHov; cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: fmtCard.whichSheet.openFor(fmtCard.editionInfo.askedFor) }
        }
    }
}
