import QtQuick

// The comparison of the page's versions: what is compared, the buttons that switch between them,
// the loudness choice and the blind test.
Item {
    id: cmpPanel
    required property var window
    required property var versionsInfo
    visible: false
    height: 0
}
