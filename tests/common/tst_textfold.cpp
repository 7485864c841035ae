/*
 * Checks the text rules that matching rests on: UTF-8 decoding and encoding, the fold, its
 * matching form, its word list, and plain replacement. Most cases run from tables, where a _data
 * slot lists inputs with exact results and the slot of the same name compares them. The two folded
 * forms build on each other: foldText keeps punctuation and marks damage as U+FFFD, while
 * foldForMatch turns both into single spaces. foldedWords then gives sorted, distinct words
 * without stop words. The last case feeds random damaged bytes through these functions and the
 * script and romanising ones, checking properties instead of fixed results.
 */
#include "common/romanise.h"
#include "common/scripts.h"
#include "common/textfold.h"
#include "testmain.h"
#include "utf8text.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>

#include <utf8proc.h>

using namespace velmora::textfold;

using velmora::test::bytes;
using velmora::test::text;
using velmora::test::texts;

namespace {

// Copies the code points into a list of the type the test columns use, so QCOMPARE can compare
// decoded text with the expected numbers.
QList<uint> codes(const std::u32string &cps)
{
    QList<uint> out;
    for (const char32_t cp : cps)
        out << uint(cp);
    return out;
}

// "15.0.0" -> 150000, so versions compare as numbers.
int versionNumber(const QString &version)
{
    // Two digits are given to each part, so a part must stay below 100 for the order to hold.
    // Missing parts count as zero: "15.1" gives 15, then 1501, then 150100, which lies between
    // 15.0.0 and 16.0.0.
    const QStringList parts = version.split(QLatin1Char('.'));
    int n = 0;
    for (int i = 0; i < 3; ++i)
        n = n * 100 + (i < parts.size() ? parts.at(i).toInt() : 0);
    return n;
}

} // namespace

// QtTest runs a slot once for each row its _data slot adds, and once when it has none.
class TestTextFold : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decode_data();
    void decode();
    void encodeRoundTripsEveryScalarValue();
    void fold_data();
    void fold();
    void lettersAndDigits_data();
    void lettersAndDigits();
    void replace_data();
    void replace();
    void stopWords();
    void stampAndTables();
    void newerUnicodeTables_data();
    void newerUnicodeTables();
    void brokenBytesNeverBreakTheFold();
};

