// The lending group as a whole: absent from the standard build, where nothing reads the share
// store; built only while it is on screen and from a fresh read each time; the owner's name
// written when editing ends; what stands with no lends, with a refusal, and over a store that
// refuses everything.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: root
    width: 1300
    height: 860

    LendingCase {
        name: "LendingGroup"
        stage: root

        function init() {
            resetStandIns(true)
            view = null
        }

        function groupKeys() {
            var out = []
            for (var g of view.groups)
                out.push(g.k)
            return out
        }

        // The standard build: no row, no section, no popup, and not one read of the lend list
        // however the screen is visited.
        function test_standardBuild() {
            remote.sharingEnabled = false
            screen()
            compare(groupKeys(), ["sound", "music", "records", "pictures", "radio", "remote", "alwayson"])
            compare(find(view, "groupRow-lending"), null)
            compare(view.linkPop, null)
            compare(qobjects.findChild(view, "linkPop"), null)

            view.openGroup("lending")
            var adv = find(view, "advLoader")
            var lendingLoader = find(adv.item, "lendingLoader")
            verify(lendingLoader)
            compare(lendingLoader.item, null)
            verify(!lendingLoader.visible)
            verify(find(adv.item, "settingsFoot").visible)
            for (var k of ["soundLoader", "musicLoader", "recordsLoader", "picturesLoader", "playbackLoader", "radioLoader", "remoteLoader", "alwaysOnLoader"])
                verify(!find(adv.item, k).visible, k)

            // Every group of the list and the unlisted one again, each built in full.
            for (var g of groupKeys().concat(["lending", "sound"])) {
                view.openGroup(g)
                wait(30)
            }
            tryVerify(function() { return find(adv.item, "remoteLoader").item !== null })
            wait(100)
            compare(shares.listReads, 0)
            compare(shares.calls.length, 0)
            compare(qobjects.findChild(view, "shareWizard"), null)
            compare(qobjects.findChild(view, "linkPop"), null)
        }

        // With lending on the row stands between "Phone and TV" and "Always on", and the popup
        // exists under the screen as a QObject child the program's own check can find.
        function test_lendingOnList() {
            screen()
            compare(groupKeys(), ["sound", "music", "records", "pictures", "radio", "remote", "lending", "alwayson"])
            var row = find(view, "groupRow-lending")
            verify(row)
            compare(row.modelData.l, "Lending")
            verify(view.linkPop)
            compare(view.linkPop.objectName, "linkPop")
            compare(qobjects.findChild(view, "linkPop"), view.linkPop)
            // Nothing is read before the group is chosen.
            view.openGroup("sound")
            wait(50)
            compare(shares.listReads, 0)
            mouseClick(row)
            compare(view.group, "lending")
            verify(find(view, "lendingLoader").item)
            verify(shares.listReads > 0)
        }

        // The loader's place: between the radio and the remote groups, as wide as the column.
        function test_placeInColumn() {
            var section = enter([])
            var col = find(view, "advLoader").item
            var loader = find(col, "lendingLoader")
            var order = []
            for (var i = 0; i < col.children.length; ++i)
                order.push(col.children[i].objectName)
            var at = order.indexOf("lendingLoader")
            compare(order[at - 1], "radioLoader")
            compare(order[at + 1], "remoteLoader")
            compare(loader.width, col.width)
            compare(section.width, col.width)
            verify(!loader.asynchronous)
            compare(loader.item.objectName, "lendingGroup")
        }

        // Leaving destroys the group and its wizard; coming back reads the list again and finds
        // a wizard of its own, closed, on its first step.
        function test_leaveAndComeBack() {
            var section = enter([lend({ id: "x1" })])
            var loader = find(view, "lendingLoader")
            var wizard = find(section, "shareWizard")
            verify(wizard)
            wizard.openFresh()
            wizard.step = 2
            wizard.close()
            var reads = shares.listReads
            verify(reads > 0)
            var gone = false
            section.Component.destruction.connect(function() { gone = true })
            view.openGroup("remote")
            compare(loader.item, null)
            verify(!loader.visible)
            tryVerify(function() { return gone })
            tryVerify(function() { return qobjects.findChild(view, "shareWizard") === null })

            shares.lends = [lend({ id: "x1" }), lend({ id: "x2", name: "Νίκος" })]
            var readsAway = shares.listReads
            compare(readsAway, reads)
            var again = enter()
            verify(again !== section)
            verify(shares.listReads > readsAway)
            compare(cardsOf(again).length, 2)
            var w2 = find(again, "shareWizard")
            verify(w2 && w2 !== wizard)
            verify(!w2.opened)
            compare(w2.step, 1)
        }

        // With no lends: heading, description, the owner block, then the new-lend button; the
        // error line in between only while the store has a refusal to tell.
        function test_noLends() {
            var section = enter([])
            var shown = []
            for (var i = 0; i < section.children.length; ++i) {
                var c = section.children[i]
                if (c.visible && c.height > 0)
                    shown.push(c)
            }
            compare(shown.length, 4)
            compare(shown[0].text, "LENDING")
            compare(shown[1].objectName, "lendingDescription")
            compare(shown[2].objectName, "ownerBlock")
            compare(shown[3].children[0].objectName, "newLend")
            compare(shown[3].children[0].label, "+ Νέο μοίρασμα")
            verify(!find(section, "lendingError").visible)

            shares.lastError = "could not create the share"
            var err = find(section, "lendingError")
            verify(err.visible)
            compare(err.text, "could not create the share")
            verify(Qt.colorEqual(err.color, Pal.red14))
            compare(err.wrapMode, Text.WrapAtWordBoundaryOrAnywhere)
            compare(err.textFormat, Text.PlainText)
            tryVerify(function() { return err.y > find(section, "ownerBlock").y && err.y < find(section, "newLend").parent.y })
            shares.lastError = ""
            verify(!err.visible)
        }

        // "+ Νέο μοίρασμα" opens the wizard afresh, on its first step, and nothing else.
        function test_newLendOpensWizard() {
            var section = enter([])
            var wizard = find(section, "shareWizard")
            wizard.step = 3
            press(find(section, "newLend"))
            tryVerify(function() { return wizard.opened })
            compare(wizard.step, 1)
            compare(wizard.window, host)
            compare(shares.calls.length, 0)
            wizard.close()
        }

        // The owner's name: stored trimmed on Enter, leaving the field stores nothing more, a long
        // name is cut to sixty, and a name written elsewhere shows once the field is left.
        function test_ownerName_data() {
            var full = "Η μουσική του Λευτέρη και της Κατερίνας, από το 1987 ως σήμερα, όλη η συλλογή"
            return [
                { tag: "blanks around", typed: "   Lefteris   ", stored: "Lefteris" },
                { tag: "sixty-one", typed: full.substring(0, 61), stored: full.substring(0, 60) },
                { tag: "long with blanks", typed: "  " + full + "  ", stored: full.substring(0, 60) },
                { tag: "markup", typed: "<b>Λ</b>&amp;", stored: "<b>Λ</b>&amp;" }
            ]
        }
        function test_ownerName(data) {
            var section = enter([])
            var field = find(section, "ownerNameField")
            compare(field.text, "")
            field.forceActiveFocus()
            field.text = data.typed
            compare(remote.ownerNameStores, 0)
            keyClick(Qt.Key_Return)
            compare(remote.storedOwnerName, data.stored)
            compare(remote.ownerNameStores, 1)
            // Leaving the field writes the same text, which changes nothing more.
            find(view, "groupRow-sound").forceActiveFocus()
            verify(!field.activeFocus)
            compare(remote.ownerNameStores, 1)
            compare(remote.storedOwnerName, data.stored)
            compare(field.text, data.stored)
        }
        function test_ownerNameFollowsStore() {
            remote.ownerName = "Κατερίνα"
            var section = enter([])
            var field = find(section, "ownerNameField")
            compare(field.text, "Κατερίνα")
            // No write per keystroke.
            field.forceActiveFocus()
            keyClick(Qt.Key_X)
            keyClick(Qt.Key_Y)
            compare(field.text, "Κατερίναxy")
            compare(remote.storedOwnerName, "Κατερίνα")
            compare(remote.ownerNameStores, 1)
            // A name stored elsewhere while the field is being edited does not overwrite it ...
            remote.ownerName = "Νίκος"
            compare(remote.storedOwnerName, "Νίκος")
            compare(field.text, "Κατερίναxy")
            // ... and one stored while it is not shows at once.
            find(view, "groupRow-sound").forceActiveFocus()
            compare(remote.storedOwnerName, "Κατερίναxy")
            remote.ownerName = "Ελένη"
            compare(field.text, "Ελένη")
        }

        // A store that refuses every call and lists a lend whose people are missing: the group
        // still shows, the card says nobody is there yet, and the buttons still ask.
        function test_refusingStore() {
            shares.obey = false
            var bad = lend({ id: "b1", guestCount: 2 })
            delete bad.people
            var section = enter([bad, lend({ id: "b2", kind: "library", what: "12 δίσκοι (όλη η βιβλιοθήκη)" })])
            compare(cardsOf(section).length, 2)
            var c1 = card(section, "b1")
            verify(!find(c1, "nobodyYet").visible)
            compare(find(c1, "peopleList").count, 0)
            press(find(card(section, "b2"), "radioRule"))
            compare(shares.callsOf("setAllowRadio"), [["b2", true]])
            // The refusal is told in the store's words, and the card shows the unchanged state.
            compare(find(section, "lendingError").text, "Το ραδιόφωνο επιτρέπεται μόνο σε μοίρασμα ΟΛΗΣ της βιβλιοθήκης.")
            compare(find(card(section, "b2"), "radioRule").text, "ραδιόφωνο όχι")
            press(find(card(section, "b2"), "takeBackAll"))
            tryVerify(function() { return confirm().opened })
            press(find(confirm().contentItem, "confirmOk"))
            compare(shares.callsOf("revoke"), [["b2"]])
            tryVerify(function() { return !confirm().visible })
            compare(cardsOf(section).length, 2)
            verify(find(section, "newLend").visible)
        }
    }
}
