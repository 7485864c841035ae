// The folder picker's three roads: the portal's chooser, Qt's dialog when the portal is not there
// or fails late, and the caller's typed path when neither can show.
import QtQuick
import QtQuick.Dialogs
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: page
    width: 640
    height: 480

    Component {
        id: pickerComp
        FolderPicker {}
    }

    TestCase {
        id: tc
        name: "FolderPicker"
        when: windowShown

        readonly property string portalTitle: "Where is your music?"
        readonly property string noneLine: "[folders] κανένας διάλογος δεν άνοιξε — μένει η διαδρομή με το χέρι"

        SignalSpy { id: pickedSpy; signalName: "picked" }
        SignalSpy { id: noDialogSpy; signalName: "noDialog" }
        SignalSpy { id: visibleSpy; signalName: "visibleChanged" }

        function watch(picker) {
            pickedSpy.clear()
            noDialogSpy.clear()
            pickedSpy.target = picker
            noDialogSpy.target = picker
        }
        function make() {
            var p = createTemporaryObject(pickerComp, page)
            verify(p !== null)
            watch(p)
            return p
        }
        // A copy of the picker beside another Qt dialog ("missing" or "cannot show").
        function makeBeside(dialog) {
            var c = Qt.createComponent(helpers.pickerBeside(dialog))
            compare(c.status, Component.Ready, c.errorString())
            var p = createTemporaryObject(c, page)
            verify(p !== null)
            watch(p)
            return p
        }
        function dialogOf(picker) {
            var loader = findChild(picker, "qtDialog")
            verify(loader !== null)
            return loader
        }
        // Everything the portal sent has been handled.
        function settle() {
            verify(helpers.ping())
            wait(100)
        }

        function init() {
            helpers.stopPortal()
            helpers.collectLog()
        }
        function cleanup() {
            helpers.stopPortal()
        }

        // The portal takes the request: the chooser is asked over the picker's own window with the
        // one title, and its choice arrives as it came.
        function test_portalChoiceArrives() {
            verify(helpers.startPortal('[{"code":0,"uris":["file:///srv/music"]}]'))
            var p = make()
            verify(p.tryOpen())
            pickedSpy.wait(10000)
            compare(pickedSpy.count, 1)
            compare(pickedSpy.signalArguments[0][0], "/srv/music")
            var call = helpers.lastOpenFile()
            compare(call.title, portalTitle)
            compare(call.parent, helpers.windowHandle(p))
            if (helpers.onDisplay) {
                compare(helpers.platform, "xcb")
                verify(/^x11:[0-9a-f]+$/.test(call.parent), call.parent)
            }
            settle()
            compare(dialogOf(p).item.visible, false)
            compare(noDialogSpy.count, 0)
        }

        // A chooser closed without a choice, or with a place that is no local folder, gives nothing
        // and opens nothing else.
        function test_portalGivesNothing_data() {
            return [
                { tag: "cancelled", plan: '[{"code":1}]' },
                { tag: "a network place", plan: '[{"code":0,"uris":["smb://nas/music"]}]' },
                { tag: "no uris", plan: '[{"code":0}]' },
            ]
        }
        function test_portalGivesNothing(data) {
            verify(helpers.startPortal(data.plan))
            var p = make()
            verify(p.tryOpen())
            tryVerify(function() { return helpers.calls("OpenFile") === 1 }, 5000)
            settle()
            compare(pickedSpy.count, 0)
            compare(noDialogSpy.count, 0)
            compare(dialogOf(p).item.visible, false)
        }

        // The portal took the request and fails afterwards: Qt's dialog shows instead, and nothing
        // tells the caller to show its field.
        function test_lateFailureOpensQtDialog_data() {
            return [
                { tag: "the call fails", plan: '[{"error":"no chooser here"}]', line: "[folders] ο διάλογος του συστήματος δεν ξεκίνησε: \"no chooser here\"" },
                { tag: "answer 2", plan: '[{"code":2}]', line: "" },
            ]
        }
        function test_lateFailureOpensQtDialog(data) {
            verify(helpers.startPortal(data.plan))
            var p = make()
            var dlg = dialogOf(p)
            compare(dlg.status, Loader.Ready)
            verify(p.tryOpen())
            tryCompare(dlg.item, "visible", true, 10000)
            compare(dlg.item.title, "Choose a music folder")
            compare(dlg.item.options, FolderDialog.DontUseNativeDialog)
            if (data.line !== "")
                compare(helpers.logCount(data.line), 1)
            settle()
            compare(noDialogSpy.count, 0)
            compare(helpers.logCount(noneLine), 0)
            dlg.item.reject()
            tryCompare(dlg.item, "visible", false)
            compare(pickedSpy.count, 0)
        }

        // A late failure where Qt's dialog cannot come either: the warning, then noDialog, once.
        function test_lateFailureWithoutQtDialog_data() {
            return [
                { tag: "Qt's dialog missing", dialog: "missing" },
                { tag: "Qt's dialog cannot show", dialog: "cannot show" },
            ]
        }
        function test_lateFailureWithoutQtDialog(data) {
            verify(helpers.startPortal('[{"error":"no chooser here"}]'))
            var p = makeBeside(data.dialog)
            compare(dialogOf(p).status, data.dialog === "missing" ? Loader.Error : Loader.Ready)
            verify(p.tryOpen())
            noDialogSpy.wait(10000)
            settle()
            compare(noDialogSpy.count, 1)
            compare(helpers.logCount(noneLine), 1)
            compare(pickedSpy.count, 0)
            if (data.dialog === "cannot show")
                compare(dialogOf(p).item.asked, 1)
        }

        // Without a portal Qt's dialog opens within the call, in the home folder; asked again
        // while it shows, it answers true and opens nothing new.
        function test_noPortalOpensQtDialogOnce() {
            var p = make()
            var dlg = dialogOf(p)
            var opened = visibleSpy
            opened.clear()
            opened.target = dlg.item
            verify(p.tryOpen())
            compare(dlg.item.visible, true)
            compare(opened.count, 1)
            // It starts in the listener's home, whatever folder the program was started in.
            compare(String(dlg.item.currentFolder), String(paths.homeUrl()))
            verify(String(paths.homeUrl()) !== "file://" + helpers.workingFolder())
            var item = dlg.item
            verify(p.tryOpen())
            compare(dlg.item, item)
            compare(dlg.item.visible, true)
            compare(opened.count, 1)
            compare(helpers.calls("OpenFile"), 0)
            dlg.item.reject()
            tryCompare(dlg.item, "visible", false)
            wait(50)
            compare(pickedSpy.count, 0)
            compare(noDialogSpy.count, 0)
        }

        // What Qt's dialog accepts: a local folder arrives as a plain path, a network place gives
        // nothing.
        function test_qtDialogAccepted_data() {
            return [
                { tag: "a local folder", url: "file:///srv/music", path: "/srv/music" },
                { tag: "a local folder with a blank", url: "file:///srv/my%20music", path: "/srv/my music" },
                { tag: "a network place", url: "smb://nas/music", path: "" },
            ]
        }
        function test_qtDialogAccepted(data) {
            var p = make()
            var dlg = dialogOf(p)
            verify(p.tryOpen())
            compare(dlg.item.visible, true)
            dlg.item.selectedFolder = data.url
            dlg.item.accept()
            compare(dlg.item.visible, false)
            compare(pickedSpy.count, data.path === "" ? 0 : 1)
            if (data.path !== "")
                compare(pickedSpy.signalArguments[0][0], data.path)
            compare(noDialogSpy.count, 0)
        }

        // Neither a portal nor Qt's dialog: false at every call, and noDialog never comes.
        function test_nothingCanShow() {
            var p = makeBeside("missing")
            compare(dialogOf(p).status, Loader.Error)
            for (var i = 0; i < 3; ++i)
                verify(!p.tryOpen())
            wait(200)
            compare(noDialogSpy.count, 0)
            compare(helpers.logCount(noneLine), 0)
        }

        // A second tap while the chooser is still open closes that one and asks again; the first
        // never speaks, even when its answer comes afterwards.
        function test_secondTapAsksAgain() {
            verify(helpers.startPortal('[{"hold":"response","code":2},{"code":0,"uris":["file:///srv/second"]}]'))
            var p = make()
            verify(p.tryOpen())
            tryVerify(function() { return helpers.calls("OpenFile") === 1 }, 5000)
            verify(p.tryOpen())
            pickedSpy.wait(10000)
            compare(pickedSpy.signalArguments[0][0], "/srv/second")
            compare(helpers.calls("Close"), 1)
            verify(helpers.release())
            settle()
            compare(pickedSpy.count, 1)
            compare(noDialogSpy.count, 0)
            compare(dialogOf(p).item.visible, false)
        }
    }
}
