import QtQuick
import QtQuick.Window

// Where the window opens and how it is remembered: its floating size and place, and whether it was
// maximised, across runs and across minimising and hiding.
QtObject {
    id: placement
    required property var window

    // The geometry is written once the window has come to rest, not at every step of a drag.
    readonly property Timer geomSave: Timer {
        interval: 600
        onTriggered: {
            var win = placement.window
            if (win.visibility !== Window.Windowed)
                return
            library.setUiVar("winW", win.width)
            library.setUiVar("winH", win.height)
            library.setUiVar("winX", win.x)
            library.setUiVar("winY", win.y)
        }
    }
    function geometryMoved() { geomSave.restart() }

    function firstPlacement() {
        var win = placement.window
        var sx = win.uiNum("winX", -1), sy = win.uiNum("winY", -1)
        var home = null
        var screens = Qt.application.screens
        for (var i = 0; i < screens.length; ++i) {
            var s = screens[i]
            var px = sx + 80, py = sy + 40
            if (px >= s.virtualX && px < s.virtualX + s.width && py >= s.virtualY && py < s.virtualY + s.height) {
                home = s
                break
            }
        }
        var aw = Math.min(home ? home.desktopAvailableWidth : win.Screen.desktopAvailableWidth, win.Screen.desktopAvailableWidth)
        var ah = Math.min(home ? home.desktopAvailableHeight : win.Screen.desktopAvailableHeight, win.Screen.desktopAvailableHeight)
        if (aw > 0 && ah > 0) {
            if (win.width > aw) win.width = Math.max(win.minimumWidth, aw)
            if (win.height > ah) win.height = Math.max(win.minimumHeight, ah)
        }
        if (sx >= 0 && sy >= 0 && (home || screens.length === 0)) {
            win.x = sx
            win.y = sy
        } else if (win.Screen.width > 0 && win.Screen.height > 0) {
            win.x = Math.max(0, Math.round((win.Screen.width - win.width) / 2))
            win.y = Math.max(0, Math.round((win.Screen.height - win.height) / 2))
        }
        var wasMax = win.uiNum("winMax", -1)
        win.placed = true
        if (wasMax === 1 || (wasMax < 0 && sx < 0)) {
            if (appService.startHidden)
                win.maxBeforeHide = true
            else
                win.visibility = Window.Maximized
        }
        console.info("[ui] παράθυρο: ζήτησα " + win.x + "," + win.y + "  μέγεθος " + win.width + "x" + win.height
                     + "  οθόνη " + win.Screen.width + "x" + win.Screen.height
                     + (sx >= 0 ? "  (αποθηκευμένη θέση)" : "  (ζητήθηκε κέντρο — σε Wayland αγνοείται)"))
    }

    function visibilityChanged(v) {
        var win = placement.window
        var was = win.prevVisibility, now = Date.now()
        win.prevVisibility = v
        library.uiMark("window " + win.visName(was) + " → " + win.visName(v) + (win.maxBeforeHide ? "  (remembers: maximized)" : ""))
        if (was === Window.Maximized)
            win.leftMaxAt = now
        if (v === Window.Minimized || v === Window.Hidden) {
            if (was === Window.Maximized || now - win.leftMaxAt < 1000)
                win.maxBeforeHide = true
            return
        }
        if (v === Window.Windowed && win.maxBeforeHide) {
            win.maxBeforeHide = false
            win.visibility = Window.Maximized
            return
        }
        if (v === Window.Maximized)
            win.maxBeforeHide = false
        if (win.placed && (v === Window.Windowed || v === Window.Maximized))
            library.setUiVar("winMax", v === Window.Maximized ? 1 : 0)
    }
    function activeChanged() {
        var win = placement.window
        if (win.active && win.maxBeforeHide && win.visibility !== Window.Maximized) {
            library.uiMark("window active again — restoring maximized")
            win.maxBeforeHide = false
            win.visibility = Window.Maximized
        }
    }
    function bringBack() {
        var win = placement.window
        var wasMax = win.maxBeforeHide || win.visibility === Window.Maximized
        library.uiMark("window asked back — was " + (wasMax ? "maximized" : "floating"))
        if (wasMax) {
            win.maxBeforeHide = false
            win.showMaximized()
        } else if (win.visibility === Window.FullScreen) {
            win.showFullScreen()
        } else {
            win.showNormal()
        }
        win.raise()
        win.requestActivate()
    }
}
