// The lend cards: the expiry words and colours, the rules row and the radio switch that only a
// whole-library lend has, the border after who joined, the old keyless lends, and the
// take-backs, which name the lend that was tapped however often the list is rebuilt.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: root
    width: 1300
    height: 860

    LendingCase {
        name: "LendingCards"
        stage: root

        function init() {
            resetStandIns(true)
            view = null
        }

        // The store gives `days` and `soon`; the card words them.
        function test_expiry_data() {
            return [
                { tag: "23 hours", days: 0, soon: true, text: "λήγει σε 0 ημέρες", red: true },
                { tag: "36 hours", days: 1, soon: true, text: "λήγει σε 1 ημέρες", red: true },
                { tag: "7 days and some hours", days: 7, soon: true, text: "λήγει σε 7 ημέρες", red: true },
                { tag: "8 days", days: 8, soon: false, text: "λήγει σε 8 ημέρες", red: false },
                { tag: "fresh", days: 30, soon: false, text: "λήγει σε 30 ημέρες", red: false },
                { tag: "no expiry", days: -1, soon: false, text: "χωρίς λήξη", red: false },
                { tag: "expired two days ago", days: -2, soon: false, text: "έληξε", red: false }
            ]
        }
        function test_expiry(data) {
            var section = enter([lend({ id: "e1", days: data.days, soon: data.soon })])
            var t = find(card(section, "e1"), "expiryTxt")
            compare(t.text, data.text)
            verify(Qt.colorEqual(t.color, data.red ? Pal.red14 : Pal.gold12), String(t.color))
            compare(t.font.family, host.mono)
        }

        // The rules row's three texts, the radio text a switch only on a whole-library lend.
        function test_rules_data() {
            return [
                { tag: "library, radio off", kind: "library", radio: false, words: "ραδιόφωνο όχι", underline: true, colour: "gold17",
                  tip: "Πάτησέ το για να ανάψει. Ο φίλος θα το δει την επόμενη φορά που θα συνδεθεί.", call: [["r1", true]] },
                { tag: "library, radio on", kind: "library", radio: true, words: "ραδιόφωνο ναι", underline: true, colour: "gold24",
                  tip: "Πάτησέ το για να σβήσει. Το σβήσιμο πιάνει αμέσως.", call: [["r1", false]] },
                { tag: "folders", kind: "folders", radio: false, words: "ραδιόφωνο όχι", underline: false, colour: "gold12",
                  tip: "Μόνο σε μοίρασμα ΟΛΗΣ της βιβλιοθήκης: το ραδιόφωνο διαλέγει από όλους τους δίσκους.", call: [] },
                { tag: "albums", kind: "albums", radio: false, words: "ραδιόφωνο όχι", underline: false, colour: "gold12",
                  tip: "Μόνο σε μοίρασμα ΟΛΗΣ της βιβλιοθήκης: το ραδιόφωνο διαλέγει από όλους τους δίσκους.", call: [] }
            ]
        }
        function test_rules(data) {
            var section = enter([lend({ id: "r1", kind: data.kind, allowRadio: data.radio })])
            var c = card(section, "r1")
            compare(find(c, "downloadRule").text, "κατέβασμα ναι")
            compare(find(c, "todayRule").text, "σήμερα 0 B / 100 GB")
            var radio = find(c, "radioRule")
            compare(radio.text, data.words)
            compare(radio.font.underline, data.underline)
            verify(Qt.colorEqual(radio.color, Pal[data.colour]), String(radio.color))
            var tip = find(radio, "radioTip")
            compare(tip.text, data.tip)
            compare(tip.delay, 400)
            verify(!tip.opened)
            mouseMove(radio, radio.width / 2, radio.height / 2)
            tryVerify(function() { return tip.opened })
            mouseClick(radio)
            compare(shares.callsOf("setAllowRadio"), data.call)
            // The card waits for the store: after its refresh the new state shows.
            if (data.call.length) {
                var again = find(card(section, "r1"), "radioRule")
                compare(again.text, data.radio ? "ραδιόφωνο όχι" : "ραδιόφωνο ναι")
                verify(Qt.colorEqual(again.color, data.radio ? Pal.gold17 : Pal.gold24))
            }
            compare(shares.calls.length, data.call.length)
        }

        function test_ruleWords() {
            var section = enter([lend({ id: "w1", allowDownload: false, usedTodayH: "1.5 KB", quotaH: "20 GB" })])
            var c = card(section, "w1")
            compare(find(c, "downloadRule").text, "κατέβασμα όχι")
            compare(find(c, "todayRule").text, "σήμερα 1.5 KB / 20 GB")
        }

        // Who joined decides the border and what stands under the scope line.
        function test_looks_data() {
            return [
                { tag: "nobody joined", keyless: false, guests: 0, border: "ink49", nobody: true, people: false, rules: true, links: true },
                { tag: "one device", keyless: false, guests: 1, border: "ink65", nobody: false, people: true, rules: true, links: true },
                { tag: "keyless", keyless: true, guests: 0, border: "ink72", nobody: false, people: false, rules: false, links: false },
                { tag: "keyless with people", keyless: true, guests: 1, border: "ink72", nobody: false, people: false, rules: false, links: false }
            ]
        }
        function test_looks(data) {
            var over = { id: "k1", keyless: data.keyless }
            if (data.keyless)
                over.what = "παλιό μοίρασμα, από πριν αυτή την έκδοση — δεν μπορεί να σερβίρει κανέναν επισκέπτη. Πάρ' το πίσω και φτιάξ' το ξανά."
            var l = data.guests ? withPeople(over, [person("Νίκος", [device("d1")])]) : lend(over)
            var section = enter([l])
            var c = card(section, "k1")
            verify(Qt.colorEqual(c.border.color, Pal[data.border]), String(c.border.color))
            compare(find(c, "nobodyYet").visible, data.nobody)
            compare(find(c, "peopleList").visible, data.people)
            compare(find(c, "rulesRow").visible, data.rules)
            compare(find(c, "closingRow").visible, data.links)
            compare(find(c, "oldLendRow").visible, data.keyless)
            var scope = find(c, "scopeLine")
            compare(scope.text, l.what)
            verify(Qt.colorEqual(scope.color, data.keyless ? Pal.paper01 : host.dim))
            // A keyless card: heading, note and the one button.
            if (data.keyless) {
                var shown = []
                for (var i = 0; i < scope.parent.children.length; ++i)
                    if (scope.parent.children[i].visible)
                        shown.push(scope.parent.children[i].objectName)
                compare(shown, ["", "scopeLine", "oldLendRow"])
                compare(find(c, "takeBackOld").label, "Πάρ' το πίσω")
            }
        }

        // Cards in the store's order, the name cut at the right, names and notes shown literally.
        function test_orderAndPlainText() {
            var section = enter([lend({ id: "n1", name: "<b>Νίκος</b> &amp; Co", what: "<i>2</i> δίσκοι" }),
                                 lend({ id: "n2", name: "Μαρία ".repeat(60) })])
            var cs = cardsOf(section)
            compare(cs.length, 2)
            compare(cs[0].shareId, "n1")
            compare(cs[0].objectName, "lendCard")
            compare(cs[1].shareId, "n2")
            var name = find(cs[0], "lendName")
            compare(name.textFormat, Text.PlainText)
            compare(name.text, "<b>Νίκος</b> &amp; Co")
            verify(name.implicitWidth > name.contentWidth - 1)
            compare(find(cs[0], "scopeLine").textFormat, Text.PlainText)
            var cut = find(cs[1], "lendName")
            compare(cut.elide, Text.ElideRight)
            verify(cut.truncated)
            verify(cut.width <= find(cs[1], "expiryTxt").x - 12 + 0.5)
            compare(cs[0].height, cs[0].children[0].height + 32)
        }

        // A long list: the first cards stand with the group's first frame, every other one
        // follows in the list's order, and a card built late is as whole as an early one.
        function test_manyLends() {
            var many = []
            for (var i = 0; i < 40; ++i)
                many.push(lend({ id: "m" + i, name: "Φίλος " + i, days: i }))
            var section = enter(many)
            var cs = cardsOf(section)
            compare(cs.length, 40)
            for (var k = 0; k < section.cardsAtOnce; ++k)
                verify(cs[k] !== null, "card " + k)
            tryVerify(function() { return cardsOf(section).every(function(c) { return c !== null }) }, 10000)
            cs = cardsOf(section)
            for (var j = 0; j < 40; ++j)
                compare(cs[j].shareId, "m" + j)
            compare(find(cs[39], "expiryTxt").text, "λήγει σε 39 ημέρες")
            verify(cs[39].mapToItem(section, 0, 0).y >= cs[38].mapToItem(section, 0, 0).y + cs[38].height)
        }

        // Both take-backs: their words, cancelling calls nothing, confirming revokes the lend
        // whose button was pressed, even after the list was rebuilt under the open question.
        function test_takeBack_data() {
            return [
                { tag: "whole lend", keyless: false, button: "takeBackAll", ok: "Ανάκληση",
                  title: "Ανάκληση όλου του μοιράσματος «Για τη Μαρία»;",
                  body: "Όλες οι συσκευές χάνουν την πρόσβαση μονομιάς και ο σύνδεσμος πεθαίνει. Η μουσική σου δεν πειράζεται· απλώς κανείς δεν τη βλέπει πια από δω. Μη αναστρέψιμο· φτιάχνεις νέο μοίρασμα αν αλλάξεις γνώμη." },
                { tag: "old lend", keyless: true, button: "takeBackOld", ok: "Πάρ' το πίσω",
                  title: "Πάρε πίσω το παλιό μοίρασμα «Για τη Μαρία»;",
                  body: "Δεν μπορούσε να σερβίρει κανέναν έτσι κι αλλιώς (φτιάχτηκε πριν από αυτή την έκδοση). Θα βγει από τη λίστα· φτιάξε νέο μοίρασμα να το αντικαταστήσεις." }
            ]
        }
        function test_takeBack(data) {
            var lends = [lend({ id: "t0", name: "Άλλος" }), lend({ id: "t1", keyless: data.keyless })]
            var section = enter(lends)
            press(find(card(section, "t1"), data.button))
            var pop = confirm()
            tryVerify(function() { return pop.opened })
            compare(pop.title, data.title)
            compare(pop.body, data.body)
            compare(pop.okLabel, data.ok)
            compare(pop.cancelLabel, "Άκυρο")
            press(find(pop.contentItem, "confirmCancel"))
            tryVerify(function() { return !pop.visible })
            compare(shares.calls.length, 0)
            compare(cardsOf(section).length, 2)

            press(find(card(section, "t1"), data.button))
            tryVerify(function() { return pop.opened })
            // A guest joins another lend and a new lend arrives: every card is rebuilt.
            shares.lends = [lend({ id: "t9", name: "Καινούριο" }),
                            withPeople({ id: "t0", name: "Άλλος" }, [person("Νίκος", [device("d1")])]),
                            lend({ id: "t1", keyless: data.keyless })]
            compare(cardsOf(section)[0].shareId, "t9")
            press(find(pop.contentItem, "confirmOk"))
            compare(shares.callsOf("revoke"), [["t1"]])
            tryVerify(function() { return !pop.visible })
            compare(cardsOf(section).length, 2)
            compare(card(section, "t1"), null)
        }

        // "Στείλε σύνδεσμο" opens the link popup for that lend with an empty name, also after an
        // opening that had a name.
        function test_sendLink() {
            var section = enter([lend({ id: "s1" }), lend({ id: "s2" })])
            var pop = linkPop()
            pop.prefill = "Νίκος"
            pop.shareId = "s2"
            pop.open()
            tryVerify(function() { return pop.opened })
            compare(pop.personName, "Νίκος")
            pop.close()
            tryVerify(function() { return !pop.visible })
            press(find(card(section, "s1"), "sendLink"))
            tryVerify(function() { return pop.opened })
            compare(pop.shareId, "s1")
            compare(pop.personName, "")
            compare(find(pop.contentItem, "linkPopName").text, "")
            pop.close()
            compare(shares.calls.length, 0)
        }

        // shares.changed while the wizard is open leaves it open and where it was.
        function test_changeUnderWizard() {
            var section = enter([lend({ id: "u1" })])
            var wizard = find(section, "shareWizard")
            press(find(section, "newLend"))
            tryVerify(function() { return wizard.opened })
            wizard.step = 2
            shares.lends = [lend({ id: "u2" }), lend({ id: "u1" })]
            shares.refresh()
            verify(wizard.opened)
            compare(wizard.step, 2)
            compare(find(view, "lendingLoader").item, section)
            compare(cardsOf(section).length, 2)
            wizard.close()
        }
    }
}
