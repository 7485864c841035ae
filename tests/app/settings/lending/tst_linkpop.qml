// The invitation-link popup: a name handed over before or after the lend's id survives the
// opening, every opening starts afresh, the device limit keeps to one to five, a failed make
// changes nothing, the link reaches the code provider whole, the field shows the link's
// beginning, and copying takes the whole link.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: root
    width: 1300
    height: 860

    // Reads the clipboard back.
    TextInput { id: clip; visible: false }

    LendingCase {
        name: "LinkPop"
        stage: root

        function init() {
            resetStandIns(true)
            view = null
            qrProbe.forget()
            clip.text = ""
        }
        function opened() {
            screen()
            var pop = linkPop()
            verify(pop)
            return pop
        }
        function openWith(pop, id, name, nameFirst) {
            if (nameFirst) {
                pop.prefill = name
                pop.shareId = id
            } else {
                pop.shareId = id
                pop.prefill = name
            }
            pop.open()
            tryVerify(function() { return pop.opened })
        }
        function closeIt(pop) {
            pop.close()
            tryVerify(function() { return !pop.visible })
        }
        function part(pop, name) {
            return find(pop.contentItem, name)
        }
        function clipboard() {
            clip.text = ""
            clip.paste()
            return clip.text
        }

        function test_prefillOrder_data() {
            return [
                { tag: "name first", nameFirst: true },
                { tag: "id first", nameFirst: false }
            ]
        }
        function test_prefillOrder(data) {
            var pop = opened()
            openWith(pop, "s1", "Νίκος", data.nameFirst)
            compare(pop.personName, "Νίκος")
            compare(pop.prefill, "")
            compare(part(pop, "linkPopName").text, "Νίκος")
            press(part(pop, "makeLink"))
            compare(shares.callsOf("inviteLink"), [["s1", "Νίκος", 5]])
            closeIt(pop)
        }

        // A later opening starts again: empty name after a named one, step A after a link,
        // the limit back at five.
        function test_everyOpeningStartsAfresh() {
            var pop = opened()
            openWith(pop, "s1", "Νίκος", true)
            var name = part(pop, "linkPopName")
            name.forceActiveFocus()
            name.selectAll()
            keyClick(Qt.Key_M)
            compare(pop.personName, "m")
            press(part(pop, "capLess"))
            press(part(pop, "capLess"))
            compare(pop.cap, 3)
            press(part(pop, "makeLink"))
            compare(shares.callsOf("inviteLink"), [["s1", "m", 3]])
            verify(part(pop, "linkStepB").visible)
            verify(!part(pop, "linkStepA").visible)
            compare(part(pop, "linkSentence").text, "Στείλε τον σύνδεσμο ή δείξε τον κώδικα. Δέχεται έως 3 συσκευές, λήγει σε 30 μέρες.")
            closeIt(pop)

            openWith(pop, "s2", "", false)
            compare(pop.linkText, "")
            compare(pop.cap, 5)
            compare(pop.personName, "")
            compare(name.text, "")
            verify(part(pop, "linkStepA").visible)
            verify(!part(pop, "linkStepB").visible)
            compare(part(pop, "qrImg").source, "")
            closeIt(pop)
        }

        // "−" stops at one, "+" at five; the device words follow the number.
        function test_limit() {
            var pop = opened()
            openWith(pop, "s1", "", false)
            var word = part(pop, "capWord")
            compare(part(pop, "capValue").text, "5")
            press(part(pop, "capMore"))
            compare(pop.cap, 5)
            compare(word.text, "συσκευές")
            for (var i = 0; i < 6; ++i)
                press(part(pop, "capLess"))
            compare(pop.cap, 1)
            compare(part(pop, "capValue").text, "1")
            compare(word.text, "συσκευή")
            press(part(pop, "capMore"))
            compare(pop.cap, 2)
            compare(word.text, "συσκευές")
            press(part(pop, "capLess"))
            press(part(pop, "makeLink"))
            compare(part(pop, "linkSentence").text, "Στείλε τον σύνδεσμο ή δείξε τον κώδικα. Δέχεται έως 1 συσκευή, λήγει σε 30 μέρες.")
            compare(shares.callsOf("inviteLink"), [["s1", "", 1]])
            closeIt(pop)
        }

        // An empty answer is a failure: nothing moves, nothing is said, the button tries again.
        function test_failedMake() {
            var pop = opened()
            shares.inviteAnswers = ["", ""]
            openWith(pop, "s1", "Μαρία", true)
            press(part(pop, "capLess"))
            press(part(pop, "makeLink"))
            compare(pop.linkText, "")
            verify(part(pop, "linkStepA").visible)
            compare(pop.personName, "Μαρία")
            compare(part(pop, "linkPopName").text, "Μαρία")
            compare(pop.cap, 4)
            compare(shares.lastError, "")
            press(part(pop, "makeLink"))
            press(part(pop, "makeLink"))
            compare(shares.callsOf("inviteLink"), [["s1", "Μαρία", 4], ["s1", "Μαρία", 4], ["s1", "Μαρία", 4]])
            verify(part(pop, "linkStepB").visible)
            // Enter in the name makes nothing.
            closeIt(pop)
            openWith(pop, "s1", "Μαρία", true)
            part(pop, "linkPopName").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(shares.callsOf("inviteLink").length, 3)
            closeIt(pop)
        }

        // The link's own "/", ":", "?", "&", "=" and "#" stay inside the image id: the provider
        // draws the whole link, and the field starts at its beginning.
        function test_linkWhole_data() {
            var base = "https://join.velmora.example/j?a=192.168.1.20%3A2722&a=%5Bfe80%3A%3A1%5D%3A2722&k=S2V5_-&c=Q2Vyd&r=meet.example%3A443"
            return [
                { tag: "plain", link: base + "#s=c2VjcmV0LXNlY3JldA" },
                { tag: "spaces and plus", link: base + "&x=a+b%20c#s=a/b=c?d&e" },
                { tag: "unicode", link: "https://join.velmora.example/j?a=ελ%3A1&k=x#s=ΣΣ" }
            ]
        }
        function test_linkWhole(data) {
            var pop = opened()
            shares.inviteAnswers = [data.link]
            openWith(pop, "s1", "", false)
            press(part(pop, "makeLink"))
            compare(pop.linkText, data.link)
            var img = part(pop, "qrImg")
            compare(decodeURIComponent(String(img.source).replace("image://pairing/", "")), data.link)
            tryCompare(qrProbe, "lastText", data.link)
            tryCompare(img, "status", Image.Ready)
            compare(img.sourceSize.width, 170)
            compare(img.sourceSize.height, 170)
            verify(!img.smooth)
            verify(!img.cache)
            // Drawn at the provider's own size, a whole multiple of the code that fits 170.
            compare(img.width, qrProbe.lastSide)
            verify(img.width > 0 && img.width <= 170, String(img.width))
            compare(img.height, img.width)
            var frame = img.parent
            compare(frame.width, img.width + 20)
            compare(frame.height, img.height + 20)
            var field = part(pop, "linkField")
            compare(field.text, data.link)
            compare(field.cursorPosition, 0)
            verify(field.readOnly)
            closeIt(pop)
        }

        // Copy takes the whole link even when only a piece was selected, and leaves it selected.
        function test_copyWhole() {
            var pop = opened()
            var link = "https://join.velmora.example/j?a=10.0.0.7%3A2722&k=S2V5&c=Q2VydA#s=c2VjcmV0LXNlY3JldA"
            shares.inviteAnswers = [link]
            openWith(pop, "s1", "", false)
            press(part(pop, "makeLink"))
            var field = part(pop, "linkField")
            field.select(8, 12)
            compare(field.selectedText, "join")
            press(part(pop, "copyLink"))
            compare(clipboard(), link)
            compare(field.selectedText, link)
            closeIt(pop)
        }

        // A link of four thousand characters: the field shows its beginning and holds it all,
        // and copying still takes it whole. It is longer than a QR code holds, so no code is
        // asked for (a failed picture would name the link in the log) and the frame is gone,
        // while the rest of the popup stays usable.
        function test_longLink() {
            var pop = opened()
            var link = "https://join.velmora.example/j?a=10.0.0.7%3A2722&k=" + "A".repeat(3900)
            link += "#s=" + "z".repeat(4000 - link.length - 3)
            compare(link.length, 4000)
            shares.inviteAnswers = [link]
            openWith(pop, "s1", "", false)
            press(part(pop, "makeLink"))
            var field = part(pop, "linkField")
            compare(field.text, link)
            compare(field.cursorPosition, 0)
            // The left edge shows the scheme: position 0 sits at the field's left padding.
            compare(field.positionAt(field.leftPadding + 1, field.height / 2), 0)
            compare(String(part(pop, "qrImg").source), "")
            verify(!part(pop, "qrFrame").visible)
            wait(50)
            verify(qrProbe.lastText !== link)
            press(part(pop, "copyLink"))
            compare(clipboard(), link)
            closeIt(pop)
        }

        // A whole round of lending, logged line by line: a lend with people, a device sent away,
        // a further link made, shown, copied and made again for the same person. No line holds
        // the link, its secret or a device key; a line the test writes itself is seen.
        function test_nothingLogged() {
            var secret = "U2VjcmV0T2ZUaGVMaW5r"
            var link = "https://join.velmora.example/j?a=10.0.0.7%3A2722&k=S2V5&c=Q2VydA#s=" + secret
            shares.defaultLink = link
            shares.obey = false
            logWatch.start()
            var section = enter([withPeople({ id: "q1" }, [person("Νίκος", [device("KeyOfNikosPhone1"), device("KeyOfNikosPhone2")])])])
            var c = card(section, "q1")
            var list = find(c, "peopleList")
            tryVerify(function() { return list.itemAtIndex(0) !== null })
            var b = list.itemAtIndex(0)
            var dl = find(b, "devList")
            tryVerify(function() { return dl.itemAtIndex(1) !== null })
            press(find(dl.itemAtIndex(1), "sendAwayDevice"))
            tryVerify(function() { return confirm().opened })
            press(find(confirm().contentItem, "confirmOk"))
            tryVerify(function() { return !confirm().visible })
            press(find(card(section, "q1"), "sendLink"))
            var pop = linkPop()
            tryVerify(function() { return pop.opened })
            press(part(pop, "makeLink"))
            tryCompare(qrProbe, "lastText", link)
            tryCompare(part(pop, "qrImg"), "status", Image.Ready)
            press(part(pop, "copyLink"))
            closeIt(pop)
            b = find(card(section, "q1"), "peopleList").itemAtIndex(0)
            press(find(b, "inviteAgain"))
            tryVerify(function() { return pop.opened })
            press(part(pop, "makeLink"))
            closeIt(pop)
            console.log("lending round over")
            logWatch.stop()
            compare(shares.callsOf("revokeGuest"), [["q1", "KeyOfNikosPhone2"]])
            compare(shares.callsOf("inviteLink").length, 2)
            compare(logWatch.count("lending round over"), 1)
            compare(logWatch.count(secret), 0)
            compare(logWatch.count("#s="), 0)
            compare(logWatch.count("join.velmora.example"), 0)
            compare(logWatch.count("KeyOfNikosPhone"), 0)
        }
    }
}
