import QtQuick
import QtQuick.Controls

// The record page: one record, the window's album, whether or not it sounds. Beside the rail it
// has the back row, the sleeve on the left, on the right the head and one scrolling body with the
// tracks, the folded rows, the people and the folder, and the transport at its foot. What the page
// knows of editions, versions, works and people arrives from the library's details worker.
Item {
    id: npView
    objectName: "npView"
    required property var window
    required property var addOverlay
    // The tag editor; the page takes no input while it shows.
    required property var editOverlay
    // The which-album sheet; the columns and the transport take no input while it shows.
    readonly property alias whichSheet: whichSheetItem

    readonly property alias editionInfo: editionInfo
    readonly property alias versionsInfo: versionsInfo
    readonly property var worksInfo: worksHolder.item
    readonly property var credits: creditsSlot.item
    readonly property alias fmtCard: fmtCard
    readonly property alias discChoices: discChoices
    readonly property alias worksListComp: worksListComp
    readonly property alias tlFlick: tlFlick
    readonly property alias tlScroll: tlScroll

    visible: window.screen === "nowplaying"
    // The page's taps are passive grabs: they would fire under the tag editor and the quit question.
    enabled: visible && !(editOverlay && editOverlay.visible) && !window.quitAsked
    // The details card is asked for on each visit: any other screen closes it, a new record does not.
    property bool details: false
    onVisibleChanged: {
        if (!visible)
            details = false
        Qt.callLater(revealMarked)
    }
    readonly property bool compact: height < 760 || width < 900
    readonly property bool sheetOpen: whichSheet.visible === true
    // While this record's versions are compared the details would tell which one is heard.
    readonly property bool comparing: versionsInfo.cmpOpen
    readonly property bool fmtLive: fmtCard.live
    readonly property bool fmtQuiet: fmtCard.quiet
    readonly property var rec: window.album || ({})
    readonly property var tracks: rec.tracklist || []
    readonly property bool sounding: !!(window.npAlbum && rec.path && window.nowPath === rec.path)
    // The track the page was opened on (a search's track, the phone's): brought into view without
    // playing it.
    readonly property int marked: window.currentTrack

    // The files of a record not all here, read once per record and again when the marks change.
    readonly property var nahFiles: {
        var tick = library.markTick
        return window.npNotAllHere && window.npPath !== "" ? library.notAllHereFiles(window.npPath) : []
    }
    function isNahTrack(path) {
        if (!path || nahFiles.length === 0)
            return false
        var s = String(path)
        return nahFiles.indexOf(s.substring(s.lastIndexOf("/") + 1)) >= 0
    }

    // Every scroll the page makes by itself glides, so the listener sees that the page moved.
    function glideTo(y) {
        // A body not laid out yet has nothing to scroll.
        if (tlFlick.height <= 0)
            return
        var maxY = Math.max(0, tlFlick.contentHeight - tlFlick.height)
        var want = Math.max(0, Math.min(y, maxY))
        if (Math.abs(want - tlFlick.contentY) < 2)
            return
        tlScroll.stop()
        tlScroll.to = want
        tlScroll.start()
    }
    function revealMarked() {
        if (!visible || marked < 0 || marked >= trackList.count)
            return
        var item = trackList.itemAtIndex(marked)
        if (!item)
            return
        // Measured once the new rows are laid out, not where the last record's stood.
        trackList.forceLayout()
        tlCol.forceLayout()
        tlAll.forceLayout()
        var top = item.mapToItem(tlAll, 0, 0).y
        var y = tlFlick.contentY
        if (top < y)
            glideTo(top)
        else if (top + item.height > y + tlFlick.height)
            glideTo(top + item.height - tlFlick.height)
    }
    onMarkedChanged: Qt.callLater(revealMarked)
    onTracksChanged: Qt.callLater(revealMarked)

    // The folds under the tracklist: one open at a time, except that the versions stay open while a
    // comparison of this record runs in them.
    function foldHead(which) {
        return which === "versions" ? folds.foldVersions : which === "box" ? folds.foldBox
                                    : which === "others" ? folds.foldOthers : null
    }
    function openFold(which) {
        if (which === "versions")
            versionsInfo.open = true
        else if (which === "box")
            versionsInfo.boxOpen = true
        else if (which === "others" && worksInfo)
            worksInfo.othersOpen = true
        Qt.callLater(revealFold, which)
    }
    function foldOpened(which) {
        if (which !== "versions" && !versionsInfo.cmpOpen)
            versionsInfo.open = false
        if (which !== "box")
            versionsInfo.boxOpen = false
        if (which !== "others" && worksInfo)
            worksInfo.othersOpen = false
        Qt.callLater(revealFold, which)
    }
    function revealFold(which) {
        var head = foldHead(which)
        if (!head || !head.visible)
            return
        // Measured after the folds that opened and closed have been laid out.
        folds.layoutNow()
        tlAll.forceLayout()
        glideTo(head.mapToItem(tlAll, 0, 0).y - 8)
    }
    // A composer's heading leads to the composer's works on the wall; the music goes on.
    function openComposer(name) {
        var target = worksInfo ? worksInfo.artistTarget(name) : String(name || "")
        if (target === "")
            return
        window.trail = []
        window.openPlaylist = ""
        window.searchQuery = ""
        window.shelfFilter = ""
        window.recentWall = false
        window.severalWall = false
        window.openWorksFirst = true
        window.artistFilter = target
        window.artistsFrom = "artists"
        window.artistFromPlaying = target
        window.libraryTab = "albums"
        window.screen = "wall"
    }

    EditionInfo {
        id: editionInfo
        window: npView.window
        sheet: whichSheetItem
    }
    // Made with the page once its file is part of the module.
    Loader {
        id: worksHolder
        Component.onCompleted: setSource("WorksInfo.qml", { window: npView.window, page: npView })
    }
    VersionsInfo {
        id: versionsInfo
        window: npView.window
        page: npView
    }

    BackTrail {
        id: backBtn
        objectName: "backBtn"
        window: npView.window
        x: 36
        y: 30
        enabled: !npView.sheetOpen
    }

    Item {
        id: left
        objectName: "npLeft"
        width: Math.round(npView.width * 0.46)
        anchors.top: parent.top
        anchors.bottom: transport.top
        enabled: !npView.sheetOpen

        RecordSleeve {
            id: sleeve
            objectName: "sleeve"
            window: npView.window
            anchors.fill: parent
            clicksAt: nahCard.clicksAt
            sheetOpen: npView.sheetOpen
        }
    }

    Item {
        id: right
        objectName: "npRight"
        anchors.left: left.right
        anchors.right: parent.right
        anchors.rightMargin: 56
        anchors.top: parent.top
        anchors.bottom: transport.top
        enabled: !npView.sheetOpen

        Column {
            id: rhead
            objectName: "rhead"
            y: npView.compact ? 30 : 56
            width: parent.width
            spacing: npView.compact ? 9 : 14
            RecordHead {
                id: recordHead
                window: npView.window
                worksInfo: npView.worksInfo
                editOverlay: npView.editOverlay
                compact: npView.compact
                width: parent.width
            }
            EditionLines {
                id: editionLines
                window: npView.window
                page: npView
                editionInfo: editionInfo
                versionsInfo: versionsInfo
                worksInfo: npView.worksInfo
                compact: npView.compact
                width: parent.width
            }
            RecordButtons {
                id: buttons
                objectName: "npButtons"
                window: npView.window
                page: npView
                width: parent.width
                topPadding: 8
            }
            FormatCard {
                id: fmtCard
                objectName: "fmtCard"
                window: npView.window
                editionInfo: editionInfo
                whichSheet: whichSheetItem
                width: parent.width
                visible: npView.details && !npView.comparing
            }
            NotAllHereCard {
                id: nahCard
                objectName: "nahCard"
                window: npView.window
                worksInfo: npView.worksInfo
                width: parent.width
            }
            DiscChoices {
                id: discChoices
                objectName: "discChoices"
                window: npView.window
                width: parent.width
            }
            Text {
                objectName: "showAllOutputs"
                visible: npView.details && !npView.comparing
                text: npView.window.showAllOutputs ? "Show fewer" : "Show all outputs"
                textFormat: Text.PlainText
                color: npView.window.dim
                font.family: npView.window.body
                font.pixelSize: Sz.t12
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                TapHandler {
                    onTapped: {
                        npView.window.showAllOutputs = !npView.window.showAllOutputs
                        buttons.outChip.popup.open()
                    }
                }
            }
        }

        Flickable {
            id: tlFlick
            objectName: "tlFlick"
            anchors.top: rhead.bottom
            anchors.topMargin: 22
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            contentWidth: width
            contentHeight: tlAll.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: VeScrollBar {}
            NumberAnimation {
                id: tlScroll
                target: tlFlick
                property: "contentY"
                duration: Sz.reveal
                easing.type: Easing.OutCubic
            }

            Column {
                id: tlAll
                objectName: "tlAll"
                width: tlFlick.width

                Column {
                    id: tlCol
                    objectName: "tlCol"
                    width: parent.width
                    TrackList {
                        id: trackList
                        objectName: "trackList"
                        width: parent.width
                        page: npView
                        model: npView.tracks
                    }
                    TracklistNotices {
                        window: npView.window
                        width: parent.width
                    }
                }

                RecordFolds {
                    id: folds
                    objectName: "folds"
                    page: npView
                    width: parent.width
                }

                // The people, only while the page is on screen. Its visibility rests on the people,
                // not on the item's own visible, which would keep an empty slot hidden for ever.
                Loader {
                    id: creditsSlot
                    objectName: "credits"
                    width: tlCol.width
                    active: npView.window.screen === "nowplaying" && npView.window.npPath !== ""
                    visible: active && item !== null && !!item.people && item.people.length > 0
                    sourceComponent: Credits {
                        window: npView.window
                        topPadding: 6
                    }
                }
                Connections {
                    target: creditsSlot.item
                    ignoreUnknownSignals: true
                    function onRevealAlso() { npView.revealAlso() }
                }

                FolderLine {
                    objectName: "folderLine"
                    window: npView.window
                    width: tlCol.width
                }

                Component {
                    id: worksListComp
                    WorksList { page: npView }
                }
            }
        }
    }

    WhichAlbum {
        id: whichSheetItem
        objectName: "whichSheet"
        window: npView.window
        words: editionInfo
    }

    TransportBar {
        id: transport
        objectName: "npTransport"
        window: npView.window
        // The output lives in the button row here; the bar tells the playing format instead.
        formatInRow: true
        enabled: !npView.sheetOpen
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    // The people's drawer of other records: all of it in view when it fits, else its top.
    function revealAlso() {
        var also = creditsSlot.item ? creditsSlot.item.alsoSection : null
        if (!also || also.height <= 0)
            return
        tlAll.forceLayout()
        var top = also.mapToItem(tlAll, 0, 0).y
        var h = tlFlick.height
        glideTo(also.height + 24 <= h ? top + also.height - h + 12 : top - 12)
    }
}
