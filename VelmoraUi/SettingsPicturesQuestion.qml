import QtQuick
import "pathtext.js" as PathText

// Asking once more before tens of thousands of files move: the number, the size and the place,
// with the keeper's refusal under it. A refused target stays so that "Move" can be tried again.
Column {
    id: question
    required property var window
    required property var view
    property int files: 0
    property string size: ""
    objectName: "cacheQuestion"
    spacing: 8

    Text {
        objectName: "questionText"
        width: question.width
        text: "Move " + question.files + " pictures (" + question.size + ") to " + PathText.oneLine(question.view.cacheTarget) + "?"
        textFormat: Text.PlainText
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        color: question.window.parchment
        font.family: question.window.body
        font.pixelSize: Sz.t14
    }
    Text {
        objectName: "cacheError"
        visible: question.view.cacheError !== ""
        width: question.width
        text: question.view.cacheError
        textFormat: Text.PlainText
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        color: Pal.red15
        font.family: question.window.body
        font.pixelSize: Sz.t13
    }
    Row {
        spacing: 10
        SettingsPicturesPill {
            objectName: "moveButton"
            window: question.window
            label: "Move"
            fixedWidth: 100
            onClicked: {
                var view = question.view
                var answer = pictureCache.moveCache(view.cacheTarget)
                if (answer === "")
                    view.cacheTarget = ""
                view.cacheError = answer
            }
        }
        SettingsPicturesPill {
            objectName: "cancelMove"
            window: question.window
            label: "Cancel"
            cancel: true
            fixedWidth: 100
            onClicked: {
                question.view.cacheTarget = ""
                question.view.cacheError = ""
            }
        }
    }
}
