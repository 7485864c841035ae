// Whom the phone's now-playing line points at: the comparison key of a name, and the performer
// redirected to the composer only when the performer's key is a real part of the composer's.
#include "remote/server/nowplayingcredits.h"
#include "testmain.h"

using velmora::creditKey;
using velmora::nowPlayingCredits;

// Both tables hold plain strings, so a new case needs one row and no code. The keys table pins
// down creditKey alone; the credits table then relies on those keys for each match.
class TestNowPlayingCredits : public QObject
{
    Q_OBJECT

private slots:
    void keys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("blanks and case") << "Herbert von Karajan" << "herbertvonkarajan";
        QTest::newRow("punctuation") << "AC/DC & the_Band's (live)!" << "acdcthebandslive";
        QTest::newRow("digits kept, symbols dropped") << "Op. 27 \u2116 2 \u00a9 1999" << "op2721999";
        QTest::newRow("letters above ASCII") << "Bj\u00f6rk Gu\u00f0mundsd\u00f3ttir" << "bj\u00f6rkgu\u00f0mundsd\u00f3ttir";
        // U+2163 is a Roman numeral four, a number in letter form. It stays and is lowered to
        // U+2173, so the filter must accept more than letters and decimal digits.
        QTest::newRow("a number that is no digit") << "Symphony \u2163" << "symphony\u2173";
        QTest::newRow("han letters") << "\u5742\u672c \u9f8d\u4e00" << "\u5742\u672c\u9f8d\u4e00";
        // Lower-casing alone would leave the final sigma U+03C2 as it is; the key must turn it
        // into U+03C3.
        QTest::newRow("final sigma as sigma") << "\u039c\u03af\u03ba\u03b7\u03c2" << "\u03bc\u03af\u03ba\u03b7\u03c3";
        // The letter takes two UTF-16 units, so a filter that looks at single QChars would drop
        // it. The literal is split before "bc" because b and c would otherwise be read as part of
        // the hex escape.
        QTest::newRow("beyond the BMP: a letter stays, an emoji goes")
                << QString::fromUtf8("\xf0\x9d\x94\x84" "bc \xf0\x9f\x98\x80") << QString::fromUtf8("\xf0\x9d\x94\x84" "bc");
        QTest::newRow("nothing left") << " -- ... " << "";
        QTest::newRow("empty") << "" << "";
    }
    void keys()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(creditKey(name), key);
    }

    void credits_data()
    {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("composer");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("composerShown");
        QTest::newRow("no composer") << "Glenn Gould" << "" << "Glenn Gould" << false;
        QTest::newRow("unrelated names") << "Glenn Gould" << "Johann Sebastian Bach" << "Glenn Gould" << true;
        // "bach" has four characters and lies in "johannsebastianbach", so the line points at the
        // composer, who then needs no place of his own.
        QTest::newRow("short form of the composer") << "Bach" << "Johann Sebastian Bach" << "Johann Sebastian Bach" << false;
        QTest::newRow("short form, other case") << "ORFF" << "carl orff" << "carl orff" << false;
        QTest::newRow("three characters never redirect") << "Sun" << "Sun Ra" << "Sun" << true;
        QTest::newRow("two characters") << "Ax" << "Emanuel Ax" << "Ax" << true;
        // Both names give "jsbach". Equal keys do not redirect: the artist's own spelling stays
        // and the composer is hidden as a repeat.
        QTest::newRow("same key") << "J.S. Bach" << "JS Bach" << "J.S. Bach" << false;
        QTest::newRow("composer within the artist") << "Berliner Philharmoniker & Karajan" << "Karajan"
                                                    << "Berliner Philharmoniker & Karajan" << false;
        QTest::newRow("composer of punctuation only") << "Glenn Gould" << "--" << "Glenn Gould" << false;
        // An empty key is contained in any string, so an empty artist must be kept from matching.
        QTest::newRow("no artist") << "" << "Arvo P\u00e4rt" << "" << true;
        // The upper-case name lowers to a plain sigma at its end, the composer's ends in a final one.
        QTest::newRow("final sigma matches sigma")
                << "\u0398\u0395\u039f\u0394\u03a9\u03a1\u0386\u039a\u0397\u03a3"
                << "\u039c\u03af\u03ba\u03b7\u03c2 \u0398\u03b5\u03bf\u03b4\u03c9\u03c1\u03ac\u03ba\u03b7\u03c2"
                << "\u039c\u03af\u03ba\u03b7\u03c2 \u0398\u03b5\u03bf\u03b4\u03c9\u03c1\u03ac\u03ba\u03b7\u03c2" << false;
    }
    void credits()
    {
        QFETCH(QString, artist);
        QFETCH(QString, composer);
        QFETCH(QString, target);
        QFETCH(bool, composerShown);
        QVariantMap map{{"artist", artist}, {"composer", composer}, {"title", "Kept"}};
        nowPlayingCredits(map);
        QCOMPARE(map.value("artistTarget").toString(), target);
        // toString() and toBool() convert from other types, so the stored types are checked
        // separately.
        QCOMPARE(map.value("artistTarget").typeId(), QMetaType::QString);
        QCOMPARE(map.value("composerShown").typeId(), QMetaType::Bool);
        QCOMPARE(map.value("composerShown").toBool(), composerShown);
        QCOMPARE(map.value("title").toString(), QStringLiteral("Kept"));
        // Three entries went in and two were added.
        QCOMPARE(map.size(), 5);
    }

    // A map without the two names still gets both keys, so a phone never reads a stale pair.
    void emptyMapGetsBothKeys()
    {
        QVariantMap map;
        nowPlayingCredits(map);
        QCOMPARE(map, (QVariantMap{{"artistTarget", QString()}, {"composerShown", false}}));
    }
};

VELMORA_TEST_MAIN(TestNowPlayingCredits)
#include "tst_nowplayingcredits.moc"
