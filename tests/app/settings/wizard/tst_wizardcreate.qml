// What the wizard asks of the share store: one creation call with the arguments the choices
// call for, then the invitation; a refusal, a link that fails and its retries, and a store that
// refuses everything.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: top
    width: 1000
    height: 860
    WizardDriver { id: d; tc: tc; anchors.fill: parent }

    TestCase {
        id: tc
        name: "WizardCreate"
        when: windowShown

        function init() {
            shares.reset()
            remote.resetOwnerName()
            remote.ownerName = "Stored owner"
            d.wiz = null
        }

        // Each row: the steps taken, then the one creation call expected.
        function test_scope_data() {
            return [
                { tag: "whole library, radio off", steps: ["name:  Ana  ", "next", "terms", "make"],
                  call: "createAlbums", args: ["Ana", [], false] },
                { tag: "whole library, radio on", steps: ["name:Ana", "next", "radio", "terms", "make"],
                  call: "createAlbums", args: ["Ana", [], true] },
                { tag: "radio twice is off again", steps: ["name:Ana", "next", "radio", "radio", "terms", "make"],
                  call: "createAlbums", args: ["Ana", [], false] },
                { tag: "folders in the order added", steps: ["scope:1", "folder:/m/zeta", "folder:/m/alpha", "folder:/m/mid",
                                                          "name: Bo", "next", "terms", "make"],
                  call: "createFolders", args: ["Bo", ["/m/zeta", "/m/alpha", "/m/mid"]] },
                { tag: "a removed folder is not sent", steps: ["scope:1", "folder:/m/a", "folder:/m/b", "remove:/m/a",
                                                            "name:Bo", "next", "terms", "make"],
                  call: "createFolders", args: ["Bo", ["/m/b"]] },
                { tag: "albums in the order added, without the radio",
                  steps: ["scope:2", "album:Miles|Sketches of Spain", "album:Miles|Kind of Blue", "name:  Cy", "next", "terms", "make"],
                  call: "createAlbums", albums: ["Sketches of Spain", "Kind of Blue"], name: "Cy" },
                { tag: "radio on, then folders, then the whole library again",
                  steps: ["name:Ana", "next", "radio", "back", "scope:1", "scope:0", "next", "terms", "make"],
                  call: "createAlbums", args: ["Ana", [], false] },
                { tag: "folders chosen, then albums: only the albums go",
                  steps: ["scope:1", "folder:/m/a", "scope:2", "album:Bitches|Bitches Brew", "name:Di", "next", "terms", "make"],
                  call: "createAlbums", albums: ["Bitches Brew"], name: "Di" },
                { tag: "albums chosen, then folders: only the folders go",
                  steps: ["scope:2", "album:Bitches|Bitches Brew", "scope:1", "folder:/m/a", "name:Di", "next", "terms", "make"],
                  call: "createFolders", args: ["Di", ["/m/a"]] },
            ]
        }
        function test_scope(row) {
            d.open()
            for (var i = 0; i < row.steps.length; ++i) {
                var s = row.steps[i]
                if (s.indexOf("remove:") === 0) {
                    var path = s.substring(7)
                    var rows = d.shown("folderRow").filter(function(r) { return r.modelData.path === path })
                    compare(rows.length, 1)
                    d.tap(d.findIn(rows[0], "folderRemove"))
                } else {
                    d.run([s])
                }
            }
            var made = d.creations()
            compare(made.length, 1, JSON.stringify(shares.calls))
            compare(made[0].name, row.call)
            if (row.albums) {
                // The album search's own paths, as the library stores them, in the order added.
                var chosen = d.wiz.selectedAlbums
                compare(chosen.map(function(a) { return a.title }), row.albums)
                compare(made[0].args.length, 2, "the two-argument form, so no radio")
                compare(made[0].args[0], row.name)
                compare(made[0].args[1], chosen.map(function(a) { return a.path }))
                verify(chosen.every(function(a) { return a.path !== "" }))
            } else {
                compare(made[0].args, row.args)
            }
            var invites = shares.callsOf("inviteLink")
            compare(invites.length, 1)
            compare(invites[0], ["lend-1", made[0].args[0], 5])
            compare(d.wiz.step, 3)
            compare(d.find("stepLbl").text, "3 / 3")
        }

        function test_refusedCreateStaysOnStepTwo() {
            shares.createAnswers = ["", ""]
            shares.createErrors = ["the library is not open", "could not create the share"]
            d.open()
            d.run(["name:Ana", "next", "plus", "minus", "terms", "make"])
            compare(d.wiz.step, 2)
            var error = d.find("createError")
            verify(d.isShown(error))
            compare(error.text, "the library is not open")
            compare(shares.callsOf("inviteLink").length, 0)
            compare(d.wiz.resultShareId, "")
            // The step keeps what was set: the terms, the device count.
            verify(d.wiz.tosAccepted)
            compare(d.find("capValue").text, "4")
            // Back and forth keeps the reason; another tap is a new attempt with the new reason.
            d.back()
            d.next()
            compare(error.text, "the library is not open")
            d.make()
            compare(d.wiz.step, 2)
            compare(error.text, "could not create the share")
            d.make()
            compare(d.wiz.step, 3)
            verify(!d.isShown(error))
            compare(d.creations().length, 3)
            compare(shares.callsOf("inviteLink"), [["lend-1", "Ana", 4]])
        }

        // A link that fails: step three says so, and every retry asks for a link only.
        function test_linkFailureAndRetries() {
            shares.inviteAnswers = ["", "", ""]
            shares.createNotice = "2 folder(s) added, 1 left out: /m/empty: no records found under this folder — is it inside your library, and has it been scanned?"
            d.open()
            d.run(["scope:1", "folder:/m/a", "folder:/m/b", "folder:/m/empty", "name: Eva ", "next", "minus", "minus", "terms", "make"])
            compare(d.wiz.step, 3)
            compare(d.find("wizardTitle").text, "Έτοιμο")
            var failure = d.find("linkFailure"), success = d.find("linkSuccess")
            verify(d.isShown(failure))
            verify(!d.isShown(success))
            verify(!d.isShown(d.find("qrImg")))
            verify(!d.isShown(d.find("copyBtn")))
            verify(!d.isShown(d.find("closeBtn")))
            var notice = d.find("createNotice")
            verify(d.isShown(notice))
            compare(notice.text, shares.createNotice)
            d.settle()
            verify(notice.mapToItem(null, 0, 0).y + notice.height <= failure.mapToItem(null, 0, 0).y,
                   "the notice stands above the failure")
            d.tapName("retryBtn")
            d.tapName("retryBtn")
            verify(d.isShown(failure), "a retry that fails again changes nothing")
            d.tapName("retryBtn")
            verify(!d.isShown(failure))
            verify(d.isShown(success))
            verify(d.isShown(notice))
            compare(d.find("linkField").text, shares.defaultLink)
            compare(d.find("linkField").cursorPosition, 0)
            compare(d.creations().length, 1, "one share however often the link is asked for")
            var invites = shares.callsOf("inviteLink")
            compare(invites.length, 4)
            for (var i = 0; i < invites.length; ++i)
                compare(invites[i], ["lend-1", "Eva", 3])
            compare(shares.lends.length, 1)
        }

        // The store changing while the wizard is open (a guest joins elsewhere) moves nothing.
        function test_storeChangesWhileOpen() {
            d.open()
            d.run(["scope:1", "folder:/m/a", "name:Ana", "next", "terms"])
            shares.lends = [{ id: "other", name: "Zoe", kind: "library", people: [] }]
            shares.refresh()
            compare(d.wiz.step, 2)
            compare(d.wiz.folderRoots.length, 1)
            verify(d.wiz.tosAccepted)
            d.make()
            shares.refresh()
            compare(d.wiz.step, 3)
            compare(d.wiz.resultShareId, "lend-1")
            compare(d.creations().length, 1)
            compare(shares.listReads, 0, "the wizard never reads the list of lends")
        }

        function test_storeRefusingEverything() {
            shares.createAnswers = ["", "", ""]
            shares.createErrors = ["the library is not open", "the library is not open", "the library is not open"]
            shares.inviteAnswers = ["", "", ""]
            d.open()
            d.run(["scope:1", "folder:/gone"])
            compare(d.find("folderCount").text, "0 δίσκοι")
            d.run(["name:Ana", "next", "terms", "make", "make", "make"])
            compare(d.wiz.step, 2)
            compare(d.find("createError").text, "the library is not open")
            compare(d.creations().length, 3)
            compare(shares.callsOf("inviteLink").length, 0)
            // Still usable: back, another choice, and the wizard closes with Escape.
            d.back()
            compare(d.wiz.step, 1)
            d.scope(0)
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return !d.wiz.visible })
        }

        function test_ownerName_data() {
            return [
                { tag: "typed, then the button directly", stored: "", typed: "Ana music", enter: false,
                  after: "Ana music", blockAfter: false },
                { tag: "typed with spaces", stored: "", typed: "  Ana music  ", enter: false,
                  after: "Ana music", blockAfter: false },
                { tag: "blanks only leave it empty", stored: "", typed: "    ", enter: false, after: "", blockAfter: true },
                { tag: "longer than 60 is cut", stored: "", typed: "x".repeat(59) + "yz" + "w".repeat(9), enter: false,
                  after: "x".repeat(59) + "y", blockAfter: false },
                { tag: "confirmed with Enter", stored: "", typed: "Bo", enter: true, after: "Bo", blockAfter: false },
                { tag: "a stored name: no block, nothing written", stored: "Already", typed: "", enter: false,
                  after: "Already", blockAfter: false },
            ]
        }
        function test_ownerName(row) {
            remote.resetOwnerName()
            remote.ownerName = row.stored
            var storesBefore = remote.ownerNameStores
            // Refused, so the step stays and shows whether the block is there.
            shares.createAnswers = [""]
            shares.createErrors = ["could not create the share"]
            d.open()
            d.run(["name:Ana", "next"])
            var block = d.find("ownerNameBlock")
            compare(d.isShown(block), row.stored === "")
            // What the store had of the owner's name when the share was made.
            var atCreate = null
            var watch = function() {
                if (atCreate === null && d.creations().length > 0)
                    atCreate = remote.storedOwnerName
            }
            shares.callsChanged.connect(watch)
            if (row.stored === "") {
                d.type(d.find("ownerNameWiz"), row.typed)
                if (row.enter) {
                    keyClick(Qt.Key_Return)
                    compare(remote.storedOwnerName, row.after)
                    verify(!d.isShown(block))
                }
            }
            d.terms()
            d.make()
            shares.callsChanged.disconnect(watch)
            compare(atCreate, row.after, "stored before the share is made")
            compare(remote.storedOwnerName, row.after)
            compare(remote.ownerNameStores, storesBefore + (row.after === row.stored ? 0 : 1))
            compare(d.wiz.step, 2)
            compare(d.isShown(block), row.blockAfter)
            d.back()
            d.next()
            compare(d.isShown(block), row.blockAfter)
        }

        function test_termsGate() {
            d.open()
            d.run(["name:Ana", "next"])
            var btn = d.find("createBtn")
            compare(btn.color, Pal.ink37)
            d.make()
            compare(d.creations().length, 0, "no tap before the terms are accepted")
            d.tapName("termsText")
            verify(d.wiz.tosAccepted)
            compare(btn.color, Pal.gold24)
            d.tapName("termsText")
            verify(!d.wiz.tosAccepted)
            d.make()
            compare(d.creations().length, 0)
            d.terms()
            d.back()
            d.next()
            verify(d.wiz.tosAccepted, "kept over a trip back")
            d.make()
            compare(d.creations().length, 1)
        }

        function test_deviceCap_data() {
            return [
                { tag: "5 and plus stays 5", taps: ["plus"], cap: 5, word: " συσκευές" },
                { tag: "one down", taps: ["minus"], cap: 4, word: " συσκευές" },
                { tag: "down to 2", taps: ["minus", "minus", "minus"], cap: 2, word: " συσκευές" },
                { tag: "down to 1", taps: ["minus", "minus", "minus", "minus"], cap: 1, word: " συσκευή" },
                { tag: "below 1 stays 1", taps: ["minus", "minus", "minus", "minus", "minus", "minus"], cap: 1, word: " συσκευή" },
                { tag: "1 and up again", taps: ["minus", "minus", "minus", "minus", "minus", "plus"], cap: 2, word: " συσκευές" },
                { tag: "up past 5 stays 5", taps: ["minus", "plus", "plus", "plus"], cap: 5, word: " συσκευές" },
            ]
        }
        function test_deviceCap(row) {
            d.open()
            d.run(["name:Ana", "next"])
            compare(d.find("capValue").text, "5")
            d.run(row.taps)
            compare(d.find("capValue").text, String(row.cap))
            d.run(["terms", "make"])
            compare(shares.callsOf("inviteLink")[0][2], row.cap)
            compare(d.find("linkSentence").text, "Ένας σύνδεσμος, έως " + row.cap + row.word
                    + ". Ο/Η Ana μπαίνει και από κινητό και από PC. Θα βλέπεις ποιος μπαίνει και τι μεταφέρει.")
        }

        function test_longName() {
            var name = "N" + "a".repeat(1998) + "z"
            d.open()
            var field = d.find("nameField")
            d.tap(field)
            // Pasted rather than typed, as such a name would come.
            field.text = "  " + name + "  "
            d.run(["next", "terms", "make"])
            compare(d.wiz.step, 3)
            compare(d.creations()[0].args[0], name)
            compare(shares.callsOf("inviteLink")[0][1], name)
            compare(d.wiz.width, 400)
            compare(d.find("wizardSubtitle").text, "στείλ' το στον/στην   " + name + "  ")
            verify(d.isShown(d.find("copyBtn")))
            verify(d.find("linkSentence").text.indexOf(name) > 0)
        }
    }
}
