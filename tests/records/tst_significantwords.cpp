// The words of names and titles: the folded words, the significant words that tell one name from
// another, the telling words of a work title, and the order the text probes try words in.
#include "records/significantwords.h"
#include "../support/testmain.h"

#include <QtTest/QtTest>

#include <algorithm>

using namespace velmora;

namespace {

// The set hands out its words in no fixed order, so they are sorted by code units before
// comparing. The expected lists in the data rows must be written in that same order.
QStringList sorted(const mb::WordSet &words)
{
    QStringList list = words.values();
    list.sort();
    return list;
}

} // namespace

class TestSignificantWords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void words_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("stop words and short words go") << "The Dark Side of the Moon" << QStringList{"dark", "moon", "side"};
        QTest::newRow("three letters are too few") << "Abc Defg" << QStringList{"defg"};
        // "1999" is a number and "2nd" has only three characters, so the length rule alone would
        // drop the second; the row with "op27a" shows that a digit inside a longer word does not
        // matter.
        QTest::newRow("numbers and words with digits go") << "1999 Summer 2nd Night" << QStringList{"night", "summer"};
        QTest::newRow("the fold's stop words are not name stop words") << "Live at the Hall" << QStringList{"hall", "live"};
        QTest::newRow("case and marks are folded") << "BJÖRK Début" << QStringList{"bjork", "debut"};
        QTest::newRow("an empty name has none") << "" << QStringList{};
        QTest::newRow("The, a four-letter word, Orchestra, a year") << "The Moon Orchestra 1999" << QStringList{"moon"};
        QTest::newRow("a word mixing digits and letters stays") << "Sonata op27a" << QStringList{"op27a"};
        QTest::newRow("ensemble and record words go") << "Berlin Philharmonic Chamber Players Recordings"
                                                      << QStringList{"berlin"};
        // These are the Arabic-Indic digits one to four. Four characters pass the length rule, so
        // the word can only go because digits outside ASCII count as a number too.
        QTest::newRow("other digits alone are a number") << "Song \u0661\u0662\u0663\u0664" << QStringList{"song"};
        // Folding takes the accents off and turns the final sigma into the ordinary one, so the
        // expected words end in "σ" where the name has "ς".
        QTest::newRow("Greek words") << "Μίκης Θεοδωράκης" << QStringList{"θεοδωρακησ", "μικησ"};
    }
    void words()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, words);
        QCOMPARE(sorted(mb::significantWords(name)), words);
    }

    // A text that is already folded is not folded again.
    void significantWordsOfFolded_data()
    {
        QTest::addColumn<QString>("folded");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("folded") << "the moon orchestra 1999" << QStringList{"moon"};
        // The capitals keep "Orchestra" from matching the stop word that the row above drops.
        // Callers must therefore fold the text first; this method does not make up for it.
        QTest::newRow("case kept") << "Moon Orchestra" << QStringList{"Moon", "Orchestra"};
        QTest::newRow("runs of blanks") << "  moon   night " << QStringList{"moon", "night"};
    }
    void significantWordsOfFolded()
    {
        QFETCH(QString, folded);
        QFETCH(QStringList, words);
        QCOMPARE(sorted(mb::significantWordsOfFolded(folded)), words);
    }

    void foldedWordSet_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("fold stop words go") << QStringList{"The Dark Side of the Moon"} << QStringList{"dark", "moon", "side"};
        // "take" is alone here because "Track" and "Intro" go as well, though they hold no digit.
        // Four letters are no guarantee of staying in this set.
        QTest::newRow("words with digits go") << QStringList{"Track 01 Intro 2nd Take"} << QStringList{"take"};
        QTest::newRow("Greek stop words go") << QStringList{"Άλφα και Ωμέγα"} << QStringList{"αλφα", "ωμεγα"};
        // "love" is in both names and comes back once. "one" stays with its three letters, which
        // the significant words above would not allow.
        QTest::newRow("names united") << QStringList{"One Love", "Love Song"} << QStringList{"love", "one", "song"};
        QTest::newRow("none") << QStringList{} << QStringList{};
    }
    void foldedWordSet()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, words);
        QCOMPARE(sorted(mb::foldedWordSetOfNames(names)), words);
        // The variant for a single name must agree with the one for a list. Rows with two names or
        // none have no single name to ask it with.
        if (names.size() == 1)
            QCOMPARE(sorted(mb::foldedWordSet(names.first())), words);
    }

    void workTitleWords_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("sonata in d minor op 27") << "sonata in d minor op 27" << QStringList{"sonata"};
        // The digits cut "op27a" into "op" and "a", and neither piece is kept, while the
        // significant words keep the same word whole.
        QTest::newRow("digits only separate runs") << "op27a allegro" << QStringList{"allegro"};
        QTest::newRow("Cyrillic") << "концерт для фортепиано" << QStringList{"для", "концерт", "фортепиано"};
        QTest::newRow("Greek") << "ωδη 2 στο" << QStringList{"στο", "ωδη"};
        QTest::newRow("French and German joining words") << "suite du ballet und des tanzes" << QStringList{"ballet", "suite", "tanzes"};
        // A capital ends a run of letters just as a digit does, so "S" is lost and the run starts
        // at "o". Titles have to be folded before they come here.
        QTest::newRow("upper case is no run") << "Sonata" << QStringList{"onata"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void workTitleWords()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, words);
        QCOMPARE(sorted(mb::workTitleWords(title)), words);
    }

    void longestFirst_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("ordered");
        QTest::newRow("abc abcd abd") << QStringList{"abc", "abcd", "abd"} << QStringList{"abcd", "abc", "abd"};
        // "cc" leads by length. "B" (U+0042) then comes before "a" (U+0061), since ties go by code
        // unit and not by alphabet.
        QTest::newRow("equal lengths by code units") << QStringList{"a", "cc", "B"} << QStringList{"cc", "B", "a"};
    }
    void longestFirst()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, ordered);
        std::sort(words.begin(), words.end(), mb::longestFirst);
        QCOMPARE(words, ordered);
        // std::sort needs a strict order: a word must not come before itself, or the sort's
        // behaviour is undefined.
        QVERIFY(!mb::longestFirst("abc", "abc"));
    }

    void stopWordTables()
    {
        // The sizes are pinned, so a word added to or taken from either table has to be matched by
        // a new number here.
        QCOMPARE(mb::nameStopWords().size(), 47);
        QCOMPARE(mb::workTitleStopWords().size(), 25);
    }
};

VELMORA_TEST_MAIN(TestSignificantWords)
#include "tst_significantwords.moc"
