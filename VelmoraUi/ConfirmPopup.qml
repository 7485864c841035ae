import QtQuick
import QtQuick.Controls

// The settings screen's one confirmation, reached from every group as `view.confirmPop`. It holds
// no question of its own; a caller asks with ask():
//
//     var key = folder.key                     // copy what the step needs first
//     view.confirmPop.ask("Forget this folder?", "Its records leave the library; the files stay.",
//                         "Forget it", "Keep it", function() { library.removeFolder(key) })
//
// An empty label is put back to its default, which matters when it replaces an open question.
// The action is a closure over copies taken when the question opened, never over the row or
// delegate that offered it: rows are rebuilt when their model changes and the action runs later.
// A row's context dies with the row, and then even `library` no longer resolves inside a closure
// made there: make the action in a function of the group's root (which lasts as long as the
// screen), or copy the core object into a local as well (`const lib = library`).
// A caller never reads the fields back and never closes the popup. A second question opened
// while one shows replaces it; the first action is dropped without running. Whenever the popup
// closes (OK, Cancel, a press outside) it wipes itself clean, so the next caller's buttons never
// show an earlier caller's words or run an earlier caller's action.
Popup {
    id: pop
    required property var window
    property string title: ""
    property string body: ""
    property string okLabel: "Ναι"
    property string cancelLabel: "Άκυρο"
    property var act: null

    // Changes whenever a question is filled in, so that OK can tell whether its own action asked
    // the next question (a move that ends in "open again now?") and then leaves that one open.
    property int question: 0
    onTitleChanged: ++question
    onActChanged: ++question

    function ask(title, body, okLabel, cancelLabel, act) {
        pop.title = title || ""
        pop.body = body || ""
        pop.okLabel = okLabel || "Ναι"
        pop.cancelLabel = cancelLabel || "Άκυρο"
        pop.act = act || null
        pop.open()
    }
    function clean() {
        title = ""
        body = ""
        okLabel = "Ναι"
        cancelLabel = "Άκυρο"
        act = null
    }
    function accept() {
        const step = act
        const asked = question
        // The close follows whatever the action did, a failure included.
        try {
            if (step)
                step()
        } finally {
            if (question === asked)
                close()
        }
    }

    objectName: "confirmPop"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 440
    padding: 22
    onClosed: clean()

    background: PopupGround { color: Pal.ink23; border.color: Pal.ink72 }

    contentItem: Column {
        spacing: 14
        Text {
            objectName: "confirmTitle"
            width: parent.width
            text: pop.title
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Pal.red19
            font.family: pop.window.body
            font.pixelSize: Sz.t19
            font.weight: Font.Medium
        }
        Text {
            objectName: "confirmBody"
            width: parent.width
            text: pop.body
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: pop.window.dim
            font.family: pop.window.body
            font.pixelSize: Sz.t14
            lineHeight: 1.35
        }
        Row {
            anchors.right: parent.right
            spacing: 10
            VeShareBtn {
                objectName: "confirmCancel"
                window: pop.window
                label: pop.cancelLabel
                onClicked: pop.close()
            }
            VeShareBtn {
                objectName: "confirmOk"
                window: pop.window
                danger: true
                label: pop.okLabel
                onClicked: pop.accept()
            }
        }
    }
}