void TestTextFold::decode_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QList<uint>>("out");
    QTest::addColumn<bool>("wellFormed");

    // The decoder puts one U+FFFD for each byte it rejects, not one for each broken sequence. The
    // number of these in a row therefore equals the number of damaged bytes.
    const uint bad = 0xFFFD;
    QTest::newRow("empty") << QByteArray() << QList<uint>{} << true;
    QTest::newRow("ascii") << QByteArray("ab") << QList<uint>{'a', 'b'} << true;
    // C3 A9 is U+00E9, E2 82 AC is U+20AC and F0 9F 98 80 is U+1F600, so one string takes the
    // decoder through three sequence lengths with nothing between them.
    QTest::newRow("two three four bytes") << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")
                                          << QList<uint>{0xE9, 0x20AC, 0x1F600} << true;
    QTest::newRow("largest scalar") << QByteArray("\xF4\x8F\xBF\xBF") << QList<uint>{0x10FFFF}
                                    << true;
    // The same code point as the damage mark, but written properly. A check for damage must look
    // at the bytes, because the decoded text can't tell the two apart.
    QTest::newRow("encoded U+FFFD is text, not damage")
        << QByteArray("\xEF\xBF\xBD") << QList<uint>{bad} << true;
    // The length is given because the constructor would otherwise stop at the NUL and the row
    // would test "a" alone.
    QTest::newRow("NUL is a code point") << QByteArray("a\0b", 3) << QList<uint>{'a', 0, 'b'}
                                         << true;
    QTest::newRow("stray continuation") << QByteArray("a\x80z") << QList<uint>{'a', bad, 'z'}
                                        << false;
    // Read by its bits alone, C0 AF would be U+002F, the slash, which has a one-byte form. The
    // longer spelling is refused and both bytes are marked.
    QTest::newRow("C0 over-long") << QByteArray("\xC0\xAF") << QList<uint>{bad, bad} << false;
    // The three-byte spelling of the same slash. Here the lead byte is a legal one, so the refusal
    // has to come from the second byte being below A0.
    QTest::newRow("E0 over-long") << QByteArray("\xE0\x80\xAF") << QList<uint>{bad, bad, bad}
                                  << false;
    // These bits would give U+FFFF, which fits in three bytes, so the four-byte form is over-long.
    QTest::newRow("F0 over-long") << QByteArray("\xF0\x8F\xBF\xBF")
                                  << QList<uint>{bad, bad, bad, bad} << false;
    // The bits give U+D800, a surrogate half. UTF-8 has no place for surrogates, although the byte
    // pattern looks regular.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QList<uint>{bad, bad, bad}
                               << false;
    // The bits give 0x110000, one past the largest code point. Compare the "largest scalar" row,
    // whose second byte is 8F instead of 90.
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80")
                                    << QList<uint>{bad, bad, bad, bad} << false;
    QTest::newRow("invalid lead bytes") << QByteArray("\xF5\xFE\xFF")
                                        << QList<uint>{bad, bad, bad} << false;
    QTest::newRow("cut short by the end") << QByteArray("a\xE2\x82")
                                          << QList<uint>{'a', bad, bad} << false;
    // The lead byte asks for two more bytes, but the second of them is a letter. A decoder that
    // skipped the full length would swallow the z; here only E2 and 82 are marked, and the é after
    // it still decodes.
    QTest::newRow("cut short by a letter resumes at the letter")
        << QByteArray("\xE2\x82z\xC3\xA9") << QList<uint>{bad, bad, 'z', 0xE9} << false;
}

void TestTextFold::decode()
{
    QFETCH(QByteArray, in);
    QFETCH(QList<uint>, out);
    QFETCH(bool, wellFormed);
    QCOMPARE(codes(decodeUtf8(bytes(in))), out);
    // Compared apart from the code points, since a U+FFFD in the output doesn't say whether the
    // input was damaged.
    QCOMPARE(isWellFormedUtf8(bytes(in)), wellFormed);
}

void TestTextFold::encodeRoundTripsEveryScalarValue()
{
    // Every Unicode scalar value must survive encode -> decode, in one string so the sequences
    // also have to stay apart.
    std::u32string all;
    // The surrogates, 2,048 of the 1,114,112 values, are left out because they have no UTF-8 form.
    // The string thus holds 1,112,064 code points.
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp < 0xD800 || cp > 0xDFFF)
            all.push_back(cp);
    }
    const std::string utf8 = encodeUtf8(all);
    QVERIFY(isWellFormedUtf8(utf8));
    QVERIFY(decodeUtf8(utf8) == all);
    // Qt's encoder serves as a second opinion: a mistake made alike in encodeUtf8 and decodeUtf8
    // would survive the round trip. The size is passed because the text begins with NUL.
    QCOMPARE(QByteArray::fromStdString(utf8), QString::fromUcs4(all.data(), qsizetype(all.size())).toUtf8());

    // Values beyond Unicode contribute nothing.
    QCOMPARE(encodeUtf8(std::u32string{U'a', char32_t(0x110000), char32_t(0xFFFFFFFF), U'b'}),
             std::string("ab"));
}

