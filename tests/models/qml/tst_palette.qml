import QtQuick
import QtTest
import "qrc:/VelmoraUi"

TestCase {
    name: "Palette"

    function test_aliasesShowTheirTarget() {
        compare(Pal.ink04, Pal.ink17)
        compare(Pal.ink17.toString(), "#1a1208")
        compare(Pal.gold18, Pal.gold24)
        compare(Pal.gold18.toString(), "#c9a25a")
    }

    function test_canvasStrings() {
        compare(Pal.lcd02.toString(), "#0c1b1d")
    }

    function test_backdropIsBlackAtAlphaBb() {
        fuzzyCompare(Pal.veil07.a, 0xbb / 255, 0.001)
        compare(Pal.veil07.r, 0)
        compare(Pal.veil07.g, 0)
        compare(Pal.veil07.b, 0)
        compare(Pal.veil01.a, 0)
        fuzzyCompare(Pal.veil05.a, 0xcc / 255, 0.001)
        // The first-run card's backdrop takes presses and darkens nothing: eight digits read alpha first.
        compare(Pal.veil09.a, 0)
    }
}
