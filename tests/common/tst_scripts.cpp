/*
 * Checks how text is sorted by script, turned into romanised keys, and matched against the
 * patterns for placeholder names and edition words. A slot with a _data partner runs once per row
 * of that table, and QFETCH reads the columns by name and type, so a column and its fetch must
 * change together. Several rows hold invalid UTF-8, so script and key inputs are raw QByteArray
 * values passed on through bytes(). The slots share no state.
 */
#include "common/scripts.h"
#include "testmain.h"
#include "utf8text.h"

#include <QtCore/QRegularExpression>

using namespace velmora::textfold;

using velmora::test::bytes;
using velmora::test::text;
using velmora::test::texts;

namespace {

} // namespace

// The .moc include at the end of the file is needed because this Q_OBJECT class is defined in a
// .cpp file.
class TestScripts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scripts_data();
    void scripts();
    void names();
    void key_data();
    void key();
    void variants_data();
    void variants();
    void placeholderNames_data();
    void placeholderNames();
    void editionNoise_data();
    void editionNoise();
};

// The mask has one bit per script code, 1 << code: Greek (1) gives 2, Cyrillic (2) gives 4, Hebrew
// (3) gives 8 and Arabic (4) gives 16. Latin letters set no bit. The last two values of a row fill
// two columns; they are not a shift.
void TestScripts::scripts_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<int>("script");
    QTest::addColumn<uint>("mask");

    QTest::newRow("empty") << QByteArray() << 0 << 0u;
    QTest::newRow("latin only") << QByteArray("Hello 123") << 0 << 0u;
    QTest::newRow("one greek word makes it greek") << QByteArray("Live in Αθήνα") << 1 << 2u;
    // Hebrew comes first, so the code is 3, while the mask records both scripts: 8 + 2 = 10.
    QTest::newRow("first non-latin letter decides") << QByteArray("שיר Αθήνα") << 3 << 10u;
    QTest::newRow("cyrillic") << QByteArray("Москва") << 2 << 4u;
    QTest::newRow("arabic") << QByteArray("مرحبا") << 4 << 16u;
    QTest::newRow("polytonic greek block") << QByteArray("ὦ") << 1 << 2u;
    QTest::newRow("every script in the mask") << QByteArray("Москва Αθήνα שיר مرحبا") << 2 << 30u;
    // The script looks at the folded text, the mask at the raw bytes.
    QTest::newRow("ohm sign folds to omega") << QByteArray("\xE2\x84\xA6") << 1 << 0u;
    // These three bytes carry the bits of U+03B1, which proper UTF-8 writes as CE B1. The mask
    // counts the letter all the same, but the folded text yields no Greek letter to set the code.
    QTest::newRow("over-long alpha counts only in the mask") << QByteArray("\xE0\x8E\xB1") << 0
                                                             << 2u;
    QTest::newRow("bad bytes belong to no script") << QByteArray("\xCE\xFF\x80") << 0 << 0u;
    // The literal is split because a hex escape takes in every hex digit after it, and the letter
    // a is one. The stray lead byte must not hide the valid alpha that follows.
    QTest::newRow("greek after a cut sequence") << QByteArray("\xCE" "a\xCE\xB1") << 1 << 2u;
}

void TestScripts::scripts()
{
    QFETCH(QByteArray, in);
    QFETCH(int, script);
    QFETCH(uint, mask);
    QCOMPARE(scriptOf(bytes(in)), script);
    QCOMPARE(scriptMask(bytes(in)), mask);
}

void TestScripts::names()
{
    // Codes outside 0 to 4, here -1 and 5, fall back to the same name as 0.
    const struct { int code; const char *name; } cases[] = {
        {-1, "latin"}, {0, "latin"}, {1, "greek"}, {2, "cyrillic"},
        {3, "hebrew"}, {4, "arabic"}, {5, "latin"},
    };
    for (const auto &c : cases)
        QCOMPARE(QByteArray(scriptName(c.code)), QByteArray(c.name));
}