void TestTextFold::fold_data()
{
    // The columns follow one input through the stages: "folded" is what foldText gives, "match"
    // what foldForMatch gives and "words" what foldedWords gives.
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QString>("folded");
    QTest::addColumn<QString>("match");
    QTest::addColumn<QStringList>("words");

    QTest::newRow("empty") << QByteArray() << QString() << QString() << QStringList();
    QTest::newRow("punctuation only") << QByteArray("!!!") << QStringLiteral("!!!") << QString()
                                      << QStringList();
    QTest::newRow("ampersand read as and, and is a stop word")
        << QByteArray("Rock & Roll") << QStringLiteral("rock & roll")
        << QStringLiteral("rock and roll") << QStringList{"rock", "roll"};
    // The match form puts spaces around the inserted word. All three words then go: "r" and "b"
    // for their length, "and" as a stop word.
    QTest::newRow("ampersand without spaces") << QByteArray("R&B") << QStringLiteral("r&b")
                                              << QStringLiteral("r and b") << QStringList();
    QTest::newRow("slash separates") << QByteArray("Salt/Pepper") << QStringLiteral("salt/pepper")
                                     << QStringLiteral("salt pepper")
                                     << QStringList{"pepper", "salt"};
    QTest::newRow("accents dropped") << QByteArray("Café Olé") << QStringLiteral("cafe ole")
                                     << QStringLiteral("cafe ole") << QStringList{"cafe", "ole"};
    // The final sigma becomes the ordinary one, so a word folds the same whether its sigma stands
    // at the end or inside.
    QTest::newRow("accent dropped, final sigma") << QByteArray("Λόγος") << QStringLiteral("λογοσ")
                                                 << QStringLiteral("λογοσ")
                                                 << QStringList{"λογοσ"};
    // "no" has two letters and goes, while three-letter words such as "ole" and "sky" in other
    // rows stay.
    QTest::newRow("short and digit words go")
        << QByteArray("Symphony No. 9") << QStringLiteral("symphony no. 9")
        << QStringLiteral("symphony no 9") << QStringList{"symphony"};
    QTest::newRow("word with a digit goes") << QByteArray("2nd Album") << QStringLiteral("2nd album")
                                            << QStringLiteral("2nd album")
                                            << QStringList{"album"};
    // "mix" is long enough to stay, so it is the stop list that removes it.
    QTest::newRow("stop words go") << QByteArray("The Mix Tape") << QStringLiteral("the mix tape")
                                   << QStringLiteral("the mix tape") << QStringList{"tape"};
    // "το" falls for its length, but "τησ" has three letters and stays. Bytes decide the order: ν
    // sorts before τ, and "τη" before "τρ".
    QTest::newRow("greek article is no stop word")
        << QByteArray("Το Τραγούδι της Νύχτας") << QStringLiteral("το τραγουδι τησ νυχτασ")
        << QStringLiteral("το τραγουδι τησ νυχτασ")
        << QStringList{"νυχτασ", "τησ", "τραγουδι"};
    // The literal is in two pieces because a hex escape runs on over hex digits, and b is one of
    // them.
    QTest::newRow("bad byte is U+FFFD in the fold, a gap in the match")
        << QByteArray("a\xFF" "b") << QStringLiteral("a\uFFFDb") << QStringLiteral("a b")
        << QStringList();
    QTest::newRow("sharp s kept") << QByteArray("Straße") << QStringLiteral("straße")
                                  << QStringLiteral("straße") << QStringList{"straße"};
    // Written as EF AC 81, which is U+FB01. It counts as one letter, so the word has three and is
    // kept.
    QTest::newRow("ligature kept (no compatibility decomposition)")
        << QByteArray("\xEF\xAC\x81ne") << QStringLiteral("\uFB01ne") << QStringLiteral("\uFB01ne")
        << QStringList{QStringLiteral("\uFB01ne")};
    QTest::newRow("full-width letters only lower-cased")
        << QByteArray("\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3") << QStringLiteral("\uFF41\uFF42\uFF43")
        << QStringLiteral("\uFF41\uFF42\uFF43") << QStringList{QStringLiteral("\uFF41\uFF42\uFF43")};
    // The soft hyphen stays in the fold and becomes a space in the match form, which makes two
    // words of one.
    QTest::newRow("soft hyphen splits a word")
        << QByteArray("Wunder\xC2\xAD" "bar") << QStringLiteral("wunder\u00ADbar")
        << QStringLiteral("wunder bar") << QStringList{"bar", "wunder"};
    QTest::newRow("duplicates once, sorted by bytes")
        << QByteArray("Blue Sky Blue Moon") << QStringLiteral("blue sky blue moon")
        << QStringLiteral("blue sky blue moon") << QStringList{"blue", "moon", "sky"};
    QTest::newRow("capital I with dot is plain i")
        << QByteArray("\xC4\xB0stanbul") << QStringLiteral("istanbul")
        << QStringLiteral("istanbul") << QStringList{"istanbul"};
    QTest::newRow("capital sigma lower-cased, final sigma too")
        << QByteArray("ΟΔΟΣ") << QStringLiteral("οδοσ") << QStringLiteral("οδοσ")
        << QStringList{"οδοσ"};
    // A canonical decomposition, so it does apply, unlike the compatibility ones of the ligature
    // and full-width rows.
    QTest::newRow("ohm sign decomposes to omega")
        << QByteArray("\xE2\x84\xA6") << QStringLiteral("ω") << QStringLiteral("ω")
        << QStringList();
    // The fold is left decomposed. One syllable gives three jamo, and these count as letters, so
    // the result is long enough to be a word.
    QTest::newRow("hangul syllable decomposes to jamo")
        << QByteArray("한") << QStringLiteral("\u1112\u1161\u11AB")
        << QStringLiteral("\u1112\u1161\u11AB") << QStringList{QStringLiteral("\u1112\u1161\u11AB")};
    // The input has 13 bytes but decomposes into 16 code points: four for each of the first three
    // letters, one space and three for the last. Room reckoned from the byte count would be too
    // small before the marks are dropped.
    QTest::newRow("decomposition longer than the bytes")
        << QByteArray("ᾊᾊᾊ Ἄ") << QStringLiteral("ααα α") << QStringLiteral("ααα α")
        << QStringList{"ααα"};
    // The vowel sign is a spacing mark, not one of the accents that are dropped. The two letters
    // left over take three bytes each and are still too short, so length isn't counted in bytes.
    QTest::newRow("spacing mark kept by the fold, a gap in the match")
        << QByteArray("कार") << QStringLiteral("कार") << QStringLiteral("क र") << QStringList();
    QTest::newRow("controls and NUL are gaps")
        << QByteArray("a\tb\0c", 5) << QStringLiteral("a\tb") + QChar(0) + QStringLiteral("c")
        << QStringLiteral("a b c") << QStringList();
    QTest::newRow("numbers of every kind kept")
        << QByteArray("x² Ⅻ ½") << QStringLiteral("x² ⅻ ½") << QStringLiteral("x² ⅻ ½")
        << QStringList();
}

