// The always-on group: its place at the end of the group list, the explanation with and without
// lending and for each answer of the service, composed once; the status line and "Quit Velmora"
// following the serving state; and the foot under it with no log or licences folder.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: top
    width: 1300
    height: 860

    AlwaysOnWindow { id: host }
    Component {
        id: screenComp
        Settings { window: host; anchors.fill: parent }
    }

    TestCase {
        name: "SettingsAlwaysOn"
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
        function screen() {
            host.screen = "settings"
            view = createTemporaryObject(screenComp, top)
            verify(view)
            return view
        }
        function enter() {
            screen()
            view.openGroup("alwayson")
            var loader = find(view, "alwaysOnLoader")
            verify(loader)
            tryVerify(function() { return loader.item !== null })
            verify(loader.item.visible)
            return loader.item
        }

        readonly property string notServing: "Not serving. With no paired devices, closing the window quits Velmora, and it doesn't start at login. The computer follows its own power settings."
        readonly property string servingLine: "Serving. Closing the window keeps Velmora running in the background so your devices can reach it, and it starts when you log in. It's reachable while the computer is awake. Quit fully below."

        function init() {
            remote.reset()
            remote.sharingEnabled = false
            appService.closeHides = true
            appService.autostarts = true
            appService.serving = false
            appService.statusLine = notServing
            host.quitAsks = 0
            host.reports = 0
        }

        // Always the last entry, right after "Phone and TV" in the standard build; choosing it
        // builds that group alone.
        function test_groupList() {
            screen()
            // On the Advanced page with no group chosen yet, so nothing is built before the tap.
            view.openGroup("")
            var list = find(view, "groupList")
            var rows = []
            for (var i = 0; i < list.children.length; ++i)
                if (list.children[i].objectName.indexOf("groupRow-") === 0)
                    rows.push(list.children[i])
            var last = rows[rows.length - 1]
            compare(last.objectName, "groupRow-alwayson")
            compare(last.modelData.l, "Always on")
            compare(rows[rows.length - 2].objectName, "groupRow-remote")
            compare(find(view, "groupRow-lending"), null)
            mouseClick(last)
            compare(view.group, "alwayson")
            var col = find(view, "advLoader").item
            var loader = find(col, "alwaysOnLoader")
            tryVerify(function() { return loader.item !== null && loader.item.visible })
            for (var k of ["soundLoader", "musicLoader", "recordsLoader", "picturesLoader", "playbackLoader", "radioLoader", "remoteLoader"])
                compare(find(col, k).item, null, k)
            compare(loader.item.children[0].text, "ALWAYS ON")
        }

        function test_explanation_data() {
            var head = "There's nothing to switch on here. Velmora follows what you've set up. When Velmora Remote is on (in Phone and TV) and you have a paired device"
            var tail = " Otherwise, closing the window quits it, like any app."
            return [
                { tag: "this platform, no lending", lending: false, hides: true, autostarts: true,
                  text: head + ", closing the window keeps Velmora running in the background so your devices can still reach it, and it starts when you log in." + tail },
                { tag: "this platform, lending", lending: true, hides: true, autostarts: true,
                  text: head + " or an active lending, closing the window keeps Velmora running in the background so your devices can still reach it, and it starts when you log in." + tail },
                { tag: "minimizing, no autostart", lending: false, hides: false, autostarts: false,
                  text: head + ", closing the window minimizes Velmora instead of quitting so your devices can still reach it. It doesn't start by itself when you log in." + tail },
                { tag: "lending, minimizing, autostart", lending: true, hides: false, autostarts: true,
                  text: head + " or an active lending, closing the window minimizes Velmora instead of quitting so your devices can still reach it, and it starts when you log in." + tail }
            ]
        }
        function test_explanation(data) {
            remote.sharingEnabled = data.lending
            appService.closeHides = data.hides
            appService.autostarts = data.autostarts
            var g = enter()
            var t = find(g, "alwaysOnExplanation")
            compare(t.text, data.text)
            compare(t.textFormat, Text.PlainText)
            compare(t.wrapMode, Text.WordWrap)
            compare(t.width, g.width)
            verify(Qt.colorEqual(t.color, host.dim))
            // Composed as the group is built: later values of its inputs are not read.
            remote.sharingEnabled = !data.lending
            appService.closeHides = !data.hides
            appService.autostarts = !data.autostarts
            appService.serving = true
            compare(t.text, data.text)
        }

        // The line and the button follow the service's serving state without the group being
        // built again; the button asks the window, which may ask the listener first.
        function test_servingFollows() {
            var g = enter()
            var line = find(g, "alwaysOnStatus")
            var quit = find(g, "alwaysOnQuit")
            compare(line.text, notServing)
            verify(line.font.italic)
            verify(Qt.colorEqual(line.color, Pal.gold12))
            verify(!quit.visible)

            appService.statusLine = servingLine
            appService.serving = true
            compare(find(view, "alwaysOnLoader").item, g)
            compare(line.text, servingLine)
            verify(Qt.colorEqual(line.color, Pal.green04))
            verify(quit.visible)
            compare(quit.label, "Quit Velmora")
            verify(quit.danger)
            waitForRendering(g)
            verify(quit.y >= line.y + line.height)
            mouseClick(quit)
            compare(host.quitAsks, 1)

            appService.serving = false
            appService.statusLine = notServing
            verify(!quit.visible)
            verify(Qt.colorEqual(line.color, Pal.gold12))
            compare(line.text, notServing)
            compare(host.quitAsks, 1)
        }

        // Under the always-on group, with neither a log nor a licences folder: the version line,
        // then straight to the report link one spacing below, then the removal; nothing else.
        function test_footWithoutFolders() {
            var g = enter()
            var foot = find(view, "settingsFoot")
            verify(foot.visible)
            waitForRendering(foot)
            verify(foot.mapToItem(g, 0, 0).y >= g.height, "the foot stands under the group")
            var version = find(foot, "versionLine"), report = find(foot, "reportLink"), remove = find(foot, "removeLink")
            verify(!find(foot, "logLink").visible)
            verify(!find(foot, "licenceLink").visible)
            compare(report.y, version.y + version.height + 30)
            compare(remove.y, report.y + report.height + 30)
            // The removal link is the last item shown: nothing of the absent licences takes room.
            compare(foot.height, remove.y + remove.height)
            mouseClick(report)
            compare(host.reports, 1)
        }
    }
}
