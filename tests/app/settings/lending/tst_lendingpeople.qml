// The people of a lend and their devices: the words the store hands over, one block per label
// in its order, the "—" gathering that is no person, sending away one device or a person's all
// with the lend id and keys taken at the tap, and lists that cope with far more than a lend holds.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: root
    width: 1300
    height: 860

    LendingCase {
        name: "LendingPeople"
        stage: root

        function init() {
            resetStandIns(true)
            view = null
        }
        function peopleOf(section, id) {
            return find(card(section, id), "peopleList")
        }
        // The person blocks a list has built, in its order.
        function blocks(list) {
            // Built as the list settles on its height.
            tryVerify(function() { return list.count === 0 || list.height >= 280 || list.itemAtIndex(list.count - 1) !== null })
            var out = []
            for (var i = 0; i < list.count; ++i) {
                var b = list.itemAtIndex(i)
                if (b)
                    out.push(b)
            }
            return out
        }
        function rows(block) {
            var dl = find(block, "devList")
            tryVerify(function() { return dl.count === 0 || dl.height >= 140 || dl.itemAtIndex(dl.count - 1) !== null })
            var out = []
            for (var i = 0; i < dl.count; ++i) {
                var r = dl.itemAtIndex(i)
                if (r)
                    out.push(r)
            }
            return out
        }

        // seenH and stale come formed from the store; the row shows them as they are.
        function test_seen_data() {
            return [
                { tag: "89 s", seenH: "μόλις τώρα", stale: false },
                { tag: "90 s", seenH: "πριν 1 λεπτά", stale: false },
                { tag: "5399 s", seenH: "πριν 89 λεπτά", stale: false },
                { tag: "5400 s", seenH: "πριν 1 ώρες", stale: false },
                { tag: "129599 s", seenH: "πριν 35 ώρες", stale: false },
                { tag: "129600 s", seenH: "πριν 1 μέρες", stale: false },
                { tag: "2592000 s", seenH: "πριν 30 μέρες", stale: false },
                { tag: "2592001 s", seenH: "πριν 30 μέρες", stale: true }
            ]
        }
        function test_seen(data) {
            var section = enter([withPeople({ id: "p1" }, [person("Νίκος", [device("d1", { seenH: data.seenH, stale: data.stale, gotH: "245 MB" })])])])
            var row = rows(blocks(peopleOf(section, "p1"))[0])[0]
            var seen = find(row, "deviceSeen")
            compare(seen.text, data.seenH + " · 245 MB")
            verify(Qt.colorEqual(seen.color, data.stale ? Pal.paper01 : Pal.gold12))
        }

        // The person's head and actions, for a labelled person and for the "—" gathering.
        function test_person_data() {
            return [
                { tag: "one device", label: "Νίκος", devices: 1, totalH: "1.4 GB", count: "1 συσκευή · μετέφερε 1.4 GB",
                  initial: "Ν", invite: true, away: "· διώξε όλες τις συσκευές του" },
                { tag: "two devices", label: "Νίκος", devices: 2, totalH: "1.4 GB", count: "2 συσκευές · μετέφερε 1.4 GB",
                  initial: "Ν", invite: true, away: "· διώξε όλες τις συσκευές του" },
                { tag: "unlabelled", label: "—", devices: 3, totalH: "0 B", count: "3 συσκευές · μετέφερε 0 B",
                  initial: "—", invite: false, away: "διώξε τις συσκευές χωρίς όνομα" }
            ]
        }
        function test_person(data) {
            var ds = []
            for (var i = 0; i < data.devices; ++i)
                ds.push(device("k" + i))
            var section = enter([withPeople({ id: "p1" }, [person(data.label, ds, data.totalH)])])
            var b = blocks(peopleOf(section, "p1"))[0]
            compare(find(b, "personLabel").text, data.label)
            compare(find(b, "personInitial").text, data.initial)
            compare(find(b, "personCount").text, data.count)
            compare(find(b, "inviteAgain").visible, data.invite)
            compare(find(b, "sendAwayPerson").text, data.away)
            compare(rows(b).length, data.devices)
        }

        // Names: an empty one reads "συσκευή", others show literally in any script.
        function test_deviceNames_data() {
            return [
                { tag: "empty", name: "", shown: "συσκευή" },
                { tag: "missing", name: undefined, shown: "συσκευή" },
                { tag: "four scripts", name: "Телефон Νίκου 手机 هاتف", shown: "Телефон Νίκου 手机 هاتف" },
                { tag: "markup", name: "<b>Pixel</b> &lt;7&gt;", shown: "<b>Pixel</b> &lt;7&gt;" }
            ]
        }
        function test_deviceNames(data) {
            var d = device("d1")
            if (data.name === undefined)
                delete d.name
            else
                d.name = data.name
            var section = enter([withPeople({ id: "p1" }, [person("<i>Νίκος</i>", [d])])])
            var b = blocks(peopleOf(section, "p1"))[0]
            var t = find(rows(b)[0], "deviceName")
            compare(t.text, data.shown)
            compare(t.textFormat, Text.PlainText)
            compare(find(b, "personLabel").text, "<i>Νίκος</i>")
            compare(find(b, "personLabel").textFormat, Text.PlainText)
        }

        function test_onlineDot() {
            var section = enter([withPeople({ id: "p1" }, [person("Νίκος", [device("d1", { online: true }), device("d2")])])])
            var rs = rows(blocks(peopleOf(section, "p1"))[0])
            verify(Qt.colorEqual(find(rs[0], "onlineDot").color, Pal.green03))
            verify(Qt.colorEqual(find(rs[1], "onlineDot").color, Pal.gold03))
            // It went away: the next rebuild shows it.
            shares.lends = [withPeople({ id: "p1" }, [person("Νίκος", [device("d1"), device("d2")])])]
            rs = rows(blocks(peopleOf(section, "p1"))[0])
            verify(Qt.colorEqual(find(rs[0], "onlineDot").color, Pal.gold03))
        }

        // Blocks in the store's order; sending away the only device of a person removes the
        // block, and the last device of the lend hides the list for the line that nobody is there.
        function test_sendAwayDevices() {
            var section = enter([withPeople({ id: "p1" }, [person("Νίκος", [device("n1")]),
                                                           person("Μαρία", [device("m1"), device("m2")])])])
            var list = peopleOf(section, "p1")
            var bs = blocks(list)
            compare(bs.length, 2)
            compare(find(bs[0], "personLabel").text, "Νίκος")
            compare(find(bs[1], "personLabel").text, "Μαρία")

            press(find(rows(bs[0])[0], "sendAwayDevice"))
            var pop = confirm()
            tryVerify(function() { return pop.opened })
            compare(pop.title, "Να διώξω αυτή τη συσκευή;")
            compare(pop.body, "Θα χάσει αμέσως την πρόσβαση σε αυτό το μοίρασμα, και ό,τι κατεβάζει τώρα κόβεται. Οι άλλες συσκευές μένουν. Μπορείς να τον ξανακαλέσεις με νέο σύνδεσμο όποτε θες.")
            compare(pop.okLabel, "Διώξ' το")
            press(find(pop.contentItem, "confirmOk"))
            compare(shares.callsOf("revokeGuest"), [["p1", "n1"]])
            tryVerify(function() { return !pop.visible })
            list = peopleOf(section, "p1")
            bs = blocks(list)
            compare(bs.length, 1)
            compare(find(bs[0], "personLabel").text, "Μαρία")

            press(find(bs[0], "sendAwayPerson"))
            tryVerify(function() { return pop.opened })
            compare(pop.title, "Να διώξω τον/την Μαρία;")
            compare(pop.body, "Όλες αυτές οι συσκευές (2) χάνουν αμέσως την πρόσβαση σε αυτό το μοίρασμα. Μπορείς να τον/την ξανακαλέσεις με νέο σύνδεσμο όποτε θες.")
            compare(pop.okLabel, "Διώξ' τες")
            press(find(pop.contentItem, "confirmOk"))
            compare(shares.callsOf("revokeGuests"), [["p1", ["m1", "m2"]]])
            tryVerify(function() { return !pop.visible })
            var c = card(section, "p1")
            verify(!find(c, "peopleList").visible)
            verify(find(c, "nobodyYet").visible)
            verify(Qt.colorEqual(c.border.color, Pal.ink49))
        }

        function test_unlabelledWords() {
            var section = enter([withPeople({ id: "p1" }, [person("—", [device("u1"), device("u2")])])])
            press(find(blocks(peopleOf(section, "p1"))[0], "sendAwayPerson"))
            var pop = confirm()
            tryVerify(function() { return pop.opened })
            compare(pop.title, "Να διώξω τις συσκευές χωρίς όνομα;")
            compare(pop.body, "Όλες αυτές οι συσκευές (2) χάνουν αμέσως την πρόσβαση σε αυτό το μοίρασμα. Μπορείς να τις ξανακαλέσεις με νέο σύνδεσμο όποτε θες.")
            press(find(pop.contentItem, "confirmCancel"))
            tryVerify(function() { return !pop.visible })
            compare(shares.calls.length, 0)
        }

        // A question left open while the list is rebuilt (a guest joins, the lends come in
        // another order) still sends away exactly what was tapped, and nobody who joined since.
        function test_confirmOverRefresh_data() {
            return [
                { tag: "one device", button: "sendAwayDevice", call: "revokeGuest", args: ["p2", "m2"] },
                { tag: "a person", button: "sendAwayPerson", call: "revokeGuests", args: ["p2", ["m1", "m2"]] }
            ]
        }
        function test_confirmOverRefresh(data) {
            shares.obey = false
            var before = [withPeople({ id: "p1" }, [person("Μαρία", [device("x1")])]),
                          withPeople({ id: "p2" }, [person("Νίκος", [device("n1")]), person("Μαρία", [device("m1"), device("m2")])])]
            var section = enter(before)
            var b = blocks(peopleOf(section, "p2"))[1]
            press(data.button === "sendAwayDevice" ? find(rows(b)[1], data.button) : find(b, data.button))
            var pop = confirm()
            tryVerify(function() { return pop.opened })
            shares.lends = [withPeople({ id: "p2" }, [person("Μαρία", [device("m3"), device("m1"), device("m2")]), person("Νίκος", [device("n1")])]),
                            withPeople({ id: "p1" }, [person("Μαρία", [device("x1")])])]
            verify(pop.opened)
            press(find(pop.contentItem, "confirmOk"))
            compare(shares.calls.length, 1)
            compare(shares.callsOf(data.call), [data.args])
        }

        // "νέα πρόσκληση για τον ίδιο" opens the link popup with the person's label, also right
        // after it was used for someone else.
        function test_inviteAgain() {
            var section = enter([withPeople({ id: "p1" }, [person("Νίκος", [device("n1")]), person("Μαρία", [device("m1")])])])
            var pop = linkPop()
            var bs = blocks(peopleOf(section, "p1"))
            press(find(bs[0], "inviteAgain"))
            tryVerify(function() { return pop.opened })
            compare(pop.shareId, "p1")
            compare(find(pop.contentItem, "linkPopName").text, "Νίκος")
            compare(pop.prefill, "")
            pop.close()
            tryVerify(function() { return !pop.visible })
            press(find(bs[1], "inviteAgain"))
            tryVerify(function() { return pop.opened })
            compare(pop.personName, "Μαρία")
            press(find(pop.contentItem, "makeLink"))
            compare(shares.callsOf("inviteLink"), [["p1", "Μαρία", 5]])
            pop.close()
        }

        // Far more devices than a lend admits: the lists stay within their heights, build only
        // what shows, scroll, and the last device can still be sent away by its own key.
        function test_manyDevices() {
            var ds = []
            for (var i = 0; i < 500; ++i)
                ds.push(device("key" + i, { name: "Συσκευή " + i }))
            var section = enter([withPeople({ id: "big" }, [person("Όλοι", ds)])])
            var list = peopleOf(section, "big")
            verify(list.height <= 280)
            var b = blocks(list)[0]
            var dl = find(b, "devList")
            compare(dl.count, 500)
            compare(dl.height, 140)
            verify(dl.interactive)
            compare(find(b, "personCount").text, "500 συσκευές · μετέφερε 0 B")
            dl.positionViewAtEnd()
            tryVerify(function() { return dl.itemAtIndex(499) !== null })
            var last = dl.itemAtIndex(499)
            compare(find(last, "deviceName").text, "Συσκευή 499")
            verify(dl.itemAtIndex(0) === null)
            // Keeps the pointer on the row: press the button at its place in the view.
            shares.obey = false
            find(last, "sendAwayDevice").clicked()
            tryVerify(function() { return confirm().opened })
            press(find(confirm().contentItem, "confirmOk"))
            compare(shares.callsOf("revokeGuest"), [["big", "key499"]])
        }
    }
}
