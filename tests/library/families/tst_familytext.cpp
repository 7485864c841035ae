// The text and number work behind families: title keys, disc numbers, the track list readers, and
// whether two folders name one artist or hold different records.
#include "audio/compare/trackalignment.h"
#include "library/families/membership.h"
#include "library/families/titlefold.h"
#include "testmain.h"

#include <QtTest/QtTest>

using namespace velmora::family;

namespace {

// Keeps the commas of a list inside parentheses, so it can stand in QCOMPARE. The preprocessor
// splits macro arguments at commas within bare braces, which is also why the QStringList literals
// below are wrapped in parentheses.
QList<int> ints(std::initializer_list<int> list)
{
    return QList<int>(list);
}

} // namespace

// Qt Test calls a slot once for every row its _data partner adds, so a new case is usually just a
// new row. The class is declared in a .cpp file, so the moc output has to be included at the end
// for Q_OBJECT to link.
class TestFamilyText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void titleKeys_data();
    void titleKeys();
    void discNumbers_data();
    void discNumbers();
    void tracklistReaders();
    void artists_data();
    void artists();
    void recordsDiffer_data();
    void recordsDiffer();
};

// Keys are opaque (folded, romanised into the matcher's writing): a title is compared with the
// bare title it must count as, and with its song part where it names an artist first.
void TestFamilyText::titleKeys_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("like");
    QTest::addColumn<QString>("song");
    // With both like and song empty, the title must give no key at all. If only one is empty,
    // titleKeys() merely skips the check for that side.
    QTest::newRow("only a number") << "07" << "" << "";
    QTest::newRow("placeholder with number") << "Track 12" << "" << "";
    QTest::newRow("placeholder in capitals") << "UNTITLED" << "" << "";
    QTest::newRow("audio track") << "Audio Track 3" << "" << "";
    QTest::newRow("one character") << "X" << "" << "";
    QTest::newRow("roman movement") << "II. Andante con moto" << "Andante con moto" << "";
    QTest::newRow("digits and parenthesis") << "3) Andante con moto" << "Andante con moto" << "";
    QTest::newRow("stacked numbering") << "1. IV. Finale" << "Finale" << "";
    // Every letter of "Civil" is a Roman digit, so before a colon the word counts as numbering and
    // is dropped, although it is no proper numeral.
    QTest::newRow("roman word and colon") << "Civil: War" << "War" << "";
    QTest::newRow("bracketed remark") << "Slow Bells (Live 1999)" << "Slow Bells" << "";
    QTest::newRow("unclosed bracket") << "Slow Bells [demo" << "Slow Bells" << "";
    QTest::newRow("accents and case") << "DÉJÀ VU" << "deja vu" << "";
    QTest::newRow("Greek and its transliteration") << "Θάλασσα" << "Thalassa" << "";
    QTest::newRow("artist and song") << "Mira Okafor - Slow Bells" << "Mira Okafor Slow Bells" << "Slow Bells";
    // like is empty but song is not, so this row checks the number of keys and the song key, and
    // leaves the full key unchecked.
    QTest::newRow("underscores") << "Mira_Okafor_-_Slow_Bells" << "" << "Slow Bells";
    // Nothing stands before the hyphen, so there is no artist to split off and the title keeps a
    // single key.
    QTest::newRow("hyphen at the start") << " - Slow Bells" << "Slow Bells" << "";
}

void TestFamilyText::titleKeys()
{
    QFETCH(QString, title);
    QFETCH(QString, like);
    QFETCH(QString, song);
    const QString key = foldTrackTitle(title);
    const QStringList keys = trackTitleKeys(title);
    if (like.isEmpty() && song.isEmpty()) {
        QCOMPARE(key, QString());
        QCOMPARE(keys, QStringList());
        return;
    }
    if (!like.isEmpty()) {
        // Without this check, two titles that both fold to nothing would compare as equal and the
        // row would pass.
        QVERIFY(!key.isEmpty());
        QCOMPARE(key, foldTrackTitle(like));
        QCOMPARE(keys.value(0), key);
    }
    if (song.isEmpty()) {
        QCOMPARE(keys.size(), 1);
    } else {
        // A failed QCOMPARE leaves the function, so the at(1) below is reached only when there are
        // two keys. The full title comes first and the song part second.
        QCOMPARE(keys.size(), 2);
        QCOMPARE(keys.at(1), foldTrackTitle(song));
        QVERIFY(keys.at(0) != keys.at(1));
    }
}