// The artist is looked at first, and the title decides only when the artist is empty or Latin.
// Greek and Cyrillic lead to a key; Hebrew, Arabic and Latin do not.
void TestScripts::key_data()
{
    QTest::addColumn<QByteArray>("artist");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<bool>("applies");
    QTest::addColumn<QString>("key");

    QTest::newRow("greek artist") << QByteArray("Θάλασσα") << QByteArray("Live") << true
                                  << "talasa live";
    QTest::newRow("greek title, order kept") << QByteArray("Live") << QByteArray("Θάλασσα") << true
                                             << "live talasa";
    QTest::newRow("hebrew artist decides") << QByteArray("שיר") << QByteArray("Θάλασσα") << false
                                           << "";
    QTest::newRow("arabic gets no key") << QByteArray("مرحبا") << QByteArray("x") << false << "";
    QTest::newRow("latin gets no key") << QByteArray("Hello") << QByteArray("World") << false
                                       << "";
    QTest::newRow("empty artist, cyrillic title") << QByteArray() << QByteArray("Москва") << true
                                                  << "moskva";
    // The Latin title has its double s squeezed but keeps its h, giving thalasa, whereas the Greek
    // spelling gives talasa.
    QTest::newRow("greek artist romanises a latin title with greek rules")
        << QByteArray("Χάρις") << QByteArray("Thalassa") << true << "xaris thalasa";
    // The bad bytes leave nothing behind: the title comes out empty, and the key has no trailing
    // space.
    QTest::newRow("broken bytes") << QByteArray("\xFF" "Αθήνα") << QByteArray("\xC0") << true
                                  << "atina";
}

void TestScripts::key()
{
    QFETCH(QByteArray, artist);
    QFETCH(QByteArray, title);
    QFETCH(bool, applies);
    QFETCH(QString, key);
    // A known start value shows that a refused call leaves the output string alone.
    std::string out = "untouched";
    QCOMPARE(romanisedKey(bytes(artist), bytes(title), &out), applies);
    QCOMPARE(text(out), applies ? key : QStringLiteral("untouched"));
    QCOMPARE(romanisedKey(bytes(artist), bytes(title)), applies);
}

// The mask says which scripts Latin text may stand for: 2 Greek, 4 Cyrillic, 6 both. Keys are
// compared as an ordered list, so changing the order of the guesses breaks these rows.
void TestScripts::variants_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<uint>("mask");
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("greek text, mask 0") << QByteArray("Θάλασσα") << 0u << QStringList{"talasa"};
    QTest::newRow("greek text, mask 6") << QByteArray("Θάλασσα") << 6u << QStringList{"talasa"};
    // The letter romanises to nothing, yet the result is a list with one empty key, unlike the
    // empty list for empty input.
    QTest::newRow("non-latin text with an empty key") << QByteArray("ъ") << 4u << QStringList{""};
    QTest::newRow("greek: h as η or χ") << QByteArray("Hara") << 2u << QStringList{"iara", "xara"};
    QTest::newRow("greek: lone h is the article") << QByteArray("h agapi") << 2u
                                                  << QStringList{"i agapi"};
    // The h becomes i or x before th can be read as a pair, giving tialassa and txalassa;
    // squeezing the double s then gives the two keys.
    QTest::newRow("greek: h replaced before digraphs") << QByteArray("Thalassa") << 2u
                                                       << QStringList{"tialasa", "txalasa"};
    QTest::newRow("greek: with then without ai") << QByteArray("Kairos") << 2u
                                                 << QStringList{"keros", "kairos"};
    QTest::newRow("greek: u as ου or υ") << QByteArray("Muza") << 2u
                                         << QStringList{"muza", "miza"};
    QTest::newRow("cyrillic: ch as ч or х") << QByteArray("Chaika") << 4u
                                            << QStringList{"caika", "haika"};
    QTest::newRow("cyrillic: ya") << QByteArray("Pesnya") << 4u << QStringList{"pesna"};
    // Zh becomes j, giving jizn. The second key swaps j for i only after doubled letters are
    // squeezed, so iizn keeps both; the other order would give izn.
    QTest::newRow("cyrillic: j replaced after the squeeze") << QByteArray("Zhizn") << 4u
                                                            << QStringList{"jizn", "iizn"};
    // Greek gives four keys, two readings of h (i, x) times two of ai (e, ai), and Cyrillic adds
    // two more.
    QTest::newRow("both: greek-looking first")
        << QByteArray("Chaika") << 6u
        << QStringList{"kieka", "kiaika", "kxeka", "kxaika", "caika", "haika"};
    QTest::newRow("both: a key already found is not repeated") << QByteArray("Mama") << 6u
                                                               << QStringList{"mama"};
    QTest::newRow("hebrew and arabic bits add nothing") << QByteArray("Hara") << 24u
                                                        << QStringList();
    QTest::newRow("latin, mask 0") << QByteArray("Hara") << 0u << QStringList();
    QTest::newRow("empty") << QByteArray() << 6u << QStringList();
    QTest::newRow("punctuation only") << QByteArray("!!!") << 6u << QStringList();
}

