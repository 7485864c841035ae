import QtQuick
import QtQuick.Controls

// The right-click menu of a text field. It never takes the focus: the field keeps its cursor and
// its editing, so a half-typed text is not stored by the field's end-of-editing handling.
Item {
    id: fm
    required property var field
    readonly property alias menu: menu
    anchors.fill: parent
    MouseArea {
        readonly property alias menu: menu
    anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: {
            fm.field.forceActiveFocus()
            menu.popup()
        }
    }
    VeMenu {
        id: menu
        focus: false
        VeMenuItem { text: qsTr("Cut"); enabled: fm.field.selectedText !== "" && !fm.field.readOnly; onTriggered: fm.field.cut() }
        VeMenuItem { text: qsTr("Copy"); enabled: fm.field.selectedText !== ""; onTriggered: fm.field.copy() }
        VeMenuItem { text: qsTr("Paste"); enabled: fm.field.canPaste; onTriggered: fm.field.paste() }
        VeMenuItem { text: qsTr("Select all"); enabled: fm.field.length > 0; onTriggered: fm.field.selectAll() }
    }
}
