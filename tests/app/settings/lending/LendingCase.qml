// What every lending test shares: a settings screen built afresh over the stand-ins, the search
// for a named object, the lending group opened, and lend records made from a few changed fields.
import QtQuick
import QtTest
import "qrc:/VelmoraUi"
import "../qml"

TestCase {
    id: lcase
    when: windowShown
    property Item stage: null
    property var view: null

    property Component screenComp: Component {
        Settings { window: host; anchors.fill: parent }
    }
    readonly property StandInWindow host: StandInWindow {}

    // Items and popups alike, through visual children, QObject children and a popup's content.
    function find(obj, name) {
        if (!obj)
            return null
        if (obj.objectName === name)
            return obj
        var kids = []
        if (obj.children)
            for (var i = 0; i < obj.children.length; ++i)
                kids.push(obj.children[i])
        if (obj.contentItem && obj.contentItem !== obj)
            kids.push(obj.contentItem)
        if (obj.data)
            for (var d = 0; d < obj.data.length; ++d)
                if (kids.indexOf(obj.data[d]) < 0)
                    kids.push(obj.data[d])
        for (var k = 0; k < kids.length; ++k) {
            var f = find(kids[k], name)
            if (f)
                return f
        }
        return null
    }
    function findAll(obj, name, out) {
        out = out || []
        if (!obj)
            return out
        if (obj.objectName === name && out.indexOf(obj) < 0)
            out.push(obj)
        var kids = obj.children || []
        for (var i = 0; i < kids.length; ++i)
            findAll(kids[i], name, out)
        return out
    }

    function resetStandIns(lending) {
        remote.reset()
        remote.resetOwnerName()
        remote.sharingEnabled = lending
        shares.reset()
        host.screen = "settings"
    }
    function screen() {
        view = createTemporaryObject(screenComp, stage)
        verify(view)
        return view
    }
    // The lending group on screen, built from `lends`; returns the section.
    function enter(lends) {
        if (lends !== undefined)
            shares.lends = lends
        if (!view)
            screen()
        view.openGroup("lending")
        var loader = find(view, "lendingLoader")
        verify(loader)
        verify(loader.item)
        verify(loader.visible)
        return loader.item
    }
    function linkPop() {
        return view ? view.linkPop : null
    }

    // A lend as the store lists it: a live folders lend nobody joined, with `over` laid on it.
    function lend(over) {
        var r = {
            id: "a1", name: "Για τη Μαρία", kind: "folders", keyless: false, albums: 3,
            what: "3 δίσκοι", days: 20, soon: false, allowDownload: true, allowRadio: false,
            quotaBytes: 107374182400, quotaH: "100 GB", usedTodayBytes: 0, usedTodayH: "0 B",
            people: [], guestCount: 0
        }
        for (var k in over)
            r[k] = over[k]
        return r
    }
    function device(key, over) {
        var d = { name: "Pixel", seen: 0, key: key, gotBytes: 0, gotH: "0 B", seenH: "μόλις τώρα", stale: false, online: false }
        for (var k in over)
            d[k] = over[k]
        return d
    }
    function person(label, devices, totalH) {
        return { label: label, devices: devices, totalBytes: 0, totalH: totalH || "0 B" }
    }
    function withPeople(over, people) {
        var n = 0
        for (var i = 0; i < people.length; ++i)
            n += people[i].devices.length
        over.people = people
        over.guestCount = n
        return lend(over)
    }
    // The card of one lend, or null.
    function card(section, id) {
        var cs = cardsOf(section)
        for (var i = 0; i < cs.length; ++i)
            if (cs[i].shareId === id)
                return cs[i]
        return null
    }
    function cardsOf(section) {
        var rep = find(section, "lendCards")
        var out = []
        // Each card stands in a slot of its own, built at once for the first few.
        for (var i = 0; i < rep.count; ++i)
            out.push(rep.itemAt(i).item)
        return out
    }
    function confirm() {
        return view.confirmPop
    }
    function press(item) {
        verify(item, "nothing to press")
        verify(item.visible, item.objectName + " is hidden")
        mouseClick(item)
    }
}