void TestScripts::variants()
{
    QFETCH(QByteArray, in);
    QFETCH(uint, mask);
    QFETCH(QStringList, keys);
    QCOMPARE(texts(romanisedVariants(bytes(in), mask)), keys);
}

// A placeholder word must make up the whole name: Various is one but Various Moods is not, and
// Track 03 is one but Track 3 of 12 is not.
void TestScripts::placeholderNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("placeholder");
    for (const char *name : {"Various Artists", "V.A.", "va", "VARIOUS", "Unknown",
                             "Original Soundtrack", "O.S.T.", "no artist", "CD 2", "Track 03",
                             "disc1", "12", "www.example.com", "http://x", "label.gr"})
        QTest::newRow(name) << QString::fromUtf8(name) << true;
    for (const char *name : {"Live at Home", "", "Various Moods", "Track 3 of 12", "Unknown Pleasures",
                             "Album Leaf", "2Pac"})
        QTest::newRow(*name ? name : "empty") << QString::fromUtf8(name) << false;
}

void TestScripts::placeholderNames()
{
    QFETCH(QString, name);
    QFETCH(bool, placeholder);
    const QRegularExpression junk(QString::fromUtf8(variousArtistsPattern()),
                                  QRegularExpression::CaseInsensitiveOption);
    // An invalid expression matches nothing, so without this check the rows that expect false
    // would still pass.
    QVERIFY2(junk.isValid(), qPrintable(junk.errorString()));
    QCOMPARE(junk.match(name).hasMatch(), placeholder);
}

// Each piece includes the blank before it, so cutting the pieces out leaves no loose space: "Songs
// FLAC 24 bit Vinyl" loses three and becomes "Songs".
void TestScripts::editionNoise_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("noise");
    QTest::newRow("parenthesised edition and bracketed text")
        << "Songs (Deluxe Edition) [Remastered]"
        << QStringList{" (Deluxe Edition)", " [Remastered]"};
    QTest::newRow("parenthesised year") << "Songs (1999 Version)" << QStringList{" (1999 Version)"};
    QTest::newRow("disc count") << "Songs 2CD" << QStringList{" 2CD"};
    QTest::newRow("rate") << "Songs 96kHz" << QStringList{" 96kHz"};
    QTest::newRow("format words") << "Songs FLAC 24 bit Vinyl"
                                  << QStringList{" FLAC", " 24 bit", " Vinyl"};
    QTest::newRow("disc number") << "Songs Disc 2" << QStringList{" Disc 2"};
    QTest::newRow("ost at the end") << "Film O.S.T." << QStringList{" O.S.T."};
    QTest::newRow("nothing in a live title") << "Songs (Live)" << QStringList();
    QTest::newRow("words inside other words are no noise") << "Webster Promotional"
                                                          << QStringList();
}

void TestScripts::editionNoise()
{
    QFETCH(QString, title);
    QFETCH(QStringList, noise);
    const QRegularExpression pattern(QString::fromUtf8(editionSuffixPattern()),
                                     QRegularExpression::CaseInsensitiveOption);
    QVERIFY2(pattern.isValid(), qPrintable(pattern.errorString()));
    QStringList found;
    auto it = pattern.globalMatch(title);
    while (it.hasNext()) {
        const QString piece = it.next().captured(0);
        // An expression can match zero characters; such a match would remove nothing, so it is not
        // counted as noise.
        if (!piece.isEmpty())
            found << piece;
    }
    QCOMPARE(found, noise);
}

VELMORA_TEST_MAIN(TestScripts)
#include "tst_scripts.moc"
