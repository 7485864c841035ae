import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/VelmoraUi"

// The shared controls: the scroll bar's handle floor, the field menu's entries, the menu items'
// look before their window exists.
Item {
    width: 600
    height: 400

    Flickable {
        id: flick
        width: 100
        contentHeight: 41 * 30
        ScrollBar.vertical: VeScrollBar { id: bar }
    }
    TextField {
        id: field
        width: 200
        y: 200
        VeFieldMenu { id: fieldMenu; field: field }
    }
    TextField {
        id: link
        width: 200
        y: 260
        readOnly: true
        text: "https://example.invalid/x"
        VeFieldMenu { id: linkMenu; field: link }
    }
    VeMenu {
        id: looseMenu
        VeMenuItem { id: loose; text: "Loose" }
    }

    TestCase {
        name: "Controls"
        when: windowShown


        function test_scrollBarHandleFloor_data() {
            return [{ tag: "140 px", h: 140, floor: 40 / 140 },
                    { tag: "1000 px", h: 1000, floor: 0.06 },
                    { tag: "30 px", h: 30, floor: 1 }]
        }
        function test_scrollBarHandleFloor(data) {
            flick.height = data.h
            fuzzyCompare(bar.minimumSize, data.floor, 1e-9)
            compare(bar.implicitWidth, 16)
        }

        function test_fieldMenuEntries() {
            field.text = ""
            var menu = fieldMenu.menu
            compare(menu.count, 4)
            verify(!menu.itemAt(0).enabled) // Cut
            verify(!menu.itemAt(1).enabled) // Copy
            compare(menu.itemAt(2).enabled, field.canPaste)
            verify(!menu.itemAt(3).enabled) // Select all
            field.text = "abc"
            field.selectAll()
            verify(menu.itemAt(0).enabled)
            verify(menu.itemAt(1).enabled)
            verify(menu.itemAt(3).enabled)
            // A read-only field copies but never cuts.
            link.selectAll()
            var lm = linkMenu.menu
            verify(!lm.itemAt(0).enabled)
            verify(lm.itemAt(1).enabled)
        }

        function test_rightClickKeepsTheFieldsFocus() {
            field.forceActiveFocus()
            field.text = "half typed"
            mouseClick(field, 20, field.height / 2, Qt.RightButton)
            var menu = fieldMenu.menu
            tryVerify(function() { return menu.opened })
            verify(field.activeFocus)
            menu.close()
            verify(field.activeFocus)
            compare(field.text, "half typed")
        }

        function test_menuItemBeforeItsWindow() {
            compare(loose.contentItem.color, Pal.paper07)
            compare(loose.contentItem.font.family, "DejaVu Sans")
            compare(loose.implicitHeight, 34)
        }
    }
}
