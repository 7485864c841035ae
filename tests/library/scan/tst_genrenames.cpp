/*
 * Checks the way from a raw genre tag to its final shelf name. genreForShelf cleans the tag and
 * looks it up among the aliases, then canonicalGenre passes the result to
 * GenreGeography::shelfOrSelf, which gives a shelf or the name in title case. The alias table is
 * checked for its shape and for keys that cannot be reached, and searchFold, the folding used to
 * compare those keys, has its own table of cases.
 */
#include "library/scan/genregeography.h"
#include "library/scan/genrenames.h"
#include "library/queries/searchfold.h"
#include "testmain.h"

using namespace velmora::scan;

class TestGenreNames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void handedToShelf_data();
    void handedToShelf();
    void unknownGenreInTitleCase_data();
    void unknownGenreInTitleCase();
    void aliasTableShape();
    void everyAliasKeyFindsItsTarget();
    void searchFold_data();
    void searchFold();
};

// "handed" is what genreForShelf passes on, before the genre map sees it. "Heavy Metal/Thrash" is
// cut at the slash to "Heavy Metal", and the alias then makes it "Metal".
void TestGenreNames::handedToShelf_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("handed");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("blank") << QStringLiteral("  \t ") << QString();
    QTest::newRow("only punctuation") << QStringLiteral("---") << QString();
    QTest::newRow("alias") << QStringLiteral("Heavy Metal") << QStringLiteral("Metal");
    QTest::newRow("alias in capitals") << QStringLiteral("HEAVY METAL") << QStringLiteral("Metal");
    QTest::newRow("cut at slash first") << QStringLiteral("Heavy Metal/Thrash") << QStringLiteral("Metal");
    QTest::newRow("cut at comma") << QStringLiteral("Jazz, Blues") << QStringLiteral("Jazz");
    QTest::newRow("cut at semicolon") << QStringLiteral("Rock;Pop") << QStringLiteral("Rock");
    // A separator at the very start does not cut, since that would leave nothing; it is dropped
    // like other leading punctuation.
    QTest::newRow("leading comma not a cut") << QStringLiteral(",Jazz") << QStringLiteral("Jazz");
    QTest::newRow("music word dropped") << QStringLiteral("Progressive Rock Music") << QStringLiteral("Rock");
    QTest::newRow("musique word dropped") << QStringLiteral("Synth Pop Musique") << QStringLiteral("Synth-Pop");
    // The word for music is dropped only when something else remains, so a tag of just "Music"
    // keeps its text.
    QTest::newRow("music word alone stays") << QStringLiteral("Music") << QStringLiteral("Music");
    QTest::newRow("general dropped") << QStringLiteral("General Pop") << QStringLiteral("Pop");
    QTest::newRow("generic dropped any case") << QStringLiteral("GENERIC   Heavy Metal") << QStringLiteral("Metal");
    QTest::newRow("accent ignored") << QStringLiteral("Électronique") << QStringLiteral("Electronic");
    QTest::newRow("accent missing") << QStringLiteral("electronique") << QStringLiteral("Electronic");
    QTest::newRow("clasica three ways") << QStringLiteral("CLÁSICA") << QStringLiteral("Classical");
    QTest::newRow("clássica") << QStringLiteral("clássica") << QStringLiteral("Classical");
    // A closing bracket at the end is kept, unlike other trailing punctuation, so that "Rock
    // (Live)" stays whole. The price is the odd "Rock)" when the opening bracket was stripped from
    // the front.
    QTest::newRow("leading bracket lost, trailing kept") << QStringLiteral("(Rock)") << QStringLiteral("Rock)");
    QTest::newRow("brackets inside kept whole") << QStringLiteral("Rock (Live)") << QStringLiteral("Rock (Live)");
    QTest::newRow("trailing punctuation dropped") << QStringLiteral("  Jazz!!! ") << QStringLiteral("Jazz");
    QTest::newRow("ost") << QStringLiteral("Ost") << QStringLiteral("Soundtrack");
    QTest::newRow("o.s.t. with dots") << QStringLiteral("O.S.T.") << QStringLiteral("Soundtrack");
    QTest::newRow("greek final sigma folds") << QStringLiteral("ΚΛΑΣΙΚΉ") << QStringLiteral("Classical");
    QTest::newRow("cyrillic") << QStringLiteral("Рок") << QStringLiteral("Rock");
    QTest::newRow("japanese") << QStringLiteral("ジャズ") << QStringLiteral("Jazz");
    QTest::newRow("thai") << QStringLiteral("ร็อค") << QStringLiteral("Rock");
    QTest::newRow("turkish muzik after music word") << QStringLiteral("Klasik Müzik") << QStringLiteral("Classical");
    // A name without an alias passes with its case untouched; the shelf's spelling comes from the
    // later step.
    QTest::newRow("bare shelf name passes") << QStringLiteral("jazz") << QStringLiteral("jazz");
    QTest::newRow("inner blanks collapsed") << QStringLiteral("Acid   Jazz") << QStringLiteral("Acid Jazz");
}

