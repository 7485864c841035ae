import QtQuick
import QtQuick.Controls

// The settings screen: a simple page, and an Advanced page of groups each built the first time it
// is chosen and kept for the rest of the visit. The window builds the screen anew at every entry.
Flickable {
    id: settingsView
    objectName: "settingsView"
    required property var window

    readonly property bool narrow: width < 980
    readonly property int padL: narrow ? 40 : 120
    readonly property int groupW: narrow ? 200 : 250
    property string page: "simple"
    property string group: "sound"
    readonly property bool adv: page === "advanced"
    property bool advSeen: false
    onAdvChanged: if (adv) advSeen = true

    // The groups this build has, in the list's order.
    readonly property var groups: [
        { k: "sound", l: "Sound" },
        { k: "music", l: "Your music folders" },
        { k: "records", l: "Knowing your records" },
        { k: "pictures", l: "Where the pictures live" },
        { k: "radio", l: "Radio from your library" },
        { k: "remote", l: "Phone and TV" }
    ].concat(remote.sharingEnabled ? [{ k: "lending", l: "Lending" }] : [])
     .concat([{ k: "alwayson", l: "Always on" }])

    function openGroup(g) {
        group = g
        page = "advanced"
        contentY = 0
    }
    function startAddFolder() {
        openGroup("music")
        relocating = ""
        if (!nativePicker || !folderPickerLoader.item.tryOpen()) {
            if (advLoader.item)
                advLoader.item.beginAddByHand()
        }
    }

    clip: true
    visible: window.screen === "settings"
    enabled: visible
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    contentWidth: width
    contentHeight: (adv ? Math.max(advLoader.item ? advLoader.item.height : 0, groupList.height)
                        : simpleCol.height) + 140
    ScrollBar.vertical: VeScrollBar {}

    // One block of an Advanced group: built, without holding the window, the first time its group
    // is chosen, then kept until the screen goes.
    component GroupLoader: Loader {
        property var view: null
        property string g: ""
        property bool seen: false
        readonly property bool on: view !== null && view.group === g
        onOnChanged: if (on) seen = true
        Component.onCompleted: if (on) seen = true
        active: seen
        asynchronous: true
        visible: on
        width: parent ? parent.width : 0
    }

    // The two folder pickers and what the screen remembers around them, for the music folders
    // group, the simple page and the pictures group. Everything starts afresh at each visit.
    readonly property alias folderPickerLoader: musicPicker
    readonly property alias cachePickerLoader: cachePicker
    readonly property bool nativePicker: musicPicker.status === Loader.Ready
    property bool cachePickerBroken: false
    readonly property bool nativeCachePicker: cachePicker.status === Loader.Ready && !cachePickerBroken
    // The key of the folder being looked for; empty means the next pick adds a folder.
    property string relocating: ""
    property string folderError: ""
    property string cacheTarget: ""
    property string cacheError: ""
    readonly property Item setCol: advLoader.item

    function restartForMove() {
        if (!appService.restart())
            folderError = "Velmora could not open again by itself. Close it and open it yourself."
    }

    Loader { id: musicPicker; objectName: "folderPickerLoader"; source: "FolderPicker.qml" }
    Loader { id: cachePicker; objectName: "cachePickerLoader"; source: "FolderPicker.qml" }
    Connections {
        target: musicPicker.item
        ignoreUnknownSignals: true
        function onPicked(path) {
            settingsView.folderError = ""
            var key = settingsView.relocating
            if (key !== "") {
                settingsView.relocating = ""
                library.relocateFolder(key, path)
            } else {
                library.addFolder(path)
            }
        }
        function onNoDialog() {
            if (advLoader.item)
                advLoader.item.beginAddByHand()
        }
    }
    Connections {
        target: cachePicker.item
        ignoreUnknownSignals: true
        function onPicked(path) {
            settingsView.cacheTarget = path
            settingsView.cacheError = ""
        }
        function onNoDialog() { settingsView.cachePickerBroken = true }
    }
    // The window's notice line shows every refusal; the path field shows it too while it is open,
    // since that is where the listener is looking.
    Connections {
        target: library
        function onSaveFailed(message) {
            var music = advLoader.item ? advLoader.item.musicGroup : null
            if (music && music.addRowShown)
                settingsView.folderError = message
        }
        function onRelocateAsk(root, now, found, checked) {
            settingsView.confirmPop.ask("Only " + found + " of " + checked + " of your records are in that folder",
                "It may not be the whole copy. Records that are not there will leave the library at the next "
                + "look, with what Velmora learned about them. Your stars and corrections stay. "
                + "Choose Cancel and point at the complete copy, or move anyway.",
                "Move anyway", "Cancel", function() { library.relocateFolder(root, now, true) })
        }
        function onRelocateDone(root, why) {
            if (why === "restart")
                settingsView.confirmPop.ask("Velmora will finish moving this folder when it opens again",
                    "Only this folder moves. Your other music folders stay where they are. Until then, its records stay as they were.",
                    "Open again now", "Later", function() { settingsView.restartForMove() })
            else if (why === "restart-undo")
                settingsView.confirmPop.ask("Velmora will undo the move when it opens again",
                    "The folder goes back to where Velmora knew it before. Your music files are not touched.",
                    "Open again now", "Later", function() { settingsView.restartForMove() })
        }
    }

    Item {
        id: back
        objectName: "backButton"
        x: 36
        y: 30
        width: backRow.width
        height: backRow.height
        Row {
            id: backRow
            spacing: 8
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "‹"
                textFormat: Text.PlainText
                color: backHover.hovered ? settingsView.window.gold : settingsView.window.parchment
                font.pixelSize: Sz.t26
            }
            Text {
                objectName: "backLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: settingsView.adv ? "Settings" : settingsView.window.libraryPlaceName
                textFormat: Text.PlainText
                color: settingsView.window.dim
                font.family: settingsView.window.body
                font.pixelSize: Sz.t15
            }
        }
        Item {
            anchors.fill: parent
            anchors.margins: -12
            HoverHandler { id: backHover; cursorShape: Qt.PointingHandCursor }
            TapHandler {
                onTapped: {
                    if (settingsView.adv) {
                        settingsView.page = "simple"
                        settingsView.contentY = 0
                    } else {
                        settingsView.window.screen = "wall"
                    }
                }
            }
        }
    }

    SettingsSimplePage {
        id: simpleCol
        objectName: "simpleCol"
        view: settingsView
        window: settingsView.window
        visible: !settingsView.adv
        x: settingsView.padL
        y: 84
        width: Math.min(1080, settingsView.width - 2 * settingsView.padL)
    }

    Text {
        objectName: "advancedTitle"
        visible: settingsView.adv
        x: settingsView.padL
        y: 84
        text: "Advanced"
        textFormat: Text.PlainText
        color: settingsView.window.parchment
        font.family: settingsView.window.body
        font.pixelSize: Sz.t38
    }

    Column {
        id: groupList
        objectName: "groupList"
        visible: settingsView.adv
        x: settingsView.padL - 16
        y: 150
        width: settingsView.groupW
        spacing: 4
        Repeater {
            model: settingsView.groups
            Rectangle {
                id: groupRow
                required property var modelData
                objectName: "groupRow-" + modelData.k
                readonly property bool chosen: settingsView.group === modelData.k
                width: groupList.width
                height: 44
                radius: 8
                color: chosen || rowHover.hovered ? Pal.ink40 : "transparent"
                Text {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: groupRow.modelData.l
                    textFormat: Text.PlainText
                    color: groupRow.chosen ? settingsView.window.gold
                                           : rowHover.hovered ? settingsView.window.parchment : Pal.paper08
                    font.family: settingsView.window.body
                    font.pixelSize: Sz.t15
                }
                HoverHandler { id: rowHover; cursorShape: Qt.PointingHandCursor }
                TapHandler {
                    onTapped: {
                        settingsView.group = groupRow.modelData.k
                        settingsView.contentY = 0
                    }
                }
            }
        }
    }

    // The Advanced column, built in one piece the first time the Advanced page shows.
    Loader {
        id: advLoader
        objectName: "advLoader"
        active: settingsView.advSeen
        visible: settingsView.adv
        x: settingsView.padL + settingsView.groupW + 20
        y: 150
        width: Math.min(820, settingsView.width - x - (settingsView.narrow ? 28 : 60))
        sourceComponent: Column {
            id: setCol
            spacing: 30
            property bool healthAsked: false
            readonly property var musicGroup: musicLoader.item
            function beginAddByHand() {
                if (musicLoader.item)
                    musicLoader.item.beginAddByHand()
            }

            GroupLoader {
                objectName: "soundLoader"
                view: settingsView
                g: "sound"
                sourceComponent: SettingsSoundGroup { window: settingsView.window; view: settingsView }
            }
            GroupLoader {
                id: musicLoader
                objectName: "musicLoader"
                view: settingsView
                g: "music"
                sourceComponent: SettingsMusicGroup { window: settingsView.window; view: settingsView }
            }
            GroupLoader {
                objectName: "recordsLoader"
                view: settingsView
                g: "records"
                sourceComponent: SettingsRecordsGroup { window: settingsView.window; view: settingsView }
            }
            GroupLoader {
                objectName: "picturesLoader"
                view: settingsView
                g: "pictures"
                sourceComponent: SettingsPicturesGroup { window: settingsView.window; view: settingsView }
            }
            GroupLoader {
                objectName: "playbackLoader"
                view: settingsView
                g: "sound"
                sourceComponent: SettingsPlaybackGroup { window: settingsView.window; view: settingsView }
            }
            GroupLoader {
                objectName: "radioLoader"
                view: settingsView
                g: "radio"
                sourceComponent: SettingsRadioGroup { window: settingsView.window; view: settingsView }
            }
            // Built whole each time the group is chosen and gone as soon as another is: nothing
            // of lending exists, and the share store is never read, while nobody looks at it.
            Loader {
                objectName: "lendingLoader"
                active: remote.sharingEnabled && settingsView.group === "lending"
                visible: active && settingsView.group === "lending"
                asynchronous: false
                width: setCol.width
                // By its address: a build without lending never even compiles the group.
                Component.onCompleted: setSource(Qt.resolvedUrl("SettingsLendingGroup.qml"),
                                                 { window: settingsView.window, view: settingsView })
            }
            GroupLoader {
                objectName: "remoteLoader"
                view: settingsView
                g: "remote"
                sourceComponent: SettingsRemoteGroup { window: settingsView.window; view: settingsView }
            }
            GroupLoader {
                objectName: "alwaysOnLoader"
                view: settingsView
                g: "alwayson"
                sourceComponent: SettingsAlwaysOnGroup { window: settingsView.window; view: settingsView }
            }

            Item { width: 1; height: 28 }
            SettingsFoot { window: settingsView.window; view: settingsView; width: parent.width }
            Item { width: 1; height: 24 }
        }
    }

    // The screen's two popups, reached by the groups as view.confirmPop and view.removePop; how
    // a group asks through confirmPop stands at the head of ConfirmPopup.qml.
    readonly property alias confirmPop: confirmPop
    readonly property alias removePop: removePop
    ConfirmPopup { id: confirmPop; window: settingsView.window }

    // The invitation-link popup of the lend cards, outside the group so a rebuilt card never
    // closes it; with lending off it is never built.
    readonly property var linkPop: linkPopLoader.item
    Loader {
        id: linkPopLoader
        objectName: "linkPopLoader"
        active: remote.sharingEnabled
        Component.onCompleted: setSource(Qt.resolvedUrl("SettingsLendingLinkPop.qml"), { window: settingsView.window })
    }
    RemoveDataPopup { id: removePop; window: settingsView.window }
}
