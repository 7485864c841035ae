import QtQuick

// Up to five sleeves of a various-artists crate, fanned about one point, over the item it fills.
Item {
    id: fan
    property var crate: []
    property real side: 88
    anchors.fill: parent
    Repeater {
        model: Math.min(5, fan.crate.length)
        delegate: Image {
            required property int index
            readonly property real mid: (Math.min(5, fan.crate.length) - 1) / 2
            readonly property real off: index - mid
            width: 0.46 * fan.side
            height: width
            x: (fan.side - width) / 2
            y: 0.24 * fan.side + Math.abs(off) * 0.025 * fan.side
            z: 10 - 2 * Math.abs(off) + index * 0.01
            rotation: 11 * off
            transformOrigin: Item.Bottom
            source: fan.crate[index] || ""
            sourceSize: Qt.size(160, 160)
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: true
            Rectangle { anchors.fill: parent; color: Pal.grey02; opacity: 0.14 * Math.abs(parent.off) }
        }
    }
}
