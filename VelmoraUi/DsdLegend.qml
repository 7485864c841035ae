import QtQuick

// What each DSD mode does, for the modes this output layer offers.
Column {
    id: legend
    required property var window
    required property var modes
    objectName: "dsdLegend"
    topPadding: 4
    spacing: 6

    function describe(k) {
        switch (k) {
        case "auto":
            return engine.nativeDsdPossible === true
                ? "Native DSD when the DAC takes it. Otherwise Velmora plays DoP once and asks whether you hear the music normally, then plays DoP or PCM by your answer."
                : "The first time, Velmora plays DoP and asks whether you hear the music normally, then plays DoP or PCM by your answer."
        case "native":
            return "Raw DSD over USB. Bit-perfect, lowest overhead, when the DAC takes it."
        case "dop":
            return "Same DSD bits wrapped in PCM. Choose it only if you hear the music normally with it, not a faint hiss. Some DACs still show PCM on their display. No program can tell."
        case "pcm":
            return "Convert DSD → PCM. Last resort. Not bit-perfect."
        }
        return ""
    }

    Repeater {
        model: legend.modes
        Row {
            id: line
            required property var modelData
            objectName: "legendRow-" + modelData.k
            width: legend.width
            spacing: 12
            Text {
                objectName: "legendName"
                width: 86
                text: line.modelData.name
                textFormat: Text.PlainText
                color: legend.window.parchment
                font.family: legend.window.body
                font.pixelSize: Sz.t13
            }
            Text {
                objectName: "legendText"
                width: line.width - 98
                wrapMode: Text.Wrap
                text: legend.describe(line.modelData.k)
                textFormat: Text.PlainText
                color: legend.window.dim
                font.family: legend.window.body
                font.pixelSize: Sz.t13
            }
        }
    }
}
