/*
 * Checks how text is turned into a romanised key, so that different spellings of a title can meet.
 * Whole titles go through romanise, which folds them and picks rules by script; small made-up
 * tables go through applyRules to pin the order of its steps: pairs, then single letters, gaps to
 * one space, repeats squeezed. A further test ties the two together by giving both the same text,
 * and the last one guards the contents of the tables. Strings travel as UTF-8 and become QString
 * only for comparison.
 */
#include "common/romanise.h"
#include "common/textfold.h"
#include "testmain.h"
#include "utf8text.h"

using namespace velmora::textfold;

using velmora::test::bytes;
using velmora::test::text;
using velmora::test::texts;

namespace {

} // namespace

class TestRomanise : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void romaniseKey_data();
    void romaniseKey();
    void ruleOrder_data();
    void ruleOrder();
    void bothFormsOfRulesAgree();
    void squeeze_data();
    void squeeze();
    void tables();
};

void TestRomanise::romaniseKey_data()
{
    // Bytes and not QString, so that a row can hold input that is not valid UTF-8.
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QString>("key");

    QTest::newRow("greek: article and doubled letters") << QByteArray("Η Θάλασσα") << "i talasa";
    QTest::newRow("greek: accents before digraphs") << QByteArray("Ίσως Αύριο") << "isos avrio";
    QTest::newRow("greek: ευ and χ") << QByteArray("Ευχαριστώ") << "evxaristo";
    // Squeezing makes no exception for numbers: 2000 loses two of its three zeros and becomes 20.
    QTest::newRow("greek: digits squeezed too") << QByteArray("Ελλάδα 2000") << "elada 20";
    QTest::newRow("greek: μπ") << QByteArray("Μπαλάντα") << "valanta";
    QTest::newRow("greek: γκ") << QByteArray("Γκρέκο") << "greko";
    QTest::newRow("greek: οι and γγ") << QByteArray("Οι Άγγελοι") << "i ageli";
    QTest::newRow("greek: αι runs before τσ") << QByteArray("Τσάι") << "tse";
    QTest::newRow("greek: final sigma and ψ") << QByteArray("Ψυχής") << "psixis";
    QTest::newRow("greek: polytonic") << QByteArray("ἀγάπη") << "agapi";

    QTest::newRow("cyrillic: ч") << QByteArray("Мечта") << "mecta";
    QTest::newRow("cyrillic: щ") << QByteArray("Щука") << "suka";
    QTest::newRow("cyrillic: ъе") << QByteArray("Объезд") << "obezd";
    QTest::newRow("cyrillic: ьe") << QByteArray("Вьется") << "vetsa";
    QTest::newRow("cyrillic: ї folds to і") << QByteArray("Україна") << "ukraina";
    QTest::newRow("cyrillic: љ") << QByteArray("Љубав") << "lubav";
    QTest::newRow("cyrillic: ђ") << QByteArray("Ђак") << "dak";
    QTest::newRow("cyrillic: й folds to и") << QByteArray("Йога") << "ioga";
    QTest::newRow("cyrillic: ё folds to е") << QByteArray("Всё") << "vse";
    QTest::newRow("cyrillic: ў folds to у") << QByteArray("ў") << "u";
    QTest::newRow("cyrillic: ый ends as one i") << QByteArray("Чёрный") << "cerni";
    QTest::newRow("cyrillic: soft sign vanishes") << QByteArray("Соль") << "sol";

    // Meets the Greek spelling: without its article, "Θάλασσα" in the first row gives the same
    // "talasa".
    QTest::newRow("latin: th") << QByteArray("Thalassa") << "talasa";
    QTest::newRow("latin: ch") << QByteArray("Loch") << "lox";
    QTest::newRow("latin: 8 for θ") << QByteArray("8eos") << "teos";
    QTest::newRow("latin: 4 for ψ") << QByteArray("4ychi") << "psixi";
    QTest::newRow("latin: y") << QByteArray("Pyramid") << "piramid";
    QTest::newRow("latin: ampersand is a gap") << QByteArray("Rock & Roll") << "rok rol";

    // The first letter that is not Latin picks the rules for the whole text. Here it is Greek, and
    // the Latin words in front pass through those rules too.
    QTest::newRow("mixed: first non-latin letter greek")
        << QByteArray("Live in Αθήνα") << "live in atina";
    // Hebrew comes first and has no rules, so the Greek word is only folded: it loses its capital
    // and accent but keeps its letters.
    QTest::newRow("mixed: first non-latin letter hebrew")
        << QByteArray("שיר Αθήνα") << "שיר αθηνα";
    QTest::newRow("arabic keeps its letters") << QByteArray("سلام") << "سلام";
    QTest::newRow("cyrillic rules leave latin letters") << QByteArray("Ария Live")
                                                       << "aria live";

    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("punctuation only") << QByteArray("!!!") << "";
    // The bad byte becomes a space. The pair before it is still written as v, and the α after it
    // stands alone.
    QTest::newRow("bad byte is a gap") << QByteArray("Μπ\xFF" "α") << "v a";
}

void TestRomanise::romaniseKey()
{
    QFETCH(QByteArray, in);
    QFETCH(QString, key);
    QCOMPARE(text(romanise(bytes(in))), key);
}

