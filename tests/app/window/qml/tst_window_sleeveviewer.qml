import QtQuick
import QtQuick.Window
import QtTest

// The sleeve viewer over a record of the library tst_window.qml filled, with pictures made for it:
// its zoom steps both ways, the wheel, the fitted picture, the arrow keys and their wrap to the
// visualiser entry, Escape, and which clicks close it.
TestCase {
    id: tc
    name: "WindowSleeveViewer"
    when: windowShown

    property var win: null
    readonly property string one: helpers.music + "/Ann - One"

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
    function initTestCase() {
        helpers.installRunLog()
    }
    function cleanup() {
        if (win) {
            win.destroy()
            win = null
            wait(0)
        }
        engine.reset()
    }
    // The record with the given front and, after the folder's own (empty) answer, the given faces.
    function openWith(front, art) {
        win = helpers.newWindow()
        verify(win !== null, "the window was built")
        win.width = 1200
        win.height = 900
        win.visible = true
        win.update(); waitForRendering(win.contentItem)
        win.openAlbum(library.albumByDir(one), 0)
        tryVerify(function() { return !win.albumArtLoading }, 5000, "the folder's pictures were answered")
        var a = Object.assign({}, win.album)
        a.cover = front
        win.album = a
        if (art)
            library.folderArtReady(win.npPath, art)
    }
    // The viewer is built when it is first opened: taken once it was asked for.
    function openViewer() {
        win.openLightbox()
        var v = find(win.contentItem, "lightbox")
        verify(v !== null, "the viewer was built when it was opened")
        return v
    }
    function zoomText(v) { return find(v, "zoomText").text }

    function test_zoomStepsAndTheirBounds() {
        openWith(helpers.makePicture("wide.png", 800, 600))
        var v = openViewer()
        verify(v.visible)
        compare(zoomText(v), "100%")
        var up = [], down = []
        for (var i = 0; i < 10; ++i) {
            mouseClick(find(v, "zoomIn"))
            up.push(zoomText(v))
        }
        compare(up, ["125%", "156%", "195%", "244%", "305%", "381%", "477%", "596%", "600%", "600%"])
        for (i = 0; i < 10; ++i) {
            mouseClick(find(v, "zoomOut"))
            down.push(zoomText(v))
        }
        compare(down, ["480%", "384%", "307%", "246%", "197%", "157%", "126%", "101%", "100%", "100%"])

        // Closed at 477 %, opened again at 100 %.
        for (i = 0; i < 7; ++i)
            mouseClick(find(v, "zoomIn"))
        compare(zoomText(v), "477%")
        keyClick(Qt.Key_Escape)
        verify(!win.lightboxOpen)
        verify(!v.visible)
        win.openLightbox()
        compare(zoomText(v), "100%")
    }

    // The picture fits the page area at 100 % and grows from there; the wheel zooms by its movement.
    function test_fitAndWheel() {
        openWith(helpers.makePicture("fit.png", 800, 600))
        var v = openViewer()
        var flick = find(v, "lbFlick"), img = find(v, "lbImg")
        tryCompare(img, "status", Image.Ready, 5000)
        compare(flick.width, 1200 - 60)
        compare(flick.height, 900 - 34 - 30 - 78)
        var scale = Math.min(flick.width / 800, flick.height / 600)
        fuzzyCompare(img.width, 800 * scale, 0.01)
        fuzzyCompare(img.height, 600 * scale, 0.01)
        compare(img.y, 0)
        fuzzyCompare(img.x, (flick.width - img.width) / 2, 0.01)
        mouseClick(find(v, "zoomIn"))
        fuzzyCompare(img.width, 800 * scale * 1.25, 0.01)
        compare(flick.contentWidth, img.width)
        compare(img.x, 0) // larger than the page: laid from its edge, to be panned
        mouseClick(find(v, "zoomOut"))

        // One notch away from the listener is × 1.15; toward the listener at 100 % stays 100 %.
        mouseWheel(flick, flick.width / 2, flick.height / 2, 0, 120)
        compare(zoomText(v), "115%")
        mouseWheel(flick, flick.width / 2, flick.height / 2, 0, -120)
        compare(zoomText(v), "100%")
        mouseWheel(flick, flick.width / 2, flick.height / 2, 0, -120)
        compare(zoomText(v), "100%")
        compare(flick.contentY, 0, "the wheel zooms and does not scroll")
    }

    // Front and back, a pending booklet page, the visualiser last: the arrows wrap through all,
    // the visualiser takes the arrows for itself, Escape still closes.
    function test_arrowKeysAndTheVisualiserEntry() {
        openWith(helpers.makePicture("front.png", 600, 600),
                 { back: helpers.makePicture("back.png", 600, 600), pending: ["p01"], gid: "" })
        compare(win.lightboxList.length, 4)
        var v = openViewer()
        compare(win.lbIdx, 0)
        var caption = find(v, "viewerCaption")
        compare(caption.text, "Front cover       1 / 4")
        mouseClick(find(v, "zoomIn"))
        keyClick(Qt.Key_Right)
        compare(caption.text, "Back cover       2 / 4")
        compare(zoomText(v), "100%", "a new picture starts at 100 %")
        keyClick(Qt.Key_Right)
        compare(caption.text, "Booklet · on its way       3 / 4")
        keyClick(Qt.Key_Left)
        keyClick(Qt.Key_Left)
        compare(win.lbIdx, 0)
        keyClick(Qt.Key_Left) // wraps onto the visualiser
        compare(win.lbIdx, 3)
        verify(win.lightboxIsViz)
        verify(!caption.visible)
        verify(!find(v, "zoomRow").visible)
        verify(!find(v, "lbFlick").visible)
        keyClick(Qt.Key_Left)
        keyClick(Qt.Key_Right)
        compare(win.lbIdx, 3, "on the visualiser the arrows are not the viewer's")
        // A click anywhere there is the visualiser's, and does not close the viewer.
        mouseClick(v, 20, v.height / 2)
        verify(win.lightboxOpen)
        keyClick(Qt.Key_Escape)
        verify(!win.lightboxOpen)
        // With the viewer closed the arrows are the window's again: nothing moves here.
        keyClick(Qt.Key_Right)
        compare(win.lightboxIndex, 3)
    }

    // A record opened while another plays: the viewer opened from its ⤢, a page turned, and Escape
    // leaves the listener on that record's page, not on the one sounding.
    function test_escapeStaysOnTheRecordUnderIt_data() {
        return [ { tag: "on a picture", steps: 1 }, { tag: "on the visualiser", steps: 2 } ]
    }
    function test_escapeStaysOnTheRecordUnderIt(data) {
        var two = helpers.music + "/Bo - Two"
        openWith(helpers.makePicture("front2.png", 600, 600), { back: helpers.makePicture("back2.png", 600, 600), gid: "" })
        win.openAlbum(library.albumByDir(two), 0)
        win.playTrack(0)
        compare(win.npAlbum.path, paths.key(two))
        win.openAlbum(library.albumByDir(one), 0)
        tryVerify(function() { return !win.albumArtLoading }, 5000)
        var a = Object.assign({}, win.album)
        a.cover = helpers.makePicture("front3.png", 600, 600)
        win.album = a
        library.folderArtReady(win.npPath, { back: helpers.makePicture("back3.png", 600, 600), gid: "" })
        compare(win.album.path, paths.key(one))
        var expand = find(win.contentItem, "expandButton")
        tryVerify(function() { return expand.visible })
        win.update(); waitForRendering(win.contentItem)
        mouseClick(expand)
        verify(win.lightboxOpen)
        for (var i = 0; i < data.steps; ++i)
            keyClick(Qt.Key_Right)
        compare(win.lbIdx, data.steps)
        keyClick(Qt.Key_Escape)
        verify(!win.lightboxOpen)
        compare(win.screen, "nowplaying")
        compare(win.album.path, paths.key(one), "the page still shows the record the viewer was opened on")
        compare(win.npAlbum.path, paths.key(two), "and the other record goes on sounding")
        // A second Escape on the page leaves it where it is too.
        keyClick(Qt.Key_Escape)
        compare(win.album.path, paths.key(one))
    }

    // The add-to-playlist card lies over the record's sleeve: its taps stay on the card and never
    // open the viewer over it.
    function test_cardOverTheSleeveOpensNothing() {
        openWith(helpers.makePicture("under.png", 600, 600))
        var sleeve = find(win.contentItem, "expandButton").parent
        win.openAddOverlay([win.album.tracklist[0]])
        var ov = find(win.contentItem, "addOv")
        var link = find(ov, "newPlaylist")
        var at = link.mapToItem(sleeve, link.width / 2, link.height / 2)
        verify(at.x > 0 && at.y > 0 && at.x < sleeve.width && at.y < sleeve.height, "the link lies over the sleeve")
        mouseClick(link)
        verify(ov.naming)
        verify(!win.lightboxOpen)
        find(ov, "addNameF").text = "Viewer test"
        keyClick(Qt.Key_Return)
        verify(!ov.visible)
        win.openAddOverlay([win.album.tracklist[1]])
        mouseClick(find(ov, "playlist-Viewer test"))
        verify(!ov.visible)
        verify(!win.lightboxOpen, "a playlist's row took the tap alone")
        library.deletePlaylist("Viewer test")
    }

    // A click in the band beside the page area closes; inside it, beside a narrow picture, it does not.
    function test_whichClicksClose() {
        openWith(helpers.makePicture("narrow.png", 200, 1000))
        var v = openViewer()
        var flick = find(v, "lbFlick"), img = find(v, "lbImg")
        tryCompare(img, "status", Image.Ready, 5000)
        verify(img.x > 100, "room beside the narrow picture")
        mouseClick(flick, 40, flick.height / 2)
        verify(win.lightboxOpen, "inside the page area, beside the picture")
        mouseClick(v, 15, v.height / 2)
        verify(!win.lightboxOpen, "the band beside the page")
        win.openLightbox()
        mouseClick(find(v, "viewerClose"))
        verify(!win.lightboxOpen)
        // A front only, with the visualiser: Left and Right both land on it.
        win.openLightbox()
        compare(find(v, "viewerCaption").text, "Front cover       1 / 2")
        keyClick(Qt.Key_Right)
        verify(win.lightboxIsViz)
        keyClick(Qt.Key_Escape)
        win.openLightbox()
        keyClick(Qt.Key_Left)
        verify(win.lightboxIsViz)
        mouseClick(find(v, "viewerClose"))
        verify(!win.lightboxOpen)
    }
}
