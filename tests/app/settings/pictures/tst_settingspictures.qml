// The pictures group: the count line and the disks as the keeper reports them, choosing a place,
// the keeper's refusals shown as they come with the place kept, the move's progress with no disks
// beside it, a move left unfinished by a quit and finished later, and a folder picker that fails.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"
import "../qml"

Item {
    id: top
    width: 1300
    height: 860

    StandInWindow { id: host }

    Component {
        id: screenComp
        Settings { window: host; anchors.fill: parent }
    }
    // The folder picker as the screen sees it: a dialog that opens or not, and its answers.
    Component {
        id: pickerComp
        Item {
            property bool opens: true
            property int tries: 0
            signal picked(string path)
            signal noDialog()
            function tryOpen() { tries += 1; return opens }
        }
    }

    TestCase {
        name: "SettingsPictures"
        when: windowShown
        property var view: null
        property var group: null

        readonly property var disks: [
            { name: "/", root: "/", target: "/home/me/.local/share/Velmora/covers", freeText: "20.1 GB", current: true, enough: true },
            { name: "Big disk", root: "/mnt/big", target: "/mnt/big/Velmora/covers", freeText: "1.8 TB", current: false, enough: true },
            { name: "", root: "/media/stick", target: "/media/stick/Velmora/covers", freeText: "310 MB", current: false, enough: false }
        ]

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
        function findAll(item, name, out) {
            out = out || []
            if (!item)
                return out
            if (item.objectName === name)
                out.push(item)
            var kids = item.children || []
            for (var i = 0; i < kids.length; ++i)
                findAll(kids[i], name, out)
            return out
        }
        function shown(name) {
            var item = find(group, name)
            return item !== null && item.visible
        }
        function rows() { return findAll(find(group, "disks"), "volRow") }

        // A new visit of the screen with the pictures group shown and the picker standing in.
        function open(info, volumes, pickerOpens) {
            pictureCache.reset()
            pictureCache.info = info || { dir: "/home/me/.local/share/Velmora/covers", files: 904, size: "830 MB",
                                          freeText: "120.5 GB", totalText: "250.0 GB", movingFrom: "" }
            pictureCache.volumes = volumes || disks
            view = createTemporaryObject(screenComp, top)
            verify(view)
            view.cachePickerLoader.source = ""
            view.cachePickerLoader.sourceComponent = pickerComp
            verify(view.cachePickerLoader.item)
            view.cachePickerLoader.item.opens = pickerOpens === undefined ? true : pickerOpens
            view.openGroup("pictures")
            var loader = find(view, "picturesLoader")
            tryVerify(function() { return loader && loader.item !== null })
            group = loader.item
            tryVerify(function() { return group.height > 200 && find(group, "disks").height > 0 })
            return group
        }
        function choose(row) {
            mouseClick(rows()[row])
        }

        function test_countLine_data() {
            return [
                { tag: "the Part's example", info: { files: 904, size: "830 MB", freeText: "120.5 GB", totalText: "250.0 GB" },
                  line: "904 pictures · 830 MB   ·   120.5 GB free of 250.0 GB on this disk" },
                { tag: "exactly one picture", info: { files: 1, size: "12 KB", freeText: "3 GB", totalText: "9 GB" },
                  line: "1 picture · 12 KB   ·   3 GB free of 9 GB on this disk" },
                { tag: "before the first count", info: { files: 0, size: "0 B", freeText: "1.0 TB", totalText: "2.0 TB" },
                  line: "0 pictures · 0 B   ·   1.0 TB free of 2.0 TB on this disk" },
                { tag: "a disk that cannot be read", info: { dir: "/gone/covers", files: 2, size: "1 MB", freeText: "", totalText: "" },
                  line: "2 pictures · 1 MB   ·   - free of - on this disk" },
                { tag: "nothing known at all", info: {}, line: "0 pictures · -   ·   - free of - on this disk" }
            ]
        }
        function test_countLine(data) {
            open(data.info)
            compare(find(group, "cacheCount").text, data.line)
        }

        // Built: one count asked for and the disks read; a count's end reads both again; while
        // pictures move only the numbers are read and no disk shows.
        function test_readsFollowTheKeeper() {
            open()
            compare(pictureCache.measures, 1)
            compare(pictureCache.volumeReads, 1)
            compare(rows().length, 3)
            pictureCache.info = { dir: "/x", files: 7, size: "1 KB", freeText: "1 GB", totalText: "2 GB" }
            pictureCache.cacheChanged()
            compare(pictureCache.volumeReads, 2)
            compare(find(group, "cacheCount").text, "7 pictures · 1 KB   ·   1 GB free of 2 GB on this disk")
            pictureCache.cacheMoving = true
            pictureCache.cacheMoveTotal = 100
            for (var step = 1; step <= 5; ++step) {
                pictureCache.cacheMoveDone = step * 10
                pictureCache.info = { dir: "/new", files: 7, size: "1 KB", freeText: "5 GB", totalText: "9 GB" }
                pictureCache.cacheChanged()
            }
            compare(pictureCache.volumeReads, 2)
            compare(find(group, "cacheDir").text, "/new")
            verify(!shown("disks"))
            verify(!shown("cachePickLink"))
            verify(shown("moveProgress"))
            pictureCache.cacheMoving = false
            pictureCache.cacheChanged()
            compare(pictureCache.volumeReads, 3)
            verify(shown("disks"))
            verify(!shown("moveProgress"))
        }

        function test_diskRows_data() {
            return [
                { tag: "the current disk", row: 0, name: "/", rootShown: false, free: "20.1 GB free · here now",
                  opacity: 1.0, takes: false },
                { tag: "a labelled disk with room", row: 1, name: "Big disk", rootShown: true, free: "1.8 TB free",
                  opacity: 1.0, takes: true },
                { tag: "a disk without a name or room", row: 2, name: "/media/stick", rootShown: false,
                  free: "310 MB free · not enough", opacity: 0.45, takes: false }
            ]
        }
        function test_diskRows(data) {
            open()
            var row = rows()[data.row]
            compare(find(row, "volName").text, data.name)
            compare(find(row, "volRoot").visible, data.rootShown)
            compare(find(row, "volFree").text, data.free)
            compare(find(row, "volFree").color, data.row === 0 ? host.gold : host.dim)
            compare(row.opacity, data.opacity)
            view.cacheError = "an earlier refusal"
            choose(data.row)
            compare(view.cacheTarget, data.takes ? disks[data.row].target : "")
            compare(view.cacheError, data.takes ? "" : "an earlier refusal")
            compare(shown("cacheQuestion"), data.takes)
            if (data.takes)
                compare(find(group, "questionText").text, "Move 904 pictures (830 MB) to /mnt/big/Velmora/covers?")
        }

        // The question always counts in the plural; without a size its brackets stay empty.
        function test_questionWording_data() {
            return [
                { tag: "one picture", info: { files: 1, size: "40 KB" }, text: "Move 1 pictures (40 KB) to /mnt/big/Velmora/covers?" },
                { tag: "nothing known", info: {}, text: "Move 0 pictures () to /mnt/big/Velmora/covers?" }
            ]
        }
        function test_questionWording(data) {
            open(data.info)
            choose(1)
            compare(find(group, "questionText").text, data.text)
        }

        // Whatever the keeper answers is shown as it comes, under the question, and the place stays
        // chosen so that "Move" can be tried again; "Cancel" then forgets both.
        function test_refusalShownWithTheTargetKept_data() {
            var answers = [
                "The pictures are being moved already.",
                "A move was left unfinished. Finish that one first.",
                "Sleeves are arriving right now. Let them finish, then move.",
                "No folder chosen.",
                "The pictures are already there.",
                "Choose a folder outside the current one.",
                "That is the top of the whole disk. Choose a folder of its own for the pictures.",
                "That is your home folder itself. Choose a folder of its own for the pictures.",
                "That folder is part of your music in /home/me/Music. Velmora would take the pictures for your own folder pictures there. Choose a folder outside your music.",
                "Velmora cannot create that folder. Check the disk is connected and writable.",
                "Velmora cannot write into that folder.",
                "There is not enough room: the pictures are 830 MB and only 12 MB is free there.",
                "<b>not</b> markup &amp; never parsed"
            ]
            return answers.map(function(a) { return { tag: a.slice(0, 40), answer: a } })
        }
        function test_refusalShownWithTheTargetKept(data) {
            open()
            choose(1)
            pictureCache.answer = data.answer
            mouseClick(find(group, "moveButton"))
            compare(pictureCache.moves, ["/mnt/big/Velmora/covers"])
            compare(view.cacheTarget, "/mnt/big/Velmora/covers")
            compare(view.cacheError, data.answer)
            verify(shown("cacheError"))
            compare(find(group, "cacheError").text, data.answer)
            compare(find(group, "cacheError").textFormat, Text.PlainText)
            verify(shown("cacheQuestion"))
            verify(shown("disks"))
            mouseClick(find(group, "moveButton"))
            compare(pictureCache.moves, ["/mnt/big/Velmora/covers", "/mnt/big/Velmora/covers"])
            mouseClick(find(group, "cancelMove"))
            compare(view.cacheTarget, "")
            compare(view.cacheError, "")
            verify(!shown("cacheQuestion"))
        }

        // An accepted move: the choice is forgotten, the progress takes the place of the disks, the
        // bar and the time left follow the keeper, and the end brings the disks back.
        function test_moveProgress() {
            open()
            choose(1)
            mouseClick(find(group, "moveButton"))
            compare(view.cacheTarget, "")
            compare(view.cacheError, "")
            verify(shown("moveProgress"))
            verify(!shown("disks"))
            verify(!shown("cacheQuestion"))
            compare(find(group, "moveText").text, "moving 0 of 0")
            compare(find(group, "moveBar").width, 0)
            var steps = [
                { done: 10, total: 200, eta: -1, text: "moving 10 of 200", fraction: 0.05 },
                { done: 60, total: 200, eta: 61, text: "moving 60 of 200 · ~2 min left", fraction: 0.3 },
                { done: 100, total: 200, eta: 45, text: "moving 100 of 200 · ~1 min left", fraction: 0.5 },
                { done: 180, total: 200, eta: 44, text: "moving 180 of 200 · nearly there", fraction: 0.9 },
                { done: 200, total: 200, eta: 0, text: "moving 200 of 200 · nearly there", fraction: 1 },
                { done: 250, total: 200, eta: 0, text: "moving 250 of 200 · nearly there", fraction: 1 }
            ]
            for (var i = 0; i < steps.length; ++i) {
                var s = steps[i]
                pictureCache.cacheMoveDone = s.done
                pictureCache.cacheMoveTotal = s.total
                pictureCache.cacheMoveEta = s.eta
                pictureCache.cacheChanged()
                compare(find(group, "moveText").text, s.text)
                tryCompare(find(group, "moveBar"), "width", 160 * s.fraction)
            }
            pictureCache.cacheMoving = false
            pictureCache.cacheChanged()
            verify(!shown("moveProgress"))
            verify(shown("disks"))
        }

        // A move cut short by the program closing: the next visit says so and offers to finish;
        // finishing shows the progress with no disk, note or question, and a place chosen meanwhile
        // comes back with its question when the move ends.
        function test_moveCutByAQuit() {
            open({ dir: "/mnt/big/Velmora/covers", files: 904, size: "830 MB", freeText: "1.8 TB", totalText: "2.0 TB",
                   movingFrom: "/home/me/.local/share/Velmora/covers" })
            verify(shown("unfinishedNote"))
            compare(find(group, "unfinishedNote").text,
                    "A move was left unfinished. Some pictures are still in /home/me/.local/share/Velmora/covers. "
                    + "Nothing is lost and everything still shows; Velmora can finish whenever you like.")
            verify(shown("finishMove"))
            verify(shown("disks"))
            choose(1)
            verify(shown("cacheQuestion"))
            mouseClick(find(group, "finishMove"))
            compare(pictureCache.continues, 1)
            compare(pictureCache.moves, [])
            verify(shown("moveProgress"))
            for (var name of ["unfinishedNote", "finishMove", "disks", "cachePickLink", "cacheQuestion"])
                verify(!shown(name), name)
            pictureCache.cacheMoving = false
            pictureCache.info = { dir: "/mnt/big/Velmora/covers", files: 904, size: "830 MB", movingFrom: "" }
            pictureCache.cacheChanged()
            verify(!shown("unfinishedNote"))
            verify(!shown("finishMove"))
            verify(shown("disks"))
            verify(shown("cacheQuestion"))
            compare(view.cacheTarget, "/mnt/big/Velmora/covers")
        }

        // The picker's dialog cannot open: the first tap turns the link into a note that takes no
        // taps for the rest of the visit; the next visit offers the picker again.
        function test_pickerFailingAtTheFirstTap() {
            open(undefined, undefined, false)
            var link = find(group, "cachePickLink")
            compare(link.text, "or choose any folder…")
            verify(link.font.underline)
            mouseClick(link)
            compare(view.cachePickerLoader.item.tries, 1)
            compare(link.text, "(folder picker unavailable)")
            verify(!link.font.underline)
            mouseClick(link)
            compare(view.cachePickerLoader.item.tries, 1)
            verify(shown("disks"))
            choose(1)
            compare(view.cacheTarget, "/mnt/big/Velmora/covers")
            view.destroy()
            wait(0)

            open(undefined, undefined, true)
            link = find(group, "cachePickLink")
            compare(link.text, "or choose any folder…")
            mouseClick(link)
            compare(view.cachePickerLoader.item.tries, 1)
            compare(link.text, "or choose any folder…")
            // A dialog that said it would open and then could not.
            view.cachePickerLoader.item.noDialog()
            compare(link.text, "(folder picker unavailable)")
        }

        // A picked folder replaces the place chosen before, as it is, clearing an earlier refusal,
        // and shows as typed: markup stays text and a newline does not break the line.
        function test_pickedFolderShownAsTyped_data() {
            return [
                { tag: "plain", path: "/data/Pictures for Velmora", shown: "/data/Pictures for Velmora" },
                { tag: "markup", path: "/data/<b>x</b>", shown: "/data/<b>x</b>" },
                { tag: "a newline", path: "/data/one\ntwo", shown: "/data/one\u2424two" },
                { tag: "four scripts", path: "/data/Εικόνες/写真/Фото/صور", shown: "/data/Εικόνες/写真/Фото/صور" }
            ]
        }
        function test_pickedFolderShownAsTyped(data) {
            open()
            choose(1)
            view.cacheError = "an earlier refusal"
            mouseClick(find(group, "cachePickLink"))
            view.cachePickerLoader.item.picked(data.path)
            compare(view.cacheTarget, data.path)
            compare(view.cacheError, "")
            var q = find(group, "questionText")
            compare(q.text, "Move 904 pictures (830 MB) to " + data.shown + "?")
            compare(q.textFormat, Text.PlainText)
            pictureCache.answer = ""
            mouseClick(find(group, "moveButton"))
            compare(pictureCache.moves, [data.path])
        }

        // Paths from the keeper show on one line, as typed.
        function test_keeperPathsOnOneLine() {
            open({ dir: "/data/<i>a</i>\nb", files: 3, size: "1 KB", movingFrom: "/old/<b>c</b>\nd" },
                 [{ name: "Disk\nTwo", root: "/mnt/two", target: "/mnt/two/Velmora/covers", freeText: "9 GB", current: false, enough: true }])
            compare(find(group, "cacheDir").text, "/data/<i>a</i>\u2424b")
            verify(find(group, "unfinishedNote").text.indexOf("/old/<b>c</b>\u2424d.") > 0)
            compare(find(rows()[0], "volName").text, "Disk\u2424Two")
            for (var name of ["cacheDir", "unfinishedNote", "cacheCount"])
                compare(find(group, name).textFormat, Text.PlainText, name)
        }
    }
}
