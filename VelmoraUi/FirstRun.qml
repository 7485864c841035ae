import QtQuick

// The first-run screen: in place of the wall while a new library is set up, the listener's own
// sleeves fill a mosaic as they are found, with a few lines on what is happening. It has no way out;
// it goes when the library seals the first run (after the librarian's first pass, or after the look
// when no album database can be had).
Rectangle {
    id: firstRun
    required property var window
    objectName: "firstRun"
    anchors.fill: parent
    visible: library.settingUp
    color: Pal.ink14

    // ---- The mosaic's state ----------------------------------------------------------------------
    readonly property int cellsAcross: 12
    readonly property int cellCount: 96
    // A shuffle of the cells, the order in which arriving sleeves replace cells on a full wall.
    property var order: []
    property int slot: 0
    property int placed: 0
    // Distinct sleeves known in this run: one per announced sleeve, raised to the library's pool.
    property int coverCount: 0
    property bool dry: true
    property double lastFoundAt: 0

    // ---- The column's state ----------------------------------------------------------------------
    property string foundLine: ""
    property double lineAt: 0
    property int walkFolders: 0
    property string walkWhere: ""
    readonly property var afterScanLines: ({
        check: "Checking that every file is whole",
        identify: "Recognising your records",
        refresh: "Updating shelves and credits",
        works: "Finding the pieces on each record"
    })
    // By the phase alone: the librarian keeps `scanning` raised while it works.
    readonly property bool afterScan: Object.prototype.hasOwnProperty.call(afterScanLines, library.scanPhase)
    readonly property bool reading: library.scanPhase === "albums" && library.scanTotal > 0
    readonly property real workFrac: library.buildTotal > 0 ? library.buildDone / library.buildTotal
                                   : library.scanTotal > 0 && (library.scanning || afterScan) ? library.scanDone / library.scanTotal
                                   : -1
    // Null while the program quits.
    readonly property string estimate: typeof setupWatch !== "undefined" && setupWatch ? String(setupWatch.text || "") : ""

    // The clock the found line and the wall's pauses are timed by.
    property var nowMs: function() { return Date.now() }

    Component.onCompleted: {
        var o = []
        for (var i = 0; i < cellCount; ++i)
            o.push(i)
        for (var j = cellCount - 1; j >= 1; --j) {
            var k = Math.floor(Math.random() * (j + 1))
            var t = o[j]
            o[j] = o[k]
            o[k] = t
        }
        order = o
    }

    // ---- Placing sleeves -------------------------------------------------------------------------
    // An empty cell near the middle, at random; the wall grows like a cloud from the centre. Rows
    // weigh half again as much, since the grid is wider than high.
    function nextCell() {
        var cols = cellsAcross, rows = Math.ceil(cellCount / cols)
        var cx = (cols - 1) / 2, cy = (rows - 1) / 2
        var best = -1, bestD = 1e9
        for (var i = 0; i < cellCount; ++i) {
            var c = cellRepeater.itemAt(i)
            if (!c || c.filled)
                continue
            var dx = (i % cols) - cx, dy = (Math.floor(i / cols) - cy) * 1.5
            var d = Math.sqrt(dx * dx + dy * dy) + Math.random() * 2.5
            if (d < bestD) {
                best = i
                bestD = d
            }
        }
        if (best >= 0)
            return best
        var o = order[slot % cellCount]
        slot += 1
        return o
    }
    function shownSleeves() {
        var shown = []
        for (var i = 0; i < cellCount; ++i) {
            var c = cellRepeater.itemAt(i)
            if (c && c.current !== "")
                shown.push(c.current)
        }
        return shown
    }
    // The same picture, or one whose likeness is not worked out yet: left out for now.
    function onWall(url) { return library.coverOnWall(url, shownSleeves()) !== 0 }
    function showIn(index, url) {
        var c = cellRepeater.itemAt(index)
        if (!c)
            return
        c.show(url)
        if (placed < cellCount)
            placed += 1
    }

    function sleeveFound(cover) {
        if (cover === "")
            return
        coverCount += 1
        lastFoundAt = nowMs()
        if (onWall(cover))
            return
        var index
        if (placed < cellCount) {
            index = nextCell()
        } else {
            index = order[slot % cellCount]
            slot += 1
        }
        showIn(index, cover)
    }
    // A folder picture of the walk comes once; only a certain likeness keeps it out.
    function walkSleeveFound(cover) {
        if (cover === "" || placed >= cellCount || library.coverOnWall(cover, shownSleeves()) === 1)
            return
        var c = cellRepeater.itemAt(nextCell())
        if (!c)
            return
        c.show(cover)
        placed += 1
    }
    // Fills the wall while sleeves are known that it does not show; once it holds all it may, and
    // nothing new has come for a moment, a pooled sleeve takes a random cell.
    function tick() {
        var pooled = library.foundCoverCount()
        if (pooled > coverCount)
            coverCount = pooled
        if (placed >= Math.min(cellCount, coverCount)) {
            if (coverCount <= cellCount)
                return
            if (nowMs() - lastFoundAt < 1500)
                return
        }
        if (coverCount === 0) {
            dry = true
            return
        }
        dry = false
        var candidate = "", shown = true
        for (var k = 0; k < 8; ++k) {
            candidate = library.someCover()
            if (candidate === "")
                break
            shown = onWall(candidate)
            if (!shown)
                break
        }
        if (candidate === "" || shown)
            return
        showIn(placed < cellCount ? nextCell() : Math.floor(Math.random() * cellCount), candidate)
    }

    function foundText(artist, title) {
        if (artist !== "" && title !== "")
            return artist + " - " + title
        return title !== "" ? title : artist
    }
    function countersText() {
        if (library.foundFiles === 0 && walkFolders > 0 && walkWhere !== "")
            return "Looking through your folders: " + window.groupNum(walkFolders) + " so far"
        // Nothing is recognised before the album database is here; a 0 shown for minutes reads
        // as a failure, unless the download's failure below explains it.
        var recognised = library.foundIdentified === 0 && !mbdl.failed ? ""
                       : window.groupNum(library.foundIdentified) + " recognised · "
        return window.groupNum(library.foundFiles) + " files · " + recognised + window.groupNum(library.foundAlbums)
               + " records · " + window.groupNum(library.foundArtists) + " artists"
    }
    function phaseText() {
        var words = reading ? "Reading your records" : afterScan ? afterScanLines[library.scanPhase] : ""
        var en = Qt.locale("en_US")
        var total = library.scanTotal
        var done = Math.min(library.scanDone, total)
        var time = library.scanEtaSec >= 0 ? window.timeLeft(library.scanEtaSec)
                 : library.scanPhase === "identify" && library.scanDone < total ? "  ·  this can take a while, timing it…"
                 : ""
        return words + "  ·  " + Number(done).toLocaleString(en, "f", 0) + " of " + Number(total).toLocaleString(en, "f", 0) + time
    }

    Timer {
        id: tickTimer
        objectName: "mosaicTimer"
        repeat: true
        running: firstRun.visible
        interval: firstRun.placed < Math.min(firstRun.cellCount, firstRun.coverCount) && !firstRun.dry ? 60 : 700
        onTriggered: firstRun.tick()
    }

    // Later looks walk folders too; a hidden screen loads no pictures for them.
    Connections {
        target: library
        enabled: firstRun.visible
        function onWalking(folders, where) {
            firstRun.walkFolders = folders
            firstRun.walkWhere = where
        }
        function onScanningChanged() {
            if (!library.scanning) {
                firstRun.walkFolders = 0
                firstRun.walkWhere = ""
            }
        }
        function onWalkSleeve(cover) { firstRun.walkSleeveFound(cover) }
    }
    Connections {
        target: library
        enabled: firstRun.visible
        function onFound(cover, artist, title, base, accent) {
            // A sample of the present, never a queue: a name stays long enough to be read.
            var now = firstRun.nowMs()
            if (now - firstRun.lineAt >= 900) {
                firstRun.lineAt = now
                firstRun.foundLine = firstRun.foundText(artist, title)
            }
            firstRun.sleeveFound(cover)
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: function(wheel) { wheel.accepted = true }
    }

    Column {
        id: statusCol
        objectName: "firstRunColumn"
        y: 56
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(firstRun.width - 48, 820)

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Your collection is appearing"
            textFormat: Text.PlainText
            color: firstRun.window.parchment
            font.family: firstRun.window.body
            font.pixelSize: Sz.t22
        }
        Item { width: 1; height: 6 }
        Text {
            objectName: "activityLine"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: library.buildTotal > 0 ? "Preparing the album database. This happens once."
                  : library.scanning ? "Reading your folders and working out what each record is."
                  : "Getting your music ready."
            textFormat: Text.PlainText
            color: firstRun.window.dim
            font.family: firstRun.window.body
            font.pixelSize: Sz.t15
        }
        Item { width: 1; height: 26 }

        // The box holds the height of all eight rows from the start: a grid sets its own height
        // from its content, and the lines below would jump when the first sleeve landed.
        Item {
            objectName: "mosaicBox"
            width: parent.width
            height: mosaic.rowsMax * mosaic.cell + mosaic.spacing * (mosaic.rowsMax - 1)
            Grid {
                id: mosaic
                objectName: "mosaic"
                anchors.horizontalCenter: parent.horizontalCenter
                columns: firstRun.cellsAcross
                spacing: 6
                readonly property int rowsMax: Math.ceil(firstRun.cellCount / firstRun.cellsAcross)
                // 340 pixels stay for the lines above and below, 56 more for "Try again".
                readonly property real byWidth: (firstRun.width - 48 - spacing * (firstRun.cellsAcross - 1)) / firstRun.cellsAcross
                readonly property real byHeight: (firstRun.height - 340 - (mbdl.failed && mbdl.errorOffersCheck ? 56 : 0) - spacing * (rowsMax - 1)) / rowsMax
                readonly property real cell: Math.max(12, Math.min(byWidth, byHeight))
                Repeater {
                    id: cellRepeater
                    objectName: "cellRepeater"
                    model: firstRun.cellCount
                    MosaicCell { screen: firstRun; side: mosaic.cell }
                }
            }
        }
        Item { width: 1; height: 26 }

        Text {
            objectName: "countersLine"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: firstRun.countersText()
            textFormat: Text.PlainText
            color: firstRun.window.dim
            font.family: firstRun.window.body
            font.pixelSize: Sz.t15
        }
        Text {
            objectName: "estimateLine"
            visible: firstRun.estimate !== "" && !mbdl.failed && library.prepProblem === ""
            width: parent.width
            topPadding: 6
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: firstRun.estimate
            textFormat: Text.PlainText
            color: firstRun.window.gold
            font.family: firstRun.window.body
            font.pixelSize: Sz.t14
        }
        Text {
            objectName: "problemLine"
            visible: library.prepProblem !== ""
            width: parent.width
            topPadding: 10
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: library.prepProblem
            textFormat: Text.PlainText
            color: Pal.red15
            font.family: firstRun.window.body
            font.pixelSize: Sz.t14
        }
        Item { width: 1; height: 14 }
        Item {
            width: parent.width
            height: 22
            Text {
                objectName: "foundLine"
                anchors.fill: parent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                text: firstRun.foundLine !== "" ? "Found: " + firstRun.foundLine
                      : library.foundFiles === 0 && firstRun.walkWhere !== "" ? "Looking in: " + firstRun.walkWhere
                      : ""
                textFormat: Text.PlainText
                color: firstRun.window.gold
                font.family: firstRun.window.body
                font.pixelSize: Sz.t14
            }
        }
        Item { width: 1; height: 18 }
        Text {
            objectName: "phaseLine"
            anchors.horizontalCenter: parent.horizontalCenter
            opacity: (firstRun.afterScan || firstRun.reading) && library.scanTotal > 0 && firstRun.workFrac >= 0 ? 1 : 0
            text: firstRun.phaseText()
            textFormat: Text.PlainText
            color: firstRun.window.dim
            font.family: firstRun.window.body
            font.pixelSize: Sz.t13
        }
        Item { width: 1; height: 8 }
        Rectangle {
            objectName: "workBar"
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width * 0.6
            height: 3
            radius: 2
            color: Pal.ink07
            opacity: firstRun.workFrac >= 0 ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 150 } }
            Rectangle {
                objectName: "workFill"
                height: parent.height
                radius: 2
                color: firstRun.window.gold
                width: parent.width * Math.max(0.01, Math.min(1, firstRun.workFrac))
                Behavior on width { NumberAnimation { duration: 200 } }
            }
        }
        FirstRunAlbumDb {
            window: firstRun.window
            width: parent.width
        }
        Item { width: 1; height: 22 }
    }
}
