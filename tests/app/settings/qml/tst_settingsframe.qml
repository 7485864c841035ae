// The settings screen's frame: its widths, the page every visit starts on, which groups are
// built when, the group list, and the back button.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: top
    width: 1300
    height: 860

    StandInWindow { id: host }

    // The window's room: the rail on the left, as the window's loader leaves it free.
    Item {
        id: room
        height: top.height
    }
    Component {
        id: screenComp
        Settings { window: host; anchors.fill: parent; anchors.leftMargin: rail ? Sz.railWidth : 0; property bool rail: false }
    }

    TestCase {
        name: "SettingsFrame"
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
        function enter(w, rail) {
            room.width = w
            host.screen = "settings"
            view = createTemporaryObject(screenComp, room, { rail: !!rail })
            verify(view)
            return view
        }
        function builtGroups() {
            var adv = find(view, "advLoader")
            var built = []
            for (var k of ["soundLoader", "musicLoader", "recordsLoader", "picturesLoader", "playbackLoader", "radioLoader", "remoteLoader",
                              "alwaysOnLoader"]) {
                var l = adv.item ? find(adv.item, k) : null
                if (l && l.item)
                    built.push(k)
            }
            return built
        }

        function test_widths_data() {
            return [
                { tag: "979", w: 979, rail: false, narrow: true, padL: 40, groupW: 200, colX: 260, right: 28 },
                { tag: "980", w: 980, rail: false, narrow: false, padL: 120, groupW: 250, colX: 390, right: 60 },
                { tag: "1187 with the rail", w: 1187, rail: true, narrow: true, padL: 40, groupW: 200, colX: 260, right: 28 },
                { tag: "1188 with the rail", w: 1188, rail: true, narrow: false, padL: 120, groupW: 250, colX: 390, right: 60 },
                { tag: "1300, never wider than 820", w: 1300, rail: false, narrow: false, padL: 120, groupW: 250, colX: 390, right: 90 }
            ]
        }
        function test_widths(data) {
            enter(data.w, data.rail)
            compare(view.width, data.w - (data.rail ? 208 : 0))
            compare(view.narrow, data.narrow)
            compare(view.padL, data.padL)
            compare(view.groupW, data.groupW)
            view.openGroup("music")
            var adv = find(view, "advLoader")
            compare(adv.x, data.colX)
            compare(view.width - adv.x - adv.width, data.right)
            compare(find(view, "groupList").x, data.padL - 16)
            compare(find(view, "groupList").width, data.groupW)
        }

        // Whatever the last visit left, a visit starts on the simple page with nothing advanced built.
        function test_everyVisitStartsSimple() {
            for (var visit = 0; visit < 2; ++visit) {
                enter(1200)
                compare(view.page, "simple")
                compare(view.group, "sound")
                verify(!view.advSeen)
                verify(find(view, "simpleCol").visible)
                verify(!find(view, "groupList").visible)
                compare(find(view, "advLoader").item, null)
                compare(find(view, "backLabel").text, "Artists")
                view.openGroup("music")
                tryVerify(function() { return builtGroups().length === 1 })
                view.contentY = 0
                compare(find(view, "backLabel").text, "Settings")
                view.destroy()
                wait(0)
            }
        }

        function test_openGroupBuildsOnlyThatGroupOnce() {
            enter(1200)
            view.openGroup("music")
            compare(view.page, "advanced")
            verify(view.advSeen)
            var adv = find(view, "advLoader")
            verify(adv.item)
            var music = find(adv.item, "musicLoader")
            tryVerify(function() { return music.item !== null })
            compare(builtGroups(), ["musicLoader"])
            var first = music.item
            view.openGroup("music")
            compare(music.item, first)
            // Another group and back: the first is only hidden, never rebuilt.
            mouseClick(find(view, "groupRow-sound"))
            compare(view.group, "sound")
            tryVerify(function() { return builtGroups().length === 3 })
            verify(!music.visible)
            mouseClick(find(view, "groupRow-music"))
            compare(music.item, first)
            verify(music.visible)
            // Back to the simple page and in again: the column stays as it was.
            var col = adv.item
            mouseClick(find(view, "backButton"))
            compare(view.page, "simple")
            verify(!adv.visible)
            compare(host.screen, "settings")
            view.openGroup("sound")
            compare(adv.item, col)
            compare(music.item, first)
        }

        function test_unknownKeyShowsOnlyTheFoot() {
            enter(1200)
            for (var key of ["garden", "lending", ""]) {
                view.openGroup(key)
                compare(view.page, "advanced")
                var adv = find(view, "advLoader")
                wait(50)
                compare(builtGroups(), [])
                verify(!find(adv.item, "soundLoader").visible)
                verify(!find(adv.item, "musicLoader").visible)
                verify(find(adv.item, "settingsFoot").visible)
                verify(find(adv.item, "versionLine").visible)
                compare(find(view, "groupRow-sound").chosen, false)
                compare(find(view, "groupRow-music").chosen, false)
            }
        }

        function test_groupListWithoutLending() {
            enter(1200)
            view.openGroup("sound")
            var list = find(view, "groupList")
            var keys = []
            for (var i = 0; i < list.children.length; ++i)
                if (list.children[i].objectName.indexOf("groupRow-") === 0)
                    keys.push(list.children[i].objectName)
            compare(keys, ["groupRow-sound", "groupRow-music", "groupRow-records", "groupRow-pictures", "groupRow-radio", "groupRow-remote",
                          "groupRow-alwayson"])
            compare(find(view, "groupRow-lending"), null)
        }

        // No dialog can be asked for here: the first call only opens the group, which is not built
        // yet; once it is, the call shows its path field with the keys in it.
        function test_startAddFolderWithoutDialog() {
            enter(1200)
            view.startAddFolder()
            compare(view.page, "advanced")
            compare(view.group, "music")
            var music = find(find(view, "advLoader").item, "musicLoader")
            tryVerify(function() { return music.item !== null })
            verify(!music.item.addRowShown)
            view.startAddFolder()
            verify(music.item.addRowShown)
            verify(find(music.item, "pathField").activeFocus)
        }

        function test_backButton() {
            enter(1200)
            view.openGroup("music")
            view.contentY = 0
            mouseClick(find(view, "backButton"))
            compare(view.page, "simple")
            compare(host.screen, "settings")
            mouseClick(find(view, "backButton"))
            compare(host.screen, "wall")
        }
    }
}
