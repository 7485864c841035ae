import QtQuick
import QtQuick.Controls

// The lending group: how friends see this computer, one card per lend with its people and
// devices, the store's last refusal, and the wizard that makes a new lend. It keeps no state:
// every card is rebuilt from a fresh read of the lend list at each change of the store.
Column {
    id: shareSection
    required property var window
    required property var view
    objectName: "lendingGroup"
    spacing: 14

    // Both read anew at every change of the store, which rebuilds every card.
    readonly property var lends: shares.list
    readonly property string lastError: shares.lastError
    readonly property int cardsAtOnce: 6

    // The take-backs. The confirmation outlives the cards (a guest joining rebuilds them while it
    // is open), so its action is made here, over copies taken at the tap and a copy of the store.
    function askRevokeLend(id, name, keyless) {
        const store = shares
        const lendId = String(id)
        view.confirmPop.title = keyless ? "Πάρε πίσω το παλιό μοίρασμα «" + name + "»;"
                                        : "Ανάκληση όλου του μοιράσματος «" + name + "»;"
        view.confirmPop.body = keyless
            ? "Δεν μπορούσε να σερβίρει κανέναν έτσι κι αλλιώς (φτιάχτηκε πριν από αυτή την έκδοση). Θα βγει από τη λίστα· φτιάξε νέο μοίρασμα να το αντικαταστήσεις."
            : "Όλες οι συσκευές χάνουν την πρόσβαση μονομιάς και ο σύνδεσμος πεθαίνει. Η μουσική σου δεν πειράζεται· απλώς κανείς δεν τη βλέπει πια από δω. Μη αναστρέψιμο· φτιάχνεις νέο μοίρασμα αν αλλάξεις γνώμη."
        view.confirmPop.okLabel = keyless ? "Πάρ' το πίσω" : "Ανάκληση"
        view.confirmPop.act = function() { store.revoke(lendId) }
        view.confirmPop.open()
    }
    function askRevokeDevice(id, key) {
        const store = shares
        const lendId = String(id)
        const deviceKey = String(key)
        view.confirmPop.title = "Να διώξω αυτή τη συσκευή;"
        view.confirmPop.body = "Θα χάσει αμέσως την πρόσβαση σε αυτό το μοίρασμα, και ό,τι κατεβάζει τώρα κόβεται. Οι άλλες συσκευές μένουν. Μπορείς να τον ξανακαλέσεις με νέο σύνδεσμο όποτε θες."
        view.confirmPop.okLabel = "Διώξ' το"
        view.confirmPop.act = function() { store.revokeGuest(lendId, deviceKey) }
        view.confirmPop.open()
    }
    function askRevokePerson(id, label, devices) {
        const store = shares
        const lendId = String(id)
        const unlabelled = label === "—"
        var keys = []
        for (var i = 0; i < (devices || []).length; ++i)
            keys.push(String(devices[i].key))
        view.confirmPop.title = unlabelled ? "Να διώξω τις συσκευές χωρίς όνομα;" : "Να διώξω τον/την " + label + ";"
        view.confirmPop.body = "Όλες αυτές οι συσκευές (" + keys.length + ") χάνουν αμέσως την πρόσβαση σε αυτό το μοίρασμα. Μπορείς να "
            + (unlabelled ? "τις" : "τον/την") + " ξανακαλέσεις με νέο σύνδεσμο όποτε θες."
        view.confirmPop.okLabel = "Διώξ' τες"
        view.confirmPop.act = function() { store.revokeGuests(lendId, keys) }
        view.confirmPop.open()
    }
    // A further link for a lend; `name` goes in as the popup's prefill, never its own name.
    function sendLink(id, name, nameFirst) {
        const pop = view.linkPop
        if (!pop)
            return
        if (nameFirst) {
            pop.prefill = name
            pop.shareId = id
        } else {
            pop.shareId = id
            pop.prefill = name
        }
        pop.open()
    }

    ShareCreate {
        id: shareWizard
        objectName: "shareWizard"
        window: shareSection.view.window
    }

    Text {
        objectName: "lendingHeading"
        text: "LENDING"
        textFormat: Text.PlainText
        color: shareSection.window.gold
        font.family: shareSection.window.body
        font.pixelSize: Sz.t14
        font.letterSpacing: 3
    }
    Text {
        objectName: "lendingDescription"
        width: shareSection.width
        text: "Lend friends and family read-only access to chosen folders or records. They can browse, listen and download, but never delete, rename or move, and you can take it back any time. Your computer must be on: a lend is a window onto this machine, not a copy in the cloud."
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: shareSection.window.dim
        font.family: shareSection.window.body
        font.pixelSize: Sz.t14
    }
    Column {
        objectName: "ownerBlock"
        width: shareSection.width
        spacing: 7
        topPadding: 4
        Text {
            text: "HOW YOUR FRIENDS SEE YOU"
            textFormat: Text.PlainText
            color: Pal.gold11
            font.family: shareSection.window.mono
            font.pixelSize: Sz.t9
            font.letterSpacing: 1.5
        }
        TextField {
            id: ownerNameField
            objectName: "ownerNameField"
            width: parent.width
            // Set, not bound: a binding would overwrite what is being typed whenever the stored
            // name changes; the handler below follows it while the field is not in use.
            Component.onCompleted: text = remote.ownerName
            color: shareSection.window.parchment
            font.family: shareSection.window.body
            font.pixelSize: Sz.t16
            placeholderText: "e.g. Lefteris's music. Left empty they see “a friend's library”"
            placeholderTextColor: Pal.gold03
            background: Rectangle { color: Pal.ink04; radius: 8; border.width: 1; border.color: Pal.ink49 }
            // Written when editing ends, never per keystroke: every change is a settings write.
            onAccepted: remote.ownerName = text
            onEditingFinished: remote.ownerName = text
            VeFieldMenu { field: ownerNameField }
            Connections {
                target: remote
                function onOwnerNameChanged() {
                    if (!ownerNameField.activeFocus)
                        ownerNameField.text = remote.ownerName
                }
            }
        }
        Text {
            width: parent.width
            text: "This is the name on the door of every library you lend, never this computer's name, and never the note you write when you send a link."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: shareSection.window.dim
            font.family: shareSection.window.body
            font.pixelSize: Sz.t12
        }
    }

    Repeater {
        id: cards
        objectName: "lendCards"
        model: shareSection.lends
        // The first cards fill the screen at once; the others are built over the next frames,
        // so that a long list of lends does not hold the group's first frame.
        delegate: Loader {
            id: cardSlot
            required property var modelData
            required property int index
            width: shareSection.width
            asynchronous: index >= shareSection.cardsAtOnce
            sourceComponent: SettingsLendingCard {
                modelData: cardSlot.modelData
                window: shareSection.window
                section: shareSection
                width: shareSection.width
            }
        }
    }

    Text {
        objectName: "lendingError"
        visible: shareSection.lastError !== ""
        width: shareSection.width
        text: shareSection.lastError
        textFormat: Text.PlainText
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        color: Pal.red14
        font.family: shareSection.window.body
        font.pixelSize: Sz.t14
    }
    Row {
        spacing: 12
        topPadding: 4
        VeShareBtn {
            objectName: "newLend"
            window: shareSection.window
            gold: true
            label: "+ Νέο μοίρασμα"
            onClicked: shareWizard.openFresh()
        }
    }
}
