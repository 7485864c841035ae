import QtQuick
import "wallseams.js" as Seams

// A composer's works on an artist's wall, in the shelf grid's header under the band caption: the
// Works / Albums tabs with a summary line, and the work tiles laid out on the grid's columns.
Column {
    id: wv

    required property var host
    required property var hostGrid
    required property var hostModel
    readonly property var window: host.window

    width: hostGrid.width

    readonly property string summary: {
        var life = host.worksLife
        var head = life && life.length === 2 && life[0] !== "" ? life[0] + "\u2013" + life[1] + " \u00b7 " : ""
        var n = host.worksTotal
        var tail = n > host.works.length ? " \u00b7 the " + host.works.length + " most played here" : ""
        return head + "composer \u00b7 " + n + (n === 1 ? " work" : " works") + tail
    }

    function openWork(row) { window.openWork(row, host.bandArtist) }

    Item {
        id: worksHeader
        objectName: "worksHeader"
        width: wv.hostGrid.width
        height: visible ? 44 : 0
        visible: wv.host.works.length > 0

        Row {
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 26
            Repeater {
                model: wv.hostModel.count > 0 ? [{ label: "Works", works: true }, { label: "Albums", works: false }]
                                              : [{ label: "Works", works: true }]
                delegate: Text {
                    id: tab
                    objectName: "worksTab"
                    required property var modelData
                    readonly property bool on: wv.host.showWorks === modelData.works
                    text: modelData.label
                    textFormat: Text.PlainText
                    font.family: wv.window.body
                    font.pixelSize: Sz.t17
                    color: on ? wv.window.gold : (wsHov.hovered ? wv.window.parchment : wv.window.dim)
                    Rectangle {
                        y: parent.height + 3
                        width: parent.width
                        height: 1
                        color: wv.window.gold
                        visible: tab.on
                    }
                    HoverHandler { id: wsHov; cursorShape: Qt.PointingHandCursor }
                    TapHandler { onTapped: wv.host.showWorks = tab.modelData.works }
                }
            }
        }

        Text {
            objectName: "worksSummary"
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            text: wv.summary
            textFormat: Text.PlainText
            color: wv.window.dim
            font.family: wv.window.body
            font.pixelSize: Sz.t14
        }
    }

    Item {
        id: worksArea
        objectName: "worksArea"
        readonly property int tileH: wv.host.rowH + 30
        readonly property int first: wv.hostGrid.firstSlots.length
        readonly property int rows: wv.host.works.length <= first ? 1
                                    : 1 + Math.ceil((wv.host.works.length - first) / wv.hostGrid.cols)
        width: wv.hostGrid.width
        visible: wv.host.showWorks && wv.host.works.length > 0
        height: visible ? rows * tileH + 24 : 0

        Repeater {
            model: worksArea.visible ? wv.host.works : []
            delegate: Item {
                id: wt
                objectName: "workTile"
                required property var modelData
                required property int index
                readonly property int col: index < worksArea.first ? wv.hostGrid.firstSlots[index]
                                                                   : (index - worksArea.first) % wv.hostGrid.cols
                readonly property int row: index < worksArea.first ? 0
                                                                   : 1 + Math.floor((index - worksArea.first) / wv.hostGrid.cols)
                readonly property int side: wv.host.cell - 20
                readonly property int sleeve: Math.round(side * 0.84)
                // Worked out once per tile: the first three sleeves among the row's folders.
                readonly property var covers: {
                    var out = []
                    var dirs = modelData && modelData.dirs ? modelData.dirs : []
                    for (var i = 0; i < dirs.length && out.length < 3; ++i) {
                        var a = library.albumByDir(dirs[i])
                        if (a && a.cover)
                            out.push(a.cover)
                    }
                    return out
                }
                x: col * wv.host.cell
                y: row * worksArea.tileH + 8
                width: side
                height: worksArea.tileH

                Item {
                    id: stack
                    width: wt.side
                    height: wt.side
                    Repeater {
                        model: Math.max(1, wt.covers.length)
                        delegate: Rectangle {
                            required property int index
                            readonly property int k: Math.max(1, wt.covers.length) - 1 - index
                            readonly property int step: Math.round((wt.side - wt.sleeve) / 2)
                            x: k * step
                            y: (2 - k) * step
                            width: wt.sleeve
                            height: wt.sleeve
                            radius: 4
                            color: Pal.ink13
                            Image {
                                anchors.fill: parent
                                source: wt.covers[parent.k] ? wt.covers[parent.k] : ""
                                sourceSize.width: 360
                                sourceSize.height: 360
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
                                radius: 4
                                color: Pal.grey02
                                opacity: 0.12 * parent.k
                            }
                        }
                    }
                }

                Text {
                    id: wtTitle
                    objectName: "wtTitle"
                    x: 0
                    y: stack.height + 8
                    width: wt.side
                    text: wt.modelData && wt.modelData.title ? wt.modelData.title : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: wv.window.body
                    font.pixelSize: Sz.t15
                    color: wtHov.hovered ? wv.window.gold : wv.window.parchment
                }
                Text {
                    objectName: "wtCatno"
                    readonly property string catno: wt.modelData && wt.modelData.catno ? String(wt.modelData.catno) : ""
                    x: 0
                    anchors.top: wtTitle.bottom
                    anchors.topMargin: 3
                    width: wt.side - wtChip.implicitWidth - 8
                    text: catno !== "" && wtTitle.text.indexOf(catno) < 0 ? catno : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: wv.window.dim
                    font.family: wv.window.body
                    font.pixelSize: Sz.t13
                }
                Text {
                    id: wtChip
                    objectName: "wtChip"
                    readonly property int n: wt.modelData && wt.modelData.perfs ? Number(wt.modelData.perfs) : 0
                    anchors.top: wtTitle.bottom
                    anchors.topMargin: 4
                    anchors.right: parent.right
                    visible: n >= 2
                    text: n + " PERFORMANCES \u203a"
                    textFormat: Text.PlainText
                    color: wv.window.gold
                    font.family: wv.window.mono
                    font.pixelSize: Sz.t11
                    font.letterSpacing: 1.5
                }
                HoverHandler {
                    id: wtHov
                    enabled: !wv.window.workPage
                    cursorShape: Qt.PointingHandCursor
                }
                TapHandler {
                    enabled: !wv.window.workPage
                    onTapped: wv.openWork(wt.modelData)
                }
            }
        }
    }
}
