// The simple settings page: the grid of cards at every width, the music card's folder rows and
// buttons, the toggles that share their settings with the window and the Advanced groups, the
// sound status line, the door and the version lines.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: top
    width: 1400
    height: 900

    SimpleWindow { id: host }

    Item { id: room; height: top.height }
    Component {
        id: screenComp
        Settings { window: host; anchors.fill: parent }
    }

    TestCase {
        name: "SettingsSimplePage"
        when: windowShown
        property var view: null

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
        function findAll(item, name, into) {
            into = into || []
            if (!item)
                return into
            if (item.objectName === name)
                into.push(item)
            var kids = item.children || []
            for (var i = 0; i < kids.length; ++i)
                findAll(kids[i], name, into)
            return into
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
        function enter(w) {
            room.width = w || 1300
            host.screen = "settings"
            view = createTemporaryObject(screenComp, room)
            verify(view)
            // The grid places its cards when the window next draws; taps before that miss them.
            verify(waitForItemPolished(find(view, "cardGrid")))
            return view
        }
        function rows() {
            return findAll(find(view, "musicCard"), "fPath").map(function(t) { return t.parent })
        }
        // Scrolled into the window first: the groups above may grow.
        function reach(item) {
            var y = item.mapToItem(view, 0, 0).y
            if (y < 0 || y + item.height > view.height)
                view.contentY = Math.max(0, view.contentY + y - 200)
        }
        function tapSwitch(toggle) {
            reach(toggle)
            mouseClick(find(toggle, "track"))
        }

        function init() {
            library.folders = []
            library.folderKeys = []
            library.infos = ({})
            library.asked = []
            library.looks = 0
            library.scanning = false
            engine.statusLevel = 1
            engine.formatInfo = ""
            host.libraryResume = false
            host.versionsShelf = true
            host.showComposers = true
            host.resumeSession = true
            host.radioAfterEnd = true
            host.radioAfterAsked = true
            host.phoneOut = false
            host.screen = "settings"
        }

        // Two columns from a grid of 820 px; the frame's margins make that flip twice on the way down.
        function test_grid_data() {
            return [
                { tag: "1400", w: 1400, columns: 2, cardW: 529 },
                { tag: "1320, the column at its widest", w: 1320, columns: 2, cardW: 529 },
                { tag: "1060", w: 1060, columns: 2, cardW: 399 },
                { tag: "1059", w: 1059, columns: 1, cardW: 819 },
                { tag: "980", w: 980, columns: 1, cardW: 740 },
                { tag: "979, narrow margins", w: 979, columns: 2, cardW: 438.5 },
                { tag: "900", w: 900, columns: 2, cardW: 399 },
                { tag: "899", w: 899, columns: 1, cardW: 819 }
            ]
        }
        function test_grid(data) {
            library.folders = ["/m/a", "/m/b", "/m/c"]
            enter(data.w)
            var col = find(view, "simpleCol")
            var grid = find(view, "cardGrid")
            compare(col.x, view.padL)
            compare(col.width, Math.min(1080, data.w - 2 * view.padL))
            compare(grid.columns, data.columns)
            var music = find(view, "musicCard"), sound = find(view, "soundCard")
            var phone = find(view, "remoteCard"), end = find(view, "endCard")
            for (var c of [music, sound, phone, end])
                compare(c.width, data.cardW)
            // A card's own height is its body's top, the body and 26 px.
            var body = find(music, "scBody")
            compare(music.wantH, 70 + body.height + 26)
            if (data.columns === 2) {
                // The taller card of a row sets both; the music card with three folders is the taller.
                verify(music.wantH > sound.wantH)
                compare(sound.height, music.wantH)
                compare(music.height, music.wantH)
                compare(sound.y, music.y)
                compare(sound.x, music.x + data.cardW + 22)
                // The second row: the phone card under the music card, the end card beside it.
                compare(phone.x, music.x)
                compare(end.x, sound.x)
                compare(phone.y, music.y + music.height + 22)
                compare(end.y, phone.y)
                compare(phone.height, Math.max(phone.wantH, end.wantH))
                compare(end.height, phone.height)
            } else {
                compare(sound.height, sound.wantH)
                compare(phone.height, phone.wantH)
                compare(end.height, end.wantH)
                compare(sound.x, music.x)
                compare(sound.y, music.y + music.height + 22)
                compare(phone.y, sound.y + sound.height + 22)
                compare(end.y, phone.y + phone.height + 22)
            }
        }

        function test_folderList_data() {
            return [
                { tag: "none", n: 0, blurb: "Tell Velmora where your music is.", rows: 0, more: "" },
                { tag: "four", n: 4, blurb: "Velmora shows the records it finds in these folders.", rows: 4, more: "" },
                { tag: "five", n: 5, blurb: "Velmora shows the records it finds in these folders.", rows: 4, more: "and 1 more  ›" },
                { tag: "1204, no grouping", n: 1204, blurb: "Velmora shows the records it finds in these folders.", rows: 4, more: "and 1200 more  ›" }
            ]
        }
        function test_folderList(data) {
            var f = []
            for (var i = 0; i < data.n; ++i)
                f.push("/music/f" + i)
            library.folders = f
            enter()
            compare(find(view, "scBlurb").text, data.blurb)
            compare(rows().length, data.rows)
            for (var r = 0; r < data.rows; ++r)
                compare(rows()[r].modelData, "/music/f" + r)
            var more = find(view, "moreFolders")
            compare(more.visible, data.more !== "")
            // The two buttons and the three toggles stand whatever the folders.
            verify(find(view, "addFolderBtn").visible)
            verify(find(view, "lookBtn").visible)
            verify(find(view, "showComposersToggle").visible)
            if (data.more === "")
                return
            compare(more.text, data.more)
            mouseClick(more)
            compare(view.page, "advanced")
            compare(view.group, "music")
        }

        // The row asks by key; what it shows is built from the library's answer.
        function test_folderStatus_data() {
            var archive = { albums: 12, connected: false, disk: "Archive" }
            return [
                { tag: "one record", info: { albums: 1, connected: true }, text: "1 record", here: true },
                { tag: "grouped count", info: { albums: 1234, connected: true }, text: "1,234 records", here: true },
                { tag: "none counted", info: { albums: 0, connected: true }, text: "", here: true },
                { tag: "library unasked", info: { albums: -1, connected: true }, text: "", here: true },
                { tag: "no answer at all", info: ({}), text: "", here: true },
                { tag: "away, labelled", info: archive, text: "Archive · not connected", here: false },
                { tag: "away, no label", info: { albums: 3, connected: false, disk: "" }, text: "not connected", here: false },
                { tag: "labelled with records", info: { albums: 7, connected: true, disk: "Archive" }, text: "Archive · 7 records", here: true },
                { tag: "labelled, none counted", info: { albums: 0, connected: true, disk: "Archive" }, text: "Archive", here: true }
            ]
        }
        function test_folderStatus(data) {
            library.folders = ["/media/x/Music", "/home/me/Music"]
            library.folderKeys = ["@7/Music", ""]
            library.infos = { "@7/Music": data.info, "/home/me/Music": { albums: 2, connected: true } }
            enter()
            var row = rows()[0]
            compare(row.fkey, "@7/Music")
            compare(rows()[1].fkey, "/home/me/Music") // an empty key falls back to the path
            var count = find(row, "fCount"), path = find(row, "fPath")
            compare(count.text, data.text)
            compare(path.color, data.here ? host.parchment : host.dim)
            compare(count.color, data.here ? host.dim : host.gold)
            compare(find(rows()[1], "fCount").text, "2 records")
        }

        // Paths are shown as typed: no markup, one line, cut at the start when too long.
        function test_folderPathsPlain() {
            var deep = "/srv/" + "very-long-folder-name/".repeat(30) + "Jazz"
            library.folders = ["/m/<b>x</b>", "/m/two\nlines", deep]
            enter(1000)
            var p = rows().map(function(r) { return find(r, "fPath") })
            compare(p[0].text, "/m/<b>x</b>")
            compare(p[0].textFormat, Text.PlainText)
            compare(p[1].lineCount, 1)
            verify(p[1].text.indexOf("two") > 0 && p[1].text.indexOf("lines") > 0)
            verify(p[2].truncated)
            compare(p[2].elide, Text.ElideLeft)
            verify(p[2].x + p[2].width <= find(rows()[2], "fCount").x - 12)
        }

        // The counts are asked when the rows are made and again when a look starts and ends.
        function test_lookForNewMusic() {
            library.folders = ["/m/a"]
            library.infos = { "/m/a": { albums: 3, connected: true } }
            enter()
            var btn = find(view, "lookBtn")
            var asked = library.asked.length
            compare(asked, 1)
            mouseClick(btn)
            compare(library.looks, 1)
            library.scanning = true
            compare(btn.label, "Looking…")
            verify(btn.off)
            mouseClick(btn)
            compare(library.looks, 1)
            compare(library.asked.length, asked + 1)
            // Changed in place: the library tells nothing until its look ends.
            library.infos["/m/a"] = { albums: 5, connected: true }
            library.scanning = false
            compare(library.asked.length, asked + 2)
            compare(find(rows()[0], "fCount").text, "5 records")
            compare(btn.label, "Look for new music")
            verify(!btn.off)
            // A look started elsewhere between the tap and the call: still only the one look.
            library.scanning = true
            btn.clicked()
            compare(library.looks, 1)
        }

        function test_toggles_data() {
            return [
                { tag: "library where I left it", name: "libraryResumeToggle", prop: "libraryResume" },
                { tag: "Versions shelf", name: "versionsShelfToggle", prop: "versionsShelf" },
                { tag: "composers", name: "showComposersToggle", prop: "showComposers" },
                { tag: "keep playing", name: "simpleAfterEndToggle", prop: "radioAfterEnd" },
                { tag: "start where I left off", name: "simpleResumeToggle", prop: "resumeSession" }
            ]
        }
        // Each toggle writes the window's property on a tap, and still follows it after that tap
        // when the property changes elsewhere.
        function test_toggles(data) {
            enter()
            var t = find(view, data.name)
            var was = host[data.prop]
            compare(t.checked, was)
            tapSwitch(t)
            compare(host[data.prop], !was)
            compare(t.checked, !was)
            host[data.prop] = was
            compare(t.checked, was)
            host[data.prop] = !was
            compare(t.checked, !was)
            // A tap on the label does nothing.
            mouseClick(t, 10, t.height / 2)
            compare(host[data.prop], !was)
        }

        // Touching "Keep playing after the end" answers the end-of-queue question, either way.
        function test_keepPlayingAnswersTheQuestion() {
            host.radioAfterAsked = false
            enter()
            var t = find(view, "simpleAfterEndToggle")
            tapSwitch(t)
            compare(host.radioAfterEnd, false)
            compare(host.radioAfterAsked, true)
            host.radioAfterAsked = false
            tapSwitch(t)
            compare(host.radioAfterEnd, true)
            compare(host.radioAfterAsked, true)
            // A change made elsewhere is shown and is no answer of the listener's.
            host.radioAfterAsked = false
            host.radioAfterEnd = false
            compare(t.checked, false)
            compare(host.radioAfterAsked, false)
        }

        // The simple page and the Advanced groups show the same properties, so they always agree.
        function test_pagesAgree() {
            enter()
            var simple = find(view, "simpleResumeToggle")
            var simpleEnd = find(view, "simpleAfterEndToggle")
            view.openGroup("radio")
            var radio = find(view, "radioLoader")
            tryVerify(function() { return radio.item !== null })
            var advEnd = find(radio.item, "afterEndToggle")
            tapSwitch(advEnd)
            compare(host.radioAfterEnd, false)
            compare(simpleEnd.checked, false)
            view.openGroup("sound")
            var playback = find(view, "playbackLoader")
            tryVerify(function() { return playback.item !== null })
            mouseClick(find(view, "backButton"))
            tapSwitch(simple)
            compare(host.resumeSession, false)
            compare(find(playback.item, "resumeToggle").checked, false)
            view.openGroup("sound")
            tapSwitch(find(playback.item, "resumeToggle"))
            compare(host.resumeSession, true)
            compare(simple.checked, true)
        }

        function test_soundStatus_data() {
            return [
                { tag: "bit-perfect", level: 0, info: "FLAC 44.1 kHz", rate: "44.1 kHz", phone: false, text: "Bit-perfect. Nothing touches the sound on its way out.", color: Pal.green02 },
                { tag: "shared", level: 1, info: "FLAC 44.1 kHz", rate: "44.1 kHz", phone: false, text: "Shared. Other programs can sound through the same output.", color: Pal.gold23 },
                { tag: "altered", level: 2, info: "FLAC 44.1 kHz", rate: "44.1 kHz", phone: false, text: "Altered. The sound is being changed on its way out.", color: Pal.red12 },
                { tag: "any other level", level: 7, info: "FLAC 44.1 kHz", rate: "44.1 kHz", phone: false, text: "Altered. The sound is being changed on its way out.", color: Pal.red12 },
                { tag: "nothing played yet", level: 0, info: "", rate: "", phone: false, text: "" },
                { tag: "a phone holds the output", level: 0, info: "FLAC 44.1 kHz", rate: "44.1 kHz", phone: true, text: "" },
                // A failure to open is no sound at all, changed or not: the picker says the rest.
                { tag: "no output would open", level: 2, info: "No sound output could be opened", rate: "", phone: false, text: "" }
            ]
        }
        function test_soundStatus(data) {
            engine.statusLevel = data.level
            engine.formatInfo = data.info
            engine.fmtRate = data.rate
            host.phoneOut = data.phone
            enter()
            var s = find(view, "soundStatus")
            compare(s.visible, data.text !== "")
            if (data.text === "")
                return
            compare(s.text, data.text)
            compare(s.color, data.color)
            verify(find(view, "simpleOutputPicker").visible)
        }

        function test_doorAndAdd() {
            enter()
            var door = find(view, "advancedDoor")
            reach(door)
            mouseClick(door, door.width - 10, door.height / 2)
            compare(view.page, "advanced")
            compare(view.group, "sound")
            mouseClick(find(view, "backButton"))
            view.contentY = 0
            mouseClick(find(view, "addFolderBtn"))
            compare(view.page, "advanced")
            compare(view.group, "music")
        }

        // The version and the update line stand on the simple page itself, in its order.
        function test_versionLines() {
            enter()
            var col = find(view, "simpleCol")
            var v = find(col, "simpleVersion"), u = find(col, "appUpdateLine")
            compare(v.text, "Velmora 1.0.0 (0000abcd)")
            verify(contrast(v.color, Pal.ink05) >= 4.5, "the version can be read: " + contrast(v.color, Pal.ink05))
            verify(v.y > find(col, "advancedDoor").y)
            verify(u.y > v.y)
            compare(u.width, col.width)
            compare(col.children[col.children.length - 1], u)
        }

        // News of a newer release comes with the catalogue: a build that names none offers no look.
        function test_lookLinkNeedsACatalogue() {
            enter()
            var look = find(find(view, "appUpdateLine"), "lookLink")
            verify(look.visible)
            mbdl.catalogueNamed = false
            verify(!look.visible)
            mbdl.catalogueNamed = true
        }
    }
}
