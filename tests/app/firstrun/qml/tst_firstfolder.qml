// The folder question, with keys and the mouse: its two looks, typed paths and their refusals,
// the chooser's answers, the rows and their words, and "That’s all".
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: page
    width: 1200
    height: 860

    StandInWindow { id: host; anchors.fill: parent }

    // The chooser as the card sees it: whether a window will come, and its answers later.
    Item {
        id: chooser
        signal picked(string path)
        signal noDialog()
        property bool opens: true
        property int asked: 0
        function tryOpen() {
            asked += 1
            return opens
        }
    }
    QtObject {
        id: stubPicker
        property int status: Loader.Ready
        property var item: chooser
    }

    Component {
        id: cardComp
        FirstFolder { window: host; picker: stubPicker }
    }
    Component {
        id: noteComp
        SaveNoteBox { window: host }
    }

    TestCase {
        id: tc
        name: "FirstFolder"
        when: windowShown

        property var music: ""
        property var card: null

        function init() {
            library.reset()
            chooser.opens = true
            chooser.asked = 0
            stubPicker.status = Loader.Ready
            host.saveNote = ""
            music = helpers.makeFolder("music")
            verify(helpers.makeFolder("music/jazz") !== "")
            verify(helpers.makeFolder("elsewhere") !== "")
        }
        function open() {
            card = createTemporaryObject(cardComp, host)
            verify(card !== null)
            waitForRendering(card)
            return card
        }
        function part(name) { return findChild(card, name) }
        // The columns lay out their rows before the next frame; positions are read after it.
        function settle() {
            card.parent.update()
            waitForRendering(card)
        }
        function rows() {
            settle()
            var out = []
            var probe = function(item) {
                for (var i = 0; i < item.children.length; ++i) {
                    var c = item.children[i]
                    if (c.objectName === "folderRow")
                        out.push(c)
                    probe(c)
                }
            }
            probe(card)
            return out
        }
        function typeText(text) {
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }
        function textOf(name) { return part(name).visible ? part(name).text : "" }

        function test_welcomeLook() {
            open()
            verify(card.visible)
            verify(card.bare)
            verify(card.asking)
            compare(card.color, Pal.veil09)
            compare(card.color.a, 0, "the card darkens nothing behind it")
            verify(part("pasteLink").visible)
            verify(!part("askField").visible, "the typed path waits behind the link")
            verify(!part("thatsAll").visible)
            var choose = part("chooseFolder")
            compare(choose.height, 46)
            compare(choose.color, host.gold)
            var c = choose.mapToItem(card, choose.width / 2, 0)
            fuzzyCompare(c.x, card.width / 2, 1)
            // The closing statement: centred, at most 470 wide, with the album database's size.
            var statement = part("statement")
            compare(statement.width, 470)
            compare(statement.horizontalAlignment, Text.AlignHCenter)
            verify(statement.text.indexOf("That database is about 2.5 GB to download and 6.3 GB on your disk, and it arrives once.") > 0)
        }

        // The refusal shows beside the field and in the save-note bar, and the typed "/" stays.
        function test_typedRootIsRefusedAndKept() {
            open()
            var note = createTemporaryObject(noteComp, host)
            mouseClick(part("pasteLink"))
            var field = part("askField")
            verify(field.visible)
            verify(field.activeFocus)
            verify(!part("pasteLink").visible)
            typeText("/")
            compare(field.text, "/")
            keyClick(Qt.Key_Return)
            compare(textOf("askProblem"), "That is the whole disk. Choose the folder your music is in.")
            compare(part("askProblem").color, Pal.red19)
            compare(field.text, "/")
            compare(library.folders.length, 0)
            compare(host.saveNote, "That is the whole disk. Choose the folder your music is in.")
            verify(note.visible)
            // The bar lets the note go by itself, after its six seconds.
            tryVerify(function() { return !note.visible }, 15000)
            compare(textOf("askProblem"), "That is the whole disk. Choose the folder your music is in.")
        }

        function test_folderInsideAListedOne() {
            open()
            chooser.picked(music)
            compare(library.folders, [music])
            verify(card.visible)
            verify(!card.bare)
            var field = part("askField")
            verify(field.visible)
            mouseClick(field)
            typeText(music + "/jazz")
            keyClick(Qt.Key_Return)
            compare(textOf("askProblem"), "That folder is already inside " + music + ".")
            compare(field.text, music + "/jazz")
            compare(library.folders, [music])
            // A folder that goes in clears the refusal with the change of the list.
            field.text = ""
            typeText(helpers.makeFolder("elsewhere"))
            mouseClick(part("addButton"))
            compare(library.folders.length, 2)
            compare(textOf("askProblem"), "")
            compare(field.text, "")
        }

        function test_emptyFieldDoesNothing() {
            open()
            chooser.picked(music)
            library.checkingDrives = true
            var field = part("askField")
            mouseClick(field)
            typeText(helpers.makeFolder("elsewhere"))
            keyClick(Qt.Key_Return)
            compare(textOf("askProblem"), "Velmora is checking your drives. Try again in a moment.")
            field.text = ""
            var calls = library.calls.length
            keyClick(Qt.Key_Return)
            mouseClick(part("addButton"))
            compare(library.calls.length, calls, "nothing was asked of the library")
            compare(textOf("askProblem"), "Velmora is checking your drives. Try again in a moment.", "no refusal was cleared")
        }

        function test_removeARow() {
            open()
            chooser.picked(music)
            chooser.picked(helpers.makeFolder("elsewhere"))
            library.checkingDrives = true
            chooser.picked(helpers.makeFolder("third"))
            verify(textOf("askProblem") !== "")
            compare(rows().length, 2)
            var first = rows()[0]
            compare(first.fkey, "@1/")
            mouseClick(findChild(first, "folderRemove"))
            compare(library.calls[library.calls.length - 1], "removeFolder @1/")
            compare(rows().length, 1)
            compare(rows()[0].modelData, helpers.makeFolder("elsewhere"))
            compare(textOf("askProblem"), "", "the change of the list cleared the refusal")
            // The last row gone, the welcome look is back and "That’s all" goes with the list.
            mouseClick(findChild(rows()[0], "folderRemove"))
            verify(card.bare)
            verify(card.visible)
            verify(!part("thatsAll").visible)
        }

        function test_thatsAllClosesAndAsksNothing() {
            open()
            chooser.picked(music)
            var calls = library.calls.length
            mouseClick(part("thatsAll"))
            verify(!card.visible)
            verify(!card.asking)
            compare(library.calls.length, calls)
            // Every folder removed later brings the welcome look back; one folder given hides it.
            library.removeFolder(library.folderKeys[0])
            verify(card.visible)
            verify(card.bare)
            chooser.picked(music)
            verify(!card.visible)
        }

        // A first run that ends without an album database while the card still asks keeps its note
        // until "That’s all" shows the wall; a failure that another try could mend says nothing.
        function test_endedNoteWaitsForTheCard_data() {
            return [
                { tag: "none to be had", offersCheck: false,
                  note: "Records keep the names of their folders and tags until an album database is installed." },
                { tag: "the connection failed", offersCheck: true, note: "" },
            ]
        }
        function test_endedNoteWaitsForTheCard(row) {
            mbdl.reset()
            open()
            chooser.picked(music)
            verify(library.settingUp)
            var note = createTemporaryObject(noteComp, host)
            note.held = Qt.binding(function() { return card.visible })
            mbdl.failed = true
            mbdl.errorOffersCheck = row.offersCheck
            mbdl.errorText = "No album database is published for this build of Velmora yet."
            library.settingUp = false
            compare(host.saveNote, "", "the card still covers the wall")
            mouseClick(part("thatsAll"))
            verify(!card.visible)
            compare(host.saveNote, row.note)
            // Said once: the card coming back and going again does not repeat it.
            host.saveNote = ""
            library.removeFolder(library.folderKeys[0])
            chooser.picked(music)
            verify(!card.visible)
            compare(host.saveNote, "")
            note.held = false
            mbdl.reset()
        }

        function test_pickAfterTheCardClosed() {
            open()
            var note = createTemporaryObject(noteComp, host)
            chooser.picked(music)
            mouseClick(part("thatsAll"))
            verify(!card.visible)
            chooser.picked(helpers.makeFolder("elsewhere"))
            compare(library.folders.length, 2, "the folder was still added")
            verify(!card.visible)
            chooser.picked(music + "/jazz")
            compare(library.folders.length, 2)
            compare(card.problem, "", "a hidden card keeps no refusal")
            compare(host.saveNote, "That folder is already inside " + music + ".")
            verify(note.visible)
        }

        function test_noChooser_data() {
            return [
                { tag: "picker not loaded", opens: true, ready: false, later: false },
                { tag: "tryOpen answers no", opens: false, ready: true, later: false },
                { tag: "the chooser fails later", opens: true, ready: true, later: true },
            ]
        }
        function test_noChooser(row) {
            chooser.opens = row.opens && row.ready
            stubPicker.status = row.ready ? Loader.Ready : Loader.Error
            open()
            mouseClick(part("chooseFolder"))
            var field = part("askField")
            if (row.later) {
                compare(chooser.asked, 1)
                verify(!field.visible, "a chooser is on its way")
                chooser.noDialog()
            }
            verify(field.visible)
            verify(field.activeFocus)
            typeText(music)
            keyClick(Qt.Key_Enter)
            compare(library.folders, [music])
            compare(field.text, "")
        }

        function test_rowWords_data() {
            return [
                { tag: "one record", info: { albums: 1, connected: true }, scanning: false, word: "1 record", gold: true },
                { tag: "many records, plain digits", info: { albums: 1284, connected: true }, scanning: true, word: "1284 records", gold: true },
                { tag: "not connected wins", info: { albums: 12, connected: false }, scanning: true, word: "not connected", gold: true },
                { tag: "zero while reading", info: { albums: 0, connected: true }, scanning: true, word: "reading…", gold: false },
                { tag: "zero after the look", info: { albums: 0, connected: true }, scanning: false, word: "nothing here yet", gold: false },
                { tag: "no facts while reading", info: null, scanning: true, word: "reading…", gold: false },
                { tag: "no facts", info: null, scanning: false, word: "nothing here yet", gold: false },
            ]
        }
        function test_rowWords(row) {
            open()
            chooser.picked(music)
            var infos = {}
            if (row.info)
                infos["@1/"] = row.info
            library.infos = infos
            // A row asks again when the library's busy flag flips.
            var asked = library.infoAsked
            library.scanning = !library.scanning
            library.scanning = !library.scanning
            verify(library.infoAsked >= asked + 2)
            library.scanning = row.scanning
            var word = findChild(rows()[0], "folderCount")
            compare(word.text, row.word)
            compare(word.color, row.gold ? host.gold : Pal.gold03)
        }

        function test_manyFoldersScroll() {
            open()
            for (var i = 0; i < 5; ++i)
                chooser.picked(helpers.makeFolder("shelf" + i))
            compare(rows().length, 5)
            settle()
            var list = part("folderList")
            compare(list.height, 190)
            verify(list.contentHeight > 190)
            var choose = part("chooseFolder")
            var bottom = choose.mapToItem(host, 0, choose.height).y
            verify(bottom <= host.height, "the buttons stay in the window")
        }

        function test_longPathElidedAndStatementMoves() {
            open()
            var statement = part("statement")
            var centredX = statement.x
            verify(centredX > 0)
            var deep = "a-very-long-folder-name-that-goes-on-and-on"
            var path = music
            for (var i = 0; i < 5; ++i)
                path += "/" + deep
            verify(helpers.makeFolder(path.substring(music.length - "music".length)) !== "")
            chooser.picked(path)
            compare(library.folders, [path])
            settle()
            compare(statement.x, 0)
            compare(statement.width, part("askField").parent.width)
            compare(statement.horizontalAlignment, Text.AlignLeft)
            var row = rows()[0]
            var word = findChild(row, "folderCount")
            var shown = findChild(row, "folderPath")
            verify(shown.truncated, "the path is elided")
            verify(shown.x + shown.width <= word.x - 10 + 0.5)
            verify(word.x + word.width <= findChild(row, "folderRemove").x)
        }
    }
}