void TestTextFold::fold()
{
    QFETCH(QByteArray, in);
    QFETCH(QString, folded);
    QFETCH(QString, match);
    QFETCH(QStringList, words);
    const std::string s = bytes(in);
    QCOMPARE(text(foldText(s)), folded);
    // The two entry points must agree: the code points, once encoded, give the same text as
    // foldText.
    QCOMPARE(text(encodeUtf8(foldCodePoints(s))), folded);
    QCOMPARE(text(foldForMatch(s)), match);
    QCOMPARE(texts(foldedWords(s)), words);
}

void TestTextFold::lettersAndDigits_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("no space at the ends, one between")
        << QByteArray("  Hello,  World!  ") << QStringLiteral("Hello World");
    QTest::newRow("not folded") << QByteArray("ÉTÉ") << QStringLiteral("ÉTÉ");
    // The accent is a code point of its own here and so a separator, while the precomposed É in
    // the row above passes as a letter. The result depends on how the input was composed.
    QTest::newRow("decomposed mark is a gap") << QByteArray("e\xCC\x81x") << QStringLiteral("e x");
    QTest::newRow("bad byte is a gap") << QByteArray("a\xC3z") << QStringLiteral("a z");
    // A run of separators, here a line feed, a plus and a line break, gives one space.
    QTest::newRow("line breaks and symbols") << QByteArray("1\n+\r\n2€3") << QStringLiteral("1 2 3");
    QTest::newRow("nothing but separators") << QByteArray(" - ") << QString();
}

