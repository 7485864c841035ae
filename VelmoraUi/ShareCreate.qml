import QtQuick
import QtQuick.Controls
import Velmora 1.0

// The wizard that lends a part of the library to one friend: what and for whom, the rules, then
// the link. The root holds every bit of its state; the steps read and write it and call the
// functions below. Exactly one creation call per tap of step two's button: a retry of the link
// only asks for a new invitation to the share already made.
Popup {
    id: wiz
    required property var window

    property int step: 1
    property int scopeMode: 0
    property string personName: ""
    property var folderRoots: []
    property var selectedAlbums: []
    property int deviceCap: 5
    property bool allowRadio: false
    property bool tosAccepted: false
    property string createError: ""
    property string resultShareId: ""
    property string resultLink: ""
    property string createNotice: ""
    property bool linkAttempted: false
    readonly property bool nativePicker: pickerLoader.status === Loader.Ready
    property bool manualPathOpen: false
    readonly property bool canContinueStep1: personName.trim() !== ""
        && (scopeMode === 0 || (scopeMode === 1 && folderRoots.length > 0)
            || (scopeMode === 2 && selectedAlbums.length > 0))

    readonly property alias pickerLoader: pickerLoader

    function reset() {
        step = 1
        scopeMode = 0
        personName = ""
        folderRoots = []
        selectedAlbums = []
        allowRadio = false
        deviceCap = 5
        tosAccepted = false
        createError = ""
        resultShareId = ""
        resultLink = ""
        createNotice = ""
        linkAttempted = false
        manualPathOpen = false
    }
    function openFresh() {
        reset()
        open()
    }

    function addFolder(path) {
        for (var i = 0; i < folderRoots.length; ++i) {
            if (folderRoots[i].path === path)
                return
        }
        var count = shares.albumsUnderFolder(path)
        var name = path.substring(path.lastIndexOf("/") + 1)
        if (name === "")
            name = path
        folderRoots = folderRoots.concat([{ path: path, name: name, count: count }])
    }
    function removeFolder(path) {
        folderRoots = folderRoots.filter(function(f) { return f.path !== path })
    }
    function addAlbum(path, title, artist) {
        for (var i = 0; i < selectedAlbums.length; ++i) {
            if (selectedAlbums[i].path === path)
                return
        }
        selectedAlbums = selectedAlbums.concat([{ path: path, title: title, artist: artist }])
    }
    function removeAlbum(path) {
        selectedAlbums = selectedAlbums.filter(function(a) { return a.path !== path })
    }

    function doCreate() {
        createError = ""
        createNotice = ""
        var name = personName.trim()
        var id
        if (scopeMode === 0)
            id = shares.createAlbums(name, [], allowRadio)
        else if (scopeMode === 1)
            id = shares.createFolders(name, folderRoots.map(function(f) { return f.path }))
        else
            id = shares.createAlbums(name, selectedAlbums.map(function(a) { return a.path }))
        if (!id) {
            createError = shares.lastError
            return
        }
        resultShareId = id
        createNotice = shares.lastError
        requestLink()
        step = 3
    }
    // Never creates: a retry is a new invitation to the same share.
    function requestLink() {
        resultLink = shares.inviteLink(resultShareId, personName.trim(), deviceCap)
        linkAttempted = true
    }

    modal: true
    // Escape reaches the popup on every step, whatever was tapped last.
    focus: true
    anchors.centerIn: Overlay.overlay
    width: 400
    padding: 22
    closePolicy: Popup.CloseOnEscape
    height: Math.min(Overlay.overlay ? Overlay.overlay.height - 40 : 720,
                     mainCol.implicitHeight + topPadding + bottomPadding)
    background: PopupGround { color: Pal.ink22; radius: 16; border.color: Pal.ink59 }

    // The wizard's own picker, so a folder chosen here goes to this list only.
    Loader {
        id: pickerLoader
        objectName: "pickerLoader"
        source: "FolderPicker.qml"
    }
    Connections {
        target: pickerLoader.item
        ignoreUnknownSignals: true
        function onPicked(path) { wiz.addFolder(path) }
        function onNoDialog() { wiz.manualPathOpen = true }
    }

    // A card of a radio group: it only reports the tap; the owner decides what is chosen.
    component ScopeChoice: Rectangle {
        id: sc
        property string title: ""
        property string desc: ""
        property bool selected: false
        property string body: ""
        signal picked()
        radius: 11
        border.width: 1
        color: selected ? Pal.ink34 : Pal.ink12
        border.color: selected ? Pal.gold11 : Pal.ink38
        height: scRow.implicitHeight + 22
        Row {
            id: scRow
            x: 12
            y: 11
            width: sc.width - 24
            spacing: 11
            Rectangle {
                width: 18
                height: 18
                radius: 9
                border.width: 1.5
                border.color: Pal.gold11
                color: "transparent"
                Rectangle {
                    objectName: "scopeDot"
                    anchors.centerIn: parent
                    width: 9
                    height: 9
                    radius: 4.5
                    color: Pal.gold24
                    visible: sc.selected
                }
            }
            Column {
                width: scRow.width - 29
                spacing: 2
                Text {
                    text: sc.title
                    textFormat: Text.PlainText
                    color: Pal.paper12
                    font.family: sc.body
                    font.pixelSize: Sz.t16
                }
                Text {
                    width: parent.width
                    text: sc.desc
                    textFormat: Text.PlainText
                    color: Pal.grey04
                    wrapMode: Text.WordWrap
                    font.family: sc.body
                    font.pixelSize: Sz.t12
                    lineHeight: 1.3
                }
            }
        }
        TapHandler { onTapped: sc.picked() }
    }

    // A switch the owner may turn, unless the choices so far hold it off (`live` false).
    component LiveToggle: Rectangle {
        id: lt
        property string title: ""
        property string sub: ""
        property bool on: false
        property bool live: true
        property string tip: ""
        property string body: ""
        signal toggled()
        radius: 10
        color: Pal.ink34
        border.width: 1
        border.color: live && on ? Pal.ink71 : Pal.ink55
        opacity: live ? 1.0 : 0.65
        height: ltRow.implicitHeight + 20
        Row {
            id: ltRow
            x: 12
            y: 10
            width: lt.width - 24
            spacing: 11
            Rectangle {
                objectName: "track"
                anchors.verticalCenter: parent.verticalCenter
                width: 34
                height: 20
                radius: 10
                color: lt.on ? Pal.gold24 : Pal.ink61
                Rectangle {
                    objectName: "knob"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    radius: 8
                    color: Pal.ink10
                    x: lt.on ? parent.width - width - 2 : 2
                    Behavior on x { NumberAnimation { duration: 90 } }
                }
            }
            Column {
                width: ltRow.width - 45
                Text {
                    text: lt.title
                    textFormat: Text.PlainText
                    color: Pal.paper12
                    font.family: lt.body
                    font.pixelSize: Sz.t15
                }
                Text {
                    width: parent.width
                    text: lt.sub
                    textFormat: Text.PlainText
                    color: Pal.grey04
                    wrapMode: Text.WordWrap
                    font.family: lt.body
                    font.pixelSize: Sz.t11
                }
            }
        }
        HoverHandler { id: ltHov }
        TapHandler {
            enabled: lt.live
            onTapped: lt.toggled()
        }
        ToolTip {
            id: ltTip
            objectName: "tip"
            text: lt.tip
            visible: ltHov.hovered
            delay: 300
            // The popup sizes its content itself: the limit goes on the content's width.
            contentWidth: Math.min(contentItem.implicitWidth, 280)
            contentItem: Text {
                text: ltTip.text
                textFormat: Text.PlainText
                color: Pal.paper12
                font.family: lt.body
                font.pixelSize: Sz.t12
                wrapMode: Text.WordWrap
            }
            background: Rectangle {
                color: Pal.ink25
                radius: 6
                border.width: 1
                border.color: Pal.ink64
            }
        }
    }

    // A rule every share gets as shown; nothing here can change it yet.
    component FixedToggle: Rectangle {
        id: ft
        property string title: ""
        property string sub: ""
        property bool on: false
        property string tip: ""
        property string body: ""
        radius: 10
        color: Pal.ink34
        border.width: 1
        border.color: Pal.ink55
        opacity: 0.65
        height: tCol.implicitHeight + 20
        Row {
            id: tCol
            x: 12
            y: 10
            width: ft.width - 24
            spacing: 11
            Rectangle {
                objectName: "track"
                anchors.verticalCenter: parent.verticalCenter
                width: 34
                height: 20
                radius: 10
                color: ft.on ? Pal.gold24 : Pal.ink61
                Rectangle {
                    objectName: "knob"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    radius: 8
                    color: Pal.ink10
                    x: ft.on ? parent.width - width - 2 : 2
                }
            }
            Column {
                width: tCol.width - 45
                Text {
                    text: ft.title
                    textFormat: Text.PlainText
                    color: Pal.paper12
                    font.family: ft.body
                    font.pixelSize: Sz.t15
                }
                Text {
                    width: parent.width
                    text: ft.sub
                    textFormat: Text.PlainText
                    color: Pal.grey04
                    wrapMode: Text.WordWrap
                    font.family: ft.body
                    font.pixelSize: Sz.t11
                }
            }
        }
        HoverHandler { id: ftHov }
        ToolTip {
            id: ftTip
            objectName: "tip"
            text: ft.tip
            visible: ftHov.hovered
            delay: 300
            // The popup sizes its content itself: the limit goes on the content's width.
            contentWidth: Math.min(contentItem.implicitWidth, 280)
            contentItem: Text {
                text: ftTip.text
                textFormat: Text.PlainText
                color: Pal.paper12
                font.family: ft.body
                font.pixelSize: Sz.t12
                wrapMode: Text.WordWrap
            }
            background: Rectangle {
                color: Pal.ink25
                radius: 6
                border.width: 1
                border.color: Pal.ink64
            }
        }
    }

    Flickable {
        id: flick
        objectName: "wizardFlick"
        anchors.fill: parent
        contentWidth: width
        contentHeight: mainCol.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: mainCol
            objectName: "mainCol"
            width: flick.width
            spacing: 16

            Row {
                width: mainCol.width
                Column {
                    width: parent.width - stepLbl.implicitWidth - 10
                    spacing: 2
                    Text {
                        objectName: "wizardTitle"
                        text: wiz.step === 1 ? "Νέο μοίρασμα" : (wiz.step === 2 ? "Κανόνες" : "Έτοιμο")
                        textFormat: Text.PlainText
                        color: wiz.window.parchment
                        font.family: wiz.window.body
                        font.pixelSize: Sz.t20
                        font.weight: Font.Medium
                    }
                    Text {
                        objectName: "wizardSubtitle"
                        text: wiz.step === 1 ? "για έναν φίλο · μόνο-ανάγνωση"
                            : (wiz.step === 2 ? "τι επιτρέπεις" : "στείλ' το στον/στην " + wiz.personName)
                        textFormat: Text.PlainText
                        color: Pal.gold11
                        font.family: wiz.window.mono
                        font.pixelSize: Sz.t9
                        font.letterSpacing: 1.2
                    }
                }
                Text {
                    id: stepLbl
                    objectName: "stepLbl"
                    anchors.top: parent.top
                    text: wiz.step + " / 3"
                    textFormat: Text.PlainText
                    color: Pal.grey04
                    font.family: wiz.window.mono
                    font.pixelSize: Sz.t10
                }
            }
            Rectangle {
                width: mainCol.width
                height: 1
                color: Pal.ink55
            }
            // The steps come by address rather than by type: they name this file's controls, and
            // a type that names its own user would be a cycle the engine refuses.
            Loader {
                objectName: "stepOne"
                width: mainCol.width
                visible: wiz.step === 1
                Component.onCompleted: setSource("ShareCreateWhat.qml", { wiz: wiz })
            }
            Loader {
                objectName: "stepTwo"
                width: mainCol.width
                visible: wiz.step === 2
                Component.onCompleted: setSource("ShareCreateRules.qml", { wiz: wiz })
            }
            Loader {
                objectName: "stepThree"
                width: mainCol.width
                visible: wiz.step === 3
                Component.onCompleted: setSource("ShareCreateLink.qml", { wiz: wiz })
            }
        }
    }
}
