import QtQuick
import "tracklist.js" as Tl

// The three folded rows under the tracklist, always in this order: the versions, the CDs of the box
// and the other albums with this music; each a head with its contents under it.
Column {
    id: folds
    required property var page
    readonly property var versionsInfo: page.versionsInfo
    readonly property var wi: page.worksInfo
    readonly property alias foldVersions: foldVersions
    readonly property alias foldBox: foldBox
    readonly property alias foldOthers: foldOthers
    topPadding: 18

    // The page measures its scroll to a fold at once, before the next frame would lay it out.
    function layoutNow() {
        boxGrid.layoutNow()
        if (othersLoader.item)
            othersLoader.item.layoutNow()
        forceLayout()
    }

    FoldHead {
        id: foldVersions
        objectName: "foldVersions"
        window: folds.page.window
        visible: folds.versionsInfo.badgeKind !== ""
        label: folds.versionsInfo.badgeKind === "cds" ? folds.versionsInfo.badgeN + " CDS"
                                                      : "VERSIONS · " + folds.versionsInfo.badgeN
        open: folds.versionsInfo.open
        onToggled: folds.versionsInfo.open ? folds.versionsInfo.open = false : folds.page.openFold("versions")
    }
    VersionsList {
        id: versionsList
        objectName: "versionsList"
        window: folds.page.window
        versionsInfo: folds.versionsInfo
        width: parent.width
        visible: folds.versionsInfo.open && folds.versionsInfo.groups.length > 0
    }
    FoldHead {
        id: foldBox
        objectName: "foldBox"
        window: folds.page.window
        visible: folds.versionsInfo.box !== null
        label: Tl.boxLabel(folds.versionsInfo.box, folds.versionsInfo.boxHere)
        open: folds.versionsInfo.boxOpen
        onToggled: folds.versionsInfo.boxOpen ? folds.versionsInfo.boxOpen = false : folds.page.openFold("box")
    }
    BoxContents {
        id: boxGrid
        objectName: "boxGrid"
        window: folds.page.window
        versionsInfo: folds.versionsInfo
        width: parent.width
        visible: folds.versionsInfo.boxOpen && folds.versionsInfo.box !== null
    }
    FoldHead {
        id: foldOthers
        objectName: "foldOthers"
        window: folds.page.window
        readonly property int n: folds.wi && folds.wi.others ? folds.wi.others.length : 0
        visible: n > 0
        label: Tl.othersLabel(n)
        open: !!folds.wi && folds.wi.othersOpen
        onToggled: folds.wi.othersOpen ? folds.wi.othersOpen = false : folds.page.openFold("others")
    }
    // Sized by the list's implicit height: the people below move by exactly the list.
    Loader {
        id: othersLoader
        objectName: "othersLoader"
        property bool perfMode: false
        width: parent.width
        active: !!folds.wi && folds.wi.othersOpen
        height: item ? item.implicitHeight : 0
        sourceComponent: folds.page.worksListComp
    }
}
