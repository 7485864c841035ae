// The wizard's frame and first step: a fresh opening, the rule for going on, the folder and album
// lists, the picker's answers, the height against the window, Escape and a press outside.
import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: top
    width: 1000
    height: 860
    WizardDriver { id: d; tc: tc; anchors.fill: parent }
    // What lies under the wizard, as the settings' group list and lend buttons do: it counts the
    // taps that reach it.
    Rectangle {
        id: under
        property int taps: 0
        anchors.fill: parent
        color: "transparent"
        TapHandler { onTapped: under.taps += 1 }
    }

    TestCase {
        id: tc
        name: "WizardSteps"
        when: windowShown

        function init() {
            top.height = 860
            shares.reset()
            remote.resetOwnerName()
            remote.ownerName = "Stored owner"
            d.wiz = null
            under.taps = 0
        }
        function folderNames() { return d.shown("folderName").map(function(t) { return t.text }) }

        // Every default a fresh opening promises, on screen and in the state.
        function checkFresh(w) {
            compare(w.step, 1)
            compare(d.find("stepLbl").text, "1 / 3")
            compare(d.find("wizardTitle").text, "Νέο μοίρασμα")
            compare(d.find("wizardSubtitle").text, "για έναν φίλο · μόνο-ανάγνωση")
            compare(w.scopeMode, 0)
            verify(d.find("scopeLibrary").selected)
            verify(!d.find("scopeFolders").selected)
            compare(w.personName, "")
            compare(d.find("nameField").text, "")
            verify(d.isShown(d.find("nameHint")))
            compare(w.folderRoots.length, 0)
            compare(w.selectedAlbums.length, 0)
            compare(w.deviceCap, 5)
            compare(d.find("capValue").text, "5")
            verify(!w.allowRadio)
            compare(d.find("radioRule").on, false)
            verify(!w.tosAccepted)
            compare(d.find("termsCheck").color, Qt.rgba(0, 0, 0, 0))
            compare(w.createError, "")
            compare(w.createNotice, "")
            compare(w.resultShareId, "")
            compare(w.resultLink, "")
            verify(!w.linkAttempted)
            verify(!w.manualPathOpen)
            verify(!d.find("manualRow").visible)
            verify(!d.isShown(d.find("folderBlock")))
            verify(!d.isShown(d.find("albumBlock")))
        }

        function test_openFreshAfterAFinishedRun() {
            var w = d.open()
            checkFresh(w)
            shares.inviteAnswers = [""]
            shares.createNotice = "1 folder(s) added, 1 left out: /m/x: that folder is not there"
            d.run(["scope:1", "folder:/m/a", "folder:/m/x", "name:Ana", "next", "minus", "minus", "terms", "make"])
            d.tapName("retryBtn")
            compare(w.step, 3)
            verify(w.resultLink !== "")
            d.find("albumSearchField").text = "Miles"
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return !w.visible })
            compare(w.step, 3, "Escape resets nothing")
            w.openFresh()
            tryVerify(function() { return w.opened })
            d.settle()
            checkFresh(w)
            // The search field keeps its text; its list shows again with the album choice.
            compare(d.find("albumSearchField").text, "Miles")
        }

        function test_continueRule_data() {
            return [
                { tag: "no name", steps: [], can: false },
                { tag: "blanks only", steps: ["name:   "], can: false, blanks: "   " },
                { tag: "a name, the whole library", steps: ["name:Ana"], can: true },
                { tag: "a name in blanks", steps: ["name:  Ana "], can: true },
                { tag: "folders, none chosen", steps: ["name:Ana", "scope:1"], can: false },
                { tag: "folders, one chosen", steps: ["name:Ana", "scope:1", "folder:/m/a"], can: true },
                { tag: "a folder of no albums counts", steps: ["name:Ana", "scope:1", "folder:/nothing/here"], can: true },
                { tag: "folders, but albums picked", steps: ["name:Ana", "scope:1", "folder:/m/a", "scope:2"], can: false },
                { tag: "albums, one chosen", steps: ["name:Ana", "scope:2", "album:Kind|Kind of Blue"], can: true },
                { tag: "albums, but folders picked", steps: ["name:Ana", "scope:2", "album:Kind|Kind of Blue", "scope:1"], can: false },
                { tag: "folders chosen, but no name", steps: ["scope:1", "folder:/m/a"], can: false },
            ]
        }
        function test_continueRule(row) {
            var w = d.open()
            d.run(row.steps)
            compare(w.canContinueStep1, row.can)
            if (row.blanks !== undefined)
                compare(w.personName, row.blanks, "the name is kept as typed")
            compare(d.isShown(d.find("nameHint")), w.personName.trim() === "")
            var btn = d.find("continueBtn")
            compare(btn.color, row.can ? Pal.gold24 : Pal.ink37)
            d.next()
            compare(w.step, row.can ? 2 : 1)
            compare(d.find("stepLbl").text, row.can ? "2 / 3" : "1 / 3")
        }

        function test_folderEntries_data() {
            return [
                { tag: "the same path twice", paths: ["/mnt/music", "/mnt/music"], names: ["music"], asks: ["/mnt/music"] },
                { tag: "with and without the last slash", paths: ["/mnt/music", "/mnt/music/"],
                  names: ["music", "/mnt/music/"], asks: ["/mnt/music", "/mnt/music/"] },
                { tag: "the root", paths: ["/"], names: ["/"], asks: ["/"] },
                { tag: "no slash at all", paths: ["music"], names: ["music"], asks: ["music"] },
                { tag: "kept as typed, blanks and all", paths: [" /m/a b "], names: ["a b "], asks: [" /m/a b "] },
                { tag: "in the order added", paths: ["/z/c", "/a/b", "/m/a"], names: ["c", "b", "a"], asks: ["/z/c", "/a/b", "/m/a"] },
                { tag: "markup in a folder name", paths: ["/m/<i>x"], names: ["<i>x"], asks: ["/m/<i>x"] },
            ]
        }
        function test_folderEntries(row) {
            var w = d.open()
            d.scope(1)
            for (var i = 0; i < row.paths.length; ++i)
                d.typedFolder(row.paths[i])
            d.settle()
            compare(folderNames(), row.names)
            compare(shares.callsOf("albumsUnderFolder"), row.asks.map(function(p) { return [p] }))
            compare(w.folderRoots.map(function(f) { return f.path }), row.asks)
            d.shown("folderName").forEach(function(t) { compare(t.textFormat, Text.PlainText) })
        }

        function test_removingFolders() {
            var w = d.open()
            d.run(["scope:1", "folder:/m/a", "folder:/m/b", "folder:/m/c"])
            w.removeFolder("/not/there")
            d.settle()
            compare(folderNames(), ["a", "b", "c"])
            var middle = d.shown("folderRow")[1]
            d.tap(d.findIn(middle, "folderRemove"))
            d.settle()
            compare(folderNames(), ["a", "c"])
            d.tap(d.shown("folderRemove")[0])
            d.tap(d.shown("folderRemove")[0])
            d.settle()
            compare(folderNames(), [])
            verify(!d.isShown(d.find("folderList")))
            verify(d.isShown(d.find("noFolders")))
            compare(d.find("noFolders").text, "Δεν έχεις προσθέσει κανέναν φάκελο ακόμη.")
        }

        function test_countWords_data() {
            return [
                { tag: "none", count: 0, text: "0 δίσκοι", colour: Pal.paper01 },
                { tag: "one", count: 1, text: "1 δίσκος", colour: Pal.grey04 },
                { tag: "two", count: 2, text: "2 δίσκοι", colour: Pal.grey04 },
                { tag: "eleven", count: 11, text: "11 δίσκοι", colour: Pal.grey04 },
            ]
        }
        function test_countWords(row) {
            shares.folderCounts = { "/m/x": row.count }
            d.open()
            d.run(["scope:1", "folder:/m/x"])
            var count = d.shown("folderCount")
            compare(count.length, 1)
            compare(count[0].text, row.text)
            compare(count[0].color, row.colour)
            verify(!d.isShown(d.find("noFolders")))
        }

        function test_longFolderListScrolls() {
            var w = d.open()
            d.scope(1)
            for (var i = 1; i <= 4; ++i)
                d.typedFolder("/m/f" + i)
            d.settle()
            var list = d.find("folderList")
            compare(list.height, 4 * 34)
            d.typedFolder("/m/a-folder-name-long-enough-to-be-shortened-in-the-middle-of-its-row-x")
            d.settle()
            compare(list.height, 160)
            verify(list.contentHeight > 160)
            var last = d.findAllIn(list, "folderName", []).filter(function(t) { return t.text.indexOf("a-folder") === 0 })
            verify(last.length > 0)
            verify(last[0].truncated)
        }

        function test_picker_data() {
            return [
                { tag: "a dialog comes and a folder is picked", answer: true, then: "pick", manual: false, opens: 1 },
                { tag: "no dialog could be asked for", answer: false, then: "", manual: true, opens: 1 },
                { tag: "the dialog turns out not to come", answer: true, then: "noDialog", manual: true, opens: 1 },
                { tag: "the dialog is cancelled", answer: true, then: "", manual: false, opens: 1 },
            ]
        }
        function test_picker(row) {
            var w = d.open()
            var picker = d.usePicker(row.answer)
            verify(w.nativePicker)
            d.scope(1)
            d.tapName("addFolder")
            compare(picker.opens, row.opens)
            if (row.then === "pick")
                picker.picked("/media/disk/Music")
            else if (row.then === "noDialog")
                picker.noDialog()
            d.settle()
            compare(w.manualPathOpen, row.manual)
            compare(d.isShown(d.find("manualRow")), row.manual)
            compare(folderNames(), row.then === "pick" ? ["Music"] : [])
        }

        function test_pickerThatDoesNotLoad() {
            var w = d.open()
            var loader = d.find("pickerLoader")
            ignoreWarning(new RegExp("NoSuchPicker"))
            loader.source = "NoSuchPicker.qml"
            tryVerify(function() { return loader.status === Loader.Error })
            verify(!w.nativePicker)
            d.scope(1)
            d.tapName("addFolder")
            verify(d.isShown(d.find("manualRow")))
        }

        function test_typedPathRow() {
            var w = d.open()
            d.usePicker(false)
            d.scope(1)
            d.tapName("addFolder")
            var field = d.find("manualPath")
            // Nothing typed: the row stays open and nothing is added.
            d.tapName("addTyped")
            verify(d.isShown(d.find("manualRow")))
            // Enter adds nothing; only the button does.
            d.type(field, "/m/typed")
            keyClick(Qt.Key_Return)
            compare(w.folderRoots.length, 0)
            d.tapName("addTyped")
            compare(folderNames(), ["typed"])
            compare(field.text, "")
            verify(!d.isShown(d.find("manualRow")))
            // Switching choices hides the row with its block and clears nothing.
            d.tapName("addFolder")
            d.scope(0)
            d.scope(1)
            verify(d.isShown(d.find("manualRow")))
            compare(folderNames(), ["typed"])
        }

        function test_albumSearch() {
            var w = d.open()
            d.scope(2)
            var field = d.find("albumSearchField"), results = d.find("albumResults")
            verify(!d.isShown(results))
            d.type(field, "Mi")
            // Two letters: shown, but empty and of no height.
            wait(300)
            verify(d.isShown(results))
            compare(results.count, 0)
            compare(results.height, 0)
            d.album("Miles", "Kind of Blue")
            compare(results.count, 3)
            // Each row's action shows whole inside its row.
            d.shown("albumResult").forEach(function(r) {
                var add = d.findIn(r, "addAlbum")
                verify(add.mapToItem(r, 0, 0).x + add.implicitWidth <= r.width - 8)
            })
            d.album("Miles", "Kind of Blue")
            compare(w.selectedAlbums.length, 1)
            compare(d.find("chosenHeading").text, "ΔΙΑΛΕΓΜΕΝΟΙ (1)")
            d.album("Miles", "Bitches Brew")
            compare(d.find("chosenHeading").text, "ΔΙΑΛΕΓΜΕΝΟΙ (2)")
            compare(d.shown("chosenText").map(function(t) { return t.text }),
                    ["Kind of Blue — Miles Davis", "Bitches Brew — Miles Davis"])
            // Emptying the field hides the results; the chosen stay.
            field.selectAll()
            keyClick(Qt.Key_Delete)
            verify(!d.isShown(results))
            compare(w.selectedAlbums.length, 2)
            d.tap(d.shown("chosenRemove")[0])
            compare(d.find("chosenHeading").text, "ΔΙΑΛΕΓΜΕΝΟΙ (1)")
            compare(w.selectedAlbums[0].title, "Bitches Brew")
            d.tap(d.shown("chosenRemove")[0])
            verify(!d.isShown(d.find("chosenHeading")))
            verify(!d.isShown(d.find("chosenAlbums")))
        }

        // Twelve results at most, the lists capped at 180 and 140 and scrolling inside.
        function test_albumListsCapped() {
            var w = d.open()
            d.scope(2)
            d.type(d.find("albumSearchField"), "Echo")
            var results = d.find("albumResults")
            tryCompare(results, "count", 12, 10000)
            d.settle()
            compare(results.height, 180)
            verify(results.contentHeight > 180)
            for (var i = 1; i <= 5; ++i)
                w.addAlbum("/echo/" + i, "Echo " + i, "Echo Band")
            d.settle()
            var chosen = d.find("chosenAlbums")
            compare(chosen.height, 140)
            verify(chosen.contentHeight > 140)
            w.removeAlbum("/echo/5")
            d.settle()
            compare(chosen.height, 4 * 30)
        }

        // Taps on the wizard are the wizard's alone: a card, its ground, a field and the button
        // that goes on all work, and nothing under the wizard hears of them.
        function test_tapsStayInTheWizard() {
            var w = d.open()
            d.scope(1)
            compare(w.scopeMode, 1)
            var ground = w.background.mapToItem(top, 8, w.background.height / 2)
            mouseClick(top, ground.x, ground.y)
            verify(w.opened)
            d.scope(0)
            d.name("Ana")
            d.next()
            compare(w.step, 2)
            compare(under.taps, 0)
        }

        function test_scopeCards() {
            var w = d.open()
            var lib = d.find("scopeLibrary")
            var picks = 0
            var count = function() { picks += 1 }
            lib.picked.connect(count)
            d.tap(lib)
            lib.picked.disconnect(count)
            compare(picks, 1, "a tap on the chosen card emits again")
            verify(lib.selected)
            compare(lib.color, Pal.ink34)
            compare(lib.border.color, Pal.gold11)
            var folders = d.find("scopeFolders")
            compare(folders.color, Pal.ink12)
            compare(folders.border.color, Pal.ink38)
            compare(d.findIn(lib, "scopeDot").visible, true)
            compare(d.findIn(folders, "scopeDot").visible, false)
        }

        // The radio rule is live only for the whole library, with the tip that says why not.
        function test_radioRule_data() {
            return [
                { tag: "whole library", mode: 0, live: true, tip: "Ο φίλος σου" },
                { tag: "folders", mode: 1, live: false, tip: "Σβηστό γιατί" },
                { tag: "albums", mode: 2, live: false, tip: "Σβηστό γιατί" },
            ]
        }
        function test_radioRule(row) {
            var w = d.open()
            var steps = ["name:Ana", "scope:" + row.mode]
            if (row.mode === 1)
                steps.push("folder:/m/a")
            if (row.mode === 2)
                steps.push("album:Kind|Kind of Blue")
            d.run(steps.concat(["next"]))
            var radio = d.find("radioRule")
            compare(radio.live, row.live)
            compare(radio.opacity, row.live ? 1.0 : 0.65)
            verify(radio.tip.indexOf(row.tip) === 0)
            d.tap(radio)
            compare(w.allowRadio, row.live)
            var knob = d.findIn(radio, "knob")
            tryCompare(knob, "x", row.live ? 16 : 2)
            compare(radio.border.color, row.live ? Pal.ink71 : Pal.ink55)
            // The tip shows on hover, live or not.
            mouseMove(radio, 5, 5)
            var tip = d.findIn(radio, "tip")
            tryVerify(function() { return tip.visible }, 3000)
            compare(tip.text, radio.tip)
            // A long tip wraps within 280.
            verify(tip.contentItem.implicitWidth > 280)
            compare(tip.contentItem.width, 280)
            verify(tip.contentItem.lineCount > 1)
            mouseMove(top, 2, 2)
            tryVerify(function() { return !tip.visible }, 3000)
            // The fixed rules take no taps.
            var fixed = d.find("downloadRule")
            d.tap(fixed)
            verify(fixed.on)
            compare(fixed.opacity, 0.65)
        }

        // A small window: the popup is the overlay less 40, its content scrolls and stops at both
        // ends, and the button at the bottom is still reached.
        function test_heightRule() {
            var w = d.open()
            var col = d.find("mainCol")
            compare(w.height, col.implicitHeight + 44)
            top.height = 380
            d.settle()
            tryCompare(w, "height", w.parent.Window.height - 40)
            var f = d.flick()
            verify(f.contentHeight > f.height)
            compare(f.contentY, 0)
            compare(w.y + w.height / 2, w.parent.Window.height / 2)
            // Flicking past the top or the bottom shows no overshoot.
            mouseDrag(f, f.width / 2, 40, 0, 200)
            compare(f.contentY, 0)
            compare(f.verticalOvershoot, 0)
            for (var i = 0; i < 6; ++i)
                mouseDrag(f, f.width / 2, f.height - 30, 0, -250)
            tryVerify(function() { return !f.moving })
            compare(f.contentY, f.contentHeight - f.height)
            compare(f.verticalOvershoot, 0)
            d.run(["name:Ana", "next"])
            compare(w.step, 2)
            // Step two is taller than the window too; a step that fits brings the popup back.
            compare(w.height, w.parent.Window.height - 40)
            top.height = 1400
            d.settle()
            tryCompare(w, "height", col.implicitHeight + 44)
        }

        function test_escapeOnEveryStep_data() {
            return [
                { tag: "step one", steps: [], step: 1 },
                { tag: "step two", steps: ["name:Ana", "next"], step: 2 },
                { tag: "step three", steps: ["name:Ana", "next", "terms", "make"], step: 3 },
            ]
        }
        function test_escapeOnEveryStep(row) {
            var w = d.open()
            d.run(row.steps)
            // A press outside the popup closes nothing.
            mouseClick(top, 10, 10)
            mousePress(top, top.width - 10, top.height - 10)
            mouseRelease(top, top.width - 10, top.height - 10)
            wait(50)
            verify(w.opened)
            compare(w.step, row.step)
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return !w.visible })
            compare(w.step, row.step)
            compare(d.creations().length, row.step === 3 ? 1 : 0)
        }
    }
}