void TestTextFold::lettersAndDigits()
{
    QFETCH(QByteArray, in);
    QFETCH(QString, out);
    QCOMPARE(text(lettersAndDigitsUtf8(bytes(in))), out);
}

void TestTextFold::replace_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("out");
    QTest::newRow("replacement never searched again") << "aaa" << "a" << "aa" << "aaaaaa";
    // The matches are at 0 and 2, giving "aa". Searching the result again would shrink it to "a".
    QTest::newRow("left to right, no overlap") << "aaaa" << "aa" << "a" << "aa";
    // The match at 1 becomes "b", which completes a new "ab" with the a before it. The search has
    // already moved on, so that one is left.
    QTest::newRow("new occurrence made by a replacement stays") << "aab" << "ab" << "b" << "ab";
    // An empty pattern would match at every position, so it needs a case of its own.
    QTest::newRow("empty pattern changes nothing") << "abc" << "" << "x" << "abc";
    QTest::newRow("removal") << "abab" << "ab" << "" << "";
    QTest::newRow("non-ASCII") << "μπαμπα" << "μπ" << "b" << "bαbα";
}

void TestTextFold::replace()
{
    QFETCH(QString, in);
    QFETCH(QString, pattern);
    QFETCH(QString, replacement);
    QFETCH(QString, out);
    const auto u32 = [](const QString &s) {
        const QList<uint> ucs4 = s.toUcs4();
        return std::u32string(ucs4.begin(), ucs4.end());
    };
    QCOMPARE(text(replaceAll(in.toStdString(), pattern.toStdString(), replacement.toStdString())),
             out);
    // The same rows must hold for the overload on code points, where "μπ" is two units instead of
    // four bytes.
    QVERIFY(replaceAll(u32(in), u32(pattern), u32(replacement)) == u32(out));
}

void TestTextFold::stopWords()
{
    const auto &list = foldStopWords();
    QCOMPARE(list.size(), size_t(47));
    // binary_search below needs this order, and adjacent_find finds repeats only when equal words
    // are neighbours.
    QVERIFY(std::is_sorted(list.begin(), list.end()));
    QVERIFY(std::adjacent_find(list.begin(), list.end()) == list.end());
    // Both calls must return the same object, so a reference taken once stays good.
    QCOMPARE(&foldStopWords(), &list);
    for (const char *greek : {"για", "και", "στη", "στο", "του", "των"})
        QVERIFY2(std::binary_search(list.begin(), list.end(), std::string(greek)), greek);

    // Every stop word long enough to count is dropped from the words, even in capitals.
    for (const std::string &word : list) {
        // Upper case forces the word through the fold first: the list holds folded forms, so
        // looking up the raw text would miss it.
        const QString upper = text(word).toUpper();
        QVERIFY2(foldedWords(upper.toStdString()).empty(), word.c_str());
    }
}

void TestTextFold::stampAndTables()
{
    // Databases built elsewhere carry this stamp; only the same stamp lets the program reuse them.
    QCOMPARE(QByteArray(foldRulesStamp()), QByteArray("e966d1190dd7"));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{12}$"))
                .match(QLatin1String(foldRulesStamp())).hasMatch());

    // The version reported must be that of the linked tables, whatever the rules were written for.
    QCOMPARE(QByteArray(foldUnicodeVersion()), QByteArray(utf8proc_unicode_version()));
    QVERIFY(versionNumber(QLatin1String(foldUnicodeVersion())) >= 150000);
    qInfo("Unicode tables in use: %s (utf8proc %s)", foldUnicodeVersion(), utf8proc_version());
}

