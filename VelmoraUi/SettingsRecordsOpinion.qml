import QtQuick

// The second opinion: records the librarian now reads differently, held as proposals so that no
// sleeve the listener knows changes behind their back. The list is read whole when opened and
// after every answer; the offered sleeves are asked for only on opening.
Column {
    id: secondOpinion
    required property var window
    objectName: "secondOpinion"
    visible: library.proposalCount > 0
    spacing: 8

    property bool open: false
    property var rows: []
    function readRows() {
        rows = library.proposals()
    }
    // The offered sleeves arrive after opening: reading the list again puts them on screen.
    Connections {
        target: library
        function onProposalsChanged() {
            if (secondOpinion.open)
                secondOpinion.readRows()
        }
    }

    Text {
        objectName: "opinionText"
        width: secondOpinion.width
        wrapMode: Text.WordWrap
        text: "Velmora reads " + library.proposalCount + " of your records "
              + "differently now than when it first looked. Nothing has been "
              + "changed. These are only suggestions, and each one would swap "
              + "the sleeve you can see today. " + (secondOpinion.open ? "" : "Have a look?")
        textFormat: Text.PlainText
        color: secondOpinion.window.dim
        font.family: secondOpinion.window.body
        font.pixelSize: Sz.t14
    }
    Row {
        spacing: 10
        RecordsPill {
            objectName: "opinionToggle"
            window: secondOpinion.window
            label: secondOpinion.open ? "Hide" : "Show me"
            onClicked: {
                secondOpinion.open = !secondOpinion.open
                if (secondOpinion.open) {
                    library.fetchProposalArt()
                    secondOpinion.readRows()
                }
            }
        }
        RecordsPill {
            objectName: "keepAll"
            window: secondOpinion.window
            visible: secondOpinion.open
            look: "refuse"
            label: "Keep them all as they are"
            onClicked: {
                if (library.dismissAllProposals()) {
                    secondOpinion.rows = []
                    secondOpinion.open = false
                }
            }
        }
    }
    Repeater {
        objectName: "proposalRows"
        model: secondOpinion.open ? secondOpinion.rows : []
        SettingsRecordsProposal {
            window: secondOpinion.window
            width: secondOpinion.width
            onAnswered: secondOpinion.readRows()
        }
    }
}
