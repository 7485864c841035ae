// The simple page's card: what it declares goes under its sentence, its own height, and the glyph
// each icon draws (probed at points only one of the four drawings covers).
import QtQuick
import QtTest
import "qrc:/VelmoraUi"

Item {
    id: top
    width: 600
    height: 400

    SimpleWindow { id: host }

    Component {
        id: cardComp
        SimpleCard {
            window: host
            width: 400
            height: 300
            title: "Your music"
            blurb: "One sentence."
            Rectangle { objectName: "first"; width: 10; height: 40 }
            Rectangle { objectName: "second"; width: 10; height: 30 }
        }
    }

    TestCase {
        name: "SimpleCard"
        when: windowShown

        function find(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            var kids = item.children || []
            for (var i = 0; i < kids.length; ++i) {
                var f = find(kids[i], name)
                if (f)
                    return f
            }
            return null
        }

        function test_contentGoesUnderTheSentence() {
            var card = createTemporaryObject(cardComp, top)
            var body = find(card, "scBody")
            compare(body.x, 28)
            compare(body.y, 70)
            compare(body.width, 400 - 56)
            var blurb = find(card, "scBlurb"), first = find(card, "first"), second = find(card, "second")
            compare(first.parent, body)
            compare(second.parent, body)
            compare(first.y, blurb.y + blurb.height + 14)
            compare(second.y, first.y + 40 + 14)
            compare(card.wantH, 70 + body.height + 26)
            compare(body.height, blurb.height + 14 + 40 + 14 + 30)
            var title = find(card, "scTitle")
            compare(title.x, 68)
            verify(Math.abs(title.y + title.height / 2 - 40) <= 0.5, "the title is centred on the glyph")
        }

        function isGold(c) {
            var g = host.gold
            return Math.abs(c.r - g.r) < 0.2 && Math.abs(c.g - g.g) < 0.2 && Math.abs(c.b - g.b) < 0.2
        }

        // Probes in the canvas's own pixels: the folder's floor, the loudspeaker's left side, the
        // phone's home bar (which the loudspeaker's lower driver also crosses), the dot between the waves.
        function test_glyph_data() {
            return [
                { tag: "folder", icon: "folder", gold: ["floor"] },
                { tag: "sound", icon: "sound", gold: ["side", "bar"] },
                { tag: "phone", icon: "phone", gold: ["bar"] },
                { tag: "radio", icon: "radio", gold: ["dot"] },
                { tag: "empty", icon: "", gold: ["dot"] },
                { tag: "unknown", icon: "garden", gold: ["dot"] }
            ]
        }
        function test_glyph(data) {
            var card = createTemporaryObject(cardComp, top, { icon: data.icon })
            var glyph = find(card, "scGlyph")
            compare(glyph.x, 28)
            compare(glyph.y, 27)
            tryVerify(function() { return glyph.available })
            var probes = { floor: [13, 21], side: [5, 12], bar: [13, 19], dot: [13, 13] }
            var first = probes[data.gold[0]]
            var img = null
            tryVerify(function() { img = grabImage(glyph); return isGold(img.pixel(first[0], first[1])) }, 2000, "painted")
            for (var k in probes)
                compare(isGold(img.pixel(probes[k][0], probes[k][1])), data.gold.indexOf(k) >= 0, k)
        }
    }
}
