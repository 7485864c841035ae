import QtQuick

// The ground of a popup, which takes every press that reaches it for itself. A button's tap in
// the popup holds the press only passively, so without this the press went on to the handlers of
// whatever lies under the popup, and one tap worked both on the popup and on the screen below.
Rectangle {
    radius: 12
    border.width: 1
    TapHandler { gesturePolicy: TapHandler.WithinBounds }
}