void TestFamilyText::discNumbers_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("disc");
    // A disc of 0 in these rows means that no number was found.
    QTest::newRow("CD2") << "/m/Album CD2" << "Album" << 2;
    QTest::newRow("Disc 02") << "/m/Album (Disc 02)" << "Album" << 2;
    QTest::newRow("disk_3") << "/m/disk_3" << "" << 3;
    QTest::newRow("disc#4") << "/m/disc#4" << "" << 4;
    QTest::newRow("Greek word") << "/m/Δίσκος 5" << "" << 5;
    // Capitals have one form of sigma, while the lower-case word in the row above ends in the
    // final form ς. Both spellings must be recognised.
    QTest::newRow("Greek in capitals") << "/m/ΔΊΣΚΟΣ 6" << "" << 6;
    QTest::newRow("three digits") << "/m/cd100" << "" << 0;
    QTest::newRow("a word ending in cd") << "/m/abcd 1" << "" << 0;
    QTest::newRow("from the title") << "/m/Album" << "Album (Disc 2)" << 2;
    // Folder and title disagree here, 1 against 2, and the folder wins. The title is used only
    // when the folder's own name gives no number, as in the row above.
    QTest::newRow("folder first") << "/m/CD1" << "Album (Disc 2)" << 1;
    QTest::newRow("only the last name") << "/m/CD3/Album" << "Album" << 0;
    QTest::newRow("nothing") << "Album" << "Album" << 0;
}

void TestFamilyText::discNumbers()
{
    QFETCH(QString, folder);
    QFETCH(QString, title);
    QFETCH(int, disc);
    QCOMPARE(discNumberOf(folder, title), disc);
}

void TestFamilyText::tracklistReaders()
{
    // The entries cover hours, an unreadable part, a missing time, a bare number of seconds and an
    // element that is no object. Each must still fill its place, or later titles and times would
    // shift against the tracks.
    const QString list = QStringLiteral("[{\"title\":\"One\",\"time\":\"4:05\"},{\"time\":\"1:02:03\"},"
                                        "{\"title\":\"Three\",\"time\":\"3:xx\"},{\"title\":\"Four\"},{\"time\":\"7\"},7]");
    QCOMPARE(tracklistTitles(list), (QStringList{"One", "", "Three", "Four", "", ""}));
    QList<int> seconds;
    QStringList titles;
    readTracklistTimes(list.toUtf8(), seconds, titles);
    // 4:05 is 4 * 60 + 5 = 245 and 1:02:03 is 3600 + 120 + 3 = 3723. The unreadable seconds of
    // 3:xx count as 0, leaving 180, and a missing time is 0.
    QCOMPARE(seconds, ints({245, 3723, 180, 0, 7, 0}));
    QCOMPARE(titles, (QStringList{"One", "", "Three", "Four", "", ""}));
    QCOMPARE(tracklistTitles(QStringLiteral("not json")), QStringList());
    seconds.clear();
    titles.clear();
    // This is valid JSON, but an object where a list is expected, so nothing may be added to
    // either output.
    readTracklistTimes("{\"title\":\"x\"}", seconds, titles);
    QVERIFY(seconds.isEmpty() && titles.isEmpty());
}

void TestFamilyText::artists_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("release");
    QTest::addColumn<bool>("agree");
    QTest::newRow("both various") << "Various Artists" << "Various Artists" << true;
    // Equal text is not enough: a placeholder names nobody, so two unknown artists are not taken
    // for the same one.
    QTest::newRow("placeholder never") << "Unknown Artist" << "Unknown Artist" << false;
    QTest::newRow("various against a name") << "Various Artists" << "Mira Okafor" << false;
    QTest::newRow("case and accents") << "BJÖRK SÆTHER" << "Björk Sæther" << true;
    QTest::newRow("band inside a longer credit") << "The Lanterns" << "Pia Lund & The Lanterns" << true;
    QTest::newRow("one shared long word") << "Orquesta del Sur" << "Sur Orquesta Nacional" << true;
    // Two of the three words match, but both have only two letters. The row above agrees through a
    // long shared word, even with the order changed.
    QTest::newRow("only short words shared") << "Al Di Bo" << "Al Di Mo" << false;
    QTest::newRow("one letter inside") << "M" << "Mira" << true;
    QTest::newRow("different names") << "Mira Okafor" << "Kasimir Ott" << false;
    QTest::newRow("Greek against Latin") << "Νίκος Καλλέργης" << "Nikos Kallergis" << true;
    QTest::newRow("Cyrillic against Latin") << "Соня Волкова" << "Sonya Volkova" << true;
    QTest::newRow("empty folder artist") << "" << "Mira Okafor" << false;
}

