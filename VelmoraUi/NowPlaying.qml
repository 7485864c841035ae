import QtQuick
import QtQuick.Controls

// The record page: the record in view with its sleeve and faces, its edition, its versions' sign,
// the people on it, its tracks, and the transport bar at its foot. What the page knows of editions,
// versions and people arrives from the library's details worker.
Item {
    id: page
    required property var window
    readonly property alias editionInfo: editionInfo
    readonly property alias versionsInfo: versionsInfo
    readonly property alias worksInfo: worksInfo
    readonly property alias whichSheet: whichSheet
    // Nothing behind the which-album sheet may take a tap: a TapHandler's passive grab reaches it.
    readonly property bool sheetOpen: whichSheet.visible
    readonly property alias credits: credits
    readonly property alias fmtCard: fmtCard
    // The details open on a press of Details; every record opens with them closed.
    property bool details: false
    readonly property string detailsFor: rec.path || ""
    onDetailsForChanged: details = false
    readonly property bool compact: height < 760 || width < 900
    // No comparison of versions runs in this build; the details never hide for one.
    readonly property bool comparing: false
    readonly property bool fmtLive: fmtCard.live
    readonly property bool fmtQuiet: fmtCard.quiet
    readonly property var rec: window.album || ({})
    readonly property var tracks: rec.tracklist || []
    readonly property bool sounding: !!(window.npAlbum && rec.path && window.npAlbum.path === rec.path)
    // The track the page was opened on (a search's track, the phone's): marked, and brought into
    // view, without playing it.
    readonly property int marked: window.currentTrack
    // The record's damaged files by name, asked once per record for every row of the tracklist.
    readonly property var nahFiles: nahCard.nahFiles
    function isNahTrack(p) { return nahCard.isNahTrack(p) }

    function revealMarked() {
        if (!visible || marked < 0 || marked >= list.count)
            return
        var from = list.contentY
        list.positionViewAtIndex(marked, ListView.Contain)
        var to = list.contentY
        if (Math.abs(to - from) < 2)
            return
        list.contentY = from
        listScroll.stop()
        listScroll.to = to
        listScroll.start()
    }
    onMarkedChanged: Qt.callLater(revealMarked)
    onTracksChanged: Qt.callLater(revealMarked)
    onVisibleChanged: Qt.callLater(revealMarked)

    RecordSleeve {
        id: sleeve
        objectName: "sleeve"
        window: page.window
        width: Math.round(page.width * 0.46)
        anchors.top: parent.top
        anchors.bottom: transport.top
        clicksAt: nahCard.clicksAt
        sheetOpen: page.sheetOpen
    }

    Column {
        id: head
        enabled: !page.sheetOpen
        anchors.left: sleeve.right
        y: 28
        width: parent.width - sleeve.width - 56
        spacing: 6
        RecordHead {
            id: recordHead
            window: page.window
            worksInfo: page.worksInfo
            compact: page.compact
            width: parent.width
        }
        EditionLines {
            id: editionLines
            window: page.window
            page: page
            editionInfo: editionInfo
            versionsInfo: versionsInfo
            worksInfo: worksInfo
            compact: page.compact
            width: parent.width
        }
        RecordButtons {
            id: buttons
            objectName: "npButtons"
            window: page.window
            page: page
            width: parent.width
            topPadding: 8
        }
        FormatCard {
            id: fmtCard
            objectName: "fmtCard"
            window: page.window
            editionInfo: editionInfo
            whichSheet: page.whichSheet
            width: parent.width
            visible: page.details && !page.comparing
        }
        NotAllHereCard {
            id: nahCard
            objectName: "nahCard"
            window: page.window
            worksInfo: page.worksInfo
            width: parent.width
        }
        DiscChoices {
            id: discChoices
            objectName: "discChoices"
            window: page.window
            width: parent.width
        }
        Text {
            objectName: "showAllOutputs"
            visible: page.details && !page.comparing
            text: page.window.showAllOutputs ? "Show fewer" : "Show all outputs"
            textFormat: Text.PlainText
            color: page.window.dim
            font.family: page.window.body
            font.pixelSize: Sz.t12
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler {
                onTapped: {
                    page.window.showAllOutputs = !page.window.showAllOutputs
                    buttons.outChip.popup.open()
                }
            }
        }
        Credits {
            id: credits
            objectName: "credits"
            window: page.window
            width: parent.width
            topPadding: 6
        }
    }

    ListView {
        id: list
        objectName: "trackList"
        enabled: !page.sheetOpen
        anchors.top: head.bottom
        anchors.topMargin: 24
        anchors.left: sleeve.right
        anchors.right: parent.right
        anchors.rightMargin: 56
        anchors.bottom: transport.top
        clip: true
        model: page.tracks
        ScrollBar.vertical: VeScrollBar {}
        NumberAnimation { id: listScroll; target: list; property: "contentY"; duration: Sz.reveal; easing.type: Easing.OutCubic }
        delegate: Rectangle {
            id: row
            required property var modelData
            required property int index
            readonly property bool playing: (!page.window.phoneOut && page.sounding && page.window.npIndex === index)
                                            || page.window.phoneRowSounding(page.rec.path, index)
            readonly property bool marked: index === page.marked
            objectName: "trackRow-" + index
            width: ListView.view.width
            height: 40
            radius: 6
            color: playing ? Pal.ink40 : hover.hovered ? Pal.ink14 : "transparent"
            border.width: marked ? 1 : 0
            border.color: Pal.gold12
            HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: page.window.playTrack(row.index) }
            Text {
                x: 12
                width: 36
                anchors.verticalCenter: parent.verticalCenter
                // Only what sounds shows the mark; a cued or stopped track keeps its number.
                text: row.playing && (engine.playing || page.window.phoneOut) ? "▶" : String(row.index + 1)
                textFormat: Text.PlainText
                color: row.playing || row.marked ? page.window.gold : page.window.dim
                font.family: page.window.mono
                font.pixelSize: Sz.t13
            }
            Text {
                x: 52
                width: parent.width - 52 - 80
                anchors.verticalCenter: parent.verticalCenter
                text: row.modelData.title || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: row.playing ? page.window.gold : page.window.parchment
                font.family: page.window.body
                font.pixelSize: Sz.t15
            }
            Text {
                objectName: "addMark"
                anchors.right: parent.right
                anchors.rightMargin: 64
                anchors.verticalCenter: parent.verticalCenter
                visible: hover.hovered
                text: "+"
                textFormat: Text.PlainText
                color: page.window.gold
                font.family: page.window.body
                font.pixelSize: Sz.t18
                TapHandler { onTapped: page.window.openAddOverlay([page.window.enrichTrack(row.modelData, page.rec)]) }
            }
            Text {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: row.modelData.time || ""
                textFormat: Text.PlainText
                color: page.window.dim
                font.family: page.window.mono
                font.pixelSize: Sz.t13
            }
        }
    }

    EditionInfo {
        id: editionInfo
        window: page.window
        sheet: whichSheet
    }
    WorksInfo {
        id: worksInfo
        window: page.window
        page: page
    }
    WhichAlbum {
        id: whichSheet
        objectName: "whichSheet"
        window: page.window
        words: editionInfo
    }
    VersionsInfo {
        id: versionsInfo
        window: page.window
    }

    TransportBar {
        id: transport
        window: page.window
        enabled: !page.sheetOpen
        // The output lives in the button row here; the bar tells the playing format instead.
        formatInRow: true
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
