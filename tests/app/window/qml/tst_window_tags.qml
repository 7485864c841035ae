import QtQuick
import QtQuick.Window
import QtTest

// The tag editor over the real library, on copies of a looked-at record made for each case: the
// corrections land in the library and leave the files alone, the files are written only with the
// switch on and come back byte for byte with the undo, and refusals say so and change nothing.
TestCase {
    id: tc
    name: "WindowTags"
    when: windowShown

    property var win: null
    property var copies: []
    SignalSpy { id: looks; target: library; signalName: "scanningChanged" }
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
    function ed() { return find(win.contentItem, "editOv") }
    function copy(folder, names) {
        var path = helpers.copyRecord(one, folder, names)
        verify(path !== "", "the record was copied to " + folder)
        copies.push(path)
        return path
    }
    function sums(path, names) {
        return names.map(function(n) { return helpers.fileSum(path + "/" + n) })
    }
    function openEditor(path) {
        win.openAlbum(library.albumByDir(path), 0)
        compare(win.screen, "nowplaying")
        win.openTagEditor()
        verify(ed().visible, "the editor opened")
        win.update(); waitForRendering(win.contentItem)
    }
    function clickOn(name) {
        var item = find(ed(), name)
        verify(item !== null && item.visible, name + " is there")
        mouseClick(item)
    }
    function rows() { return find(ed(), "trackList") }
    function rowField(i, which) { return find(find(rows(), "trackRow" + i), which) }
    function typeInto(field, text) {
        mouseClick(field)
        verify(field.activeFocus)
        field.selectAll()
        keyClick(Qt.Key_Delete)
        for (var i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function initTestCase() {
        // Run alone, the library the other window tests leave is made here.
        if (library.albumByDir(one).title !== "One") {
            verify(helpers.makeMusic())
            library.addFolder(helpers.music)
            tryVerify(function() { return library.albumByDir(one).title === "One" }, 60000, "the music was looked at")
        }
        win = helpers.newWindow()
        verify(win !== null, "the window was built")
        win.width = 1200
        win.height = 900
        win.visible = true
        win.update(); waitForRendering(win.contentItem)
    }
    function cleanup() {
        if (ed())
            ed().visible = false
        engine.reset()
        tryVerify(function() { return !library.scanning }, 60000, "no look is running")
    }
    function cleanupTestCase() {
        for (var i = 0; i < copies.length; ++i)
            helpers.forgetRecord(copies[i])
        if (win) {
            win.destroy()
            win = null
        }
    }

    // The pencil of the record page opens the editor; a save with the switch off stores the
    // corrections in the library, the page follows, and not one byte of the files changes.
    function test_a_savesCorrectionsAndLeavesTheFiles() {
        var names = ["01.flac", "02.flac"]
        var path = copy("corrections", names)
        var before = sums(path, names)
        win.openAlbum(library.albumByDir(path), 0)
        compare(win.screen, "nowplaying")
        var head = find(win.contentItem, "recordHead")
        var pencil = find(head, "editPencil")
        verify(!pencil.visible, "no pencil without the pointer over the heading")
        mouseMove(head, 5, 5)
        tryVerify(function() { return pencil.visible })
        mouseClick(pencil)
        var e = ed()
        verify(e.visible)
        win.update(); waitForRendering(win.contentItem)
        compare(e.eTitle.text, "One")
        verify(e.eTitle.activeFocus, "the title field has the focus")
        compare(e.eTitle.selectedText, "One")
        compare(e.trackTitles, ["First", "Second"])
        verify(!e.writeFiles)
        compare(find(e, "editSummary").text, "library only · files untouched")

        e.eTitle.text = "One Corrected"
        typeInto(rowField(1, "trkTitle"), "Second Fixed")
        compare(e.trackTitles, ["First", "Second Fixed"])
        compare(e.origTracks, ["First", "Second"], "the values at opening stay apart from the live list")
        typeInto(rowField(0, "trkArtist"), "Guest")
        compare(e.trackArtists, ["Guest", ""])
        clickOn("editSave")
        verify(!e.visible, "a save that got through closes the editor")
        compare(e.errText, "")

        compare(library.albumByDir(path).title, "One Corrected")
        var tracks = library.tracksFor(path)
        compare(tracks[0].title, "First")
        compare(tracks[1].title, "Second Fixed")
        compare(tracks[0].artist, "Guest")
        compare(win.album.title, "One Corrected", "the page's record follows the fix")
        compare(win.album.tracklist[1].title, "Second Fixed")
        compare(sums(path, names), before, "the files are untouched")
        compare(helpers.fileTags(path + "/02.flac").title, "Second")
    }

    // With the switch on the fix goes into the files, their tags kept first; the undo link puts
    // them back byte for byte and asks for a look.
    function test_b_writesTheFilesAndTheUndoRestoresThem() {
        var names = ["01.flac", "02.flac"]
        var path = copy("written", names)
        var before = sums(path, names)
        openEditor(path)
        var e = ed()
        verify(e.canWriteFiles)
        verify(!e.canRevert)
        verify(!find(e, "undoLink").visible, "no undo before the program ever wrote there")
        e.eTitle.text = "Written Album"
        typeInto(rowField(0, "trkTitle"), "First Written")
        mouseClick(find(e, "fileSwitch"))
        verify(e.writeFiles)
        compare(find(e, "editSummary").text, "library + 2 file(s)")
        compare(find(e, "fileText").text, "Rewrites the tags inside your audio files, so other players see the fix too. The original tags are saved first, and playback must be stopped.")
        clickOn("editSave")
        verify(!e.visible, e.errText)
        compare(helpers.fileTags(path + "/01.flac").album, "Written Album")
        compare(helpers.fileTags(path + "/01.flac").title, "First Written")
        compare(helpers.fileTags(path + "/02.flac").title, "Second", "an uncorrected title is left as it was")
        verify(library.hasFileBackup(path))

        openEditor(path)
        verify(!e.writeFiles, "the switch is off again at every opening")
        verify(e.canRevert)
        looks.clear()
        clickOn("undoLink")
        verify(!e.visible, e.errText)
        tryVerify(function() { return looks.count > 0 }, 5000, "the undo asks for a look")
        compare(sums(path, names), before, "the undo gives back the very files")
        verify(library.hasFileBackup(path), "the backup outlives the undo")
    }

    // Files that cannot take tags are named before anybody tries, the switch does not move and the
    // footer stays on the library; a file among others that can leaves the row live.
    function test_c_filesThatCannotTakeTags_data() {
        return [
            { tag: "one SACD image", names: ["disc.iso", "disc.iso"], writable: 0, blocked: ["disc.iso"] },
            { tag: "DFF files, one in capitals", names: ["01.dff", "02.DFF"], writable: 0, blocked: ["01.dff", "02.DFF"] },
            { tag: "FLAC with one DFF", names: ["01.flac", "02.dff"], writable: 1, blocked: ["02.dff"] }
        ]
    }
    function test_c_filesThatCannotTakeTags(data) {
        var path = copy("blocked " + data.tag, data.names)
        openEditor(path)
        var e = ed()
        compare(e.wInfo.writable, data.writable)
        compare(e.wInfo.blocked, data.blocked)
        var row = find(e, "fileRow")
        mouseClick(find(e, "fileSwitch"))
        if (data.writable === 0) {
            compare(row.opacity, 0.45)
            compare(find(e, "fileTitle").text, "Also write into the files (not possible here)")
            compare(find(e, "fileText").text, "This album's audio (" + data.blocked.join(", ")
                    + ") cannot store tags. An SACD image's table of contents is read-only. Nothing is lost: the library keeps your fix, and it survives a rescan.")
            verify(!e.writeFiles, "the switch ignores the click")
            compare(find(e, "editSummary").text, "library only · files untouched")
        } else {
            compare(row.opacity, 1.0)
            compare(find(e, "fileTitle").text, "Also write into the files")
            verify(e.writeFiles)
            compare(find(e, "editSummary").text, "library + 1 file(s)")
        }
    }

    // A refused write: the library fix is stored, the editor stays open with the library's
    // sentence, and not one file changes.
    function test_d_refusedWrites_data() {
        return [
            { tag: "a read-only file", readOnly: true, playing: false,
              said: "Nothing was written: 02.flac is read-only. The library keeps your fix." },
            { tag: "a file of the album playing", readOnly: false, playing: true,
              said: "Stop playback first. Velmora is currently reading a file from this album, and writing to it could damage what you hear." }
        ]
    }
    function test_d_refusedWrites(data) {
        var names = ["01.flac", "02.flac"]
        var path = copy("refused " + data.tag, names)
        if (data.readOnly)
            verify(helpers.setReadOnly(path + "/02.flac", true))
        if (data.playing)
            engine.play(path + "/01.flac", 0, -1)
        var before = sums(path, names)
        openEditor(path)
        var e = ed()
        e.eTitle.text = "Refused Album"
        mouseClick(find(e, "fileSwitch"))
        clickOn("editSave")
        verify(e.visible, "a refused save keeps the editor open")
        compare(e.errText, data.said)
        var line = find(e, "editError")
        verify(line.visible)
        compare(line.text, data.said)
        compare(sums(path, names), before, "no file changed")
        verify(!e.canRevert, "nothing was backed up, so there is nothing to undo")
        compare(library.albumByDir(path).title, "Refused Album", "the library fix is stored")
        compare(win.album.title, "One", "the page keeps its record after a refusal")
        clickOn("editCancel")
        verify(!e.visible)
        openEditor(path)
        verify(!find(e, "editError").visible, "opening again shows no error")
        helpers.setReadOnly(path + "/02.flac", false)
    }

    // A title of 100,000 characters goes into the library and the file whole, and the undo still
    // gives the file back as it was.
    function test_e_aVeryLongTitle() {
        var names = ["01.flac", "02.flac"]
        var path = copy("long title", names)
        var before = sums(path, names)
        var huge = ""
        while (huge.length < 100000)
            huge += "Adagio ma non troppo "
        huge = huge.substring(0, 100000)
        openEditor(path)
        var e = ed()
        var t = e.trackTitles.slice()
        t[0] = huge
        e.trackTitles = t
        mouseClick(find(e, "fileSwitch"))
        clickOn("editSave")
        verify(!e.visible, e.errText)
        compare(library.tracksFor(path)[0].title.length, huge.trim().length)
        compare(helpers.fileTags(path + "/01.flac").title, huge.trim())
        openEditor(path)
        clickOn("undoLink")
        verify(!e.visible, e.errText)
        compare(sums(path, names), before)
    }

    // Another program rewrote a file after the editor opened: the write takes the file as it is
    // now, and the undo gives back that file, not the one the editor first saw.
    function test_f_aFileChangedSinceTheEditorOpened() {
        var names = ["01.flac", "02.flac"]
        var path = copy("changed on disk", names)
        openEditor(path)
        var e = ed()
        verify(helpers.retag(path + "/02.flac", "Their Album", "Their Title"))
        var changed = sums(path, names)
        e.eTitle.text = "Our Album"
        mouseClick(find(e, "fileSwitch"))
        clickOn("editSave")
        verify(!e.visible, e.errText)
        compare(helpers.fileTags(path + "/02.flac").album, "Our Album")
        compare(helpers.fileTags(path + "/02.flac").title, "Their Title", "a title nobody corrected stays theirs")
        openEditor(path)
        clickOn("undoLink")
        verify(!e.visible, e.errText)
        compare(sums(path, names), changed)
    }

    // A click on empty card space keeps the editor; the backdrop and Escape close it unsaved.
    function test_g_closing_data() {
        return [
            { tag: "card space", how: "card", stays: true },
            { tag: "backdrop", how: "backdrop", stays: false },
            { tag: "Escape in a field", how: "escape", stays: false }
        ]
    }
    function test_g_closing(data) {
        var path = copy("closing", ["01.flac", "02.flac"])
        openEditor(path)
        var e = ed()
        e.eTitle.text = "Never Saved"
        var card = find(e, "editCard")
        if (data.how === "card")
            mouseClick(card, card.width - 30, 40)
        else if (data.how === "backdrop")
            mouseClick(e, card.x / 2, e.height / 2)
        else
            keyClick(Qt.Key_Escape)
        compare(e.visible, data.stays)
        compare(library.albumByDir(path).title, "One")
    }

    // The card is as tall as its form and grows with a long error up to 30 px from the window's
    // edges, where the form scrolls; the performer heading stands over the performer fields' text.
    function test_i_cardInTheWindow() {
        var path = copy("card", ["01.flac", "02.flac"])
        openEditor(path)
        var e = ed()
        var card = find(e, "editCard")
        var flick = find(e, "editFlick")
        compare(card.width, 600)
        verify(card.height < e.height - 60, "two tracks fit")
        compare(flick.contentHeight, flick.height, "the form shows whole, without scrolling")
        var said = ""
        while (said.length < 5000)
            said += "Could not write 1 of 2 files: 02.flac. The library keeps your fix. "
        e.errText = said
        verify(find(e, "editError").lineCount > 3, "the error wraps within the form")
        tryCompare(card, "height", e.height - 60, 2000, "the card grows up to its cap")
        verify(flick.contentHeight > flick.height, "then the form scrolls")
        var heading = find(e, "performerLabel")
        var field = rowField(0, "trkArtist")
        var frame = find(e, "trackFrame")
        compare(heading.mapToItem(frame, 0, 0).x, field.mapToItem(frame, field.leftPadding, 0).x)
        compare(heading.x, 366)
        e.errText = ""
    }

    // An edit replaces the list with a new one, keeps the row and the field's focus; Enter saves
    // nothing; the playing record's snapshot follows a save too.
    function test_j_editingKeepsTheRowAndEnterSavesNothing() {
        var path = copy("editing", ["01.flac", "02.flac"])
        queue.npAlbum = library.albumByDir(path)
        openEditor(path)
        var e = ed()
        var row = find(rows(), "trackRow1")
        var field = rowField(1, "trkTitle")
        var before = e.trackTitles
        mouseClick(field)
        keyClick(Qt.Key_End)
        keyClick("x")
        verify(e.trackTitles !== before, "a new list, not the old one changed")
        compare(before, ["First", "Second"])
        compare(e.trackTitles, ["First", "Secondx"])
        verify(find(rows(), "trackRow1") === row, "the row was not made again")
        verify(field.activeFocus)
        compare(field.cursorPosition, 7)
        e.eTitle.forceActiveFocus()
        e.eTitle.text = "Entered"
        keyClick(Qt.Key_Return)
        verify(e.visible, "Enter does not save")
        compare(library.albumByDir(path).title, "One")
        clickOn("editSave")
        verify(!e.visible, e.errText)
        compare(win.npAlbum.title, "Entered", "the playing record follows the fix")
        compare(win.album.title, "Entered")
        queue.npAlbum = ({})
    }

    // The editor does not open for a record without a folder, and keeps what it held.
    function test_h_noFolderNoEditor() {
        var e = ed()
        var dirBefore = e.dir
        e.openFor({ title: "A Playlist Track", artist: "Someone" })
        verify(!e.visible)
        compare(e.dir, dirBefore)
    }
}
