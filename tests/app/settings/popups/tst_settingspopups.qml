// The confirmation popup that every group asks through, the data-removal popup over a service
// whose measures answer only when the test says, and the foot that leads to them.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: top
    width: 1200
    height: 860

    PopupsWindow { id: host }
    Component {
        id: screenComp
        Settings { window: host; anchors.fill: parent }
    }
    // A list that offers a step per row the way the groups do: the key is copied when the question
    // opens, and the rows are rebuilt whenever the list changes. A row's own context goes with the
    // row, so its action either copies the core object too or is made by the list's owner.
    Component {
        id: rowsComp
        Column {
            id: owner
            property var keys: []
            property bool viaOwner: false
            function forgetStep(key) { return function() { library.removeFolder(key) } }
            y: 300
            Repeater {
                model: owner.keys
                Rectangle {
                    required property string modelData
                    objectName: "row-" + modelData
                    width: 200
                    height: 30
                    TapHandler {
                        onTapped: {
                            const key = modelData
                            const lib = library
                            tc.view.confirmPop.ask("Forget " + key + "?", "The files stay.", "Forget it", "",
                                                   owner.viaOwner ? owner.forgetStep(key)
                                                                  : function() { lib.removeFolder(key) })
                        }
                    }
                }
            }
        }
    }

    // Whatever lies under a popup, taking any tap that reaches it.
    Component {
        id: catcherComp
        Rectangle {
            property int taps: 0
            anchors.fill: parent
            color: "transparent"
            TapHandler { onTapped: parent.taps += 1 }
        }
    }

    TestCase {
        id: tc
        name: "SettingsPopups"
        when: windowShown
        property var view: null

        readonly property string explained: "This removes the album database, the covers and artist photos Velmora kept, "
            + "your library and your settings%1 Your music files are not touched. Velmora closes first, "
            + "and your phone and TV will need pairing again if you come back."

        function find(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            var kids = item.children || []
            for (var i = 0; i < kids.length; ++i) {
                var f = find(kids[i], name)
                if (f)
                    return f
            }
            return null
        }
        function init() {
            appService.measures = []
            appService.cancels = 0
            appService.removals = []
            appService.removeStarts = false
            library.removed = []
            paths.opened = []
            host.reports = 0
            host.screen = "settings"
            view = createTemporaryObject(screenComp, top)
            verify(view)
        }
        function inPop(p, name) { return find(p.contentItem, name) }
        function ask(p, title, ok, cancel, act) {
            p.ask(title, "What it touches.", ok, cancel, act)
            tryCompare(p, "opened", true)
        }
        function closeBy(p, how, okName, cancelName) {
            if (how === "ok")
                mouseClick(inPop(p, okName))
            else if (how === "cancel")
                mouseClick(inPop(p, cancelName))
            else
                mouseClick(top, 8, top.height - 8)
            tryCompare(p, "visible", false)
        }
        function openRemove() {
            view.removePop.open()
            tryCompare(view.removePop, "opened", true)
            return view.removePop
        }
        // The WCAG contrast of two colours: 4.5 is what small text needs to be read.
        function contrast(a, b) {
            function lum(c) {
                function ch(v) { return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4) }
                return 0.2126 * ch(c.r) + 0.7152 * ch(c.g) + 0.0722 * ch(c.b)
            }
            var x = lum(a), y = lum(b)
            return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05)
        }
        function openFoot() {
            view.openGroup("sound")
            var adv = find(view, "advLoader")
            tryVerify(function() { return adv.item !== null })
            var foot = find(adv.item, "settingsFoot")
            verify(foot)
            // Scrolled so the foot is on the screen, whatever the group above it holds.
            tryVerify(function() { return view.contentHeight > 0 })
            var at = foot.mapToItem(view.contentItem, 0, 0)
            view.contentY = Math.max(0, Math.min(at.y - 100, view.contentHeight - view.height))
            return foot
        }

        // ---- Both popups ----------------------------------------------------------------------

        // A tap on a popup is the popup's alone: neither a press on its ground nor a tap on one of
        // its buttons reaches what lies under it, and the button still does its work.
        function test_tapsStayInThePopup_data() {
            return [{ tag: "confirmation", pop: "confirmPop", button: "confirmCancel" },
                    { tag: "data removal", pop: "removePop", button: "keepListsRow" }]
        }
        function test_tapsStayInThePopup(data) {
            var under = createTemporaryObject(catcherComp, top)
            verify(under)
            var p = view[data.pop]
            if (data.pop === "confirmPop")
                ask(p, "Forget this folder?", "Forget it", "Keep it", function() {})
            else
                openRemove()
            var ground = p.background.mapToItem(top, 6, p.background.height / 2)
            mouseClick(top, ground.x, ground.y)
            verify(p.opened, "a press on the ground closes nothing")
            compare(under.taps, 0, "the ground's press stayed in the popup")
            mouseClick(inPop(p, data.button))
            compare(under.taps, 0, "the button's tap stayed in the popup")
            if (data.pop === "confirmPop")
                tryCompare(p, "visible", false)
            else
                verify(!p.keepLists)
        }

        // ---- confirmPop ----------------------------------------------------------------------

        function test_confirmCleansOnEveryClose_data() {
            return [{ tag: "OK", how: "ok" }, { tag: "Cancel", how: "cancel" }, { tag: "a press outside", how: "outside" }]
        }
        function test_confirmCleansOnEveryClose(data) {
            var p = view.confirmPop
            var ran = 0
            ask(p, "Forget this folder?", "Forget it", "Keep it", function() { ran += 1 })
            compare(inPop(p, "confirmTitle").text, "Forget this folder?")
            compare(inPop(p, "confirmBody").text, "What it touches.")
            compare(inPop(p, "confirmOk").label, "Forget it")
            compare(inPop(p, "confirmCancel").label, "Keep it")
            closeBy(p, data.how, "confirmOk", "confirmCancel")
            compare(ran, data.how === "ok" ? 1 : 0)
            compare([p.title, p.body, p.okLabel, p.cancelLabel], ["", "", "Ναι", "Άκυρο"])
            compare(p.act, null)

            // The next caller fills in the fields itself, sets only its OK label and no action.
            p.title = "Send this guest away?"
            p.okLabel = "Send away"
            p.open()
            tryCompare(p, "opened", true)
            compare(inPop(p, "confirmOk").label, "Send away")
            compare(inPop(p, "confirmCancel").label, "Άκυρο")
            mouseClick(inPop(p, "confirmOk"))
            tryCompare(p, "visible", false)
            compare(ran, data.how === "ok" ? 1 : 0, "OK without an action only closes")
        }

        function test_confirmRunsItsActionOnce() {
            openFoot()
            var p = view.confirmPop
            var ran = 0
            ask(p, "Forget this folder?", "Forget it", "Keep it", function() { ran += 1 })
            var ok = inPop(p, "confirmOk")
            var at = ok.mapToItem(top, ok.width / 2, ok.height / 2)
            mouseClick(top, at.x, at.y)
            mouseClick(top, at.x, at.y)
            tryCompare(p, "visible", false)
            compare(ran, 1)
        }

        function test_confirmSecondCallerReplacesTheFirst() {
            var p = view.confirmPop
            var first = 0
            var second = 0
            ask(p, "Forget this folder?", "Forget it", "Keep it", function() { first += 1 })
            p.ask("Open Velmora again now?", "", "Open again", "", function() { second += 1 })
            verify(p.opened)
            compare(inPop(p, "confirmTitle").text, "Open Velmora again now?")
            compare(inPop(p, "confirmBody").text, "")
            compare(inPop(p, "confirmOk").label, "Open again")
            compare(inPop(p, "confirmCancel").label, "Άκυρο", "the first caller's words are gone")
            mouseClick(inPop(p, "confirmOk"))
            tryCompare(p, "visible", false)
            compare([first, second], [0, 1])
        }

        // A step whose end asks the next question (a move that wants a restart) leaves that open.
        function test_confirmActionMayAskTheNextQuestion() {
            var p = view.confirmPop
            var restarts = 0
            ask(p, "Only 5 of 8 of your records are in that folder", "Move anyway", "Cancel", function() {
                p.ask("Open Velmora again now?", "", "Open again", "", function() { restarts += 1 })
            })
            mouseClick(inPop(p, "confirmOk"))
            wait(0)
            verify(p.opened)
            compare(inPop(p, "confirmTitle").text, "Open Velmora again now?")
            compare(inPop(p, "confirmCancel").label, "Άκυρο")
            compare(restarts, 0)
            mouseClick(inPop(p, "confirmOk"))
            tryCompare(p, "visible", false)
            compare(restarts, 1)
        }

        function test_confirmActsOnTheKeyItCopied_data() {
            return [{ tag: "made in the row", viaOwner: false }, { tag: "made by the list's owner", viaOwner: true }]
        }
        function test_confirmActsOnTheKeyItCopied(data) {
            var rows = createTemporaryObject(rowsComp, top, { keys: ["/music/a", "/music/b", "/music/c"],
                                                              viaOwner: data.viaOwner })
            var p = view.confirmPop
            mouseClick(find(rows, "row-/music/b"))
            tryCompare(p, "opened", true)
            rows.keys = ["/music/c", "/music/a"]
            verify(find(rows, "row-/music/b") === null)
            mouseClick(inPop(p, "confirmOk"))
            tryCompare(p, "visible", false)
            compare(library.removed, ["/music/b"])
        }

        // ---- removePop -------------------------------------------------------------------------

        function test_removeOpensFresh() {
            var r = openRemove()
            compare(appService.measures, [true])
            // A visit that leaves everything changed: unticked, measured, refused, closed.
            mouseClick(inPop(r, "keepListsRow"))
            appService.dataMeasured(2147483648, "/media/disk: another disk mounted inside")
            mouseClick(inPop(r, "removeGo"))
            verify(inPop(r, "removeWhy").visible)
            mouseClick(inPop(r, "removeCancel"))
            tryCompare(r, "visible", false)

            openRemove()
            compare(appService.measures, [true, false, true])
            verify(r.keepLists)
            verify(inPop(r, "keepListsMark").visible)
            compare(r.bytes, -1)
            compare(inPop(r, "removeExplanation").text, explained.arg("."))
            verify(!inPop(r, "removeLeft").visible)
            verify(!inPop(r, "removeWhy").visible)
        }

        // What stays is named only from the answer to the choice on the screen.
        function test_removeToggleDropsTheEarlierAnswer() {
            var r = openRemove()
            appService.dataMeasured(1288490188, "/home/u/.config/Velmora/notes: a link, left as it is")
            compare(inPop(r, "removeExplanation").text, explained.arg(": about 1.2 GB."))
            compare(inPop(r, "removeLeft").text, "These will stay:\n/home/u/.config/Velmora/notes: a link, left as it is")
            verify(inPop(r, "removeLeft").visible)

            mouseClick(inPop(r, "keepListsRow"))
            compare(appService.measures, [true, false])
            verify(!r.keepLists)
            verify(!inPop(r, "keepListsMark").visible)
            compare(inPop(r, "removeExplanation").text, explained.arg("."))
            verify(!inPop(r, "removeLeft").visible, "the list of the earlier choice is gone")

            // Re-ticked and unticked quickly: two more measures, and the last one's answer shows.
            mouseClick(inPop(r, "keepListsRow"))
            mouseClick(inPop(r, "keepListsRow"))
            compare(appService.measures, [true, false, true, false])
            appService.dataMeasured(1610612736, "")
            compare(inPop(r, "removeExplanation").text, explained.arg(": about 1.5 GB."))
            verify(!inPop(r, "removeLeft").visible)
        }

        function test_removeSize_data() {
            return [
                // Below a tenth of a GB it is said in MB, never as 0.0 GB.
                { tag: "nothing", bytes: 0, part: ": about 0 MB." },
                { tag: "a few bytes", bytes: 3000, part: ": about 0.1 MB." },
                { tag: "a few MB", bytes: 2621440, part: ": about 2.5 MB." },
                { tag: "a twentieth", bytes: 53687092, part: ": about 51 MB." },
                { tag: "just under a tenth", bytes: 107374182, part: ": about 102 MB." },
                { tag: "a tenth", bytes: 107374183, part: ": about 0.1 GB." },
                { tag: "one 2^30", bytes: 1073741824, part: ": about 1.0 GB." },
                { tag: "1.2", bytes: 1288490188, part: ": about 1.2 GB." },
                { tag: "1.5", bytes: 1610612736, part: ": about 1.5 GB." },
                { tag: "not known", bytes: -1, part: "." }
            ]
        }
        function test_removeSize(data) {
            var r = openRemove()
            appService.dataMeasured(data.bytes, "")
            compare(inPop(r, "removeExplanation").text, explained.arg(data.part))
        }

        function test_removeClosingCancelsTheMeasure_data() {
            return [{ tag: "Cancel", how: "cancel" }, { tag: "a press outside", how: "outside" }]
        }
        function test_removeClosingCancelsTheMeasure(data) {
            var r = openRemove()
            closeBy(r, data.how, "removeGo", "removeCancel")
            compare(appService.cancels, 1)
            compare(appService.removals, [])
            // An answer that was already on its way changes nothing.
            appService.dataMeasured(5368709120, "/late: stays")
            compare(r.bytes, -1)
            compare(r.left, "")
        }

        function test_removeRefusedStaysOpen() {
            var r = openRemove()
            mouseClick(inPop(r, "keepListsRow"))
            // Before any measure has answered, with the box as it stands.
            mouseClick(inPop(r, "removeGo"))
            compare(appService.removals, [false])
            verify(r.opened)
            var why = inPop(r, "removeWhy")
            verify(why.visible)
            compare(why.text, "Velmora could not start the removal. Nothing was removed.")
            mouseClick(inPop(r, "removeGo"))
            compare(appService.removals, [false, false])
            verify(why.visible)
            verify(r.opened)
            appService.removeStarts = true
            mouseClick(inPop(r, "removeGo"))
            compare(appService.removals, [false, false, false])
            compare(appService.cancels, 0)
        }

        function test_removeLeftWrapsAnywhere() {
            var r = openRemove()
            var lines = ["/home/listener/.local/share/Velmora/" + "pictures".repeat(30) + ": another disk mounted inside",
                         "/a: a link, left as it is", "/b: a link, left as it is", "/c: refused",
                         "/d: a link of the data folder", "/e: another disk mounted inside"]
            appService.dataMeasured(0, lines.join("\n"))
            var t = inPop(r, "removeLeft")
            verify(t.visible)
            compare(t.text, "These will stay:\n" + lines.join("\n"))
            verify(t.contentWidth <= t.width, "the long path breaks rather than running off the edge")
            verify(t.lineCount > 7)
        }

        // ---- the foot ---------------------------------------------------------------------------

        function test_footLines() {
            var foot = openFoot()
            var version = find(foot, "versionLine")
            var report = find(foot, "reportLink")
            var remove = find(foot, "removeLink")
            var licences = find(foot, "licenceLink")
            compare(version.text, "Velmora 1.0.0 (0000abcd)")
            verify(!find(foot, "logLink").visible, "no log folder, no link")
            compare([report.text, remove.text, licences.text], ["Send a problem report…", "Remove Velmora's data…", "Licences"])
            compare([version.x, report.x, remove.x, licences.x], [36, 36, 36, 36])
            // Straight from the version line to the report link, one spacing apart.
            compare(report.y, version.y + version.height + 30)
            compare(remove.y, report.y + report.height + 30)
            compare(licences.y, remove.y + remove.height + 30)

            // Only the line under the pointer lights.
            mouseMove(report, 4, 4)
            tryVerify(function() { return Qt.colorEqual(report.color, Pal.paper07) })
            verify(report.font.underline)
            verify(!Qt.colorEqual(remove.color, Pal.paper07) && !remove.font.underline)
            // Quiet, and still read on the dark ground.
            for (var line of [version, remove, licences])
                verify(contrast(line.color, Pal.ink05) >= 4.5, line.text + ": " + contrast(line.color, Pal.ink05))

            // The version can be selected, never edited.
            mouseDrag(version, 1, version.height / 2, version.width - 2, 0)
            verify(version.selectedText.length > 0)
            keyClick(Qt.Key_X)
            compare(version.text, "Velmora 1.0.0 (0000abcd)")
        }

        function test_footLinksLead() {
            var foot = openFoot()
            mouseClick(find(foot, "reportLink"))
            compare(host.reports, 1)
            mouseClick(find(foot, "licenceLink"))
            compare(paths.opened, ["/opt/velmora/licenses"])
            compare(appService.measures, [])
            mouseClick(find(foot, "removeLink"))
            tryCompare(view.removePop, "opened", true)
            compare(appService.measures, [true])
        }
    }
}
