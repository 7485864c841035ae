// The window's notice bars over stand-ins for the engine and the catalogue's program notice, and
// the real problem reporter, which found the marker of a run that ended badly.
import QtQuick
import QtTest

TestCase {
    id: test
    name: "NoticeBars"
    when: windowShown
    property var win: null

    function initTestCase() {
        var component = Qt.createComponent("qrc:/VelmoraUi/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        verify(win !== null)
        win.width = 880
        tryCompare(win, "visible", true)
    }

    function cleanupTestCase() {
        win.destroy()
    }

    function bar(name) {
        return findChild(win.contentItem, name)
    }

    function test_1_endedBadlyBarAndItsDismissal() {
        var ended = bar("endedBadlyBar")
        verify(ended.visible)
        // In a band of its own under the title bar: the screens start below it.
        compare(ended.y, win.chromeTop + 8)
        compare(win.screensTop, ended.y + ended.height + 8)
        mouseClick(findChild(ended, "notNow"))
        verify(!problemReport.endedBadly)
        verify(!ended.visible)
        compare(win.screensTop, win.chromeTop)
    }

    function test_2_dopQuestionWhilePlayingOrPausedAsDoP() {
        var dop = bar("dopAskBar")
        verify(!dop.visible)
        engine.dopQuestion = "your DAC"
        engine.fmtPath = "DoP"
        verify(!dop.visible) // neither playing nor paused
        engine.paused = true
        verify(dop.visible)
        compare(dop.y, 54)
        verify(dop.z > bar("endedBadlyBar").z)
        mouseClick(findChild(dop, "dopNo"))
        compare(engine.lastAnswer, 0)
        mouseClick(findChild(dop, "dopYes"))
        compare(engine.lastAnswer, 1)
        // A click on the bare bar goes nowhere else and answers nothing.
        engine.lastAnswer = -1
        mouseClick(dop, 2, 2, Qt.RightButton)
        compare(engine.lastAnswer, -1)
        engine.fmtPath = "PCM"
        verify(!dop.visible)
        engine.dopQuestion = ""
    }

    function test_3_securityLine() {
        var line = bar("securityLine")
        verify(!line.visible)
        mbdl.appPage = "https://example.invalid/release"
        mbdl.appLatest = "1.2.3"
        mbdl.appFromPackage = false
        mbdl.appInsecure = true
        verify(line.visible)
        compare(line.y, 46)
        compare(findChild(line, "securityLink").text, "Get 1.2.3 ›")
        mbdl.appFromPackage = true
        compare(findChild(line, "securityLink").text, "Update it with your package manager ›")
        mouseClick(findChild(line, "securityCross"))
        verify(win.securityLineClosed)
        verify(!line.visible)
    }

    function test_4_saveNoteWrapsAndClearsOnATap() {
        var box = bar("saveNoteBox")
        verify(!box.visible)
        win.saveNote = "<b>not bold</b> " + "a refused save of a long message ".repeat(12)
        verify(box.visible)
        compare(box.width, win.width - 48)
        verify(box.height > 40) // wrapped onto several lines
        compare(win.contentItem.height - (box.y + box.height), 96)
        mouseClick(box)
        compare(win.saveNote, "")
        verify(!box.visible)
    }
}
