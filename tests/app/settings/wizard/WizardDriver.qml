// The share wizard in a window of its own, with the steps a person takes through it: taps on what
// shows and keys in its fields. `tc` is the test case whose mouse and keys drive it.
import QtQuick
import QtQuick.Controls
import "../qml"
import "qrc:/VelmoraUi"

Item {
    id: drv
    width: 1000
    height: 860
    property var tc: null
    property var wiz: null

    StandInWindow { id: host }
    Component {
        id: wizComp
        ShareCreate { window: host; objectName: "shareWizard" }
    }
    // A folder picker whose dialog the test answers, as the desktop's would.
    Component {
        id: pickerComp
        Item {
            property bool answer: true
            property int opens: 0
            signal picked(string path)
            signal noDialog()
            function tryOpen() { opens += 1; return answer }
        }
    }

    function build() {
        wiz = tc.createTemporaryObject(wizComp, drv)
        tc.verify(wiz)
        return wiz
    }
    function open() {
        if (!wiz)
            build()
        wiz.openFresh()
        tc.tryVerify(function() { return wiz.opened })
        settle()
        return wiz
    }
    // The test's picker in place of the desktop's; `answer` is what tryOpen() says.
    function usePicker(answer) {
        var loader = find("pickerLoader")
        loader.sourceComponent = pickerComp
        tc.tryVerify(function() { return loader.status === Loader.Ready })
        loader.item.answer = answer
        return loader.item
    }

    function findIn(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        // Popups such as tool tips stand among an item's resources, not its children.
        var kids = [], i
        for (i = 0; item.children && i < item.children.length; ++i)
            kids.push(item.children[i])
        for (i = 0; item.resources && i < item.resources.length; ++i)
            kids.push(item.resources[i])
        for (i = 0; i < kids.length; ++i) {
            var f = findIn(kids[i], name)
            if (f)
                return f
        }
        return null
    }
    function findAllIn(item, name, out) {
        if (!item)
            return out
        if (item.objectName === name)
            out.push(item)
        var kids = item.children || []
        for (var i = 0; i < kids.length; ++i)
            findAllIn(kids[i], name, out)
        return out
    }
    function find(name) {
        var f = findIn(wiz.contentItem, name)
        tc.verify(f, "no " + name)
        return f
    }
    // The shown items of one name, top to bottom.
    function shown(name) {
        var all = findAllIn(wiz.contentItem, name, []).filter(function(i) { return isShown(i) })
        all.sort(function(a, b) { return a.mapToItem(null, 0, 0).y - b.mapToItem(null, 0, 0).y })
        return all
    }
    function isShown(item) {
        for (var i = item; i; i = i.parent) {
            if (!i.visible)
                return false
        }
        return true
    }
    // The columns lay out when the window next draws; taps before that miss.
    function settle() {
        tc.verify(tc.waitForItemPolished(find("mainCol")))
        // The layout is what the steps read; a frame, when one is due, comes soon after. With
        // nothing new to draw none comes at all, and the full wait would only cost time.
        tc.waitForRendering(wiz.contentItem, 100)
    }
    function flick() { return find("wizardFlick") }
    // Scrolls the wizard until the item is inside its frame, then taps its middle.
    function reach(item) {
        var f = flick()
        var y = item.mapToItem(f, 0, 0).y
        if (y < 0 || y + item.height > f.height) {
            var max = Math.max(0, f.contentHeight - f.height)
            f.contentY = Math.max(0, Math.min(max, f.contentY + y - 40))
        }
    }
    function tap(item) {
        tc.verify(isShown(item), (item ? item.objectName : "") + " is not shown")
        reach(item)
        settle()
        tc.mouseClick(item)
    }
    function tapName(name) { tap(find(name)) }
    function type(field, text) {
        reach(field)
        tc.mouseClick(field)
        tc.tryVerify(function() { return field.activeFocus })
        field.selectAll()
        tc.keyClick(Qt.Key_Delete)
        for (var i = 0; i < text.length; ++i)
            tc.keyClick(text[i])
    }

    // Step one.
    function scope(mode) { tapName(["scopeLibrary", "scopeFolders", "scopeAlbums"][mode]) }
    function name(text) { type(find("nameField"), text) }
    function typedFolder(path) {
        if (!wiz.manualPathOpen) {
            if (wiz.nativePicker)
                usePicker(false)
            tapName("addFolder")
        }
        type(find("manualPath"), path)
        tapName("addTyped")
    }
    // Searches and adds the album whose row shows this title.
    function album(query, title) {
        var field = find("albumSearchField")
        if (field.text !== query)
            type(field, query)
        // The results may still be coming in: a row counts once it is whole, its add mark made.
        var add = null
        tc.tryVerify(function() {
            add = null
            var rows = shown("albumResult")
            for (var i = 0; i < rows.length; ++i) {
                var name = findIn(rows[i], "resultTitle")
                if (name && name.text === title)
                    add = findIn(rows[i], "addAlbum")
            }
            return add !== null
        }, 10000, "no row titled " + title)
        tap(add)
    }
    function next() { tapName("continueBtn") }

    // Step two.
    function terms() { tapName("termsCheck") }
    function make() { tapName("createBtn") }
    function back() { tapName("backLink") }

    // A step script: "scope:N", "name:TEXT", "folder:PATH", "album:QUERY|TITLE", "next", "radio",
    // "back", "terms", "make", "plus", "minus".
    function run(script) {
        for (var i = 0; i < script.length; ++i) {
            var s = script[i], colon = s.indexOf(":")
            var verb = colon < 0 ? s : s.substring(0, colon), arg = colon < 0 ? "" : s.substring(colon + 1)
            if (verb === "scope") scope(Number(arg))
            else if (verb === "name") name(arg)
            else if (verb === "folder") typedFolder(arg)
            else if (verb === "album") album(arg.split("|")[0], arg.split("|")[1])
            else if (verb === "next") next()
            else if (verb === "radio") tapName("radioRule")
            else if (verb === "back") back()
            else if (verb === "terms") terms()
            else if (verb === "make") make()
            else if (verb === "plus") tapName("capPlus")
            else if (verb === "minus") tapName("capMinus")
            else tc.fail("unknown step " + s)
        }
    }
    // The share calls that create, in order.
    function creations() {
        return shares.calls.filter(function(c) { return c.name === "createAlbums" || c.name === "createFolders" })
    }
}