void TestFamilyText::artists()
{
    QFETCH(QString, folder);
    QFETCH(QString, release);
    QFETCH(bool, agree);
    QCOMPARE(artistsAgree(folder, release), agree);
}

// In each row that expects false, one piece of evidence is enough to stop two track lists from
// being called different records. The rows sit on both sides of the limits for shared titles and
// for total length.
void TestFamilyText::recordsDiffer_data()
{
    QTest::addColumn<QStringList>("aTitles");
    QTest::addColumn<QList<int>>("aSeconds");
    QTest::addColumn<QStringList>("bTitles");
    QTest::addColumn<QList<int>>("bSeconds");
    QTest::addColumn<bool>("differ");
    QStringList ten;
    QStringList other;
    // The letters run from a to j in one list and from k to t in the other, so no title is shared
    // until one is copied across on purpose.
    for (int k = 0; k < 10; ++k) {
        ten << QStringLiteral("Song %1 of ours").arg(QChar(u'a' + k));
        other << QStringLiteral("Tune %1 of theirs").arg(QChar(u'k' + k));
    }
    const QList<int> lengths = ints({200, 200, 200, 200, 200, 200, 200, 200, 200, 200});
    // Ten seconds more on every track leaves no length near its partner and brings the total to
    // 2,100 s, so lengths alone do not hold the records together.
    const QList<int> apart = ints({210, 210, 210, 210, 210, 210, 210, 210, 210, 210});
    QStringList twoShared = other;
    twoShared[3] = ten[3];
    twoShared[7] = ten[7];
    QStringList oneShared = other;
    oneShared[3] = ten[3];
    QTest::newRow("three titled tracks never differ") << ten.mid(0, 3) << lengths.mid(0, 3) << other << apart << false;
    QTest::newRow("2 of 10 titles shared") << ten << lengths << twoShared << apart << false;
    QTest::newRow("1 of 10 titles shared") << ten << lengths << oneShared << apart << true;
    // Four tracks at 201 s and six at 210 s make 2,064 s, about 3 % over the other side. That lies
    // between the two totals tested below.
    QList<int> fourNear = apart;
    for (int k : {0, 2, 4, 6})
        fourNear[k] = 201;
    QTest::newRow("4 of 10 lengths near") << ten << lengths << other << fourNear << false;
    // 2,000 s against 2,050 s (2.4 %) and 2,100 s (4.8 %), no length within 4 s.
    QList<int> total2050 = ints({195, 195, 195, 195, 195, 195, 195, 195, 195, 295});
    // Nine tracks of 195 s and one of 295 s make 2,050 s. Titles and single lengths all disagree,
    // so only the close total is left to prevent a difference.
    QTest::newRow("totals 2.4 % apart") << ten << lengths << other << total2050 << false;
    QTest::newRow("totals 4.8 % apart") << ten << lengths << other << apart << true;
    // Ten zeros are what the reader gives for tracks without times. Unknown lengths cannot show a
    // difference, even when no title matches.
    QTest::newRow("no lengths") << ten << QList<int>(10, 0) << other << apart << false;
}

void TestFamilyText::recordsDiffer()
{
    QFETCH(QStringList, aTitles);
    QFETCH(QList<int>, aSeconds);
    QFETCH(QStringList, bTitles);
    QFETCH(QList<int>, bSeconds);
    QFETCH(bool, differ);
    // The qualified name is needed because the test slot of the same name hides the free function
    // inside this class.
    QCOMPARE(velmora::family::recordsDiffer(aTitles, aSeconds, bTitles, bSeconds), differ);
}

VELMORA_TEST_MAIN(TestFamilyText)
#include "tst_familytext.moc"
