import QtQuick
import QtQuick.Controls
import Velmora 1.0

// The wizard's first step: what is shared and for whom. It only edits the wizard's state.
Column {
    id: what
    required property var wiz
    readonly property var window: wiz.window
    spacing: 10

    function countText(n) { return n + (n === 1 ? " δίσκος" : " δίσκοι") }
    function addByDialog() {
        if (!wiz.nativePicker || !wiz.pickerLoader.item.tryOpen())
            wiz.manualPathOpen = true
    }
    function addTyped() {
        if (manualPath.text === "")
            return
        wiz.addFolder(manualPath.text)
        manualPath.text = ""
        wiz.manualPathOpen = false
    }

    Text {
        text: "ΤΙ ΜΟΙΡΑΖΕΣΑΙ"
        textFormat: Text.PlainText
        color: Pal.gold11
        font.family: what.window.mono
        font.pixelSize: Sz.t9
        font.letterSpacing: 1.5
    }
    ShareCreate.ScopeChoice {
        objectName: "scopeLibrary"
        width: what.width
        body: what.window.body
        title: "Όλη τη βιβλιοθήκη"
        desc: "Όλη σου η μουσική. Μόνο έτσι επιτρέπεται ραδιόφωνο."
        selected: what.wiz.scopeMode === 0
        onPicked: what.wiz.scopeMode = 0
    }
    ShareCreate.ScopeChoice {
        objectName: "scopeFolders"
        width: what.width
        body: what.window.body
        title: "Διάλεξε φακέλους"
        desc: "Έναν ή πολλούς: ό,τι μουσική έχουν σαρωθεί από κάτω."
        selected: what.wiz.scopeMode === 1
        onPicked: {
            what.wiz.scopeMode = 1
            what.wiz.allowRadio = false
        }
    }
    ShareCreate.ScopeChoice {
        objectName: "scopeAlbums"
        width: what.width
        body: what.window.body
        title: "Διάλεξε δίσκους (ΔΟΚΙΜΑΣΤΙΚΟ)"
        desc: "Λίγοι συγκεκριμένοι δίσκοι, με αναζήτηση. Ίσως αφαιρεθεί αργότερα."
        selected: what.wiz.scopeMode === 2
        onPicked: {
            what.wiz.scopeMode = 2
            what.wiz.allowRadio = false
        }
    }

    Column {
        objectName: "folderBlock"
        width: what.width
        spacing: 8
        topPadding: 4
        visible: what.wiz.scopeMode === 1
        ListView {
            id: folderList
            objectName: "folderList"
            width: parent.width
            height: Math.min(contentHeight, 160)
            clip: true
            reuseItems: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            visible: what.wiz.folderRoots.length > 0
            model: what.wiz.folderRoots
            delegate: Rectangle {
                id: folderRow
                required property var modelData
                objectName: "folderRow"
                width: folderList.width
                height: 34
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: Pal.ink38
                Row {
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 20
                    spacing: 8
                    Text {
                        objectName: "folderName"
                        width: parent.width - folderCount.implicitWidth - folderX.implicitWidth - 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: folderRow.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        color: Pal.paper12
                        font.family: what.window.body
                        font.pixelSize: Sz.t14
                    }
                    Text {
                        id: folderCount
                        objectName: "folderCount"
                        anchors.verticalCenter: parent.verticalCenter
                        text: what.countText(folderRow.modelData.count)
                        textFormat: Text.PlainText
                        color: folderRow.modelData.count > 0 ? Pal.grey04 : Pal.paper01
                        font.family: what.window.mono
                        font.pixelSize: Sz.t10
                    }
                    Text {
                        id: folderX
                        objectName: "folderRemove"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "×"
                        textFormat: Text.PlainText
                        color: Pal.grey04
                        font.pixelSize: Sz.t15
                        TapHandler { onTapped: what.wiz.removeFolder(folderRow.modelData.path) }
                    }
                }
            }
        }
        Text {
            objectName: "noFolders"
            visible: what.wiz.folderRoots.length === 0
            text: "Δεν έχεις προσθέσει κανέναν φάκελο ακόμη."
            textFormat: Text.PlainText
            color: Pal.grey04
            font.family: what.window.body
            font.italic: true
            font.pixelSize: Sz.t13
        }
        Text {
            objectName: "addFolder"
            text: "+ πρόσθεσε φάκελο"
            textFormat: Text.PlainText
            color: Pal.gold24
            font.family: what.window.body
            font.pixelSize: Sz.t14
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: what.addByDialog() }
        }
        Row {
            objectName: "manualRow"
            width: parent.width
            spacing: 8
            visible: what.wiz.manualPathOpen
            TextField {
                id: manualPath
                objectName: "manualPath"
                width: parent.width - 70
                placeholderText: "/απόλυτη/διαδρομή/φακέλου"
                placeholderTextColor: Pal.gold03
                color: Pal.paper12
                font.family: what.window.body
                font.pixelSize: Sz.t13
                background: Rectangle {
                    color: Pal.ink04
                    radius: 6
                    border.width: 1
                    border.color: Pal.ink49
                }
                VeFieldMenu { field: manualPath }
            }
            Text {
                objectName: "addTyped"
                anchors.verticalCenter: parent.verticalCenter
                text: "Πρόσθεσε"
                textFormat: Text.PlainText
                color: Pal.gold24
                font.family: what.window.body
                font.pixelSize: Sz.t14
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: what.addTyped() }
            }
        }
    }

    ShareCreateAlbums {
        objectName: "albumBlock"
        width: what.width
        wiz: what.wiz
        visible: what.wiz.scopeMode === 2
    }

    Text {
        topPadding: 6
        text: "ΓΙΑ ΠΟΙΟΝ (ΥΠΟΧΡΕΩΤΙΚΟ)"
        textFormat: Text.PlainText
        color: Pal.gold11
        font.family: what.window.mono
        font.pixelSize: Sz.t9
        font.letterSpacing: 1.5
    }
    TextField {
        id: nameField
        objectName: "nameField"
        width: what.width
        text: what.wiz.personName
        onTextChanged: what.wiz.personName = text
        placeholderText: "π.χ. Λευτέρης"
        placeholderTextColor: Pal.gold03
        color: Pal.paper12
        font.family: what.window.body
        font.pixelSize: Sz.t16
        background: Rectangle {
            color: Pal.ink04
            radius: 8
            border.width: 1
            border.color: Pal.ink49
        }
        VeFieldMenu { field: nameField }
    }
    Text {
        objectName: "nameHint"
        width: what.width
        visible: what.wiz.personName.trim() === ""
        text: "Το όνομα ομαδοποιεί τις συσκευές του· χρειάζεται για να ξέρεις ποιον να πάρεις πίσω."
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: Pal.red13
        font.family: what.window.body
        font.pixelSize: Sz.t12
    }
    Rectangle {
        objectName: "continueBtn"
        width: what.width
        height: 38
        radius: 19
        color: what.wiz.canContinueStep1 ? Pal.gold24 : Pal.ink37
        Text {
            anchors.centerIn: parent
            text: "Συνέχεια →"
            textFormat: Text.PlainText
            color: what.wiz.canContinueStep1 ? Pal.ink17 : Pal.gold03
            font.family: what.window.body
            font.pixelSize: Sz.t15
        }
        HoverHandler { cursorShape: what.wiz.canContinueStep1 ? Qt.PointingHandCursor : Qt.ArrowCursor }
        TapHandler {
            enabled: what.wiz.canContinueStep1
            onTapped: what.wiz.step = 2
        }
    }
}
