// Whether names and track titles speak against a candidate release: unrelated and contradicting
// names, loose matches by lengths, one name in two scripts, and the agreement of track words.
#include "records/namechecks.h"
#include "records/namesimilarity.h"
#include "../support/testmain.h"

#include <QtTest/QtTest>

using namespace velmora;

// Checks verdicts that keep or question a candidate release, nearly all of them through tables
// whose rows differ by one condition. Qt Test calls a _data slot first, then runs the slot of the
// same name once for each row, which fetches the cells and compares the result with the last
// column or columns. The two set types are declared here because addColumn and QFETCH identify a
// column's type through Qt's meta-type system; the macro has to stand at global scope.
Q_DECLARE_METATYPE(velmora::mb::ScriptSet)
Q_DECLARE_METATYPE(velmora::mb::WordSet)

namespace {

// Splits at blanks and changes nothing else: capitals, accents and final sigmas reach the tested
// function as typed, so a row that needs folded words has to spell them folded. Empty text gives
// an empty set, because empty parts are skipped.
mb::WordSet wordsOf(const QString &text)
{
    const QStringList list = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return mb::WordSet(list.begin(), list.end());
}

} // namespace

// The rows share no state, so each can run alone by its name. Two slots have no table:
// romanisedPassKeepsAnotherScript, whose three checks build on one another, and
// trackNamesAgreement, whose second call reuses the variable of the first.
class TestNameChecks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void wordsConflict_data()
    {
        // Each row streams its cells in the order of these columns, and QFETCH finds them by name
        // and exact type. A mismatch shows up only when the test runs, not when it is compiled.
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("c");
        QTest::addColumn<bool>("conflict");
        // Two words of b are both found in a, which is enough for no conflict, although a keeps
        // many words of its own and c shares none with it.
        QTest::newRow("b's words all in a, a has many of its own")
            << "Miles Davis Kind of Blue Legacy Edition Bonus Takes" << "Miles Davis" << "Something Else" << false;
        QTest::newRow("nothing shared") << "Metallica Master of Puppets" << "Madonna" << "Like a Prayer" << true;
        QTest::newRow("a's own words all in c") << "Prayer" << "Metallica" << "Prayer" << false;
        // Once the stop words of b are gone it has nothing left to compare, so it can't speak
        // against a, even though c shares nothing with a either.
        QTest::newRow("b has only stop words") << "Metallica Master" << "The Orchestra" << "Prayer" << false;
        QTest::newRow("empty a") << "" << "Madonna" << "Prayer" << false;
    }
    void wordsConflict()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, c);
        QFETCH(bool, conflict);
        QCOMPARE(mb::wordsConflict(a, b, c), conflict);
    }

    void namesUnrelated_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("unrelated");
        QTest::newRow("Various Artists second") << "Metallica" << "Various Artists" << false;
        QTest::newRow("Various Artists first") << "various artists" << "Metallica" << false;
        // London alone links the two; the remaining words differ, so one shared word has to be
        // enough.
        QTest::newRow("one shared significant word") << "London Symphony Orchestra" << "London Sinfonietta Players" << false;
        // No whole word is equal here, so the verdict has to come from how alike the spellings
        // are.
        QTest::newRow("spelt another way") << "Tchaikovsky" << "Tschaikowsky" << false;
        QTest::newRow("nothing in common") << "Metallica" << "Madonna" << true;
        // A missing name is no evidence, so the answer is false rather than unrelated.
        QTest::newRow("empty") << "" << "Madonna" << false;
    }
    void namesUnrelated()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, unrelated);
        QCOMPARE(mb::namesUnrelated(a, b), unrelated);
    }

    void namesContradict_data()
    {
        // A contradiction needs both artist and title to disagree. Beside the first row, each
        // false row takes away one part of that: a placeholder or blank on the folder's side, an
        // equal artist, a close title, or the folder's artist named inside the candidate's title.
        QTest::addColumn<QString>("folderArtist");
        QTest::addColumn<QString>("folderTitle");
        QTest::addColumn<QString>("matchArtist");
        QTest::addColumn<QString>("matchTitle");
        QTest::addColumn<bool>("contradict");
        QTest::newRow("other artist, other title") << "Metallica" << "Master of Puppets" << "Madonna" << "Like a Prayer" << true;
        QTest::newRow("placeholder folder artist") << "Various Artists" << "Master of Puppets" << "Madonna" << "Like a Prayer" << false;
        QTest::newRow("blank folder title") << "Metallica" << "  " << "Madonna" << "Like a Prayer" << false;
        QTest::newRow("folder artist named in the candidate's title")
            << "Metallica" << "Tribute" << "Apocalyptica" << "Plays Metallica by Four Cellos" << false;
        QTest::newRow("same artist") << "Metallica" << "Black Album" << "Metallica" << "Metallica" << false;
        QTest::newRow("a title close enough") << "Metallica" << "Master of Puppets" << "Madonna"
                                             << "Master of Puppets (Remastered)" << false;
        // Without the romanised pass the Greek words conflict with the Latin ones.
        QTest::newRow("Greek folder, the same names in Latin letters")
            << "Μίκης Θεοδωράκης" << "Ζορμπάς" << "Mikis Theodorakis" << "Zorbas" << false;
        // The counterpart of the row above: a difference of script excuses nothing by itself, and
        // names that still differ once romanised do contradict.
        QTest::newRow("Greek folder, other names in Latin letters")
            << "Μίκης Θεοδωράκης" << "Ζορμπάς" << "Madonna" << "Like a Prayer" << true;
    }
    void namesContradict()
    {
        QFETCH(QString, folderArtist);
        QFETCH(QString, folderTitle);
        QFETCH(QString, matchArtist);
        QFETCH(QString, matchTitle);
        QFETCH(bool, contradict);
        QCOMPARE(mb::namesContradict(folderArtist, folderTitle, matchArtist, matchTitle), contradict);
    }

    // The romanised pass matters only where the plain names conflict.
    void romanisedPassKeepsAnotherScript()
    {
        // The first two checks are preconditions for the third. Here a is the folder's artist and
        // title joined, while b and c are the candidate's. They show that neither the plain words
        // nor the plain title similarity connects the pair, so the last result has to come from
        // romanising. If one of them stopped holding, the last check could pass without that pass
        // and prove nothing.
        QVERIFY(mb::wordsConflict("Μίκης Θεοδωράκης Ζορμπάς", "Mikis Theodorakis", "Zorbas"));
        QVERIFY(mb::nameSimilarity("Ζορμπάς", "Zorbas") < 0.5);
        QVERIFY(!mb::namesContradict("Μίκης Θεοδωράκης", "Ζορμπάς", "Mikis Theodorakis", "Zorbas"));
    }

    void sameLengthsReason_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("contradictingNames");
        QTest::addColumn<bool>("questioned");
        // Count and tolerance both have to be good enough. 6 tracks within 5 s still stand, while
        // 5 tracks within 5 s and 12 tracks within 6 s each go one step past a limit and are
        // questioned. Many tracks don't make up for a loose tolerance, nor does a tight one for
        // few tracks.
        QTest::newRow("12 tracks within 3 s stand") << "same lengths, 12 tracks within 3 s" << true << false;
        QTest::newRow("6 tracks within 5 s stand") << "same lengths, 6 tracks within 5 s" << true << false;
        QTest::newRow("another order, 12 within 3 s stand") << "same lengths in another order, 12 tracks within 3 s" << true << false;
        QTest::newRow("4 tracks within 3 s") << "same lengths, 4 tracks within 3 s" << true << true;
        QTest::newRow("5 tracks within 5 s") << "same lengths, 5 tracks within 5 s" << true << true;
        QTest::newRow("12 tracks within 6 s") << "same lengths, 12 tracks within 6 s" << true << true;
        QTest::newRow("another order, 4 within 8 s") << "same lengths in another order, 4 tracks within 8 s" << true << true;
        QTest::newRow("loose, names agree") << "same lengths, 4 tracks within 3 s" << false << false;
        QTest::newRow("a barcode reason") << "barcode 0123456789012" << true << false;
        // The wording is matched with its case, so a capital S makes this an unrecognised reason,
        // which is left alone like the barcode.
        QTest::newRow("another case is another reason") << "Same lengths, 4 tracks within 3 s" << true << false;
        QTest::newRow("empty") << "" << true << false;
    }
    void sameLengthsReason()
    {
        QFETCH(QString, reason);
        QFETCH(bool, contradictingNames);
        QFETCH(bool, questioned);
        // The folder stays Metallica, Master of Puppets in every row. The flag picks either the
        // identical pair or the pair that namesContradict_data expects to contradict, so only the
        // names change.
        const QString matchArtist = contradictingNames ? QStringLiteral("Madonna") : QStringLiteral("Metallica");
        const QString matchTitle = contradictingNames ? QStringLiteral("Like a Prayer") : QStringLiteral("Master of Puppets");
        // The result is a verdict, not a parsing status: true means a same-lengths reason too
        // loose to outweigh contradicting names. An unknown reason and a loose one with agreeing
        // names both give false.
        QCOMPARE(mb::parseSameLengthsReason(reason, "Metallica", "Master of Puppets", matchArtist, matchTitle), questioned);
    }

    void sameNameAcrossScripts_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<mb::ScriptSet>("scripts");
        QTest::addColumn<bool>("same");
        // With the year removed the names are equal, and equal names need no script to be asked
        // for, hence the empty set.
        QTest::newRow("library name with a year prefix") << "1985 - Mikis Theodorakis" << "Mikis Theodorakis" << mb::ScriptSet{} << true;
        QTest::newRow("year prefix with a full stop") << "1985. Zorbas" << "ZORBAS" << mb::ScriptSet{} << true;
        // The arguments are not interchangeable: a year prefix is dropped from a, the library's
        // name, but not from b.
        QTest::newRow("only a loses its year") << "Mikis Theodorakis" << "1985 - Mikis Theodorakis" << mb::ScriptSet{1, 2} << false;
        // Likeness counts only between scripts. Two Latin names one letter apart stay different,
        // whatever the set holds.
        QTest::newRow("same script, similar") << "Theodorakis" << "Theodorakos" << mb::ScriptSet{1, 2} << false;
        // One side has to be Latin. Greek against Cyrillic is refused although both scripts are in
        // the set.
        QTest::newRow("Greek and Cyrillic") << "Μίκης Θεοδωράκης" << "Микис Теодоракис" << mb::ScriptSet{1, 2} << false;
        QTest::newRow("Latin and Greek, Greek asked") << "Mikis Theodorakis" << "Μίκης Θεοδωράκης" << mb::ScriptSet{1} << true;
        QTest::newRow("Greek and Latin, Greek asked") << "Μίκης Θεοδωράκης" << "Mikis Theodorakis" << mb::ScriptSet{1} << true;
        QTest::newRow("Latin and Greek, nothing asked") << "Mikis Theodorakis" << "Μίκης Θεοδωράκης" << mb::ScriptSet{} << false;
        QTest::newRow("Latin and Cyrillic, Cyrillic asked") << "Tchaikovsky" << "Чайковский" << mb::ScriptSet{2} << true;
        QTest::newRow("Latin and Greek, another name") << "Madonna" << "Μίκης Θεοδωράκης" << mb::ScriptSet{1, 2} << false;
        QTest::newRow("blank") << "  " << "Zorbas" << mb::ScriptSet{1} << false;
        // Dropping the year leaves nothing of a, so it counts as blank and matches no name.
        QTest::newRow("only a year") << "1985 - " << "Zorbas" << mb::ScriptSet{1} << false;
    }
    void sameNameAcrossScripts()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(mb::ScriptSet, scripts);
        QFETCH(bool, same);
        QCOMPARE(mb::sameNameAcrossScripts(a, b, scripts), same);
    }

    void alphabetOfWords_data()
    {
        QTest::addColumn<mb::WordSet>("words");
        QTest::addColumn<QString>("alphabet");
        // 4 Latin and 3 Greek letters are too few for an answer, whatever their mix.
        QTest::newRow("7 letters in all") << wordsOf("abcd αβγ") << "?";
        // The share of the smaller alphabet decides this row and the next two: 3 of 13 letters,
        // about 23%, still leave it Greek; 3 of 12, 25%, make it mixed; 2 of 11, about 18%, leave
        // it Latin.
        QTest::newRow("10 Greek, 3 Latin") << wordsOf("αβγδεζηθικ abc") << "gr";
        QTest::newRow("3 Greek, 9 Latin") << wordsOf("αβγ abcdefghi") << "mix";
        QTest::newRow("2 Greek, 9 Latin") << wordsOf("αβ abcdefghi") << "lat";
        // Only small letters are counted, so callers have to pass words already in lower case;
        // otherwise plenty of text still ends as unknown.
        QTest::newRow("digits and capitals are no letters") << wordsOf("1234567890 ΑΒΓΔΕΖΗΘ ABCDEFGH") << "?";
        QTest::newRow("final sigma is Greek") << wordsOf("ςςςςςςςς") << "gr";
        QTest::newRow("none") << mb::WordSet{} << "?";
    }
    void alphabetOfWords()
    {
        QFETCH(mb::WordSet, words);
        QFETCH(QString, alphabet);
        QCOMPARE(mb::alphabetOfWords(words), alphabet);
    }

    void trackWordsAgreement_data()
    {
        // The agreement is 0 for disagree, 1 for undecided and 2 for agree. The share is the
        // number of common words divided by the size of the smaller set, or -1 where the words
        // were not compared at all.
        QTest::addColumn<QString>("folderWords");
        QTest::addColumn<QString>("titles");
        QTest::addColumn<int>("agreement");
        QTest::addColumn<double>("share");
        const QString six = QStringLiteral("alpha bravo charlie delta echo foxtrot");
        QTest::newRow("three of six: 0.5, undecided")
            << six << "Alpha | Bravo | Charlie | Golf | Hotel | India" << 1 << 0.5;
        QTest::newRow("four of six: agree") << six << "Alpha | Bravo | Charlie | Delta | Hotel | India" << 2 << 4.0 / 6;
        QTest::newRow("one of six: disagree") << six << "Alpha | Golf | Hotel | India | Juliet | Kilo" << 0 << 1.0 / 6;
        QTest::newRow("two of six: above 0.18") << six << "Alpha | Bravo | Golf | Hotel | India | Juliet" << 1 << 2.0 / 6;
        QTest::newRow("a word bag") << six << "alpha bravo charlie delta hotel india" << 2 << 4.0 / 6;
        // Six folder words meet ten title words. Dividing by the smaller set gives 4/6 and
        // agreement; dividing by the larger would give 0.4.
        QTest::newRow("the smaller set decides")
            << six << "Alpha | Bravo | Charlie | Delta | Hotel | India | Juliet | Kilo | Lima | Mike" << 2 << 4.0 / 6;
        QTest::newRow("five folder words: undecided") << "alpha bravo charlie delta echo"
                                                      << "Alpha | Bravo | Charlie | Delta | Echo | India" << 1 << -1.0;
        QTest::newRow("five title words: undecided") << six << "Alpha | Bravo | Charlie | Delta | Echo" << 1 << -1.0;
        // Without the numbers, The, Intro, Live and Remix, five words remain, one short of the six
        // needed. If a single one of them counted, the share would be 4/6 and the row would agree.
        QTest::newRow("stop words and numbers are no title words")
            << six << "01 The Alpha | 02 Bravo Intro | Charlie Live | Delta Remix | Golf" << 1 << -1.0;
        // Six words on each side and none in common, yet this is not disagreement: words in
        // different alphabets can't be compared, so the share is -1 and not 0.
        QTest::newRow("Latin folder, Greek titles")
            << six << "Άλφα | Βήτα | Γάμμα | Δέλτα | Έψιλον | Ζήτα" << 1 << -1.0;
        // The titles' capitals and accents are folded by the function, while the folder words are
        // expected to arrive folded, which is why this row spells them without accents.
        QTest::newRow("Greek folder, Greek titles") << "αλφα βητα γαμμα δελτα εψιλον ζητα"
                                                    << "Άλφα | Βήτα | Γάμμα | Δέλτα | Ωμέγα | Ψιλή Χώρα" << 2 << 4.0 / 6;
    }
    void trackWordsAgreement()
    {
        QFETCH(QString, folderWords);
        QFETCH(QString, titles);
        QFETCH(int, agreement);
        QFETCH(double, share);
        // A value no row expects, so a call that leaves the share unwritten fails, also in the
        // undecided rows, which must write -1.
        double got = 99;
        QCOMPARE(mb::trackWordsAgreement(wordsOf(folderWords), titles, &got), agreement);
        QVERIFY2(qAbs(got - share) < 1e-9, qPrintable(QString::number(got)));
        // The share is optional; leaving it out must not change the verdict.
        QCOMPARE(mb::trackWordsAgreement(wordsOf(folderWords), titles), agreement);
    }

    // A folder's track names become one word set first.
    void trackNamesAgreement()
    {
        double share = 0;
        // Numbers and Live drop out, which leaves alpha to foxtrot, six words. Four of them are in
        // the titles, so the share is 4/6. No single name has enough words to be judged alone.
        const QStringList names{"01 - Alpha Bravo", "02 - Charlie (Live) Delta", "03 - Echo Foxtrot"};
        QCOMPARE(mb::trackNamesAgreement(names, "Alpha | Bravo | Charlie | Delta | Hotel | India", &share), 2);
        QVERIFY(qAbs(share - 4.0 / 6) < 1e-9);
        // Three words are too few. The variable still holds 4/6 from the call above, so the check
        // after this one also proves that an undecided call overwrites it.
        QCOMPARE(mb::trackNamesAgreement({"Alpha Bravo", "Charlie"}, "Alpha | Bravo | Charlie | Delta | Hotel | India", &share), 1);
        QCOMPARE(share, -1.0);
    }
};

VELMORA_TEST_MAIN(TestNameChecks)
#include "tst_namechecks.moc"
