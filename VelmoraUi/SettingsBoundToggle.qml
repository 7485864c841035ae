import QtQuick

// A settings toggle that shows one property of `source` and writes a tap back to it. The switch
// sets its own `checked` on a tap, which would cut it loose from the property; it is tied to the
// property again at once, so a change made elsewhere (the other page, the window) still shows.
SettingToggle {
    id: t
    property var source: null
    property string prop: ""
    // Only for the listener's own taps, after the property has been written.
    signal flipped(bool on)

    function shown() { return t.source !== null && t.prop !== "" && !!t.source[t.prop] }
    checked: shown()
    onCheckedChanged: {
        if (source === null || prop === "" || !!source[prop] === checked)
            return
        source[prop] = checked
        flipped(checked)
        checked = Qt.binding(shown)
    }
}
