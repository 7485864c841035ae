import QtQuick
import QtQuick.Controls

// The wizard's second step: the rules the share will carry, the owner's name once, how many
// devices the invitation admits, and the terms; its button creates the share.
Column {
    id: rules
    required property var wiz
    readonly property var window: wiz.window
    spacing: 10

    // The owner's name as typed; the remote trims it and keeps its first 60 characters.
    function storeOwnerName() {
        remote.ownerName = ownerNameWiz.text
    }
    function make() {
        // A name typed just before the tap has not finished editing yet: store it first.
        if (remote.ownerName === "" && ownerNameWiz.text !== "")
            storeOwnerName()
        wiz.doCreate()
    }

    ShareCreate.FixedToggle {
        objectName: "downloadRule"
        width: rules.width
        body: rules.window.body
        title: "Επιτρέπεται κατέβασμα"
        sub: "ο φίλος μπορεί να κρατά αντίγραφα"
        on: true
        tip: "Πάντα ενεργό σήμερα· δεν υπάρχει ακόμη τρόπος να το σβήσεις ανά μοίρασμα (έρχεται με το βήμα 5)."
    }
    ShareCreate.LiveToggle {
        objectName: "radioRule"
        width: rules.width
        body: rules.window.body
        title: "Επιτρέπεται ραδιόφωνο"
        sub: "μόνο σε μοίρασμα ΟΛΗΣ της βιβλιοθήκης"
        on: rules.wiz.allowRadio
        live: rules.wiz.scopeMode === 0
        tip: rules.wiz.scopeMode === 0
            ? "Ο φίλος σου θα μπορεί να αφήνει τη μουσική να συνεχίζει μόνη της, από ΤΗ ΔΙΚΗ ΣΟΥ βιβλιοθήκη. Ο σταθμός του είναι δικός του: δεν βλέπει τι ακούς εσύ, και δεν αλλάζει τη δική σου βραδιά."
            : "Σβηστό γιατί δεν είναι όλη η βιβλιοθήκη. Το ραδιόφωνο διαλέγει από ΟΛΟΥΣ τους δίσκους· σε περιορισμένο μοίρασμα δεν υπάρχει."
        onToggled: rules.wiz.allowRadio = !rules.wiz.allowRadio
    }
    Row {
        width: rules.width
        spacing: 9
        ShareCreate.FixedToggle {
            objectName: "expiryRule"
            width: (parent.width - 9) / 2
            body: rules.window.body
            title: "Λήγει"
            sub: "σε 30 μέρες"
            on: true
            tip: "Μόνο 30 μέρες υποστηρίζονται σήμερα· προσαρμόσιμη λήξη έρχεται με το βήμα 5."
        }
        ShareCreate.FixedToggle {
            objectName: "quotaRule"
            width: (parent.width - 9) / 2
            body: rules.window.body
            title: "Όριο/μέρα"
            sub: "100 GB"
            on: true
            tip: "Γενναιόδωρο, σταθερό ταβάνι σήμερα· ρυθμιζόμενο ανά μοίρασμα έρχεται με το βήμα 5."
        }
    }

    Column {
        objectName: "ownerNameBlock"
        width: rules.width
        spacing: 6
        topPadding: 4
        visible: remote.ownerName === ""
        Text {
            text: "ΠΩΣ ΘΑ ΣΕ ΒΛΕΠΟΥΝ"
            textFormat: Text.PlainText
            color: Pal.gold11
            font.family: rules.window.mono
            font.pixelSize: Sz.t9
            font.letterSpacing: 1.5
        }
        TextField {
            id: ownerNameWiz
            objectName: "ownerNameWiz"
            width: parent.width
            placeholderText: "π.χ. Μουσική του Λευτέρη"
            placeholderTextColor: Pal.gold03
            color: rules.window.parchment
            font.family: rules.window.body
            font.pixelSize: Sz.t15
            background: Rectangle {
                color: Pal.ink04
                radius: 8
                border.width: 1
                border.color: Pal.ink49
            }
            onEditingFinished: rules.storeOwnerName()
            onAccepted: rules.storeOwnerName()
            VeFieldMenu { field: ownerNameWiz }
        }
        Text {
            width: parent.width
            text: "Το όνομα στην πόρτα τους, όχι το όνομα αυτού του υπολογιστή, κι όχι το σημείωμα που γράφεις όταν στέλνεις σύνδεσμο. Άδειο: «a friend's library»."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            lineHeight: 1.35
            color: Pal.gold27
            font.family: rules.window.body
            font.pixelSize: Sz.t12
        }
    }

    Text {
        topPadding: 4
        text: "ΔΕΧΕΤΑΙ ΕΩΣ"
        textFormat: Text.PlainText
        color: Pal.gold11
        font.family: rules.window.mono
        font.pixelSize: Sz.t9
        font.letterSpacing: 1.5
    }
    Row {
        spacing: 12
        Rectangle {
            objectName: "capMinus"
            width: 30
            height: 30
            radius: 8
            color: Pal.ink04
            border.width: 1
            border.color: Pal.ink58
            Text {
                anchors.centerIn: parent
                text: "\u2212"
                textFormat: Text.PlainText
                color: Pal.gold24
                font.pixelSize: Sz.t16
            }
            TapHandler { onTapped: rules.wiz.deviceCap = Math.max(1, rules.wiz.deviceCap - 1) }
        }
        Rectangle {
            width: 40
            height: 30
            color: Pal.ink04
            border.width: 1
            border.color: Pal.ink58
            Text {
                objectName: "capValue"
                anchors.centerIn: parent
                text: String(rules.wiz.deviceCap)
                textFormat: Text.PlainText
                color: Pal.paper13
                font.family: rules.window.mono
                font.pixelSize: Sz.t14
            }
        }
        Rectangle {
            objectName: "capPlus"
            width: 30
            height: 30
            radius: 8
            color: Pal.ink04
            border.width: 1
            border.color: Pal.ink58
            Text {
                anchors.centerIn: parent
                text: "+"
                textFormat: Text.PlainText
                color: Pal.gold24
                font.pixelSize: Sz.t16
            }
            TapHandler { onTapped: rules.wiz.deviceCap = Math.min(5, rules.wiz.deviceCap + 1) }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "συσκευές"
            textFormat: Text.PlainText
            color: Pal.gold27
            font.family: rules.window.body
            font.pixelSize: Sz.t14
        }
    }
    Text {
        width: rules.width
        topPadding: 2
        text: "Το Velmora ποτέ δεν εκτελεί αρχεία που κατεβαίνουν· μόνο τα αποθηκεύει. Εκτελέσιμα (.exe/.apk/.sh…) δεν εντοπίζονται ακόμη αυτόματα εδώ."
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        lineHeight: 1.35
        color: Pal.gold27
        font.family: rules.window.body
        font.pixelSize: Sz.t12
    }

    Rectangle {
        objectName: "termsBox"
        width: rules.width
        height: tosCol.implicitHeight + 22
        radius: 11
        color: Pal.red02
        border.width: 1
        border.color: Pal.red05
        Row {
            id: tosCol
            x: 12
            y: 11
            width: parent.width - 24
            spacing: 10
            Rectangle {
                objectName: "termsCheck"
                width: 19
                height: 19
                radius: 5
                border.width: 1.5
                border.color: Pal.red13
                color: rules.wiz.tosAccepted ? Pal.red13 : "transparent"
                Text {
                    anchors.centerIn: parent
                    visible: rules.wiz.tosAccepted
                    text: "✓"
                    textFormat: Text.PlainText
                    color: Pal.red01
                    font.pixelSize: Sz.t12
                }
                TapHandler { onTapped: rules.wiz.tosAccepted = !rules.wiz.tosAccepted }
            }
            Text {
                objectName: "termsText"
                width: parent.width - 29
                text: "Είμαι αποκλειστικά υπεύθυνος/η για τη νομιμότητα όσων μοιράζομαι. Το Velmora δεν φιλοξενεί, δεν ελέγχει και δεν διακινεί τα αρχεία μου."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                lineHeight: 1.35
                color: Pal.gold27
                font.family: rules.window.body
                font.pixelSize: Sz.t12
                TapHandler { onTapped: rules.wiz.tosAccepted = !rules.wiz.tosAccepted }
            }
        }
    }
    Text {
        objectName: "createError"
        width: rules.width
        topPadding: 2
        visible: rules.wiz.createError !== ""
        text: rules.wiz.createError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Pal.red13
        font.family: rules.window.body
        font.pixelSize: Sz.t13
    }
    Rectangle {
        objectName: "createBtn"
        width: rules.width
        height: 40
        radius: 19
        color: rules.wiz.tosAccepted ? Pal.gold24 : Pal.ink37
        Text {
            anchors.centerIn: parent
            text: "Φτιάξε τον σύνδεσμο →"
            textFormat: Text.PlainText
            color: rules.wiz.tosAccepted ? Pal.ink17 : Pal.gold03
            font.family: rules.window.body
            font.pixelSize: Sz.t15
        }
        HoverHandler { cursorShape: rules.wiz.tosAccepted ? Qt.PointingHandCursor : Qt.ArrowCursor }
        TapHandler {
            enabled: rules.wiz.tosAccepted
            onTapped: rules.make()
        }
    }
    Text {
        objectName: "backLink"
        anchors.horizontalCenter: parent.horizontalCenter
        topPadding: 2
        text: "← πίσω"
        textFormat: Text.PlainText
        color: Pal.grey04
        font.family: rules.window.mono
        font.pixelSize: Sz.t11
        TapHandler { onTapped: rules.wiz.step = 1 }
    }
}