void TestGenreNames::handedToShelf()
{
    QFETCH(QString, raw);
    QFETCH(QString, handed);
    QCOMPARE(genreForShelf(raw), handed);
    // An empty name must stay empty and needs no lookup. Otherwise the expected value is built
    // with the same map, so this tests the link between the two steps and not the map's content.
    QCOMPARE(canonicalGenre(raw),
             handed.isEmpty() ? QString() : GenreGeography::shelfOrSelf(*genreGeography(), handed));
}

// The expected shelves are written out here, unlike in handedToShelf, so a change in the map or in
// the title casing shows up. "Synth Pop" takes both steps: the alias makes it "Synth-Pop", and the
// map then puts it on "Pop".
void TestGenreNames::unknownGenreInTitleCase_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("shelf");
    QTest::newRow("one word") << QStringLiteral("zeuhl") << QStringLiteral("Zeuhl");
    QTest::newRow("mixed case words") << QStringLiteral("mONGOLIAN throat SINGING")
                                     << QStringLiteral("Mongolian Throat Singing");
    QTest::newRow("greek word") << QStringLiteral("ΣΜΥΡΝΈΙΚΑ") << QStringLiteral("Σμυρνέικα");
    // Through the shipped genre map.
    QTest::newRow("r&b to its shelf") << QStringLiteral("Rhythm & Blues") << QStringLiteral("Soul / R&B");
    QTest::newRow("synth pop to pop") << QStringLiteral("Synth Pop") << QStringLiteral("Pop");
    QTest::newRow("hip hop") << QStringLiteral("hip hop") << QStringLiteral("Hip-Hop");
    // This depends on GR being closed; no test in this class opens a region.
    QTest::newRow("greek region closed") << QStringLiteral("Έντεχνο") << QStringLiteral("World");
    QTest::newRow("heavy metal, thrash") << QStringLiteral("Heavy Metal/Thrash") << QStringLiteral("Metal");
}

void TestGenreNames::unknownGenreInTitleCase()
{
    QFETCH(QString, raw);
    QFETCH(QString, shelf);
    QCOMPARE(canonicalGenre(raw), shelf);
}

// Keys must be in lower case. Folding leaves 129 of the 133 distinct, so four collapse onto
// others, and a new alias changes the second number only if its folded form is new.
void TestGenreNames::aliasTableShape()
{
    const QStringList keys = genreAliasKeys();
    QCOMPARE(keys.size(), 133);
    QSet<QString> folded;
    for (const QString &k : keys) {
        QCOMPARE(k, k.toLower());
        folded.insert(velmora::searchFold(k));
    }
    QCOMPARE(folded.size(), 129);
}

void TestGenreNames::everyAliasKeyFindsItsTarget()
{
    // Every key finds a target that differs from the key itself (the shelf names are not keys).
    for (const QString &k : genreAliasKeys()) {
        // A name the table misses comes back as it was, as "jazz" does above, so getting the key
        // itself back means it was not found. This also catches keys that the cutting or word
        // dropping alters before the lookup.
        const QString target = genreForShelf(k);
        QVERIFY2(!target.isEmpty() && target != k, qPrintable(k));
        QCOMPARE(genreForShelf(k.toUpper()), target);
    }
}

void TestGenreNames::searchFold_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("accents dropped") << QStringLiteral("Crème Brûlée") << QStringLiteral("creme brulee");
    // Letters such as ß, æ, ø, ł and the dotless ı have no decomposition into a base letter and a
    // mark, so dropping accents alone would leave them; they need replacements of their own.
    QTest::newRow("spelled-out letters") << QStringLiteral("Straße Æther Œuvre Þing Ðið Đak Øre Ħal Işık Łódź")
                                        << QStringLiteral("strasse aether oeuvre thing did dak ore hal isik lodz");
    QTest::newRow("greek tonos and final sigma") << QStringLiteral("Λαϊκός") << QStringLiteral("λαικοσ");
    // The result stays in decomposed form, and QString compares code units. The expected text is
    // therefore decomposed as well: "ジ" becomes "シ" plus a voicing mark, which is kept, unlike a
    // Latin accent.
    QTest::newRow("cjk untouched") << QStringLiteral("ジャズ") << QStringLiteral("ジャズ").normalized(QString::NormalizationForm_D);
}

void TestGenreNames::searchFold()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(velmora::searchFold(in), out);
}

VELMORA_TEST_MAIN(TestGenreNames)
#include "tst_genrenames.moc"
