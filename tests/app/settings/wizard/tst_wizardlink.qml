// The wizard's last step: the link reaches the pairing-code provider whole, the field shows its
// beginning, copying takes all of it, names show as typed, and no part of it reaches the log.
import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: top
    width: 1000
    height: 860
    WizardDriver { id: d; tc: tc; anchors.fill: parent }
    // Reads the clipboard back.
    TextField { id: pasteBox; x: -500; width: 100 }
    Text { id: plainRef; textFormat: Text.PlainText; font.family: "DejaVu Sans Mono"; font.pixelSize: Sz.t9; font.letterSpacing: 1.2 }
    Text { id: styledRef; textFormat: Text.StyledText; font.family: "DejaVu Sans Mono"; font.pixelSize: Sz.t9; font.letterSpacing: 1.2 }

    TestCase {
        id: tc
        name: "WizardLink"
        when: windowShown

        function init() {
            shares.reset()
            remote.resetOwnerName()
            remote.ownerName = "Stored owner"
            probe.pairingAsks()
            probe.stopLog()
            d.wiz = null
        }
        function clipboard() {
            pasteBox.text = ""
            pasteBox.paste()
            return pasteBox.text
        }
        function toStepThree(name) {
            d.open()
            d.run(["name:" + name, "next", "terms", "make"])
            compare(d.wiz.step, 3)
            d.settle()
        }

        function test_linkReachesTheProviderWhole_data() {
            return [
                { tag: "query, pairs and the secret", link: "https://join.velmora.example/j?a=192.168.1.20%3A2722&k=S2V5&c=Q2VydA#s=c2VjcmV0LXNlY3JldA" },
                { tag: "several of each", link: "velmora://join?x=1&y=2&y=3&z=a=b#s=one#two?three&four" },
                { tag: "spaces, plus and percent", link: "https://j.example/j?n=a b+c%20d&e=%#s=x/y+z==" },
                { tag: "text beyond ASCII", link: "https://j.example/j?n=Λευτέρης&m=音楽#s=κλειδί" },
            ]
        }
        function test_linkReachesTheProviderWhole(row) {
            shares.defaultLink = row.link
            toStepThree("Ana")
            var img = d.find("qrImg")
            var source = String(img.source)
            compare(source.substring(0, 16), "image://pairing/")
            compare(decodeURIComponent(source.substring(16)), row.link)
            tryVerify(function() { return img.status === Image.Ready }, 10000)
            var asks = probe.pairingAsks()
            verify(asks.length > 0)
            compare(asks[asks.length - 1], row.link)
            // Drawn at the provider's own size for that text, in a frame 10 wider on every side.
            compare(img.width, probe.qrSide(row.link))
            verify(img.width > 0)
            compare(img.sourceSize, Qt.size(190, 190))
            verify(!img.smooth)
            verify(!img.cache)
            var frame = d.find("qrFrame")
            compare(frame.width, img.width + 20)
            compare(frame.height, img.height + 20)
            compare(img.x, 10)
            compare(img.y, 10)
        }

        function test_noImageWhileNoLink() {
            shares.inviteAnswers = [""]
            toStepThree("Ana")
            compare(String(d.find("qrImg").source), "")
            compare(probe.pairingAsks(), [])
            d.tapName("retryBtn")
            d.settle()
            tryVerify(function() { return d.find("qrImg").status === Image.Ready }, 10000)
            compare(probe.pairingAsks().slice(-1), [shares.defaultLink])
        }

        function test_linkFieldShowsItsBeginning() {
            var link = "https://join.velmora.example/j?a=10.0.0.7%3A2722&k=" + "K".repeat(300) + "#s=" + "S".repeat(80)
            shares.defaultLink = link
            shares.inviteAnswers = [""]
            toStepThree("Ana")
            // The link comes with a retry, into a field that was empty.
            d.tapName("retryBtn")
            var field = d.find("linkField")
            compare(field.text, link)
            compare(field.cursorPosition, 0)
            verify(field.readOnly)
            verify(field.selectByMouse)
            // What shows at the left edge is the link's start.
            compare(field.positionAt(field.leftPadding + 2, field.height / 2), 0)
        }

        function test_copyTakesTheWholeLink() {
            toStepThree("Ana")
            var field = d.find("linkField")
            field.select(4, 12)
            compare(field.selectedText, shares.defaultLink.substring(4, 12))
            d.tapName("copyBtn")
            compare(clipboard(), shares.defaultLink)
            compare(field.selectedText, shares.defaultLink, "the selection stays on the whole link")
            d.tapName("closeBtn")
            tryVerify(function() { return !d.wiz.visible })
        }

        // A link longer than a QR code holds still shows as text and copies whole; the provider
        // is not asked, since the engine would log the address of the image it could not get.
        function test_linkLength_data() {
            var head = "https://join.velmora.example/j?k="
            var tail = "#s=" + "s".repeat(40)
            var fill = function(bytes) { return head + "k".repeat(bytes - head.length - tail.length) + tail }
            return [
                { tag: "as much as a code holds", link: fill(2331), drawn: true },
                { tag: "one byte more", link: fill(2332), drawn: false },
                { tag: "as much, in two-byte letters", link: head + "λ".repeat((2331 - head.length - tail.length) / 2) + tail, drawn: true },
                { tag: "4,000 characters", link: fill(4000), drawn: false },
            ]
        }
        function test_linkLength(row) {
            compare(probe.qrSide(row.link) > 0, row.drawn, "the provider's own answer")
            shares.defaultLink = row.link
            probe.keepLog()
            toStepThree("Ana")
            var img = d.find("qrImg")
            if (row.drawn) {
                tryVerify(function() { return img.status === Image.Ready }, 10000)
                compare(img.width, probe.qrSide(row.link))
                verify(d.isShown(d.find("qrFrame")))
            } else {
                compare(String(img.source), "")
                verify(!d.isShown(d.find("qrFrame")))
            }
            compare(probe.pairingAsks().length > 0, row.drawn)
            var field = d.find("linkField")
            verify(d.isShown(field))
            compare(field.text, row.link)
            compare(field.cursorPosition, 0)
            d.tapName("copyBtn")
            compare(clipboard(), row.link)
            verify(d.isShown(d.find("linkSentence")))
            var leaked = probe.logLines("#s=").concat(probe.logLines("join.velmora"))
            probe.stopLog()
            compare(leaked, [])
        }

        // Names with markup show as typed: header, sentence, and the album rows.
        function test_markupShowsLiterally_data() {
            return [
                { tag: "bold", name: "<b>Ana</b>" },
                { tag: "an entity", name: "Bo &amp; Cy" },
                { tag: "a line break", name: "Di<br>Eva" },
            ]
        }
        function test_markupShowsLiterally(row) {
            toStepThree(row.name)
            var subtitle = d.find("wizardSubtitle")
            compare(subtitle.text, "στείλ' το στον/στην " + row.name)
            // The widths tell plain from interpreted: the same text laid out both ways.
            plainRef.text = subtitle.text
            styledRef.text = subtitle.text
            verify(plainRef.implicitWidth !== styledRef.implicitWidth, "the check can tell them apart")
            compare(subtitle.implicitWidth, plainRef.implicitWidth)
            var sentence = d.find("linkSentence")
            verify(sentence.text.indexOf(". Ο/Η " + row.name + " μπαίνει") > 0)
            compare(sentence.textFormat, Text.PlainText)
            compare(d.creations()[0].args[0], row.name)
        }

        function test_albumMarkupShowsLiterally() {
            d.open()
            d.run(["scope:2", "album:Bold|<b>Bold</b> Moves"])
            var rows = d.shown("albumResult")
            var bold = rows.filter(function(r) { return d.findIn(r, "resultTitle").text === "<b>Bold</b> Moves" })
            compare(bold.length, 1)
            var title = d.findIn(bold[0], "resultTitle"), artist = d.findIn(bold[0], "resultArtist")
            compare(artist.text, "The <i>Tags</i>")
            compare(title.textFormat, Text.PlainText)
            compare(artist.textFormat, Text.PlainText)
            compare(d.shown("chosenText")[0].text, "<b>Bold</b> Moves — The <i>Tags</i>")
            compare(d.shown("chosenText")[0].textFormat, Text.PlainText)
        }

        // A whole run through the wizard, a failed link, retries, the copy and an open of the
        // link's field menu leave no part of the link in the log.
        function test_noLinkInTheLog() {
            var secret = "c2VjcmV0LXNlY3JldA"
            compare(shares.defaultLink.indexOf("#s=" + secret) > 0, true)
            probe.keepLog()
            console.log("wizard-log-check")
            shares.inviteAnswers = ["", ""]
            d.open()
            d.run(["scope:1", "folder:/m/a", "name:Ana", "next", "terms", "make"])
            d.tapName("retryBtn")
            d.tapName("retryBtn")
            d.settle()
            tryVerify(function() { return d.find("qrImg").status === Image.Ready }, 10000)
            d.tapName("copyBtn")
            mouseClick(d.find("linkField"), 20, 10, Qt.RightButton)
            keyClick(Qt.Key_Escape)
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return !d.wiz.visible })
            var everything = probe.logLines("")
            var marks = probe.logLines("wizard-log-check")
            var secrets = probe.logLines(secret)
            probe.stopLog()
            compare(marks.length, 1, "the probe keeps what the QML logs")
            compare(secrets, [])
            compare(everything.filter(function(l) { return l.indexOf("join.velmora") >= 0 || l.indexOf("#s=") >= 0 }), [])
        }
    }
}