void TestTextFold::newerUnicodeTables_data()
{
    // Characters whose fold differs with the Unicode 17.0.0 tables the rules were written for.
    // With older tables the present result is checked and the newer one shows as an expected
    // failure; with new enough tables the newer result is required.
    QTest::addColumn<QString>("since");
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QString>("withNewTables");
    QTest::addColumn<QString>("withOlderTables");
    // EA 9F 8B is U+A7CB. Tables that don't know it as a letter leave a gap, hence "x y".
    QTest::newRow("U+A7CB capital rams horn lower-cases to U+0264")
        << "16.0.0" << QByteArray("x\xEA\x9F\x8By") << QStringLiteral("x\u0264y")
        << QStringLiteral("x y");
    // Standing alone, the unknown letter leaves just a gap, and a gap at the ends is trimmed to
    // nothing.
    QTest::newRow("U+A7DC capital lambda with stroke lower-cases to U+019B")
        << "16.0.0" << QByteArray("\xEA\x9F\x9C") << QStringLiteral("\u019B") << QString();
}

void TestTextFold::newerUnicodeTables()
{
    QFETCH(QString, since);
    QFETCH(QByteArray, in);
    QFETCH(QString, withNewTables);
    QFETCH(QString, withOlderTables);
    const QString tables = QLatin1String(foldUnicodeVersion());
    const QString got = text(foldForMatch(bytes(in)));
    // With tables 15.0.0 this is 150000 < 160000. The older result is compared first, because
    // QEXPECT_FAIL applies to the next check, which is the final comparison. Continue lets the
    // case go on after it.
    if (versionNumber(tables) < versionNumber(since)) {
        QCOMPARE(got, withOlderTables);
        QEXPECT_FAIL("", qPrintable(QStringLiteral("Unicode tables are %1; this fold needs %2")
                                        .arg(tables, since)),
                     Continue);
    }
    QCOMPARE(got, withNewTables);
}

void TestTextFold::brokenBytesNeverBreakTheFold()
{
    // Random byte strings, mostly high bytes so that broken sequences are common. The fold of a
    // broken text is by definition the fold of its repaired form, and every result is clean.
    QRandomGenerator random(20261216);
    // Finds a space at the start, a space at the end or two in a row.
    const QRegularExpression badSpacing(QStringLiteral("^ | $|  "));
    for (int round = 0; round < 3000; ++round) {
        // The upper bound is exclusive: lengths run from 0 to 23, so empty input comes up too.
        std::string in(size_t(random.bounded(0, 24)), '\0');
        // About one byte in four is printable ASCII and the rest lie between 80 and FF.
        for (char &c : in)
            c = char(random.bounded(0, 4) == 0 ? random.bounded(0x20, 0x7F) : random.bounded(0x80, 0x100));
        const std::string repaired = encodeUtf8(decodeUtf8(in));
        QVERIFY(isWellFormedUtf8(repaired));

        const std::string folded = foldText(in);
        QVERIFY(isWellFormedUtf8(folded));
        QCOMPARE(folded, foldText(repaired));

        const std::string match = foldForMatch(in);
        QVERIFY(isWellFormedUtf8(match));
        QCOMPARE(match, foldForMatch(repaired));
        // Damage must have become a gap by now, while foldText may still hold the mark.
        QVERIFY(!text(match).contains(QChar(0xFFFD)));
        QVERIFY(!badSpacing.match(text(match)).hasMatch());

        const auto words = foldedWords(in);
        QVERIFY(std::is_sorted(words.begin(), words.end()));
        QVERIFY(std::adjacent_find(words.begin(), words.end()) == words.end());

        QVERIFY(isWellFormedUtf8(romanise(in)));
        QCOMPARE(romanise(in), romanise(repaired));
        const int script = scriptOf(in);
        QVERIFY(script >= scriptLatin && script <= scriptArabic);
        // 30 is binary 11110, so no bit outside 1 to 4 may be set.
        QVERIFY((scriptMask(in) & ~30u) == 0);
        QVERIFY(romanisedVariants(in, 6).size() <= 12);
    }
}

VELMORA_TEST_MAIN(TestTextFold)
#include "tst_textfold.moc"
