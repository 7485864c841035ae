// A phone's request to send this computer's log: the question names the device as typed and the
// ref, each button gives its answer for the question shown, and questions wait their turn.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: top
    width: 900
    height: 600

    Item {
        id: host
        readonly property color gold: Pal.paper06
        readonly property color parchment: Pal.paper13
        readonly property color dim: Pal.paper07
        readonly property string body: "DejaVu Sans"
    }
    Component {
        id: questionComp
        PhoneReportQuestion { window: host }
    }

    TestCase {
        name: "PhoneReportQuestion"
        when: windowShown
        property var question: null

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
        function text() { return find(question, "phoneReportText") }
        function press(label) {
            var button = find(question, label)
            verify(button, label)
            mouseClick(button)
        }

        function init() {
            remote.answers = []
            question = createTemporaryObject(questionComp, top)
            verify(question)
        }

        function test_nothingAskedNothingShown() {
            verify(!question.visible)
            compare(remote.answers.length, 0)
        }

        // Markup in a device's name is shown as typed, never read as markup.
        function test_nameAsPlainText() {
            remote.reportAsked("VEL-12AB", "<b>Anna</b>'s phone")
            verify(question.visible)
            compare(text().textFormat, Text.PlainText)
            verify(text().text.indexOf("\u201c<b>Anna</b>'s phone\u201d") >= 0, text().text)
            verify(text().text.indexOf("(VEL-12AB)") >= 0, text().text)
            compare(remote.answers.length, 0)
        }

        function test_answer_data() {
            return [
                { tag: "don't send", button: "Don't send", send: false },
                { tag: "send the log", button: "Send the log", send: true },
            ]
        }
        function test_answer(data) {
            remote.reportAsked("VEL-1", "Kitchen")
            press(data.button)
            compare(remote.answers.length, 1)
            compare(remote.answers[0][0], "VEL-1")
            compare(remote.answers[0][1], data.send)
            verify(!question.visible)
        }

        // A second question waits behind the first, and each answer goes to its own ref.
        function test_questionsWaitTheirTurn() {
            remote.reportAsked("VEL-1", "Kitchen")
            remote.reportAsked("VEL-2", "Bedroom")
            verify(text().text.indexOf("Kitchen") >= 0, text().text)
            press("Don't send")
            verify(question.visible)
            verify(text().text.indexOf("Bedroom") >= 0 && text().text.indexOf("(VEL-2)") >= 0, text().text)
            press("Send the log")
            compare(remote.answers, [["VEL-1", false], ["VEL-2", true]])
            verify(!question.visible)
        }
    }
}
