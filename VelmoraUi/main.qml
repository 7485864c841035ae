import QtQuick
import QtQuick.Window
import QtQuick.Controls
import Velmora 1.0
import "numbers.js" as Numbers

Window {
    id: win

    // ---- Frame -----------------------------------------------------------------------------
    minimumWidth: 880
    minimumHeight: 560
    width: Math.max(minimumWidth, Math.min(uiNum("winW", 1200), Screen.desktopAvailableWidth > 0 ? Screen.desktopAvailableWidth : 1200))
    height: Math.max(minimumHeight, Math.min(uiNum("winH", 860), Screen.desktopAvailableHeight > 0 ? Screen.desktopAvailableHeight - 40 : 860))
    visible: !appService.startHidden
    title: "Velmora"
    color: Pal.ink05
    flags: macChrome ? (Qt.Window | Qt.ExpandedClientAreaHint | Qt.NoTitleBarBackgroundHint)
                     : (Qt.Window | Qt.FramelessWindowHint)

    readonly property bool macChrome: Qt.platform.os === "osx" || Qt.platform.os === "macos"
    readonly property int chromeTop: 34
    // The screens start below the end-of-run bar while it shows, so that it covers none of their
    // controls (the search box lies right under the title bar).
    readonly property int screensTop: chromeTop + (endedBadlyBar.visible ? endedBadlyBar.height + 2 * endedBadlyBar.gap : 0)
    property bool placed: false
    property bool maxBeforeHide: false
    property int prevVisibility: Window.Windowed
    property double leftMaxAt: 0

    FontLoader { id: textFace; source: "fonts/NotoSans-Regular.ttf" }
    FontLoader { id: markFace; source: "fonts/VelmoraWordmark.ttf" }
    FontLoader { id: monoFace; source: "fonts/DejaVuSansMono.ttf" }
    readonly property string body: textFace.status === FontLoader.Ready ? textFace.font.family : "DejaVu Sans"
    readonly property string display: markFace.status === FontLoader.Ready ? markFace.font.family : body
    readonly property string mono: monoFace.status === FontLoader.Ready ? monoFace.font.family : "DejaVu Sans Mono"
    readonly property color gold: Pal.paper06
    readonly property color parchment: Pal.paper13
    readonly property color dim: Pal.paper07

    // ---- Screens and browsing ------------------------------------------------------------------
    property string screen: "wall"
    property bool resumeSession: library.uiBool("resumeSession", true)
    readonly property int railWidth: Sz.railWidth
    property var album: defaultRecord()
    property int pageIndex: 0
    property int currentTrack: 0
    property string searchQuery: ""
    property string artistFilter: ""
    property string shelfFilter: ""
    property string libraryTab: "genres"
    property bool recentWall: false
    property bool severalWall: false
    property bool devGenresEnd: false
    property bool devOpenVersions: false
    property int devCompareFirst: 0
    property bool devBlindFirst: false
    property bool devOpenWhich: false
    property bool composersView: false
    property string openPlaylist: ""
    property var trail: []
    property var recentSearches: []
    readonly property string libraryPlaceName: libraryTab === "playlists" ? "Playlists"
                                               : libraryTab === "artists" || libraryTab === "composers"
                                                 || (libraryTab === "albums" && artistFilter !== "") ? "Artists" : "Genres"
    property string artistFromPlaying: ""
    property string artistsFrom: "artists"
    property var cratePins: ({ key: "\u0002none", dirs: [] })
    readonly property int recentDays: 20
    property bool addingPlaylist: false
    property bool libraryResume: Number(library.uiVar("libraryResume", 0)) === 1
    property bool artistsSeen: false
    property bool showComposers: library.uiBool("showComposers", true)
    property bool versionsShelf: library.uiBool("versionsShelf", true)
    property string artistWallOrder: String(library.uiVar("artistWallOrder", "")) === "title" ? "title" : "year"
    property string artistSort: String(library.uiVar("artistSort", "amount"))
    readonly property int shelfMinAlbums: 6
    readonly property real coverScale: Sz.tileNow / Sz.tileBase
    readonly property int coverDecodePx: {
        var px = Math.max(128, Math.min(1024, Math.ceil(Sz.tileBase * coverScale * Screen.devicePixelRatio / 64) * 64))
        return isFinite(px) ? Math.floor(px) : 0
    }
    readonly property int wallRecords: wallModels.genreIndex.records
    readonly property int wallVersions: wallModels.genreIndex.versions
    readonly property int genreTileMin: library.genreCrateMin
    property bool genresAsList: library.uiBool("genresAsList", false)
    property bool artistsAsList: library.uiBool("artistsAsList", false)
    readonly property bool hasFolders: library.folders.length > 0
    // Nothing on screen may tell which version plays: the computer's own test only while its page
    // shows, a phone's everywhere.
    readonly property bool blindTest: compare.blindOn && (screen === "nowplaying" || compare.ownerKind === "remote")
    // Whether the record a comparison was asked from still plays the song it was asked from; a
    // phone's comparison needs it before the record page was ever shown.
    Binding {
        target: compare
        property: "pageStillPlaying"
        value: !!win.npAlbum && win.npAlbum.path === compare.pageDir && win.npIndex === compare.liveTrack
               && !win.isTrackQueue(win.npKey)
    }
    property string saveNote: ""
    property bool securityLineClosed: false
    readonly property string albumDbSize: "about " + (Number(mbdl.offerBytes) / 1073741824).toFixed(1) + " GB to download and "
                                          + (Number(mbdl.offerPlainBytes) / 1073741824).toFixed(1) + " GB on your disk"

    // ---- The play queue (kept by the program; the window shows and asks) ----------------------
    readonly property var npList: queue.npList
    readonly property int npIndex: queue.npIndex
    readonly property string npKey: queue.npKey
    readonly property var npAlbum: queue.npAlbum
    readonly property var npWork: soundingWork.work
    readonly property string npWorkFor: soundingWork.workFor
    readonly property bool npCued: queue.npCued
    readonly property int npActiveArea: queue.npActiveArea
    readonly property string failNote: queue.failNote
    readonly property string versionNote: queue.versionNote
    readonly property var lastHeard: queue.lastHeard

    // ---- The radio (kept by the queue; the window starts, shows and asks) -----------------------
    readonly property string radioKey: "radio:"
    readonly property bool radioAvailable: queue.radioAvailable
    readonly property bool radioOn: queue.radioOn
    readonly property string radioNote: queue.radioNote
    readonly property string radioWhy: queue.radioWhy
    readonly property bool radioEnding: queue.radioEnding
    readonly property bool radioWaiting: queue.radioWaiting
    readonly property var radioKept: queue.radioKept
    readonly property string radioEndingNote: "the radio stops when this song ends"
    property bool radioWander: library.uiBool("radioWander", true)
    property string radioTransitions: String(library.uiVar("radioTransitions", "normal"))
    // The queue keeps and stores these two; a write here goes to it, and its changes come back.
    property bool radioAfterEnd: queue.radioAfterEnd
    property bool radioAfterAsked: queue.radioAfterAsked
    onRadioAfterEndChanged: queue.radioAfterEnd = radioAfterEnd
    onRadioAfterAskedChanged: queue.radioAfterAsked = radioAfterAsked
    readonly property string radioAskDir: queue.radioAskDir
    readonly property int radioAskCount: queue.radioAskCount
    function isTrackQueue(key) { return queue.isTrackQueue(key) }
    function startRadio(dir, trackTitle, trackIndex) {
        queue.startRadio(dir || "", trackTitle || "", trackIndex === undefined || trackIndex === null ? -1 : trackIndex)
    }
    function continueRadio(dir, trackTitle, trackIndex) {
        queue.continueRadio(dir || "", trackTitle || "", trackIndex === undefined || trackIndex === null ? -1 : trackIndex)
    }
    function stopRadio() { queue.stopRadio() }
    function radioTopUp() { queue.radioTopUp() }
    function trackPlaceNow() { return queue.trackPlaceNow() }
    function radioSeedOfNow() { return queue.radioSeedOfNow(album || ({})) }
    function radioFromNow() { queue.radioFromNow(album || ({})) }
    function radioCanGoBack() { return queue.radioCanGoBack() }
    function radioBackToRecord() { queue.radioBackToRecord(); syncRemoteNp() }
    function radioStopAfterThis() { queue.radioStopAfterThis() }
    function radioKeepOn() { queue.radioKeepOn() }
    function radioReplan() { queue.radioReplan() }
    // Where the radio's sounding track lives in its own record; null outside a radio evening.
    readonly property var radioPlace: {
        if (npKey !== radioKey || npIndex < 0 || npIndex >= npList.length)
            return null
        var t = npList[npIndex]
        return t && t.radioDir ? { dir: String(t.radioDir), index: t.radioTrackIndex === undefined ? -1 : Number(t.radioTrackIndex) } : null
    }
    // The folder of the record that sounds, as the page shows it (a radio track's own record).
    readonly property string nowPath: radioPlace ? radioPlace.dir : (npAlbum && npAlbum.path ? String(npAlbum.path) : "")
    // The record the page shows for what plays. A radio track shows its own record whole, its row
    // marked: the one-track stand-in hid the rest of the record and the record's own buttons.
    function nowRecord() {
        var p = radioPlace
        var rec = p ? library.albumByDir(p.dir) : null
        return rec && rec.path ? albumWithTracks(rec) : npAlbum
    }
    function radioFollow() {
        var p = radioPlace
        album = nowRecord()
        radioShownDir = p ? p.dir : ""
        currentTrack = p && p.index >= 0 && album.path === p.dir ? p.index : 0
        pageIndex = 0
        screen = "nowplaying"
    }
    // While the page shows the record of the radio's track, it goes on to the next track's record.
    property string radioShownDir: ""
    onRadioPlaceChanged: {
        var p = radioPlace
        if (!p || p.dir === radioShownDir)
            return
        var showing = radioShownDir !== "" && !!album && album.path === radioShownDir
        radioShownDir = p.dir
        if (!showing)
            return
        var next = nowRecord()
        if (next.path !== p.dir)
            return
        album = next
        currentTrack = Math.max(0, p.index)
        pageIndex = 0
    }
    onRadioWanderChanged: {
        library.setUiVar("radioWander", radioWander)
        station.setWander(radioWander)
        radioReplan()
    }
    onRadioTransitionsChanged: {
        library.setUiVar("radioTransitions", radioTransitions)
        station.setTransitions(radioTransitions)
        radioReplan()
    }
    onRadioOnChanged: syncRemoteNp()
    onRadioEndingChanged: syncRemoteNp()
    Connections {
        target: queue
        function onRadioFollowWanted() { win.radioFollow() }
        function onRadioAskChanged() {
            win.radioAfterEnd = queue.radioAfterEnd
            win.radioAfterAsked = queue.radioAfterAsked
        }
    }

    // ---- The phone (the remote server tells the devices; the window builds what it tells) ---------
    readonly property bool phoneOut: remote.phoneActive && !engine.playing
    property string phoneShown: ""
    function syncRemoteNp() { phoneFollow.syncRemoteNp() }
    function followPhone() { phoneFollow.followPhone() }
    function phoneRowSounding(albumPath, index) { return phoneFollow.phoneRowSounding(albumPath, index) }
    onPhoneOutChanged: followPhone()
    PhoneFollow { id: phoneFollow; window: win }
    // The record in view went away as a record (a look split or removed its folder).
    property var albumGone: null

    // ---- The record in view: faces, sleeves and the sleeve viewer's list -----------------------
    readonly property string npPath: album && album.path ? album.path : ""
    readonly property bool npNotAllHere: !!album && album.notAllHere === true
    readonly property string npGenre: album && album.genre ? String(album.genre) : ""
    property string albumPathSeen: ""
    property var albumArt: ({})
    property bool albumArtLoading: false
    readonly property string npDiscArt: albumArt && albumArt.disc ? String(albumArt.disc) : ""
    readonly property string npBackArt: albumArt && albumArt.back ? String(albumArt.back) : ""
    readonly property var npBooklet: albumArt && albumArt.booklet ? albumArt.booklet : []
    readonly property var npPending: albumArt && albumArt.pending ? albumArt.pending : []
    readonly property string npGid: albumArt && albumArt.gid ? String(albumArt.gid) : ""
    // The visualiser is offered only where the program says it can run.
    readonly property bool vizOffered: typeof vizAvailable !== "undefined" && vizAvailable === true
    readonly property var faces: recordInView.facesOf(npBackArt, npBooklet, npPending, npDiscArt, vizOffered)
    readonly property int faceIdx: albumArtLoading ? 0 : Math.max(0, Math.min(pageIndex, faces.length - 1))
    readonly property var curFace: faceIdx < faces.length ? faces[faceIdx] : ({ k: "front" })
    readonly property string frontNote: npPath !== "" ? library.coverNote(npPath) : ""
    property bool lightboxOpen: false
    property int lightboxIndex: 0
    readonly property string lightboxImage: recordInView.faceImage(curFace)
    readonly property var lightboxList: recordInView.lightboxEntries(album ? album.cover : "", frontNote, npBackArt, npBooklet,
                                                               npPending, npDiscArt, vizOffered)
    readonly property int lbIdx: Math.max(0, Math.min(lightboxIndex, lightboxList.length - 1))
    // The list can shrink a moment before the index follows it.
    readonly property bool lightboxIsViz: lightboxList.length > 0 && (lightboxList[lbIdx] || {}).viz === true

    function defaultRecord() {
        return { base: Pal.ink46, accent: Pal.gold22, tracks: 0, tracklist: [], title: "", artist: "", badge: "", cover: "" }
    }
    function pendingHas(name) { return npPending.indexOf(name) >= 0 }
    function faceName(face) { return recordInView.faceName(face) }
    function openLightbox() { recordInView.openLightbox() }
    function openTagEditor() { editOv.openFor(album !== null && album !== undefined ? album : npAlbum) }
    RecordInView { id: recordInView; window: win }
    onCurFaceChanged: {
        if (curFace && curFace.want !== undefined && npGid !== "")
            library.fetchArtNow(npGid, [], npPath)
    }
    onLightboxOpenChanged: {
        if (lightboxOpen)
            lightboxKept = true
        if (lightboxOpen && npGid !== "" && npPending.length > 0)
            library.fetchArtNow(npGid, [], npPath)
    }

    // The engine's device list, shared by every output picker.
    property var deviceCache: []
    property bool showAllOutputs: engine.showAllOutputs()
    onShowAllOutputsChanged: engine.setShowAllOutputs(showAllOutputs)
    function askDevices() { engine.listDevicesLater() }
    function visibleDevices(showAll) {
        return deviceCache.filter(function(d) { return showAll || d.category === "primary" })
    }
    Connections {
        target: engine
        function onDevicesListed(list) {
            if (JSON.stringify(list) !== JSON.stringify(win.deviceCache))
                win.deviceCache = list
        }
    }

    function uiNum(key, def) {
        var n = Number(library.uiVar(key, def))
        return isFinite(n) ? n : def
    }
    function visName(v) {
        return ({0: "hidden", 1: "auto", 2: "windowed", 3: "minimized", 4: "maximized", 5: "fullscreen"})[v] ?? v
    }
    function fmt(ms) {
        var s = Math.floor(Number(ms) / 1000)
        if (!(s > 0))
            return "0:00"
        var h = Math.floor(s / 3600), m = Math.floor(s % 3600 / 60), sec = s % 60
        var two = function(n) { return (n < 10 ? "0" : "") + n }
        return h > 0 ? h + ":" + two(m) + ":" + two(sec) : m + ":" + two(sec)
    }
    function albumWithTracks(a) { return recordOpening.albumWithTracks(a) }
    // ---- Opening records, works and boxes --------------------------------------------------------
    property var openingRecord: null
    property bool openingShowsVersions: false
    property string openingScreen: ""
    property bool openVersionsNext: false
    property bool openWorksFirst: false
    property var workPage: null
    property int devWorkCompare: 0
    function openWorkSwitch(text) { recordOpening.openWorkSwitch(text) }
    property var boxPage: null
    // A double click opens and does nothing more: the press that follows an opening made by a
    // press, within the desktop's double-click interval, falls on the catcher, not on the new page.
    property int pressHoldMs: Qt.styleHints.mouseDoubleClickInterval
    readonly property bool pressesHeld: pressHold.running
    // The quit question is up: the pages behind it take no taps.
    readonly property bool quitAsked: closeOv.visible
    function holdPresses() { pressHold.restart() }
    Timer { id: pressHold; interval: win.pressHoldMs }
    function openAlbum(a, trackIdx, viaPerson) { recordOpening.openAlbum(a, trackIdx, viaPerson) }
    function openRecord(a, showVersions) { recordOpening.openRecord(a, showVersions) }
    function openAlbumShowing(a, showVersions) { recordOpening.openAlbumShowing(a, showVersions) }
    function albumKey(a) { return recordOpening.albumKey(a) }
    function openWork(tile, composer) { recordOpening.openWork(tile, composer) }
    function openBox(tile) { recordOpening.openBox(tile) }
    function goBackTo(k) { recordOpening.goBackTo(k) }
    function playBox(dirs, key) { recordOpening.playBox(dirs, key) }
    function replayAtSamePlace() { recordOpening.replayAtSamePlace() }
    RecordOpening { id: recordOpening; window: win }
    function groupNum(n) { return Numbers.groupNum(n) }
    function timeLeft(sec) { return Numbers.timeLeft(sec) }
    function folderDisplay(p) { return p ? paths.display(p) : "" }
    function openFolder(p) { if (p) paths.open(p) }
    function copyToClipboard(text) {
        clipHelper.text = text
        clipHelper.selectAll()
        clipHelper.copy()
        clipHelper.text = ""
    }

    // ---- The wall's models ---------------------------------------------------------------------
    WallModels {
        id: wallModels
        window: win
        findMode: wallView.findMode
    }

    // ---- Browsing: search, places and the small helpers every screen shares --------------------
    function pinsFor(key) {
        return cratePins.key === key && searchQuery === "" && artistFilter === "" ? cratePins.dirs : []
    }
    function creditLine(author, licence) {
        var l = String(licence || "").toLowerCase()
        if (l === "" || l.indexOf("public domain") >= 0 || l.indexOf("cc0") >= 0 || l.indexOf("pdm") === 0
                || l.indexOf("no restrictions") >= 0 || l.indexOf("copyrighted free use") >= 0)
            return ""
        return "photo " + (author ? author : "see the file page") + " · " + licence + " · Wikimedia"
    }
    function wheelPx(ev, horiz) {
        if (ev.pixelDelta.y !== 0)
            return ev.pixelDelta.y
        if (horiz && ev.pixelDelta.x !== 0)
            return ev.pixelDelta.x
        if (ev.angleDelta.y !== 0)
            return ev.angleDelta.y
        return horiz ? ev.angleDelta.x : 0
    }
    function noteSearch(term) { browsing.noteSearch(term) }
    function clearSearch() { browsing.clearSearch() }
    function openFirstSearchResult() { browsing.openFirstSearchResult() }
    function saveLibraryPlace() { browsing.saveLibraryPlace() }
    function restoreLibraryPlace() { browsing.restoreLibraryPlace() }
    function startSearch(term) { browsing.startSearch(term) }
    Browsing { id: browsing; window: win; wall: wallView; models: wallModels }
    // After a start that re-cued the open playlist, its view brings the cued row into sight.
    function scrollPlaylistToNp() { plScrollLater.restart() }
    Timer {
        id: plScrollLater
        interval: 120
        onTriggered: {
            var item = wallView.playlistLoader.item
            if (item && win.npKey === "pl:" + win.openPlaylist)
                item.scrollToNp()
        }
    }
    Timer { id: libPlaceSave; interval: 800; onTriggered: win.saveLibraryPlace() }
    onRecentWallChanged: { cratePins = { key: "\u0002none", dirs: [] }; libPlaceSave.restart() }
    onSeveralWallChanged: { cratePins = { key: "\u0002none", dirs: [] }; libPlaceSave.restart() }
    onLibraryResumeChanged: keep("libraryResume", libraryResume ? 1 : 0)
    onShowComposersChanged: library.setShowComposers(showComposers)
    onVersionsShelfChanged: {
        library.setVersionsShelf(versionsShelf)
        if (!versionsShelf && severalWall) {
            severalWall = false
            if (libraryTab === "albums" && shelfFilter === "" && artistFilter === "")
                libraryTab = "genres"
        }
    }
    onArtistWallOrderChanged: keep("artistWallOrder", artistWallOrder)
    onArtistSortChanged: keep("artistSort", artistSort)
    onGenresAsListChanged: keep("genresAsList", genresAsList ? 1 : 0)
    onArtistsAsListChanged: keep("artistsAsList", artistsAsList ? 1 : 0)

    // ---- Playlists ------------------------------------------------------------------------------
    property var plSel: []
    property int plAnchor: -1
    function playlistTracks(name) { return playlistSelection.playlistTracks(name) }
    function trackId(t) { return t ? queue.trackId(t) : "" }
    function trackAlbum(t) { return queue.trackAlbum(t) }
    function enrichTrack(t, a) { return playlistSelection.enrichTrack(t, a) }
    function enrichAlbum(a) { return playlistSelection.enrichAlbum(a) }
    function plSelToggle(i) { playlistSelection.plSelToggle(i) }
    function plSelRange(i) { playlistSelection.plSelRange(i) }
    function plSelClear() { playlistSelection.plSelClear() }
    function plSelAll() { playlistSelection.plSelAll() }
    function plSelRemove() { plRemove(plSel) }
    function plRemove(indices) { playlistSelection.plRemove(indices) }
    PlaylistSelection { id: playlistSelection; window: win }
    Shortcut {
        sequence: "Delete"
        enabled: win.openPlaylist !== "" && win.plSel.length > 0
        onActivated: win.plSelRemove()
    }

    function openAddOverlay(tracks) { addOv.openFor(tracks) }
    function playFrom(list, i, key) { queue.playFrom(list, i, key) }
    function playTrack(i) {
        if (!album || !album.tracklist)
            return
        // While a phone holds the output the record starts there.
        if (phoneOut && album.path && remote.phonePlayTrack(album.path, i)) {
            currentTrack = i
            return
        }
        queue.playAlbum(album, i)
        currentTrack = i
    }
    function playNext() { queue.playNext() }
    function skipNext() { queue.skipNext() }
    function playPrev() { queue.playPrev() }
    function playArea(a) { queue.playArea(a) }
    function maybeQueueNext() { queue.maybeQueueNext() }
    function togglePlay() {
        if (engine.playing)
            engine.pause()
        else if (engine.paused)
            engine.resume()
        else if (playAfterCompare.compareTakesPlay())
            return
        else if (playAfterCompare.resumeAfterCompare())
            return
        else if (npCued && npList.length > 0 && npIndex >= 0 && npIndex < npList.length)
            queue.playFrom(npList, npIndex, npKey)
        else
            playTrack(currentTrack)
    }
    PlayAfterCompare { id: playAfterCompare; window: win }
    function spacePauses() { togglePlay() }
    function goPlaying() {
        var now = nowRecord()
        if (npAlbum && npAlbum.title && (!album || album.path !== now.path)) {
            album = now
            pageIndex = 0
        }
        if ((npAlbum && npAlbum.title) || (album && album.title))
            screen = "nowplaying"
    }
    function goPlace(tab) {
        trail = []
        openPlaylist = ""; artistFilter = ""; shelfFilter = ""
        recentWall = false; severalWall = false
        clearSearch()
        libraryTab = tab === "artists" && composersView ? "composers" : tab
        screen = "wall"
    }
    function goPlaylists() {
        trail = []
        libraryTab = "playlists"
        screen = "wall"
    }
    function quitOrAsk() {
        if (closeOv.stepRunning) {
            closeOv.quitAll = true
            closeOv.visible = true
        } else {
            appService.quit()
        }
    }
    function bringBack() { placement.bringBack() }

    // Values kept between runs are written at every change once the window has read them back;
    // the defaults the window is built with must not overwrite what the last run left.
    property bool begun: false
    function keep(key, value) { if (begun) library.setUiVar(key, value) }
    onScreenChanged: {
        keep("screen", screen)
        queue.windowScreen = screen
        if (screen === "nowplaying")
            nowPlayingKept = true
        if (screen !== "settings")
            followPhone()
    }
    onResumeSessionChanged: keep("resumeSession", resumeSession)
    // Runs on every assignment; the per-record work only when the folder changes.
    onAlbumChanged: {
        albumGone = null
        if (album && album.path && !(album.tracklist && album.tracklist.length > 0)) {
            var still = library.albumByDir(album.path)
            if (!still || !still.title)
                albumGone = { under: library.albumsUnder(album.path) }
        }
        var p = album && album.path ? String(album.path) : ""
        if (p === albumPathSeen)
            return
        albumPathSeen = p
        library.uiMark("open album: " + (album && album.title ? album.title : "(none)"))
        library.setUiVar("albumPath", p)
        library.setUiVar("album", "")
        albumArt = ({})
        albumArtLoading = p !== ""
        if (albumArtLoading)
            library.folderArtLater(p)
    }
    onPageIndexChanged: {
        library.uiMark("page " + pageIndex)
        var list = faces
        var face = list.length > 0 ? list[Math.max(0, Math.min(pageIndex, list.length - 1))] : { k: "front" }
        library.setUiVar("pageIndex", face.k === "viz" ? 0 : pageIndex)
    }
    onShelfFilterChanged: {
        cratePins = { key: "\u0002none", dirs: [] }
        keep("shelfFilter", shelfFilter)
        libPlaceSave.restart()
    }
    // A work or box page over the wall closes when the place under it changes.
    function closePages() {
        if (win.workPage !== undefined && win.workPage !== null)
            win.workPage = null
        if (win.boxPage !== undefined && win.boxPage !== null)
            win.boxPage = null
    }
    onArtistFilterChanged: {
        closePages()
        keep("artistFilter", artistFilter)
        libPlaceSave.restart()
    }
    onSearchQueryChanged: {
        closePages()
        keep("searchQuery", searchQuery)
        if (begun)
            library.uiMark("search: " + searchQuery)
    }
    onOpenPlaylistChanged: {
        keep("openPlaylist", openPlaylist)
        if (npCued && npKey !== "pl:" + openPlaylist)
            queue.leaveCued()
        plSelClear()
    }
    onLibraryTabChanged: {
        closePages()
        keep("libraryTab", libraryTab)
        if (libraryTab === "artists" || libraryTab === "composers") {
            artistsSeen = true
            composersView = libraryTab === "composers"
        }
        libPlaceSave.restart()
    }

    function openReport() {
        reportDialog.open()
    }

    // ---- Placement and remembering where the window was ---------------------------------------
    WindowPlacement { id: placement; window: win }
    onWidthChanged: placement.geometryMoved()
    onHeightChanged: placement.geometryMoved()
    onXChanged: placement.geometryMoved()
    onYChanged: placement.geometryMoved()
    onVisibilityChanged: function(v) { placement.visibilityChanged(v) }
    onActiveChanged: placement.activeChanged()
    onClosing: function(close) {
        if (closeOv.stepRunning && !closeOv.confirmed && !(appService.serving === true)) {
            close.accepted = false
            closeOv.quitAll = false
            closeOv.visible = true
            return
        }
        if (appService.serving === true) {
            close.accepted = false
            if (appService.closeHides)
                win.hide()
            else
                appService.minimize(win)
        }
    }

    Component.onCompleted: {
        placement.firstPlacement()
        begun = true
        library.setShowComposers(showComposers)
        library.setVersionsShelf(versionsShelf)
        restoreLibraryPlace()
        queue.windowScreen = screen
        // The radio's choices reach the station whether or not the last view comes back.
        station.setWander(radioWander)
        station.setTransitions(radioTransitions)
        if (library.placeNote !== "")
            saveNoteBox.showPlaceNote(library.placeNote)
        try {
            var rs = JSON.parse(library.uiVar("recentSearches", "[]"))
            if (Array.isArray(rs))
                recentSearches = rs
        } catch (e) {}
        if (!resumeSession)
            return
        shelfFilter = String(library.uiVar("shelfFilter", ""))
        artistFilter = String(library.uiVar("artistFilter", ""))
        pageIndex = Math.max(0, Math.floor(uiNum("pageIndex", 0)))
        var storedList = String(library.uiVar("openPlaylist", ""))
        openPlaylist = library.playlists.some(function(p) { return p.name === storedList }) ? storedList : ""
        var folder = String(library.uiVar("albumPath", ""))
        if (folder !== "") {
            // The record's path is kept as the library's key; the library looks folders up by path.
            var a = library.albumByDir(paths.full(folder))
            if (a && a.title)
                album = albumWithTracks(a)
        } else {
            // Earlier versions kept the whole record.
            try {
                var old = JSON.parse(String(library.uiVar("album", "")))
                if (old && typeof old === "object")
                    album = old
            } catch (e) {}
        }
        // The last committed term goes back into the box; the wall's debounce commits it again.
        wallView.searchField.text = String(library.uiVar("searchQuery", ""))
        var s = String(library.uiVar("screen", "wall"))
        if (s !== "wall" && s !== "nowplaying" && s !== "settings")
            s = "wall"
        if (s === "settings" || (s === "nowplaying" && !(album && album.title)))
            s = "wall"
        screen = s
        // The playlist track that was playing is selected again, not started.
        var key = String(library.uiVar("npKey", ""))
        if (key.indexOf("pl:") === 0 && key.substring(3) === openPlaylist && openPlaylist !== "") {
            var tracks = playlistTracks(openPlaylist)
            var at = Math.floor(uiNum("npIndex", 0))
            if (at >= 0 && at < tracks.length) {
                queue.cue(tracks, at, key, trackAlbum(tracks[at]))
                scrollPlaylistToNp()
            }
        }
    }

    // ---- What the window holds, bottom to top ---------------------------------------------------
    Rectangle {
        id: backdrop
        anchors.fill: parent
        color: Pal.ink05
    }

    Rail {
        id: rail
        window: win
        z: 0
        anchors.top: parent.top
        anchors.topMargin: win.screensTop
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        visible: win.screen === "nowplaying" || win.hasFolders
        enabled: !(nowPlayingLoader.item && nowPlayingLoader.item.sheetOpen)
    }

    // The home screen: shows itself on the wall screen once there is music.
    Wall {
        id: wallView
        window: win
        addOverlay: addOv
        anchors.fill: parent
        anchors.topMargin: win.screensTop
        anchors.leftMargin: win.railWidth
        bottomInset: npBar.visible ? npBar.height : 0
        shelfIndexModel: wallModels.shelfIndex
        genreIndexModel: wallModels.genreIndex
        genreTilesModel: wallModels.genreTiles
        genreSmallModel: win.genreTileMin > 1 ? wallModels.genreSmall : wallModels.noSmallShelves
        genreListModel: wallModels.genreList
        trackResultsModel: wallModels.trackResults
        artistIndexModel: wallModels.artistIndex
    }

    // The page of a box set, over the wall; kept, hidden, while a record of it is open.
    Loader {
        id: boxPageLoader
        objectName: "boxPageLoader"
        anchors.fill: parent
        anchors.topMargin: win.screensTop + 56
        anchors.leftMargin: win.railWidth
        anchors.bottomMargin: npBar.visible ? npBar.height : 0
        active: win.boxPage !== null && win.boxPage !== undefined
        visible: win.screen === "wall"
        sourceComponent: BoxPage {
            window: win
            box: win.boxPage
            addOverlay: addOv
        }
    }

    // The open work, over the wall and kept while a record opens from it.
    Loader {
        id: workLoader
        objectName: "workLoader"
        active: win.workPage !== null
        visible: win.screen === "wall"
        anchors.fill: parent
        anchors.topMargin: win.screensTop + 56
        anchors.leftMargin: win.railWidth
        anchors.bottomMargin: npBar.visible ? npBar.height : 0
        sourceComponent: WorkPage { window: win; work: win.workPage }
    }

    TransportBar {
        id: npBar
        objectName: "wallBar"
        window: win
        anchors.left: parent.left
        anchors.leftMargin: win.railWidth
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: win.screen === "wall" && win.hasFolders
                 && (engine.playing || engine.paused || win.npCued || win.radioOn || win.radioNote !== "" || win.radioAskDir !== ""
                     || compare.phase !== "idle" || win.phoneOut)
    }

    // Built only while shown, and without holding the window while it builds.
    Loader {
        id: settingsLoader
        objectName: "settingsLoader"
        anchors.fill: parent
        anchors.topMargin: win.screensTop
        anchors.leftMargin: win.hasFolders ? win.railWidth : 0
        active: win.screen === "settings"
        asynchronous: true
        // By its address, as the first-run screen and the overlays below: a component written
        // inline has its whole tree of files read before the window makes its first object.
        Component.onCompleted: setSource(Qt.resolvedUrl("Settings.qml"), {window: win})
    }

    SoundingWork {
        id: soundingWork
        window: win
    }

    // The record page: built the first time it is shown, or in the background a moment after the
    // wall has records to open, so that neither the first frame nor the first record opened waits
    // for it; then kept. 0 builds it only when shown.
    property bool nowPlayingKept: false
    property int recordPageAheadMs: 1500
    Timer {
        interval: Math.max(1, win.recordPageAheadMs)
        running: win.recordPageAheadMs > 0 && !win.nowPlayingKept && win.hasFolders && !library.settingUp
        onTriggered: {
            // Chosen once, before the build starts: a build begun in the background and then made
            // to finish at once (the page asked for meanwhile) left the page deaf to hovering.
            nowPlayingLoader.asynchronous = true
            win.nowPlayingKept = true
        }
    }
    Loader {
        id: nowPlayingLoader
        objectName: "nowPlayingLoader"
        anchors.fill: parent
        anchors.topMargin: win.screensTop
        anchors.leftMargin: win.railWidth
        active: win.screen === "nowplaying" || win.nowPlayingKept
        sourceComponent: NowPlaying {
            window: win
            addOverlay: addOv
            editOverlay: editOv
        }
    }

    // The window's one way to the clipboard, as plain text.
    TextEdit {
        id: clipHelper
        visible: false
        textFormat: TextEdit.PlainText
    }

    // While a new library is set up it stands in place of the wall, under the folder question;
    // built only then, so its mosaic's sleeves go with it once that is done.
    Loader {
        id: firstRun
        objectName: "firstRunLoader"
        anchors.fill: parent
        z: 900
        active: library.settingUp
        Component.onCompleted: setSource(Qt.resolvedUrl("FirstRun.qml"), {window: win})
    }

    // The folder question's chooser, there while the question shows: a window that never asks
    // does not load the dialogs.
    Loader {
        id: firstPicker
        objectName: "firstPicker"
        active: askFolder.visible
        source: "FolderPicker.qml"
    }

    FirstFolder {
        id: askFolder
        window: win
        picker: firstPicker
        z: 901
    }

    // The playlist chooser and the tag editor are built the first time they are asked for, and
    // kept; the pages hold these stand-ins, which open them.
    Loader {
        id: addLoader
        anchors.fill: parent
        z: 1000
        active: false
        Component.onCompleted: setSource(Qt.resolvedUrl("AddToPlaylist.qml"), {window: win})
    }
    QtObject {
        id: addOv
        readonly property bool visible: addLoader.item !== null && addLoader.item.visible
        function openFor(tracks) {
            addLoader.active = true
            addLoader.item.openFor(tracks)
        }
    }
    Loader {
        id: editLoader
        anchors.fill: parent
        z: 1001
        active: false
        Component.onCompleted: setSource(Qt.resolvedUrl("TagEditor.qml"), {window: win})
    }
    QtObject {
        id: editOv
        readonly property bool visible: editLoader.item !== null && editLoader.item.visible
        function openFor(a) {
            editLoader.active = true
            editLoader.item.openFor(a)
        }
    }

    QuitQuestion {
        id: closeOv
        window: win
        z: 1002
    }

    PhoneReportQuestion { window: win; z: 1003 }

    // Built the first time a sleeve is opened large, and kept from then on.
    property bool lightboxKept: false
    Loader {
        id: lightbox
        z: 4500
        anchors.fill: parent
        anchors.topMargin: win.chromeTop
        active: win.lightboxOpen || win.lightboxKept
        Component.onCompleted: setSource(Qt.resolvedUrl("SleeveViewer.qml"), {objectName: "lightbox", window: win})
    }

    MouseArea {
        objectName: "pressCatcher"
        anchors.fill: parent
        z: 5000
        visible: pressHold.running
        acceptedButtons: Qt.AllButtons
    }

    // Resize grips along the edges the title bar does not hold.
    ResizeGrips {
        id: grips
        window: win
        anchors.fill: parent
        z: 4000
        visible: !win.macChrome
    }

    TitleBar {
        id: titlebar
        window: win
        z: 5000
    }

    Shortcut {
        sequence: StandardKey.Find
        enabled: wallView.visible && !library.settingUp && !askFolder.visible
        onActivated: {
            wallView.searchField.forceActiveFocus()
            wallView.searchField.selectAll()
        }
    }

    // The notices in front of every screen: a refused save, a security problem of this version,
    // the DoP question and a previous run that ended badly.
    SaveNoteBox { id: saveNoteBox; objectName: "saveNoteBox"; window: win; parent: win.contentItem; z: 1000; held: askFolder.visible }
    SecurityLine { id: securityLine; objectName: "securityLine"; window: win; parent: win.contentItem; z: 999 }
    EndedBadlyBar { id: endedBadlyBar; objectName: "endedBadlyBar"; window: win; parent: win.contentItem; z: 999 }
    DopAskBar { id: dopAskBar; objectName: "dopAskBar"; window: win; parent: win.contentItem; z: 1003 }

    // Built the first time a report is begun, and kept: it keeps the words typed into it.
    Loader {
        id: reportDialog
        objectName: "reportDialogLoader"
        active: false
        Component.onCompleted: setSource(Qt.resolvedUrl("ReportDialog.qml"),
                                         {objectName: "reportDialog", parent: win.contentItem, host: win})
        function open() {
            active = true
            item.open()
        }
    }
}
