// The music folders: their rows, adding by the picker and by hand, finding a moved folder, and
// the questions the library's answers about a move open.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: top
    width: 1200
    height: 1500

    Component { id: screenComp; MusicScreen {} }

    TestCase {
        name: "MusicFolders"
        when: windowShown
        property var s: null
        property var group: null

        function init() {
            library.reset()
            sleeves.coversMissing = 0
            sleeves.coversNoArt = 0
            sleeves.coversUnknown = 0
            sleeves.coversPending = 0
            appService.restartWorks = true
            appService.restarts = 0
        }
        // The screen with `folders` ([path, key, info] each), its group built.
        function open(folders, picker) {
            var infos = {}
            var paths = [], keys = []
            for (var f of folders || []) {
                paths.push(f[0])
                keys.push(f[1])
                if (f[2])
                    infos[f[1] || f[0]] = f[2]
            }
            library.infos = infos
            library.folderKeys = keys
            library.folders = paths
            s = createTemporaryObject(screenComp, top)
            verify(s)
            s.openMusic(picker)
            tryVerify(function() { return s.music() !== null })
            group = s.music()
            return group
        }
        function row(i) { return s.find(group, "folderRow-" + i) }
        function shown(item) { return item !== null && item.visible && item.width > 0 }

        function test_rowTexts_data() {
            return [
                { tag: "absent, labelled, one record", here: false, n: 1, disk: "Archive", line: "Archive · not connected · 1 record waiting" },
                { tag: "absent, unlabelled, one record", here: false, n: 1, disk: "", line: "not connected · 1 record waiting" },
                { tag: "absent, labelled, many", here: false, n: 12, disk: "Archive", line: "Archive · not connected · 12 records waiting" },
                { tag: "absent, labelled, none", here: false, n: 0, disk: "Archive", line: "Archive · not connected" },
                { tag: "absent, unlabelled, none", here: false, n: 0, disk: "", line: "not connected" },
                { tag: "absent, no answer", here: false, n: -1, disk: "", line: "not connected" },
                { tag: "here, one record", here: true, n: 1, disk: "", line: "1 record" },
                { tag: "here, labelled, many", here: true, n: 1955, disk: "Archive", line: "Archive · 1955 records" },
                { tag: "here, labelled, none", here: true, n: 0, disk: "Archive", line: "Archive" },
                { tag: "here, unlabelled, none: no line", here: true, n: 0, disk: "", line: "" },
                { tag: "here, no answer: no count", here: true, n: -1, disk: "", line: "" }
            ]
        }
        function test_rowTexts(data) {
            var info = { albums: data.n, connected: data.here }
            if (data.disk)
                info.disk = data.disk
            open([["/m/Music", "@1/Music", info]])
            var r = row(0)
            var detail = s.find(r, "folderDetail")
            compare(detail.text, data.line)
            compare(detail.visible, data.line !== "")
            compare(r.height, 58)
            compare(detail.color, data.here ? s.view.window.dim : s.view.window.gold)
            compare(s.find(r, "folderPath").color, data.here ? s.view.window.parchment : s.view.window.dim)
            // Only a folder that is not there is offered to be found.
            compare(shown(s.find(r, "findLink")), !data.here)
        }

        // A folder's name is shown as typed: never as markup, never as two lines.
        function test_namesAsTyped() {
            open([["/m/<b>x&amp;y", "@1/<b>x&amp;y", { albums: 3, connected: true }],
                  ["/m/two\nlines", "@1/two\nlines", { albums: 1, connected: true }]])
            var first = s.find(row(0), "folderPath")
            compare(first.text, "/m/<b>x&amp;y")
            compare(first.textFormat, Text.PlainText)
            compare(first.lineCount, 1)
            var second = s.find(row(1), "folderPath")
            compare(second.text, "/m/two\u2424lines")
            compare(second.lineCount, 1)
            mouseClick(s.find(row(0), "removeFolder"))
            compare(s.pop.title, "Remove \u201c<b>x&amp;y\u201d from your library?")
        }

        function test_removeQuestion_data() {
            return [
                { tag: "one record", n: 1, body: "1 record leaves the library. Your music files are not touched. Nothing is deleted from the disk." },
                { tag: "none", n: 0, body: "0 records leave the library. Your music files are not touched. Nothing is deleted from the disk." },
                { tag: "many", n: 40, body: "40 records leave the library. Your music files are not touched. Nothing is deleted from the disk." },
                { tag: "no answer", n: -1, body: "Your music files are not touched. Nothing is deleted from the disk." }
            ]
        }
        function test_removeQuestion(data) {
            open([["/m/Jazz", "@1/Jazz", { albums: data.n, connected: true }]])
            mouseClick(s.find(row(0), "removeFolder"))
            verify(s.pop.opened)
            compare(s.pop.title, "Remove \u201cJazz\u201d from your library?")
            compare(s.pop.body, data.body)
            compare(s.pop.okLabel, "Remove")
            compare(s.pop.cancelLabel, "Cancel")
            compare(library.calls, [])
            s.pop.accept()
            compare(library.calls, ["removeFolder @1/Jazz"])
        }

        // The question keeps the key it was opened for, whatever the list has become since.
        function test_removeAfterTheListChanged() {
            open([["/m/A", "@1/A", { albums: 2, connected: true }], ["/m/B", "@1/B", { albums: 5, connected: true }]])
            mouseClick(s.find(row(1), "removeFolder"))
            library.folderKeys = ["@1/B", "@1/C"]
            library.folders = ["/m/B", "/m/C"]
            compare(s.find(row(1), "folderPath").text, "/m/C")
            s.pop.accept()
            compare(library.calls, ["removeFolder @1/B"])
        }

        function test_movedRecords() {
            open([["/n/Held", "@2/Held", { albums: 40, connected: true, held: "3/40" }],
                  ["/n/Moved", "@2/Moved", { albums: 9, connected: true, movedFrom: "/old/<i>Moved</i>" }]])
            var held = row(0)
            compare(held.height, 84)
            compare(s.find(held, "moveNote").text, "3 of 40 records were not found in the new place.")
            verify(shown(s.find(held, "moveLink-Keep them")))
            compare(s.find(held, "moveLink-Undo"), null)
            mouseClick(s.find(held, "moveLink-Remove them"))
            compare(s.pop.title, "Remove the 3 records that were not found?")
            compare(s.pop.okLabel, "Remove them")
            compare(s.pop.cancelLabel, "Keep them")
            s.pop.accept()
            mouseClick(s.find(held, "moveLink-Keep them"))
            compare(library.calls, ["answerMoved @2/Held true", "answerMoved @2/Held false"])

            var moved = row(1)
            compare(moved.height, 84)
            compare(s.find(moved, "moveNote").text, "Moved from /old/<i>Moved</i>.")
            compare(s.find(moved, "moveLink-Keep them"), null)
            compare(s.find(moved, "moveLink-Remove them"), null)
            mouseClick(s.find(moved, "moveLink-Undo"))
            compare(library.calls[2], "undoMove @2/Moved")
        }

        // Counts come again when a look starts and when it ends, not on every step.
        function test_countsFollowTheLook() {
            open([["/m/A", "@1/A", { albums: 2, connected: true }]])
            compare(s.find(row(0), "folderDetail").text, "2 records")
            // The library's answer changes without a signal, as the database's does.
            library.infos["@1/A"] = { albums: 7, connected: true }
            library.scanDone = 3
            compare(s.find(row(0), "folderDetail").text, "2 records")
            library.scanning = true
            compare(s.find(row(0), "folderDetail").text, "7 records")
        }

        function test_emptyNote() {
            open([])
            verify(shown(s.find(group, "noFolders")))
            library.folderKeys = ["@1/A"]
            library.folders = ["/m/A"]
            verify(!s.find(group, "noFolders").visible)
        }

        // A pick while a folder is looked for moves that folder and adds nothing; the next adds.
        function test_pickWhileRelocating() {
            open([["/gone/Music", "@3/Music", { albums: 4, connected: false }]])
            s.view.folderError = "an earlier refusal"
            mouseClick(s.find(row(0), "findLink"))
            compare(s.view.relocating, "@3/Music")
            compare(s.picker().opens, 1)
            s.picker().picked("/media/new/Music")
            compare(s.view.relocating, "")
            compare(s.view.folderError, "")
            compare(library.calls, ["relocateFolder @3/Music /media/new/Music"])
            s.picker().picked("/media/new/More")
            compare(library.calls, ["relocateFolder @3/Music /media/new/Music", "addFolder /media/new/More"])
        }

        // A search whose chooser was closed without a choice ends when the listener taps Add.
        function test_addAfterACancelledSearch() {
            open([["/gone/Music", "@3/Music", { albums: 4, connected: false }]])
            mouseClick(s.find(row(0), "findLink"))
            compare(s.view.relocating, "@3/Music")
            mouseClick(s.find(group, "addFolder"))
            compare(s.view.relocating, "")
            s.picker().picked("/media/new/Music")
            compare(library.calls, ["addFolder /media/new/Music"])
        }

        function test_findWithoutADialog() {
            open([["/gone/Music", "@3/Music", { albums: 4, connected: false }]])
            s.picker().answer = false
            mouseClick(s.find(row(0), "findLink"))
            compare(s.view.relocating, "")
            s.picker().picked("/media/new/Music")
            compare(library.calls, ["addFolder /media/new/Music"])
        }

        // "+  Add folder…" never stays silent: no picker, a picker that cannot open, or one
        // that finds later that no dialog can open, all show the typed path.
        function test_addFallsBackToTyping_data() {
            return [
                { tag: "no picker", picker: false, answer: true, late: false, typing: true },
                { tag: "the dialog cannot open", picker: true, answer: false, late: false, typing: true },
                { tag: "the dialog opens", picker: true, answer: true, late: false, typing: false },
                { tag: "no dialog after all", picker: true, answer: true, late: true, typing: true }
            ]
        }
        function test_addFallsBackToTyping(data) {
            open([["/gone/Music", "@3/Music", { albums: 4, connected: false }]], data.picker)
            compare(s.view.nativePicker, data.picker)
            if (!data.picker)
                compare(s.find(row(0), "findLink").visible, false)
            else
                s.picker().answer = data.answer
            var addRow = s.find(group, "addRow")
            verify(!addRow.visible)
            mouseClick(s.find(group, "addFolder"))
            if (data.late)
                s.picker().noDialog()
            compare(addRow.visible, data.typing)
            compare(s.find(group, "pathField").activeFocus, data.typing)
            compare(s.find(group, "pasteLink").text, data.typing ? "Cancel" : "or paste a path manually")
        }

        function test_looksWaitForTheLookThatRuns() {
            open([["/m/A", "@1/A", null]])
            mouseClick(s.find(group, "lookNew"))
            mouseClick(s.find(group, "rescanAll"))
            library.scanning = true
            mouseClick(s.find(group, "lookNew"))
            mouseClick(s.find(group, "rescanAll"))
            compare(library.calls, ["incrementalScan", "rescan"])
            // A grey button says why when hovered.
            var look = s.find(group, "lookNew")
            verify(!look.tip.opened)
            mouseMove(look)
            tryVerify(function() { return look.tip.opened }, 3000)
            compare(look.tip.text, "It is already looking. This becomes available again when it finishes.")
            compare(s.find(group, "rescanAll").tip.text, "It is already looking. Let it finish, or press Stop first.")
        }

        function test_noCoverLine_data() {
            return [
                { tag: "both reasons", m: 261, a: 1955, noArt: 200, unknown: 61, line: "261 of 1955 albums have no cover: 200 with none in the archive, 61 not identified" },
                { tag: "no reason", m: 261, a: 1955, noArt: 0, unknown: 0, line: "261 of 1955 albums have no cover" },
                { tag: "only not identified", m: 5, a: 20, noArt: 0, unknown: 5, line: "5 of 20 albums have no cover: 5 not identified" },
                { tag: "a single album", m: 1, a: 1, noArt: 0, unknown: 0, line: "1 of 1 album has no cover" }
            ]
        }
        function test_noCoverLine(data) {
            open([["/m/A", "@1/A", null]])
            library.albumCount = data.a
            sleeves.coversMissing = data.m
            sleeves.coversNoArt = data.noArt
            sleeves.coversUnknown = data.unknown
            var line = s.find(group, "noCover")
            verify(line.visible)
            compare(line.text, data.line)
            // Hidden while a look runs or the librarian has records still to look at.
            library.scanning = true
            verify(!line.visible)
            library.scanning = false
            sleeves.coversPending = 1
            verify(!line.visible)
        }

        function test_relocateAsk() {
            open([["/gone/Music", "@3/Music", { albums: 8, connected: false }]])
            library.relocateAsk("@3/Music", "/media/part", 5, 8)
            verify(s.pop.opened)
            compare(s.pop.title, "Only 5 of 8 of your records are in that folder")
            compare(s.pop.body, "It may not be the whole copy. Records that are not there will leave the library at the next look, with what Velmora learned about them. Your stars and corrections stay. Choose Cancel and point at the complete copy, or move anyway.")
            compare(s.pop.okLabel, "Move anyway")
            compare(s.pop.cancelLabel, "Cancel")
            compare(library.calls, [])
            s.pop.accept()
            compare(library.calls, ["relocateFolder @3/Music /media/part true"])
            // Cancel only closes.
            library.relocateAsk("@3/Music", "/media/other", 7, 10)
            compare(s.pop.title, "Only 7 of 10 of your records are in that folder")
            s.pop.close()
            compare(library.calls.length, 1)
        }

        function test_relocateDone_data() {
            return [
                { tag: "restart", why: "restart", title: "Velmora will finish moving this folder when it opens again",
                  body: "Only this folder moves. Your other music folders stay where they are. Until then, its records stay as they were." },
                { tag: "restart-undo", why: "restart-undo", title: "Velmora will undo the move when it opens again",
                  body: "The folder goes back to where Velmora knew it before. Your music files are not touched." },
                { tag: "ask", why: "ask", title: "" },
                { tag: "done at once", why: "", title: "" },
                { tag: "a refusal", why: "That folder could not be followed.", title: "" }
            ]
        }
        function test_relocateDone(data) {
            open([["/gone/Music", "@3/Music", { albums: 8, connected: false }]])
            library.relocateDone("@3/Music", data.why)
            compare(s.pop.opened, data.title !== "")
            if (data.title === "") {
                compare(s.pop.title, "")
                return
            }
            compare(s.pop.title, data.title)
            compare(s.pop.body, data.body)
            compare(s.pop.okLabel, "Open again now")
            compare(s.pop.cancelLabel, "Later")
            compare(appService.restarts, 0)
            s.pop.accept()
            compare(appService.restarts, 1)
            compare(s.view.folderError, "")
        }

        // A restart that cannot start says so where the listener is, and asks nothing of the
        // library: the move waiting for the next start stays as it is.
        function test_restartRefused() {
            open([["/gone/Music", "@3/Music", { albums: 8, connected: false }]])
            appService.restartWorks = false
            library.relocateDone("@3/Music", "restart")
            s.pop.accept()
            compare(appService.restarts, 1)
            verify(!s.pop.opened)
            var line = s.find(group, "folderError")
            compare(s.view.folderError, "Velmora could not open again by itself. Close it and open it yourself.")
            verify(shown(line))
            compare(line.text, s.view.folderError)
            compare(library.calls, [])
        }

        // A refusal shows beside the field while the field shows; elsewhere only the window's
        // own notice carries it.
        function test_saveFailedBesideTheField() {
            open([["/m/A", "@1/A", null]])
            library.saveFailed("Not saved: your answer. The library was busy. Please try again in a moment.")
            compare(s.view.folderError, "")
            group.beginAddByHand()
            var field = s.find(group, "pathField")
            field.text = "/m/A/half typed"
            library.saveFailed("Velmora is checking your drives. Try again in a moment.")
            compare(s.view.folderError, "Velmora is checking your drives. Try again in a moment.")
            compare(field.text, "/m/A/half typed")
            // Hiding the row leaves the refusal; the next keystroke clears it.
            mouseClick(s.find(group, "pasteLink"))
            verify(!s.find(group, "addRow").visible)
            compare(s.view.folderError, "Velmora is checking your drives. Try again in a moment.")
            mouseClick(s.find(group, "pasteLink"))
            compare(field.text, "/m/A/half typed")
            verify(field.activeFocus)
            keyClick(Qt.Key_X)
            compare(s.view.folderError, "")
        }

        function test_typedPath() {
            open([["/m/A", "@1/A", null]])
            group.beginAddByHand()
            var field = s.find(group, "pathField")
            // Nothing typed: nothing asked.
            field.accepted()
            compare(library.calls, [])
            // Refused: the text stays, the refusal shows in the line under the field.
            library.refuseAdd = "That is the whole disk. Choose the folder your music is in."
            field.text = "/"
            mouseClick(s.find(group, "addTyped"))
            compare(library.calls, ["addFolder /"])
            compare(field.text, "/")
            verify(s.find(group, "addRow").visible)
            compare(s.find(group, "folderError").text, "That is the whole disk. Choose the folder your music is in.")
            // A folder that is not there is refused before the library is asked.
            library.refuseAdd = ""
            field.text = "/no/such/folder/here"
            field.accepted()
            compare(library.calls.length, 1)
            verify(s.view.folderError !== "")
            compare(field.text, "/no/such/folder/here")
            // Taken: the field empties, the row hides and the link reads as before.
            field.text = "/tmp"
            field.accepted()
            compare(library.calls, ["addFolder /", "addFolder /tmp"])
            compare(s.view.folderError, "")
            compare(field.text, "")
            verify(!s.find(group, "addRow").visible)
            compare(s.find(group, "pasteLink").text, "or paste a path manually")
        }

        // The cache picker's state lives at the root for the pictures group: a pick replaces the
        // target and clears the earlier refusal; a picker that cannot open stays broken.
        function test_cachePicker() {
            open([])
            var cache = s.view.cachePickerLoader
            cache.sourceComponent = s.pickerComp
            verify(s.view.nativeCachePicker)
            cache.item.picked("/big/disk")
            compare(s.view.cacheTarget, "/big/disk")
            s.view.cacheError = "Velmora cannot write into that folder."
            cache.item.picked("/other/disk")
            compare(s.view.cacheTarget, "/other/disk")
            compare(s.view.cacheError, "")
            // The music picker is a separate one.
            compare(library.calls, [])
            cache.item.noDialog()
            verify(s.view.cachePickerBroken)
            verify(!s.view.nativeCachePicker)
            verify(s.view.nativePicker)
        }

        // Many folders, one with a path of 4,000 characters and names in four scripts: every row
        // stands, on one line, as typed; the long one is cut in its middle within its row.
        function test_manyFoldersAndLongNames() {
            var names = ["Μουσική", "音楽", "Музыка", "موسيقى"]
            var folders = []
            for (var i = 0; i < 300; ++i)
                folders.push(["/m/" + names[i % 4] + " " + i, "@1/" + i, { albums: i, connected: true }])
            var longName = "/srv/" + "x".repeat(3990)
            folders.push([longName, "@1/long", { albums: 1, connected: true }])
            open(folders)
            tryVerify(function() { return row(300) !== null })
            for (var k of [0, 1, 2, 3, 299]) {
                var path = s.find(row(k), "folderPath")
                compare(path.text, "/m/" + names[k % 4] + " " + k)
                compare(path.lineCount, 1)
            }
            var longPath = s.find(row(300), "folderPath")
            compare(longPath.text, longName)
            verify(longPath.truncated)
            verify(longPath.width < row(300).width)
        }

        // A drive that goes while the group shows: once the library says so, the row says so and
        // offers to find the folder, and the other rows stay as they were.
        function test_driveGoesWhileShown() {
            open([["/m/Music", "@1/Music", { albums: 4, connected: true }],
                  ["/media/usb/Archive", "@2/Archive", { albums: 9, connected: true, disk: "Archive" }]])
            compare(s.find(row(1), "folderDetail").text, "Archive · 9 records")
            verify(!shown(s.find(row(1), "findLink")))
            library.infos = { "@1/Music": { albums: 4, connected: true },
                              "@2/Archive": { albums: 9, connected: false, disk: "Archive" } }
            library.folders = library.folders.slice()
            tryCompare(s.find(row(1), "folderDetail"), "text", "Archive · not connected · 9 records waiting")
            verify(shown(s.find(row(1), "findLink")))
            compare(s.find(row(0), "folderDetail").text, "4 records")
        }
    }
}