void TestRomanise::ruleOrder_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QStringList>("digraphs"); // find, write, find, write, ...
    QTest::addColumn<QStringList>("letters");  // letter, write, ...
    QTest::addColumn<QString>("out");

    // "abb" becomes "xb" by the first pair, and the second pair then finds "xb" and writes "y".
    QTest::newRow("each pair sees the pairs before it")
        << "abb" << QStringList{"ab", "x", "xb", "y"} << QStringList() << "y";
    // The same pairs the other way round: "xb" is not in "abb" yet when it is looked for, and it
    // is not looked for again once "ab" has produced it. The order of entries in a table therefore
    // matters.
    QTest::newRow("a later pair is not seen by an earlier one")
        << "abb" << QStringList{"xb", "y", "ab", "x"} << QStringList() << "xb";
    // Each letter is replaced once: a gives b and b gives c. If results were looked up again, a
    // would end as c and the key would be a single "c".
    QTest::newRow("written letters are not looked up again")
        << "ab" << QStringList() << QStringList{"a", "b", "b", "c"} << "bc";
    QTest::newRow("a letter may vanish") << "axb" << QStringList() << QStringList{"x", ""} << "ab";
    QTest::newRow("a letter may become two") << "4" << QStringList() << QStringList{"4", "ps"}
                                             << "ps";
    // Both hyphens become spaces, and squeezing leaves one space along with one a and one b.
    QTest::newRow("punctuation becomes one space, repeats squeezed")
        << "aa--bb" << QStringList() << QStringList() << "a b";
    // "ab" turns into "aa" first and only then shrinks to "a", so repeats made by the rules vanish
    // as well.
    QTest::newRow("squeeze after the letters") << "ab" << QStringList() << QStringList{"b", "a"}
                                               << "a";
}

void TestRomanise::ruleOrder()
{
    QFETCH(QString, in);
    QFETCH(QStringList, digraphs);
    QFETCH(QStringList, letters);
    QFETCH(QString, out);
    DigraphTableUtf8 d;
    // Takes the flat list two at a time; a last entry without a partner would be left out.
    for (int i = 0; i + 1 < digraphs.size(); i += 2)
        d.emplace_back(digraphs.at(i).toStdString(), digraphs.at(i + 1).toStdString());
    LetterTableUtf8 l;
    for (int i = 0; i + 1 < letters.size(); i += 2)
        l.emplace_back(letters.at(i).toStdString(), letters.at(i + 1).toStdString());
    QCOMPARE(text(applyRules(in.toStdString(), d, l)), out);
}

void TestRomanise::bothFormsOfRulesAgree()
{
    // The UTF-8 form converts the tables on each call; on folded text it must give what
    // romanise's own code-point tables give.
    const struct { const char *in; const DigraphTableUtf8 &d; const LetterTableUtf8 &l; } cases[] = {
        {"η θαλασσα", greekDigraphs(), greekLetters()},
        {"τσαι μπουζουκι", greekDigraphs(), greekLetters()},
        {"объезд україна", cyrillicDigraphs(), cyrillicLetters()},
        {"thalassa 4ychi", latinDigraphs(), latinLetters()},
    };
    // applyRules expects folded text and is given the tables by name; romanise folds by itself and
    // has to arrive at the same tables from the script of the text.
    for (const auto &c : cases)
        QCOMPARE(applyRules(foldText(c.in), c.d, c.l), romanise(c.in));
}

void TestRomanise::squeeze_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("letters") << "aaabbbcc" << "abc";
    QTest::newRow("digits") << "2000" << "20";
    // Letters are compared as they stand, so A and a are not a repeat. Callers who want case
    // ignored must fold first.
    QTest::newRow("not folded first") << "Aaa" << "Aa";
    // Repeats are found by whole characters: α is two different bytes in UTF-8, so comparing byte
    // with byte would see none here.
    QTest::newRow("greek") << "ααβ" << "αβ";
    QTest::newRow("spaces too") << "a  b" << "a b";
    QTest::newRow("empty") << "" << "";
}

void TestRomanise::squeeze()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(text(squeezeRepeatsUtf8(in.toStdString())), out);
}

void TestRomanise::tables()
{
    // The sizes are fixed on purpose: adding or dropping a rule fails here until the number is
    // changed with it.
    QCOMPARE(greekDigraphs().size(), size_t(13));
    QCOMPARE(greekLetters().size(), size_t(24));
    QCOMPARE(cyrillicDigraphs().size(), size_t(2));
    QCOMPARE(cyrillicLetters().size(), size_t(40));
    QCOMPARE(latinDigraphs().size(), size_t(19));
    QCOMPARE(latinLetters().size(), size_t(10));
    QVERIFY(romanisedScripts() == std::vector<int>({1, 2}));
    // Both calls must return the same object, not a fresh copy for each caller.
    QCOMPARE(&romanisedScripts(), &romanisedScripts());

    // Only folded text reaches the tables: every key is lower case and carries no mark, so no
    // entry can be dead.
    const auto foldedKey = [](const std::string &key) { return foldText(key) == key; };
    for (const auto *table : {&greekLetters(), &cyrillicLetters(), &latinLetters()}) {
        for (const auto &entry : *table)
            QVERIFY2(foldedKey(entry.first), entry.first.c_str());
    }
    for (const auto *table : {&greekDigraphs(), &cyrillicDigraphs(), &latinDigraphs()}) {
        for (const auto &entry : *table)
            QVERIFY2(foldedKey(entry.first), entry.first.c_str());
    }
}

VELMORA_TEST_MAIN(TestRomanise)
#include "tst_romanise.moc"
