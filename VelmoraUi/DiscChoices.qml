import QtQuick

// What a disc image offers to hear: the area of an SACD, the record of a Blu-ray that holds several,
// and the way (stereo or surround, lossless or lossy) of a DVD-Audio or a Blu-ray record.
Column {
    id: choices
    required property var window
    spacing: 10
    readonly property var first: {
        var list = window.album && window.album.tracklist ? window.album.tracklist : []
        return list.length > 0 ? list[0] : null
    }
    readonly property alias dvdaWays: dvdaWays

    component Pill: Rectangle {
        id: pillRect
        property string text: ""
        property bool lit: false
        signal tapped()
        height: 30
        radius: 15
        width: pillText.implicitWidth + 26
        color: lit ? choices.window.gold : Pal.grey02
        border.width: 1
        border.color: lit ? choices.window.gold : Pal.ink56
        Text {
            id: pillText
            anchors.centerIn: parent
            text: pillRect.text
            textFormat: Text.PlainText
            color: pillRect.lit ? Pal.ink17 : choices.window.dim
            font.family: choices.window.body
            font.pixelSize: Sz.t13
        }
        TapHandler { onTapped: pillRect.tapped() }
    }

    Row {
        id: areaRow
        objectName: "areaRow"
        spacing: 8
        readonly property int mchCh: choices.first && choices.first.mchChannels ? Number(choices.first.mchChannels) : 0
        readonly property string mchName: mchCh === 6 ? "5.1" : mchCh === 5 ? "5.0" : mchCh + "ch"
        property bool mchNative: false
        function ask() { mchNative = mchCh > 0 ? engine.outputSupportsChannels(mchCh) === true : false }
        onMchChChanged: ask()
        Component.onCompleted: ask()
        Connections {
            target: engine
            ignoreUnknownSignals: true
            function onDeviceChanged() { areaRow.ask() }
        }
        visible: !!choices.first && choices.first.sacd === true && mchCh > 2 && choices.first.hasStereo === true
        Pill {
            objectName: "area0"
            text: "Stereo"
            lit: choices.window.npActiveArea === 0
            onTapped: choices.window.playArea(0)
        }
        Pill {
            objectName: "area1"
            text: areaRow.mchName + (areaRow.mchNative ? "" : " → downmix")
            lit: choices.window.npActiveArea === 1
            onTapped: choices.window.playArea(1)
        }
    }

    Column {
        id: bdRecords
        objectName: "bdRecords"
        width: parent.width
        spacing: 6
        readonly property string disc: choices.first && choices.first.bluray === true && choices.first.bdDisc
                                       ? String(choices.first.bdDisc) : ""
        readonly property int current: choices.first && choices.first.record ? Number(choices.first.record) : 0
        property var list: []
        property int ticket: 0
        visible: list.length > 1
        function refresh() {
            ticket += 1
            list = []
            engine.requestBlurayRecords(disc, ticket)
        }
        onDiscChanged: refresh()
        Component.onCompleted: refresh()
        function pick(record) {
            if (disc === "" || record === current)
                return
            library.chooseBlurayRecord(disc, record)
            var fresh = library.albumByDir(disc)
            if (fresh && fresh.path)
                choices.window.album = choices.window.albumWithTracks(fresh)
            refresh()
        }
        Connections {
            target: engine
            ignoreUnknownSignals: true
            function onBlurayRecordsReady(ticket, records) {
                if (ticket === bdRecords.ticket)
                    bdRecords.list = records
            }
        }
        Text {
            text: "IN THIS BOX"
            bottomPadding: 4
            textFormat: Text.PlainText
            color: choices.window.gold
            font.family: choices.window.mono
            font.pixelSize: Sz.t10
            font.letterSpacing: 2
        }
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: bdRecords.list
                Rectangle {
                    required property var modelData
                    readonly property bool lit: Number(modelData.record) === bdRecords.current
                    objectName: "bdRecord-" + modelData.record
                    height: 30
                    radius: 15
                    width: recordRow.implicitWidth + 26
                    color: lit ? Pal.ink41 : recordHover.hovered ? Pal.ink33 : "transparent"
                    border.width: 1
                    border.color: lit ? choices.window.gold : Pal.ink66
                    Row {
                        id: recordRow
                        anchors.centerIn: parent
                        spacing: 7
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.tracks + " tracks"
                            textFormat: Text.PlainText
                            color: parent.parent.lit ? choices.window.parchment : choices.window.dim
                            font.family: choices.window.body
                            font.pixelSize: Sz.t14
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.label || ""
                            textFormat: Text.PlainText
                            color: parent.parent.lit ? choices.window.gold : Pal.gold13
                            font.family: choices.window.mono
                            font.pixelSize: Sz.t11
                        }
                    }
                    HoverHandler { id: recordHover }
                    TapHandler { onTapped: bdRecords.pick(Number(modelData.record)) }
                }
            }
        }
    }

    Column {
        id: dvdaWays
        objectName: "dvdaWays"
        width: parent.width
        spacing: 2
        readonly property string iso: choices.first && choices.first.dvda === true && choices.first.iso ? String(choices.first.iso) : ""
        readonly property string bdDisc: choices.first && choices.first.bluray === true && choices.first.bdDisc
                                         ? String(choices.first.bdDisc) : ""
        readonly property int bdRecord: bdDisc !== "" && choices.first.record ? Number(choices.first.record) : 0
        property var ways: []
        property int chosen: -1
        property int ticket: 0
        visible: ways.length > 1
        function refresh() {
            ticket += 1
            ways = []
            chosen = -1
            engine.requestWays(bdDisc !== "" ? "" : iso, bdDisc, bdRecord, ticket)
        }
        onIsoChanged: refresh()
        onBdDiscChanged: refresh()
        onBdRecordChanged: refresh()
        Component.onCompleted: refresh()
        Connections {
            target: engine
            ignoreUnknownSignals: true
            function onWaysReady(ticket, list, chosen) {
                if (ticket !== dvdaWays.ticket)
                    return
                dvdaWays.ways = list
                dvdaWays.chosen = chosen
            }
            function onDeviceChanged() { dvdaWays.refresh() }
        }
        // The same track goes on from where it was, in the new way.
        function reopen(play) {
            var pos = engine.position
            var paused = engine.paused
            play()
            if (pos > 0)
                engine.seek(pos)
            if (paused)
                engine.pause()
            choices.window.maybeQueueNext()
        }
        function pick(index) {
            var w = choices.window
            var t = w.npIndex >= 0 && w.npList && w.npIndex < w.npList.length ? w.npList[w.npIndex] : null
            var sounding = engine.playing || engine.paused
            if (bdDisc !== "") {
                engine.setBlurayChoice(bdDisc, bdRecord, index)
                chosen = index
                var times = engine.blurayTrackTimes(bdDisc, bdRecord, index)
                var list = w.album && w.album.tracklist ? w.album.tracklist : []
                if (list.length > 0 && times && times.length === list.length) {
                    var fresh = []
                    for (var i = 0; i < list.length; ++i) {
                        var e = Object.assign({}, list[i])
                        e.time = times[i].time
                        e.playlist = times[i].playlist
                        fresh.push(e)
                    }
                    var copy = Object.assign({}, w.album)
                    copy.tracklist = fresh
                    w.album = copy
                }
                if (t && t.bluray === true && t.bdDisc === bdDisc && sounding)
                    reopen(function() { engine.playBluray(t.bdDisc, t.record || 0, t.track) })
                return
            }
            if (iso === "")
                return
            engine.setDvdAudioChoice(iso, index)
            chosen = index
            if (t && t.dvda === true && t.iso === iso && sounding)
                reopen(function() { engine.playDvdAudio(t.iso, t.track) })
        }
        Text {
            text: "ON THIS DISC"
            bottomPadding: 6
            textFormat: Text.PlainText
            color: choices.window.gold
            font.family: choices.window.mono
            font.pixelSize: Sz.t10
            font.letterSpacing: 2
        }
        Repeater {
            model: dvdaWays.ways
            Rectangle {
                required property var modelData
                readonly property bool on: dvdaWays.chosen >= 0 ? Number(modelData.index) === dvdaWays.chosen
                                                                : modelData.best === true
                objectName: "way-" + modelData.index
                width: dvdaWays.width
                height: 34
                radius: 6
                color: wayHover.hovered ? Pal.ink33 : "transparent"
                Row {
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 12
                        height: 12
                        radius: 6
                        color: "transparent"
                        border.width: 1
                        border.color: parent.parent.on ? choices.window.gold : Pal.gold03
                        Rectangle {
                            anchors.centerIn: parent
                            width: 6
                            height: 6
                            radius: 3
                            visible: parent.parent.parent.on
                            color: choices.window.gold
                        }
                    }
                    Text {
                        width: 150
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.label || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: parent.parent.on ? choices.window.parchment : choices.window.dim
                        font.family: choices.window.body
                        font.pixelSize: Sz.t15
                    }
                    Text {
                        width: 150
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.detail || ""
                        textFormat: Text.PlainText
                        color: Pal.gold13
                        font.family: choices.window.mono
                        font.pixelSize: Sz.t11
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.note || ""
                        textFormat: Text.PlainText
                        color: parent.parent.on ? choices.window.gold : Pal.gold13
                        font.family: choices.window.body
                        font.pixelSize: Sz.t13
                    }
                }
                HoverHandler { id: wayHover }
                TapHandler { onTapped: dvdaWays.pick(Number(modelData.index)) }
            }
        }
    }
}
