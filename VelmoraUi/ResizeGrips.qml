import QtQuick

// Resize grips along the edges the title bar does not hold; the compositor does the resizing.
Item {
    id: grips
    required property var window
    readonly property int t: 6
    MouseArea { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: grips.t
                cursorShape: Qt.SizeVerCursor; onPressed: grips.window.startSystemResize(Qt.BottomEdge) }
    MouseArea { anchors { left: parent.left; top: parent.top; bottom: parent.bottom } width: grips.t
                cursorShape: Qt.SizeHorCursor; onPressed: grips.window.startSystemResize(Qt.LeftEdge) }
    MouseArea { anchors { right: parent.right; top: parent.top; bottom: parent.bottom } width: grips.t
                cursorShape: Qt.SizeHorCursor; onPressed: grips.window.startSystemResize(Qt.RightEdge) }
    MouseArea { anchors { left: parent.left; bottom: parent.bottom } width: grips.t * 2; height: grips.t * 2
                cursorShape: Qt.SizeBDiagCursor; onPressed: grips.window.startSystemResize(Qt.BottomEdge | Qt.LeftEdge) }
    MouseArea { anchors { right: parent.right; bottom: parent.bottom } width: grips.t * 2; height: grips.t * 2
                cursorShape: Qt.SizeFDiagCursor; onPressed: grips.window.startSystemResize(Qt.BottomEdge | Qt.RightEdge) }
}
