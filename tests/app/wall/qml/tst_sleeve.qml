// The album tile: chip and sheets by the family keys, where a click goes, the add button, the
// picture (good, wide, broken, and asked again when a folder comes back) and the caption lines
// for long, right-to-left and CJK names.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: page
    width: 900
    height: 700

    StandInWall { id: wallView; anchors.fill: parent }

    Component {
        id: sleeveComp
        Sleeve { wall: wallView }
    }

    TestCase {
        id: tc
        name: "Sleeve"
        when: windowShown

        function make(props) {
            var s = createTemporaryObject(sleeveComp, page, props || {})
            verify(s !== null)
            return s
        }

        function init() {
            wallView.window.calls = []
            wallView.addOverlay.opened = null
            coverRepair.clear()
        }

        function test_size() {
            var s = make()
            compare(s.width, 231)
            compare(s.height, 279)
            var art = findChild(s, "art")
            compare(art.width, 219)
            compare(art.mapToItem(s, 0, 0).x, 6)
            compare(art.mapToItem(s, 0, 0).y, 4)
        }

        function test_chip_data() {
            return [
                { tag: "one version: nothing", data: { versions: 1 }, sheets: 0, chip: "" },
                { tag: "three versions", data: { versions: 3 }, sheets: 2, chip: "3 VERSIONS \u203a" },
                { tag: "4 of 18 CDs", data: { cds: 4, cdsOf: 18 }, sheets: 3, chip: "4 OF 18 CDS \u203a" },
                { tag: "18 of 18 CDs", data: { cds: 18, cdsOf: 18 }, sheets: 3, chip: "18 CDS \u203a" },
                { tag: "2 CDs without cdsOf", data: { cds: 2 }, sheets: 3, chip: "2 CDS \u203a" },
                { tag: "CDs win over versions", data: { cds: 2, versions: 5 }, sheets: 3, chip: "2 CDS \u203a" },
                { tag: "new version", data: { newVersion: true, versions: 2 }, sheets: 2, chip: "NEW VERSION \u203a" },
                { tag: "one CD of a box", data: { boxPath: "/b", path: "/b/cd1" }, sheets: 0, chip: "IN A BOX \u203a" },
                { tag: "box path but stacked", data: { boxPath: "/b", versions: 2 }, sheets: 2, chip: "2 VERSIONS \u203a" },
                { tag: "empty map", data: {}, sheets: 0, chip: "" },
            ]
        }
        function test_chip(row) {
            var s = make({ albumData: row.data })
            var chip = findChild(s, "verChip")
            compare(chip.visible, row.chip !== "")
            if (row.chip !== "")
                compare(findChild(s, "verTxt").text, row.chip)
            var sheets = 0
            // The sheets are the artbox's rectangles of the cover's size other than the cover itself.
            var art = findChild(s, "art")
            for (var i = 0; i < art.parent.children.length; ++i) {
                var c = art.parent.children[i]
                if (c !== art && c.width === art.width && c.height === art.height && c.visible)
                    ++sheets
            }
            compare(sheets, row.sheets)
            // With the chip the second line is shorter by the chip's width and 8.
            var under = findChild(s, "underTxt")
            compare(under.width, row.chip !== "" ? 219 - chip.width - 8 : 219)
        }

        function test_open_data() {
            return [
                { tag: "single folder", data: { path: "/x" }, fromChip: false, call: "openAlbumShowing", flag: false },
                { tag: "family face", data: { path: "/x", grouped: true, versions: 3 }, fromChip: false, call: "openRecord", flag: false },
                { tag: "family face from the chip", data: { path: "/x", grouped: true, versions: 3 }, fromChip: true, call: "openRecord", flag: true },
                { tag: "new version from the chip", data: { path: "/x", grouped: true, newVersion: true, versions: 2 }, fromChip: true, call: "openAlbumShowing", flag: true },
                { tag: "box face", data: { path: "/b", box: true, grouped: true, versions: 2 }, fromChip: false, call: "openBox", flag: false },
                { tag: "box face from the chip", data: { path: "/b", box: true, versions: 2 }, fromChip: true, call: "openBox", flag: false },
                { tag: "row not loaded yet", data: {}, fromChip: false, call: "openAlbumShowing", flag: false },
            ]
        }
        function test_open(row) {
            var s = make({ albumData: row.data, title: "T" })
            if (row.fromChip)
                mouseClick(findChild(s, "verChip"))
            else
                mouseClick(s, s.width / 2, s.height / 2)
            compare(wallView.window.calls.length, 1)
            compare(wallView.window.calls[0].what, row.call)
            compare(wallView.window.calls[0].flag, row.flag)
            if (row.call !== "openBox")
                compare(wallView.window.calls[0].album, row.data)
        }

        function test_boxChipOpensTheBox() {
            var cd = { path: "/b/cd2", boxPath: "/b", boxTitle: "The Box", boxYear: 1999, boxCover: "file:///b.jpg",
                       artist: "Art", genre: "Jazz", base: "#112233", grouped: false }
            var s = make({ albumData: cd })
            mouseClick(findChild(s, "verChip"))
            compare(wallView.window.calls.length, 1)
            var box = wallView.window.calls[0].album
            compare(wallView.window.calls[0].what, "openBox")
            compare(box.path, "/b")
            compare(box.title, "The Box")
            compare(box.year, 1999)
            compare(box.cover, "file:///b.jpg")
            compare(box.artist, "Art")
            compare(box.genre, "Jazz")
            // Elsewhere on the tile the CD itself opens.
            mouseClick(s, s.width / 2, 60)
            compare(wallView.window.calls[1].what, "openAlbumShowing")
            compare(wallView.window.calls[1].album.path, "/b/cd2")
        }

        function test_rightClickDoesNothing() {
            var s = make({ albumData: { path: "/x" } })
            mouseClick(s, s.width / 2, s.height / 2, Qt.RightButton)
            compare(wallView.window.calls.length, 0)
        }

        function test_hoverLiftAndAddButton() {
            var a = library.albumByDir(helpers.key("ann/a1"))
            verify(a.path !== undefined)
            var s = make({ albumData: a, title: a.title })
            var add = findChild(s, "addButton")
            verify(!add.visible)
            mouseMove(s, s.width / 2, s.height / 2)
            tryCompare(s, "scale", 1.04, 2000)
            verify(add.visible)
            mouseClick(add)
            // The overlay has the album's own tracks, each carrying the album's title; nothing opened.
            verify(wallView.addOverlay.opened !== null)
            compare(wallView.addOverlay.opened.length, 2)
            compare(wallView.addOverlay.opened[0].albumTitle, "Ann Record 1")
            compare(wallView.window.calls.length, 0)
            mouseMove(page, 850, 650)
            tryCompare(s, "scale", 1.0, 2000)
            verify(!add.visible)
        }

        function test_addButtonOnARowNotLoadedYet() {
            var s = make({ albumData: {} })
            mouseMove(s, s.width / 2, s.height / 2)
            var add = findChild(s, "addButton")
            tryCompare(add, "visible", true, 2000)
            mouseClick(add)
            compare(wallView.addOverlay.opened, [])
        }

        function test_goodPictureShows() {
            var s = make({ cover: "file://" + helpers.goodCover, base: "#223344" })
            var img = findChild(s, "wallCover")
            compare(img.source.toString(), "image://thumb/" + encodeURIComponent("file://" + helpers.goodCover))
            compare(img.sourceSize.width, 256)
            tryCompare(img, "status", Image.Ready, 10000)
            verify(img.visible)
            verify(!findChild(s, "drawnSleeve").visible)
            compare(img.horizontalAlignment, Image.AlignHCenter)
            compare(coverRepair.reports.length, 0)
        }

        function test_widePictureShowsItsRightSide() {
            var s = make({ cover: "file://" + helpers.wideCover })
            var img = findChild(s, "wallCover")
            compare(img.horizontalAlignment, Image.AlignHCenter) // still loading
            tryCompare(img, "status", Image.Ready, 10000)
            compare(img.horizontalAlignment, Image.AlignRight)
        }

        // The tile draws without a clip: nothing of a cropped wide picture reaches beyond its square.
        function test_widePictureStaysInsideItsSquare() {
            var s = make({ cover: "file://" + helpers.wideCover })
            var img = findChild(s, "wallCover")
            var art = findChild(s, "art")
            tryCompare(img, "status", Image.Ready, 10000)
            waitForRendering(s)
            var shot = grabImage(s)
            // The fixture's picture is dark blue (its thumbnail may round a channel by one).
            var isPicture = function(c) { return c.a > 0.9 && c.b > 0.4 && c.r < 0.1 && c.g < 0.1 }
            var mid = Math.round(art.y + art.height / 2)
            var inside = shot.pixel(Math.round(art.x + art.width / 2), mid)
            verify(isPicture(inside), "the picture is drawn: " + inside)
            // The picture's own width would reach far beyond both sides of the square.
            for (var x of [art.x - 3, art.x + art.width + 2]) {
                var beside = shot.pixel(Math.round(x), mid)
                verify(!isPicture(beside), "drawn beside the square at " + x + ": " + beside)
            }
        }

        function test_brokenPictureDrawsTheSleeveAndReportsOnce() {
            var cover = "file://" + helpers.brokenCover
            var s = make({ cover: cover, base: "#553322", accent: "#ddaa44" })
            var img = findChild(s, "wallCover")
            tryCompare(img, "status", Image.Error, 10000)
            verify(!img.visible)
            verify(findChild(s, "drawnSleeve").visible)
            compare(findChild(s, "art").color, Qt.color("#553322"))
            compare(coverRepair.reports, [cover])
            // A music folder comes back: the failed picture is asked again, and fails again.
            drives.sayFolderBack()
            tryVerify(function() { return coverRepair.reports.length === 2 }, 10000, "the picture was not asked again")
            compare(coverRepair.reports[1], cover)
        }

        function test_folderBackLeavesAShownPictureAlone() {
            var s = make({ cover: "file://" + helpers.goodCover })
            var img = findChild(s, "wallCover")
            tryCompare(img, "status", Image.Ready, 10000)
            drives.sayFolderBack()
            compare(img.status, Image.Ready)
        }

        function test_secondLine_data() {
            return [
                { tag: "year under, no artist line", props: { under: "1997", artistLine: false, artist: "Ann" }, text: "1997" },
                { tag: "nothing under, no artist line", props: { under: "", artistLine: false, artist: "Ann" }, text: "" },
                { tag: "no artist: the unknown word", props: { artist: "" }, text: "UNKNOWN ARTIST" },
                { tag: "lower-case artist upper-cased", props: { artist: "the band" }, text: "THE BAND" },
            ]
        }
        function test_secondLine(row) {
            var s = make(row.props)
            compare(findChild(s, "underTxt").text, row.text)
        }

        function test_namesFromTheLibrary_data() {
            return [
                { tag: "500-character artist", folder: "world/long" },
                { tag: "right-to-left Arabic", folder: "world/ar" },
                { tag: "right-to-left Hebrew", folder: "world/he" },
                { tag: "CJK", folder: "world/ja" },
            ]
        }
        function test_namesFromTheLibrary(row) {
            var a = library.albumByDir(helpers.key(row.folder))
            verify(a.title !== undefined)
            var s = make({ albumData: a, title: a.title, artist: a.artist })
            var title = findChild(s, "titleLine")
            var under = findChild(s, "underTxt")
            compare(title.text, a.title)
            compare(under.text, a.artist.toUpperCase())
            // Plain text, one line, never wider than the caption.
            compare(under.textFormat, Text.PlainText)
            compare(under.lineCount, 1)
            verify(under.width <= 219)
            compare(s.width, 231)
            if (row.folder === "world/long")
                verify(under.truncated)
        }

        function test_tornCorner() {
            var s = make({ notAllHere: false, albumData: { nahClicks: true } })
            var corner = findChild(s, "tornCorner")
            verify(!corner.visible)
            s.notAllHere = true
            verify(corner.visible)
            compare(corner.label, "SOUND FLAWS")
            s.albumData = { path: "/x" }
            compare(corner.label, "NOT ALL HERE")
        }

        function test_badge() {
            var s = make({ badge: "" })
            var badge = findChild(s, "badge")
            verify(!badge.visible)
            s.badge = "SACD"
            verify(badge.visible)
            compare(badge.height, 19)
        }
    }
}
