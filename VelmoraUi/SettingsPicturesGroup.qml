import QtQuick
import "pathtext.js" as PathText

// The pictures group of the settings screen: where the sleeves are kept, what they cost, the room
// of every disk, and moving them there. The move runs in the picture cache's keeper and survives
// the program closing; what shows follows from the keeper's state and the root's chosen target.
Column {
    id: cacheBox
    required property var window
    required property var view
    objectName: "cacheBox"
    visible: view.group === "pictures"
    spacing: 14

    property var info: ({})
    property var vols: []

    readonly property bool moving: pictureCache.cacheMoving
    readonly property int files: info.files || 0
    readonly property bool unfinished: !moving && (info.movingFrom || "") !== ""
    readonly property real moveFraction: pictureCache.cacheMoveTotal > 0
                                         ? Math.max(0, Math.min(1, pictureCache.cacheMoveDone / pictureCache.cacheMoveTotal)) : 0

    function reload() {
        info = pictureCache.cacheInfo()
        vols = pictureCache.storageVolumes()
    }
    function timeLeft(eta) {
        if (eta < 0)
            return ""
        if (eta < 45)
            return " · nearly there"
        return " · ~" + Math.ceil(eta / 60) + " min left"
    }
    function countLine() {
        return files + (files === 1 ? " picture · " : " pictures · ") + (info.size || "-")
            + "   ·   " + (info.freeText || "-") + " free of " + (info.totalText || "-") + " on this disk"
    }

    Component.onCompleted: {
        pictureCache.measureCache()
        reload()
    }
    Connections {
        target: pictureCache
        // While pictures move this comes every ten of them: the disks cannot have changed enough
        // to be worth asking every mount point again.
        function onCacheChanged() {
            cacheBox.info = pictureCache.cacheInfo()
            if (!pictureCache.cacheMoving)
                cacheBox.vols = pictureCache.storageVolumes()
        }
    }

    Text {
        text: "WHERE THE PICTURES LIVE"
        textFormat: Text.PlainText
        color: cacheBox.window.gold
        font.family: cacheBox.window.body
        font.pixelSize: Sz.t14
        font.letterSpacing: 3
    }
    Text {
        width: cacheBox.width
        text: "Sleeves Velmora fetched, and covers taken out of the music files "
              + "themselves, are kept here, never in your music folders. This is the "
              + "only thing Velmora keeps that grows with your library, so it can live "
              + "on whichever disk has the room."
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: cacheBox.window.dim
        font.family: cacheBox.window.body
        font.pixelSize: Sz.t14
    }

    Rectangle {
        width: cacheBox.width
        height: hereCol.height + 28
        radius: 6
        color: Pal.ink19
        border.width: 1
        border.color: Pal.ink56
        Column {
            id: hereCol
            anchors.centerIn: parent
            width: parent.width - 28
            spacing: 6
            Text {
                objectName: "cacheDir"
                width: parent.width
                text: PathText.oneLine(cacheBox.info.dir)
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                color: cacheBox.window.parchment
                font.family: cacheBox.window.mono
                font.pixelSize: Sz.t13
            }
            Text {
                objectName: "cacheCount"
                text: cacheBox.countLine()
                textFormat: Text.PlainText
                color: cacheBox.window.dim
                font.family: cacheBox.window.body
                font.pixelSize: Sz.t13
            }
        }
    }

    Text {
        objectName: "unfinishedNote"
        visible: cacheBox.unfinished
        width: cacheBox.width
        text: "A move was left unfinished. Some pictures are still in " + PathText.oneLine(cacheBox.info.movingFrom)
              + ". Nothing is lost and everything still shows; Velmora can finish whenever you like."
        textFormat: Text.PlainText
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        color: Pal.gold18
        font.family: cacheBox.window.body
        font.pixelSize: Sz.t13
    }
    SettingsPicturesPill {
        objectName: "finishMove"
        visible: cacheBox.unfinished
        window: cacheBox.window
        label: "Finish the move"
        onClicked: pictureCache.continueMove()
    }

    Column {
        objectName: "moveProgress"
        visible: cacheBox.moving
        width: cacheBox.width
        spacing: 6
        Row {
            spacing: 10
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 160
                height: 4
                radius: 2
                color: Pal.ink56
                Rectangle {
                    objectName: "moveBar"
                    width: 160 * cacheBox.moveFraction
                    height: 4
                    radius: 2
                    color: cacheBox.window.gold
                    Behavior on width { NumberAnimation { duration: Sz.gentle } }
                }
            }
            Text {
                objectName: "moveText"
                anchors.verticalCenter: parent.verticalCenter
                text: "moving " + pictureCache.cacheMoveDone + " of " + pictureCache.cacheMoveTotal
                      + cacheBox.timeLeft(pictureCache.cacheMoveEta)
                textFormat: Text.PlainText
                color: cacheBox.window.dim
                font.family: cacheBox.window.body
                font.pixelSize: Sz.t13
                font.italic: true
            }
        }
        Text {
            width: cacheBox.width
            text: "You can close Velmora. Every picture is moved and then followed "
                  + "one at a time, so it simply carries on where it stopped."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Pal.gold12
            font.family: cacheBox.window.body
            font.pixelSize: Sz.t12
            font.italic: true
        }
    }

    Column {
        objectName: "disks"
        visible: !cacheBox.moving
        width: cacheBox.width
        spacing: 8
        Repeater {
            model: cacheBox.vols
            SettingsPicturesDisk {
                window: cacheBox.window
                view: cacheBox.view
                width: cacheBox.width
            }
        }
        Text {
            id: pickLink
            objectName: "cachePickLink"
            text: cacheBox.view.nativeCachePicker ? "or choose any folder…" : "(folder picker unavailable)"
            textFormat: Text.PlainText
            font.underline: cacheBox.view.nativeCachePicker
            color: linkHover.hovered ? cacheBox.window.parchment : Pal.gold12
            font.family: cacheBox.window.body
            font.pixelSize: Sz.t13
            HoverHandler { id: linkHover; cursorShape: Qt.PointingHandCursor }
            TapHandler {
                onTapped: {
                    var view = cacheBox.view
                    if (!view.nativeCachePicker)
                        return
                    if (!view.cachePickerLoader.item.tryOpen())
                        view.cachePickerBroken = true
                }
            }
        }
    }

    SettingsPicturesQuestion {
        visible: cacheBox.view.cacheTarget !== "" && !cacheBox.moving
        window: cacheBox.window
        view: cacheBox.view
        files: cacheBox.files
        size: cacheBox.info.size || ""
        width: cacheBox.width
    }
}
