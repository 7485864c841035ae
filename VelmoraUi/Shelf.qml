import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Velmora 1.0
import "wallseams.js" as Seams

// One shelf of sleeves: an optional heading over a body that is a side-scrolling row or, with
// `wrap`, a grid that scrolls itself; on an artist's wall the body also carries the artist band
// and, for a composer, the works. The shelf pages its albums through its own AlbumPageModel.
// `wall` is the wall's root: `window`, `addOverlay`, `zoneTop`, `worksShowing` and
// `shelfIndexModel` are used.
Column {
    id: shelf

    required property var wall
    readonly property var window: wall.window

    property string genre: ""
    property string bandArtist: ""
    property var bandAlso: []
    property var bandMembers: []
    property var works: []
    property int worksTotal: 0
    property var worksLife: []
    property bool showWorks: false
    property bool worksWanted: false
    readonly property bool worksOn: showWorks && works.length > 0
    property bool stickTop: false
    readonly property int bandH: bandArtist !== "" ? 230 : 0
    readonly property int bandLift: bandArtist !== "" ? wall.zoneTop + 8 : 0
    readonly property real bandFadeFrom: Math.min(0.95, (bandLift + bandH * 0.42) / Math.max(1, bandLift + bandH * 1.9))
    property int faceTick: 0
    readonly property string bandFace: { faceTick; return bandArtist !== "" ? Seams.artistFace(library, bandArtist) : "" }
    readonly property var bandCredit: bandFace !== "" ? Seams.artistFaceCredit(library, bandArtist) : ({})
    readonly property var bandCrate: { faceTick; return bandArtist !== "" && bandFace === "" ? Seams.artistCrate(library, bandArtist) : [] }
    readonly property bool bandShown: bandFace !== "" || bandCrate.length > 0
    property int count: 0
    property bool recent: false
    property bool several: false
    property string order: ""
    readonly property int found: pageModel.count
    property bool wrap: false
    property bool bare: false
    property int viewportHeight: 0
    readonly property int cell: Math.round(188 * window.coverScale) + 20
    readonly property int rowH: Math.round(188 * window.coverScale) + 48 + 26
    readonly property bool overflow: !wrap && ((pageModel.count > 0 ? pageModel.count : count) * cell - 20) > width

    readonly property var pins: {
        if (window.artistFilter !== "" && window.searchQuery === "" && bandCrate.length > 0)
            return Seams.artistCrateFront(library, window.artistFilter)
        return window.pinsFor(recent ? "" : several ? "\u0001versions" : genre)
    }

    width: parent ? parent.width : 0
    spacing: 12

    // A shelf taken away (its list row or its loader goes) while sleeves are still being made in
    // the background: the views let go of them at once. Left alone, the half-made sleeves go on
    // after the shelf's context has gone and are thrown away with "Cannot create delegate".
    property bool leaving: false
    // The views make no sleeve until the shelf itself is whole: a shelf made in the background (a
    // list row in the cache) that goes before it is complete never runs onDestruction, so its
    // sleeves would be left half made as well.
    property bool built: false

    // The line under a sleeve: nothing on the ordinary shelves' own terms, the year on an artist's wall.
    function underFor(a) {
        if (order === "")
            return ""
        if (a && Number(a.year) > 0)
            return String(Number(a.year))
        return order === "year" ? "year unknown" : ""
    }

    property bool bandTaken: false
    function takeBand() {
        bandTaken = true
        bandAlso = []
        bandMembers = []
        works = []
        worksLife = []
        showWorks = false
        worksWanted = window.artistsFrom === "composers" || window.openWorksFirst === true
        window.openWorksFirst = false
        if (bandArtist !== "") {
            Seams.relatedLater(library, bandArtist)
            Seams.composerWorksLater(library, bandArtist)
        }
    }

    function takeWorks(name, v) {
        if (name !== bandArtist)
            return
        var rows = v && v.rows ? v.rows : []
        var worth = rows.length >= 3 || rows.some(function(r) { return Number(r.perfs || 0) >= 2 })
        var noneOwn = pageModel.count === 0
        if (!worth && !(noneOwn && rows.length > 0))
            return
        worksLife = v.life ? v.life : []
        worksTotal = v.total ? v.total : rows.length
        works = rows
        showWorks = worksWanted || noneOwn
    }

    function takeRelated(name, v) {
        if (name !== bandArtist)
            return
        bandAlso = v && v.alsoIn ? v.alsoIn : []
        bandMembers = v && v.members ? v.members : []
    }

    function gridToTop() {
        grid.contentY = grid.originY
    }

    onBandArtistChanged: takeBand()
    // An artist's wall created with its first name takes it once, whichever comes first.
    Component.onCompleted: {
        built = true
        if (bandArtist !== "" && !bandTaken)
            takeBand()
    }
    onWorksOnChanged: wall.worksShowing = worksOn
    Component.onDestruction: {
        if (worksOn)
            wall.worksShowing = false
        leaving = true
    }
    onShowWorksChanged: {
        stickTop = true
        gridToTop()
        worksTop.restart()
    }

    AlbumPageModel {
        id: pageModel
        recent: shelf.recent
        several: shelf.several
        order: shelf.order
        genre: shelf.genre
        libraryTotal: shelf.wall.shelfIndexModel ? (shelf.wall.shelfIndexModel.totalCount || 0) : 0
        artistFilter: shelf.window.artistFilter
        searchQuery: shelf.window.searchQuery
        initialCount: shelf.order !== "" ? -1 : shelf.count
        pinned: shelf.pins
        refreshTick: library.markTick + (shelf.recent || shelf.several ? library.scanTick : 0)
    }

    Timer {
        id: worksTop
        interval: 400
        onTriggered: {
            shelf.gridToTop()
            shelf.stickTop = false
        }
    }

    // Photographs are fetched in the background; ask while the band has nothing to show.
    Timer {
        interval: 2500
        repeat: true
        running: shelf.bandArtist !== "" && !shelf.bandShown
        onTriggered: Seams.fetchArtistFaces(library)
    }

    Connections {
        target: grid
        function onOriginYChanged() { if (shelf.stickTop) shelf.gridToTop() }
        function onContentHeightChanged() { if (shelf.stickTop) shelf.gridToTop() }
    }
    Connections {
        target: library
        ignoreUnknownSignals: true
        function onComposerWorksReady(name, v) { shelf.takeWorks(name, v) }
        function onRelatedReady(name, v) { shelf.takeRelated(name, v) }
        function onFacesReady(tag) {
            if (shelf.bandArtist !== "" && tag === ":artists")
                shelf.faceTick += 1
        }
    }
    // A sleeve that arrives changes its one row; nothing reloads.
    Connections {
        target: typeof sleeves !== "undefined" ? sleeves : null
        ignoreUnknownSignals: true
        function onArtArrived(dir, cover) { pageModel.coverArrived(dir, cover) }
    }

    // ---- Heading ---------------------------------------------------------------------------
    Row {
        id: heading
        objectName: "shelfHeading"
        visible: !shelf.bare
        spacing: 12
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 3
            height: 20
            radius: 1.5
            color: shelf.window.gold
        }
        Text {
            objectName: "shelfTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: shelf.recent ? "Recently added" : shelf.several ? "In several versions" : shelf.genre
            textFormat: Text.PlainText
            color: shelf.window.parchment
            font.family: shelf.window.body
            font.pixelSize: Sz.t23
        }
        Text {
            objectName: "shelfCount"
            anchors.verticalCenter: parent.verticalCenter
            readonly property int n: shelf.several ? shelf.found : shelf.count
            visible: !shelf.recent
            text: n + (n === 1 ? " album" : " albums")
            textFormat: Text.PlainText
            color: shelf.window.gold
            font.family: shelf.window.body
            font.pixelSize: Sz.t12
        }
    }

    // ---- Body ------------------------------------------------------------------------------
    Item {
        id: body
        objectName: "body"
        width: shelf.width
        height: shelf.wrap ? Math.max(shelf.rowH, shelf.viewportHeight - (shelf.bare ? 0 : 56)) : shelf.rowH

        // -- The artist band: photograph or crate fan, behind the grid --
        Item {
            id: bandClip
            objectName: "bandClip"
            x: 0
            y: -shelf.bandLift
            width: parent.width
            height: parent.height + shelf.bandLift
            clip: true
            visible: shelf.bandShown && !shelf.window.workPage
            readonly property real s: grid.contentY - grid.originY

            Item {
                id: bandPhoto
                objectName: "bandPhoto"
                readonly property real aspect: bandImg.implicitHeight > 0 ? bandImg.implicitWidth / bandImg.implicitHeight : 0
                readonly property real want: aspect * height / Math.max(1, parent.width)
                readonly property real frac: shelf.bandFace === "" ? 0.55 : Math.max(0.55, Math.min(0.88, want))
                readonly property real fade: 0.25 - (frac - 0.55) / (0.88 - 0.55) * 0.15
                width: Math.round(parent.width * frac)
                height: Math.round(shelf.bandLift + shelf.bandH * 1.9)
                x: Math.round((parent.width - width) / 2)
                y: -bandClip.s
                visible: shelf.bandShown
                layer.enabled: visible
                layer.effect: OpacityMask { maskSource: bandMaskV }

                Item {
                    anchors.fill: parent
                    layer.enabled: bandPhoto.visible
                    layer.effect: OpacityMask { maskSource: bandMaskH }
                    Item {
                        id: photoBox
                        anchors.fill: parent
                        clip: true
                        Image {
                            id: bandImg
                            objectName: "bandImg"
                            readonly property real sc: implicitWidth > 0 && implicitHeight > 0
                                                       ? Math.max(photoBox.width / implicitWidth, photoBox.height / implicitHeight) : 1
                            source: shelf.bandFace
                            asynchronous: true
                            cache: true
                            sourceSize.width: 1400
                            width: implicitWidth * sc
                            height: implicitHeight * sc
                            x: (photoBox.width - width) / 2
                            y: -(height - photoBox.height) * 0.17
                        }
                    }
                }
            }

            FontMetrics {
                id: bandNameFm
                font.family: shelf.window.body
                font.pixelSize: Sz.t38
            }

            Item {
                id: bandFan
                objectName: "bandFan"
                x: bandPhoto.x
                width: bandPhoto.width
                height: bandPhoto.height
                y: -bandClip.s
                visible: shelf.bandFace === "" && shelf.bandCrate.length > 0
                Repeater {
                    model: bandFan.visible ? shelf.bandCrate.length : 0
                    delegate: Rectangle {
                        required property int index
                        readonly property real mid: (shelf.bandCrate.length - 1) / 2
                        readonly property real off: index - mid
                        readonly property real side: shelf.bandH * 0.95 * 1.25
                        width: side
                        height: side
                        radius: 5
                        color: Pal.grey02
                        x: (bandFan.width - side) / 2
                        y: shelf.bandLift + 0.55 * shelf.bandH - bandNameFm.xHeight + Math.abs(off) * 0.05 * shelf.bandH
                        z: 10 - 2 * Math.abs(off)
                        rotation: 11 * off
                        transformOrigin: Item.Bottom
                        Image {
                            anchors.fill: parent
                            source: shelf.bandCrate[index] ? shelf.bandCrate[index] : ""
                            sourceSize.width: 400
                            sourceSize.height: 400
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            cache: true
                            onStatusChanged: {
                                if (status === Image.Error)
                                    Seams.coverUnreadable(typeof coverRepair !== "undefined" ? coverRepair : null, source)
                            }
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 5
                            color: Pal.grey02
                            opacity: 0.14 * Math.abs(off)
                        }
                    }
                }
            }

            Rectangle {
                x: bandPhoto.x
                width: bandPhoto.width
                height: shelf.bandLift + 40
                y: -bandClip.s
                gradient: Gradient {
                    GradientStop { position: 0.0; color: Pal.veil03 }
                    GradientStop { position: 1.0; color: Pal.veil01 }
                }
            }
        }

        // Masks: never drawn, they exist as textures for the band's two fades.
        Rectangle {
            id: bandMaskV
            width: bandPhoto.width
            height: shelf.bandArtist !== "" ? bandPhoto.height : 0
            visible: false
            layer.enabled: true
            readonly property real f: shelf.bandFadeFrom
            gradient: Gradient {
                GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 1) }
                GradientStop { position: bandMaskV.f; color: Qt.rgba(0, 0, 0, 1) }
                GradientStop { position: bandMaskV.f + (0.96 - bandMaskV.f) * 0.25; color: Qt.rgba(0, 0, 0, 0.844) }
                GradientStop { position: bandMaskV.f + (0.96 - bandMaskV.f) * 0.5; color: Qt.rgba(0, 0, 0, 0.5) }
                GradientStop { position: bandMaskV.f + (0.96 - bandMaskV.f) * 0.75; color: Qt.rgba(0, 0, 0, 0.156) }
                GradientStop { position: 0.96; color: Qt.rgba(0, 0, 0, 0) }
                GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0) }
            }
        }
        Rectangle {
            id: bandMaskH
            width: bandPhoto.width
            height: shelf.bandArtist !== "" ? bandPhoto.height : 0
            visible: false
            layer.enabled: true
            readonly property real f: bandPhoto.fade
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0) }
                GradientStop { position: bandMaskH.f * 0.25; color: Qt.rgba(0, 0, 0, 0.156) }
                GradientStop { position: bandMaskH.f * 0.5; color: Qt.rgba(0, 0, 0, 0.5) }
                GradientStop { position: bandMaskH.f * 0.75; color: Qt.rgba(0, 0, 0, 0.844) }
                GradientStop { position: bandMaskH.f; color: Qt.rgba(0, 0, 0, 1) }
                GradientStop { position: 1 - bandMaskH.f; color: Qt.rgba(0, 0, 0, 1) }
                GradientStop { position: 1 - bandMaskH.f * 0.75; color: Qt.rgba(0, 0, 0, 0.844) }
                GradientStop { position: 1 - bandMaskH.f * 0.5; color: Qt.rgba(0, 0, 0, 0.5) }
                GradientStop { position: 1 - bandMaskH.f * 0.25; color: Qt.rgba(0, 0, 0, 0.156) }
                GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0) }
            }
        }

        // -- The grid --
        GridView {
            id: grid
            objectName: "shelfGrid"
            readonly property int cols0: Math.max(1, Math.floor((shelf.width + 20) / shelf.cell))
            readonly property int pad: Math.max(0, Math.floor((shelf.width - (cols0 * shelf.cell - 20)) / 2))
            readonly property int cols: Math.max(1, Math.floor(width / cellWidth))
            readonly property var holes: {
                if (!bandClip.visible)
                    return []
                var f = bandPhoto.fade * 0.72
                var l = bandPhoto.x + bandPhoto.width * f
                var r = bandPhoto.x + bandPhoto.width * (1 - f)
                var out = []
                for (var c = 0; c < cols; ++c) {
                    var a = grid.x + c * cellWidth
                    var b = a + shelf.cell - 20
                    if (b > l && a < r)
                        out.push(c)
                }
                if (out.length === cols)
                    out = cols >= 3 ? out.slice(1, cols - 1) : []
                return out
            }
            readonly property var firstSlots: {
                var out = []
                for (var c = 0; c < cols; ++c)
                    if (holes.indexOf(c) < 0)
                        out.push(c)
                return out
            }

            reuseItems: true
            visible: shelf.wrap
            x: pad
            y: 0
            width: Math.max(shelf.width - pad, 1)
            height: body.height
            clip: true
            cellWidth: Math.min(shelf.cell, Math.floor(width / cols0))
            cellHeight: shelf.rowH
            cacheBuffer: shelf.rowH * 2
            boundsBehavior: Flickable.StopAtBounds
            model: shelf.built && !shelf.leaving && shelf.wrap && !(shelf.showWorks && shelf.works.length > 0) ? pageModel : null
            bottomMargin: holes.length > 0 ? shelf.rowH : 0
            displayMarginBeginning: holes.length > 0 ? shelf.rowH : 0
            ScrollBar.vertical: VeScrollBar {}
            header: gridHeader

            delegate: Sleeve {
                id: tile
                required property var model
                required property int index
                readonly property int slot: grid.holes.length === 0 ? index
                                          : (index < grid.firstSlots.length ? grid.firstSlots[index] : index + grid.holes.length)
                wall: shelf.wall
                albumData: model.albumData
                title: model.title
                artist: model.artist
                base: model.base ? model.base : Pal.ink46
                accent: model.accent ? model.accent : Pal.gold22
                badge: model.badge
                cover: model.cover
                notAllHere: model.notAllHere === true
                artistLine: shelf.order === ""
                under: shelf.underFor(model.albumData)
                transform: Translate {
                    x: (tile.slot % grid.cols - tile.index % grid.cols) * grid.cellWidth
                    y: (Math.floor(tile.slot / grid.cols) - Math.floor(tile.index / grid.cols)) * grid.cellHeight
                }
            }
        }

        // The grid scrolls by the wall's own wheel steps, at once and without momentum.
        MouseArea {
            objectName: "gridWheel"
            x: grid.x
            width: grid.width
            height: grid.height
            visible: shelf.wrap
            acceptedButtons: Qt.NoButton
            onWheel: function(wheel) {
                shelf.stickTop = false
                var top = grid.originY
                var bottom = Math.max(top, top + grid.contentHeight + grid.bottomMargin - grid.height)
                grid.contentY = Math.max(top, Math.min(bottom, grid.contentY - shelf.window.wheelPx(wheel, false)))
                wheel.accepted = true
            }
        }

        // -- The side-scrolling row --
        ListView {
            id: shelfFlick
            objectName: "shelfRow"
            visible: !shelf.wrap
            anchors.fill: parent
            orientation: ListView.Horizontal
            clip: true
            spacing: 20
            topMargin: 6
            cacheBuffer: 2 * shelf.cell
            boundsBehavior: Flickable.StopAtBounds
            model: shelf.built && !shelf.leaving && !shelf.wrap ? pageModel : null
            Behavior on contentX {
                enabled: !shelfFlick.dragging && !shelfFlick.flicking
                NumberAnimation { duration: Sz.gentle; easing.type: Easing.OutCubic }
            }
            ScrollBar.horizontal: VeScrollBar {
                objectName: "hbar"
                policy: ScrollBar.AlwaysOn
                visible: shelf.overflow
            }
            delegate: Sleeve {
                required property var model
                required property int index
                wall: shelf.wall
                albumData: model.albumData
                title: model.title
                artist: model.artist
                base: model.base ? model.base : Pal.ink46
                accent: model.accent ? model.accent : Pal.gold22
                badge: model.badge
                cover: model.cover
                notAllHere: model.notAllHere === true
                artistLine: shelf.order === ""
                under: shelf.underFor(model.albumData)
            }
        }

        Rectangle {
            id: leftArrow
            objectName: "leftArrow"
            visible: !shelf.wrap && shelf.overflow && shelfFlick.contentX > 2
            x: 2
            y: Math.round(96 * shelf.window.coverScale) - 18
            width: 36
            height: 36
            radius: 18
            color: laH.hovered ? shelf.window.gold : Pal.veil06
            border.width: 1
            border.color: Pal.ink61
            Text {
                anchors.centerIn: parent
                text: "\u2039"
                textFormat: Text.PlainText
                font.pixelSize: Sz.t24
                color: laH.hovered ? Pal.ink17 : shelf.window.parchment
            }
            HoverHandler { id: laH; cursorShape: Qt.PointingHandCursor }
            MouseArea {
                anchors.fill: parent
                onClicked: shelfFlick.contentX = Math.max(0, shelfFlick.contentX - 0.85 * shelfFlick.width)
            }
        }
        Rectangle {
            id: rightArrow
            objectName: "rightArrow"
            visible: !shelf.wrap && shelf.overflow && shelfFlick.contentX < shelfFlick.contentWidth - shelfFlick.width - 2
            x: parent.width - width - 2
            y: Math.round(96 * shelf.window.coverScale) - 18
            width: 36
            height: 36
            radius: 18
            color: raH.hovered ? shelf.window.gold : Pal.veil06
            border.width: 1
            border.color: Pal.ink61
            Text {
                anchors.centerIn: parent
                text: "\u203a"
                textFormat: Text.PlainText
                font.pixelSize: Sz.t24
                color: raH.hovered ? Pal.ink17 : shelf.window.parchment
            }
            HoverHandler { id: raH; cursorShape: Qt.PointingHandCursor }
            MouseArea {
                anchors.fill: parent
                onClicked: shelfFlick.contentX = Math.min(shelfFlick.contentWidth - shelfFlick.width,
                                                          shelfFlick.contentX + 0.85 * shelfFlick.width)
            }
        }
    }

    // ---- The grid's header: band caption, works tabs and works ------------------------------
    Component {
        id: gridHeader
        Column {
            width: grid.width

            Item {
                id: bandCaption
                objectName: "bandCaption"
                width: grid.width
                height: shelf.bandH
                visible: shelf.bandH > 0

                Text {
                    objectName: "bandName"
                    x: 6
                    width: parent.width - 12
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 26 + (relFlow.visible ? relFlow.height + 4 : 0)
                    text: shelf.bandArtist
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: shelf.window.parchment
                    font.family: shelf.window.body
                    font.pixelSize: Sz.t38
                    style: Text.Raised
                    styleColor: Pal.veil03
                }

                Column {
                    id: relFlow
                    objectName: "relFlow"
                    x: 8
                    width: parent.width - 16
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 26
                    spacing: 2
                    visible: shelf.bandAlso.length > 0 || shelf.bandMembers.length > 0
                    Repeater {
                        model: [["Also in", shelf.bandAlso], ["Members", shelf.bandMembers]]
                        delegate: Row {
                            id: relRow
                            required property var modelData
                            readonly property var names: modelData[1] || []
                            visible: names.length > 0
                            spacing: 8
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: relRow.modelData[0]
                                textFormat: Text.PlainText
                                color: shelf.window.dim
                                font.family: shelf.window.body
                                font.pixelSize: Sz.t14
                                style: Text.Raised
                                styleColor: Pal.veil03
                            }
                            Repeater {
                                model: relRow.names.length === 0 ? []
                                     : relRow.names.length === 1 ? [relRow.names[0]]
                                     : [relRow.names[0], "+" + (relRow.names.length - 1) + " more"]
                                delegate: Rectangle {
                                    id: cap
                                    objectName: "cap"
                                    required property string modelData
                                    required property int index
                                    readonly property bool more: index === 1
                                    width: capTxt.implicitWidth + 24
                                    height: capTxt.implicitHeight + 8
                                    radius: height / 2
                                    color: Qt.rgba(0.055, 0.04, 0.024, 0.72)
                                    border.width: 1
                                    border.color: capHov.hovered ? shelf.window.gold
                                                : more ? Qt.rgba(0.80, 0.75, 0.6, 0.25) : Qt.rgba(0.94, 0.78, 0.45, 0.28)
                                    Text {
                                        id: capTxt
                                        anchors.centerIn: parent
                                        text: cap.modelData
                                        textFormat: Text.PlainText
                                        color: cap.more ? shelf.window.dim : shelf.window.gold
                                        font.family: shelf.window.body
                                        font.pixelSize: Sz.t14
                                    }
                                    HoverHandler { id: capHov; cursorShape: Qt.PointingHandCursor }
                                    TapHandler {
                                        onTapped: {
                                            if (cap.more)
                                                capMenu.popup()
                                            else
                                                shelf.window.artistFilter = cap.modelData
                                        }
                                    }
                                    VeMenu {
                                        id: capMenu
                                        Instantiator {
                                            model: relRow.names
                                            delegate: VeMenuItem {
                                                required property string modelData
                                                text: modelData
                                                onTriggered: shelf.window.artistFilter = modelData
                                            }
                                            onObjectAdded: function(i, o) { capMenu.insertItem(i, o) }
                                            onObjectRemoved: function(i, o) { capMenu.removeItem(o) }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                Text {
                    objectName: "creditLine"
                    readonly property string line: !shelf.bandCredit ? ""
                        : shelf.window.creditLine(shelf.bandCredit.author || "", shelf.bandCredit.licence || "")
                    x: 8
                    width: parent.width - 16
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    visible: line !== ""
                    text: line
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Pal.gold03
                    font.family: shelf.window.body
                    font.pixelSize: Sz.t12
                    font.italic: true
                }
            }

            WorksView {
                host: shelf
                hostGrid: grid
                hostModel: pageModel
            }
        }
    }
}
