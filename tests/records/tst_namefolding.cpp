// Names as the matcher compares them: folded, told by script, romanised, spelt the ways a Greek
// or Cyrillic name is written in Latin letters, and cleaned of folder and tag clutter.
#include "records/namefolding.h"
#include "../support/testmain.h"

#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include <algorithm>
#include <cstdio>

using namespace velmora;

// Exercises the helpers that turn a name into comparable forms, and the script sets that choose
// which spellings are made. Most slots walk a table of input and expected output; sets are
// compared as sorted text. One test starts this program again with other language variables, and
// main answers that child before any test is run. The declaration lets script sets be table
// columns.
Q_DECLARE_METATYPE(velmora::mb::ScriptSet)

namespace {

// Sorting the numbers first makes the text independent of the order in which the set hands them
// out, so "1,2" can be compared as it stands. An empty set gives an empty string. The child
// process prints its answer in the same form.
QString sortedScripts(const mb::ScriptSet &set)
{
    QList<int> list = set.values();
    std::sort(list.begin(), list.end());
    QStringList text;
    for (const int script : list)
        text << QString::number(script);
    return text.join(QLatin1Char(','));
}

} // namespace

// The tables write scripts as numbers: 0 for Latin or no letters at all, 1 Greek, 2 Cyrillic, 3
// Hebrew, 4 Arabic. Those numbers are also the bit positions in scriptMask, so renumbering would
// change both.
class TestNameFolding : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void wrappers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::addColumn<int>("script");
        QTest::newRow("case, marks and & read as and") << "Björk & Co." << "bjork and co" << 0;
        QTest::newRow("final sigma written as sigma") << "Ζορμπάς" << "ζορμπασ" << 1;
        // The first letter is a precomposed one from outside the basic Greek block, so both the
        // folding and the script test have to cover the extended block too.
        QTest::newRow("extended Greek block") << "Ἀγάπη" << "αγαπη" << 1;
        // Latin letters are passed over, and Кино comes before Ωμέγα, so the answer is Cyrillic
        // even though Greek letters follow.
        QTest::newRow("the first non-Latin letter decides") << "Abc Кино Ωμέγα" << "abc кино ωμεγα" << 2;
        QTest::newRow("Hebrew") << "שלום" << "שלום" << 3;
        QTest::newRow("Arabic") << "مرحبا" << "مرحبا" << 4;
        // A text that isn't empty can fold to nothing, so callers can't take a filled name for a
        // filled key.
        QTest::newRow("punctuation only folds to empty") << " -- !? " << "" << 0;
        QTest::newRow("empty") << "" << "" << 0;
    }
    void wrappers()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QFETCH(int, script);
        QCOMPARE(mb::foldName(text), folded);
        QCOMPARE(mb::scriptOf(text), script);
    }

    void romanises_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("romanised");
        QTest::newRow("Cyrillic") << "Москва" << "moskva";
        // Theta becomes a plain t, and the next row brings the Latin th to the same t. Both
        // spellings therefore meet in one key, which is the purpose of sending Latin text through
        // the tables as well.
        QTest::newRow("Greek") << "Θεοδωράκης" << "teodorakis";
        QTest::newRow("Latin through the same tables") << "Theodorakis" << "teodorakis";
        QTest::newRow("repeats squeezed") << "Mississippi" << "misisipi";
        // Squeezing has to follow the romanising: Анна first becomes anna, then ana, the same
        // treatment a Latin Anna gets.
        QTest::newRow("repeats squeezed after romanising") << "Анна" << "ana";
        QTest::newRow("empty") << "" << "";
    }
    void romanises()
    {
        QFETCH(QString, text);
        QFETCH(QString, romanised);
        QCOMPARE(mb::romanise(text), romanised);
        // Guards the table itself: only an empty text may expect an empty result.
        QVERIFY(!romanised.isEmpty() || text.isEmpty());
    }

    void placeholderArtist_data()
    {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<bool>("placeholder");
        QTest::newRow("blank") << "   " << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("Various Artists") << "Various Artists" << true;
        QTest::newRow("V.A.") << "V.A." << true;
        QTest::newRow("va without points") << "VA" << true;
        QTest::newRow("cd 2") << "cd 2" << true;
        // The number may follow the word directly, as here, or after a blank, as in the row above.
        QTest::newRow("disc without a blank") << "Disc3" << true;
        QTest::newRow("digits only") << "12345" << true;
        QTest::newRow("trimmed first") << "  unknown  " << true;
        QTest::newRow("no artist without a blank") << "NoArtist" << true;
        QTest::newRow("original soundtrack") << "Original   Soundtrack" << true;
        QTest::newRow("a web address") << "www.example.com/music" << true;
        QTest::newRow("a name ending like a site") << "musicblog.gr" << true;
        // The short form va has to be the whole name, not its beginning, or this artist would be
        // lost.
        QTest::newRow("a name beginning with va") << "Vangelis" << false;
        // The whole name is compared, so a placeholder word among others doesn't make a
        // placeholder.
        QTest::newRow("a placeholder word inside a name") << "Unknown Pleasures Band" << false;
        QTest::newRow("a real artist") << "Madonna" << false;
    }
    void placeholderArtist()
    {
        QFETCH(QString, artist);
        QFETCH(bool, placeholder);
        QCOMPARE(mb::isPlaceholderArtist(artist), placeholder);
    }

    void compilationArtist_data()
    {
        // This test is narrower than isPlaceholderArtist and can't stand in for it: V.A., Original
        // Soundtrack and an empty artist are placeholders there but no compilation here.
        QTest::addColumn<QString>("artist");
        QTest::addColumn<bool>("compilation");
        QTest::newRow("Various Artist") << "Various Artist" << true;
        QTest::newRow("Various Artists") << "Various Artists" << true;
        QTest::newRow("SOUNDTRACK") << "SOUNDTRACK" << true;
        QTest::newRow("va trimmed") << "  va " << true;
        QTest::newRow("longer text holding soundtrack") << "Original Soundtrack" << false;
        QTest::newRow("points are not va") << "V.A." << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "  " << false;
    }
    void compilationArtist()
    {
        QFETCH(QString, artist);
        QFETCH(bool, compilation);
        QCOMPARE(mb::isCompilationArtist(artist), compilation);
    }

    void stripVariousPrefix_data()
    {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("stripped");
        // The prefix goes together with its hyphen, and underscores become blanks.
        QTest::newRow("VA, hyphen, underscore") << "VA - Best_of_Jazz" << "Best of Jazz";
        QTest::newRow("v.a. and an en dash") << "v.a. \u2013 Chill  Out" << "Chill Out";
        QTest::newRow("no blanks around the hyphen") << "VA-Name" << "Name";
        // Only the short forms are stripped; the full word stays, hyphen included.
        QTest::newRow("Various is not a prefix") << "Various - Hits" << "Various - Hits";
        // Va has to be followed by its separator, so the beginning of a longer word is left alone.
        QTest::newRow("a name beginning with va") << "Vangelis - Hits" << "Vangelis - Hits";
        // White space is simplified even where no prefix was found, so the result may differ from
        // the input anyway.
        QTest::newRow("white space simplified") << "  Artist \t Name " << "Artist Name";
        QTest::newRow("empty") << "" << "";
    }
    void stripVariousPrefix()
    {
        QFETCH(QString, artist);
        QFETCH(QString, stripped);
        QCOMPARE(mb::stripVariousPrefix(artist), stripped);
    }

    void cleanTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("cleaned");
        // Three removals meet in one title: the leading year with its dash, the remaster note in
        // round brackets and the format note in square ones.
        QTest::newRow("year, remaster note, bracketed note") << "1999 - Name (2011 Remaster) [FLAC]" << "Name";
        // Nothing is left when a title is only clutter, so callers must be ready for an empty
        // result.
        QTest::newRow("only a disc number") << "(Disc 2)" << "";
        QTest::newRow("hyphen at each end") << "-Name-" << "Name";
        QTest::newRow("underscores") << "Album_Name" << "Album Name";
        QTest::newRow("year with an em dash") << "2004\u2014Album" << "Album";
        // Four digits and a dash are not enough; the number also has to be a plausible year, and
        // 1899 lies outside the range.
        QTest::newRow("a year out of range stays") << "1899 - Old Songs" << "1899 - Old Songs";
        // Here the year belongs to the title: a colon follows it instead of a dash.
        QTest::newRow("a year without a dash stays") << "2001: A Space Odyssey" << "2001: A Space Odyssey";
        QTest::newRow("disc number and format words") << "Album CD1 24 bit 96kHz" << "Album";
        QTest::newRow("deluxe edition") << "Album (Deluxe Edition)" << "Album";
        // Removing the last word leaves the middle dot at the end, so separators have to be
        // trimmed after the words are removed, not before.
        QTest::newRow("middle dot left by a removed word") << "Album \u00b7 Remastered" << "Album";
        QTest::newRow("trailing dash") << "Album - " << "Album";
        QTest::newRow("ost") << "Movie OST" << "Movie";
        // One pass is not enough. Taking out (Disc 1) leaves a CD followed by 2 in brackets, which
        // only then reads as a disc number and has to be removed in turn.
        QTest::newRow("a removed disc number leaves another to remove") << "Album (CD (Disc 1) 2)" << "Album";
        QTest::newRow("empty") << "" << "";
    }
    void cleanTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, cleaned);
        QCOMPARE(mb::cleanTitle(title), cleaned);
    }

    void selfTitled_data()
    {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("selfTitled");
        QTest::newRow("same name") << "Metallica" << "Metallica" << true;
        QTest::newRow("same after folding") << "The Band" << "the band!" << true;
        QTest::newRow("another title") << "Metallica" << "Load" << false;
        QTest::newRow("empty title") << "Metallica" << "" << false;
        // Two empty names are equal, yet an unknown artist with an unknown title is not
        // self-titled, so emptiness has to be tested apart from equality.
        QTest::newRow("both empty") << "" << "" << false;
    }
    void selfTitled()
    {
        QFETCH(QString, artist);
        QFETCH(QString, title);
        QFETCH(bool, selfTitled);
        QCOMPARE(mb::isSelfTitled(artist, title), selfTitled);
    }

    void spellingVariants_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<mb::ScriptSet>("scripts");
        QTest::addColumn<QStringList>("variants");
        // A name in Greek or Cyrillic yields its romanised form whatever the set says: empty here,
        // and naming the other script in the next row. The set matters only for Latin names.
        QTest::newRow("Cyrillic name, empty set: its romanised form")
            << "Москва" << mb::ScriptSet{} << QStringList{"moskva"};
        QTest::newRow("Greek name, Cyrillic set: its romanised form")
            << "Θεοδωράκης" << mb::ScriptSet{2} << QStringList{mb::romanise("Θεοδωράκης")};
        // Hebrew and Arabic are never romanised, so asking for them gives a Latin name no further
        // spellings.
        QTest::newRow("Latin name, Hebrew and Arabic only") << "Theodorakis" << mb::ScriptSet{3, 4} << QStringList{};
        QTest::newRow("Latin name, empty set") << "Theodorakis" << mb::ScriptSet{} << QStringList{};
        QTest::newRow("empty name") << "" << mb::ScriptSet{1, 2} << QStringList{};
    }
    void spellingVariants()
    {
        QFETCH(QString, name);
        QFETCH(mb::ScriptSet, scripts);
        QFETCH(QStringList, variants);
        QCOMPARE(mb::spellingVariants(name, scripts), variants);
    }

    // A Latin name gets the spellings of a romanised Greek name only when Greek is asked for, and
    // one of them is the romanised Greek name itself.
    void latinSpellingsFollowTheSet()
    {
        const QStringList asGreek = mb::spellingVariants("Zorbas", {1});
        // This is what makes the variants useful: a Latin name finds a Greek one only if the key
        // made from the Greek letters is among them.
        QVERIFY(asGreek.contains(mb::romanise("Ζορμπάς")));
        // A set as large as the list proves that no spelling comes twice.
        QCOMPARE(QSet<QString>(asGreek.begin(), asGreek.end()).size(), asGreek.size());
        const QStringList asCyrillic = mb::spellingVariants("Tchaikovsky", {2});
        QVERIFY(!asCyrillic.isEmpty());
        QVERIFY(asCyrillic.contains(mb::romanise("Чайковский")));
        // Hebrew and Arabic in the mask add nothing.
        QCOMPARE(mb::spellingVariants("Tchaikovsky", {2, 3, 4}), asCyrillic);
        // Asking for a second script may add spellings but must not lose any of the first. Order
        // and number are left open here.
        const QStringList both = mb::spellingVariants("Tchaikovsky", {1, 2});
        for (const QString &variant : asCyrillic)
            QVERIFY(both.contains(variant));
    }

    void scriptsOfNames_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<QString>("scripts");
        // Names are counted, not letters: two names hold Greek and one holds Cyrillic, so a
        // minimum of 2 keeps only Greek. One name can count for several scripts, as the next row
        // shows.
        QTest::newRow("one Greek, one Greek and Cyrillic, minimum 2")
            << QStringList{"Ζορμπάς", "Ωμέγα Кино"} << 2 << "1";
        QTest::newRow("the same, minimum 1") << QStringList{"Ζορμπάς", "Ωμέγα Кино"} << 1 << "1,2";
        QTest::newRow("many letters of one name count once") << QStringList{"Кино Кино Кино", "Abc"} << 2 << "";
        QTest::newRow("Hebrew and Arabic") << QStringList{"שלום", "مرحبا שלום"} << 2 << "3";
        QTest::newRow("Latin names") << QStringList{"Abc", "Déf"} << 1 << "";
        QTest::newRow("empty names are skipped") << QStringList{"", ""} << 1 << "";
        // Every script has at least 0 names, so a minimum of 0 returns all four even for an empty
        // list. It does not mean "no scripts".
        QTest::newRow("minimum 0 takes every script") << QStringList{} << 0 << "1,2,3,4";
    }
    void scriptsOfNames()
    {
        QFETCH(QStringList, names);
        QFETCH(int, minimum);
        QFETCH(QString, scripts);
        QCOMPARE(sortedScripts(mb::scriptsOfNames(names, minimum)), scripts);
    }

    void scriptsOfLanguageTags_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("scripts");
        QTest::newRow("Greek with a region") << QStringList{"el-GR"} << "1";
        // Both separators are accepted, the hyphen of language tags and the underscore of locale
        // names.
        QTest::newRow("Greek locale name") << QStringList{"el_GR"} << "1";
        QTest::newRow("upper case") << QStringList{"RU"} << "2";
        QTest::newRow("Cyrillic languages") << QStringList{"uk-UA", "bg", "sr-Cyrl-RS", "mk", "be", "kk"} << "2";
        QTest::newRow("Hebrew and Yiddish") << QStringList{"he-IL", "yi"} << "3";
        QTest::newRow("Arabic script languages") << QStringList{"ar", "fa-IR", "ur_PK"} << "4";
        // Tags too short to hold a language code are skipped instead of being read past their end.
        QTest::newRow("shorter than two characters") << QStringList{"e", ""} << "";
        QTest::newRow("Latin languages") << QStringList{"en-US", "de", "C"} << "";
        QTest::newRow("several") << QStringList{"en-GB", "el", "ru_RU"} << "1,2";
    }
    void scriptsOfLanguageTags()
    {
        QFETCH(QStringList, tags);
        QFETCH(QString, scripts);
        QCOMPARE(sortedScripts(mb::scriptsOfLanguageTags(tags)), scripts);
    }

    // The desktop's languages as the program is started with them: a child of this test prints
    // what it finds.
    void scriptsOfUiLanguages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("scripts");
        // The list in LANGUAGE supplies the Greek, as the English locale alone would give nothing;
        // the further en in the list adds no script.
        QTest::newRow("Greek interface, English locale") << "el_GR:en" << "en_US.UTF-8" << "1";
        QTest::newRow("Greek locale only") << "" << "el_GR.UTF-8" << "1";
        QTest::newRow("Russian and Ukrainian") << "ru:uk_UA" << "C.UTF-8" << "2";
        QTest::newRow("English") << "en_GB" << "en_GB.UTF-8" << "";
    }
    void scriptsOfUiLanguages()
    {
        QFETCH(QString, language);
        QFETCH(QString, locale);
        QFETCH(QString, scripts);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Makes main print the scripts and leave instead of running the tests.
        env.insert("VELMORA_PRINT_UI_SCRIPTS", "1");
        // The child inherits the whole environment, so the variables that could carry the language
        // of the machine running the test are removed, and LC_ALL is set to the row's locale.
        env.remove("LC_MESSAGES");
        env.remove("LANG");
        env.insert("LC_ALL", locale);
        // An empty cell stands for a variable that is not set at all, so an inherited LANGUAGE has
        // to be removed, not merely left alone.
        if (language.isEmpty())
            env.remove("LANGUAGE");
        else
            env.insert("LANGUAGE", language);
        child.setProcessEnvironment(env);
        // Starts this same executable without arguments. A separate process is used so that the
        // language variables are in place from its very start.
        child.start(QCoreApplication::applicationFilePath(), {});
        // Also false if the child could not be started, so both cases fail here before its output
        // is read.
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), scripts);
    }

    void spellingScriptsKept_data()
    {
        QTest::addColumn<mb::ScriptSet>("wanted");
        QTest::addColumn<QString>("kept");
        QTest::newRow("Greek and Hebrew keep Greek") << mb::ScriptSet{1, 3} << "1";
        QTest::newRow("empty stays empty") << mb::ScriptSet{} << "";
        // Script 0 goes as well as Hebrew and Arabic: what is kept is the part of the wanted set
        // that lies in romanisedScriptSet.
        QTest::newRow("all scripts keep Greek and Cyrillic") << mb::ScriptSet{0, 1, 2, 3, 4} << "1,2";
        QTest::newRow("Arabic alone keeps nothing") << mb::ScriptSet{4} << "";
    }
    void spellingScriptsKept()
    {
        QFETCH(mb::ScriptSet, wanted);
        QFETCH(QString, kept);
        QCOMPARE(sortedScripts(mb::keptSpellingScripts(wanted)), kept);
        // Pins the set that the kept scripts are measured against, so a script added to it shows
        // up in every row.
        QCOMPARE(sortedScripts(mb::romanisedScriptSet()), QStringLiteral("1,2"));
    }

    void scriptMask()
    {
        QCOMPARE(mb::scriptMaskOf({}), 0);
        QCOMPARE(mb::scriptMaskOf({1, 2}), 6);
        QCOMPARE(mb::scriptMaskOf({3, 4}), 24);
        // Only the low five bits of a member count.
        QCOMPARE(mb::scriptMaskOf({33}), 2);
    }

    // Releases whose artist or title gets a romanised key (Greek or Cyrillic), with a digest of
    // their row ids that changes when another set of releases counts.
    void romanisedReleases()
    {
        mb::RomanisedReleaseTally tally;
        // One name in Greek or Cyrillic is enough: release 1 counts with both, release 5 by its
        // title alone. Hebrew, Latin and empty names don't count, which leaves 2 of the 5. The ids
        // are added in rising order, so the digest below says nothing about another order.
        tally.add(1, "Кино", "Группа крови");
        tally.add(2, "The Beatles", "Abbey Road");
        tally.add(5, "Adam", "Ωδή");
        tally.add(7, "שלום", "Song");
        tally.add(9, "", "");
        QCOMPARE(tally.count(), 2);
        // SHA-256 of the ids 1 and 5 as 64-bit little-endian integers.
        QCOMPARE(tally.digest(), QStringLiteral("e716a168cd65de1488a49d997610a642f97d64f655d2ca95d15c89ae0b4dc358"));

        mb::RomanisedReleaseTally none;
        none.add(3, "Abba", "Waterloo");
        QCOMPARE(none.count(), 0);
        // The SHA-256 of no input at all: a tally without counted releases still gives a full
        // digest, not an empty string, and the Latin release 3 leaves no trace in it.
        QCOMPARE(none.digest(), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    }
};

// Written out by hand because the child's branch has to come before everything else. The home is
// created before the application and, as locals are destroyed in reverse order, outlives it and
// the tests.
int main(int argc, char **argv)
{
    // The child of scriptsOfUiLanguages: the scripts of the languages it was started with.
    if (qEnvironmentVariableIsSet("VELMORA_PRINT_UI_SCRIPTS")) {
        // Runs before any QCoreApplication exists, so scriptsOfUiLanguages has to work without
        // one. The parent compares the whole output after trimming it, so nothing else may be
        // printed here. Without this early return the child would run the tests itself and start
        // further children.
        std::printf("%s\n", qPrintable(sortedScripts(mb::scriptsOfUiLanguages())));
        return 0;
    }
    velmora::test::IsolatedHome home;
    if (!home.isValid())
        return 2;
    QCoreApplication app(argc, argv);
    TestNameFolding tc;
    // QTEST_MAIN would do this on its own; a main written by hand has to record the source path
    // itself.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_namefolding.moc"
