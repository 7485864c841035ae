// Works and composers on the curated album database's people set: every name of an artist and
// its cache, the Latin name of a composer written in another script, the composers a title names,
// and which work of a composer a title means; with the two text rules the matching rests on.
#include "albumdbfixture.h"
#include "records/albumdbopen.h"
#include "records/matcher.h"
#include "records/people.h"
#include "testmain.h"

#include <memory>

using namespace velmora;

// Checks how mb::Matcher gets from names and titles to artists and works, together with the text
// functions on which that matching rests. initTestCase builds the curated database once and opens
// the shared m_matcher on it. Slots that change a database, or need one that is refused, build
// their own in the same temporary directory, so the shared one stays as it was made. Answers
// depend on caches as well as on stored rows, which is why the two cache slots write to a database
// while its matcher is open and follow when the change becomes visible. The last slot drops tables
// and checks that the failure counter grows while the shared matcher still answers.
class TestMatcherWorks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void catalogueNumbers_data();
    void catalogueNumbers();
    void movementNumber_data();
    void movementNumber();
    void nonLatinLetter_data();
    void nonLatinLetter();
    void namesOfArtistIds();
    void namesCacheFollowsFileAndLimit();
    void latinComposerNames_data();
    void latinComposerNames();
    void composersInTitle_data();
    void composersInTitle();
    void compositionInfo();
    void composerWorks_data();
    void composerWorks();
    void worksCacheHoldsThreeHundredComposers();
    void closedMatcherAnswersEmpty();
    void releaseCompositions();
    void failedWorksQuestionsAreCounted_data();
    void failedWorksQuestionsAreCounted();

private:
    QTemporaryDir m_dir;
    QString m_path;
    // Read by many slots and therefore only ever asked; its database must stay as built, because
    // slots rely on exact ids, names and works.
    std::unique_ptr<mb::Matcher> m_matcher;
};

void TestMatcherWorks::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("curated.db"));
    QVERIFY(test::makeAlbumDb(m_path));
    m_matcher = std::make_unique<mb::Matcher>(m_path);
    QVERIFY(m_matcher->isOpen());
}

void TestMatcherWorks::catalogueNumbers_data()
{
    QTest::addColumn<QString>("folded");
    QTest::addColumn<QStringList>("numbers");
    // "kv" and "k" must meet in one spelling, so that a title with "KV 331" finds a work stored
    // with "K. 331", as composerWorks expects.
    QTest::newRow("kv becomes k") << "sonata kv 331" << QStringList{"k 331"};
    // The result always has a blank between kind and number, so "bwv1007" and "bwv 1007" compare
    // equal.
    QTest::newRow("no blank") << "bwv1007" << QStringList{"bwv 1007"};
    // The letter stays because 10a and 10 are different numbers; "no 3" only counts within an opus
    // and identifies nothing by itself.
    QTest::newRow("a letter kept, the number after no left") << "op 10a no 3" << QStringList{"op 10a"};
    QTest::newRow("two of one kind") << "d 960 and d 959" << QStringList{"d 959", "d 960"};
    QTest::newRow("a key is no number") << "sonata in d minor" << QStringList();
    // Without the check for a word's beginning, the final k of "rock" would read as "k 12".
    QTest::newRow("inside a word is none") << "rock 12" << QStringList();
}

void TestMatcherWorks::catalogueNumbers()
{
    QFETCH(QString, folded);
    QFETCH(QStringList, numbers);
    // The numbers come from a set, whose order is not defined. They are sorted here, and the
    // expected lists have to be written in sorted order.
    QStringList got = mb::catalogueNumbers(folded).values();
    got.sort();
    QCOMPARE(got, numbers);
}

void TestMatcherWorks::movementNumber_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("number");
    QTest::newRow("after a colon") << "Sonata: II. Adagio" << 2;
    QTest::newRow("at the start") << "IV. Finale" << 4;
    QTest::newRow("nine") << "IX. Presto" << 9;
    QTest::newRow("digits after a colon") << "Suite: 3. Gigue" << 3;
    QTest::newRow("digits after an underscore") << "Track_07. Song" << 7;
    // Digits need a separator in front, because a number at the very start may just be a track
    // number; a Roman numeral there is accepted, as in "IV. Finale".
    QTest::newRow("digits alone at the start") << "1. Allegro" << 0;
    // 40 is the highest number accepted, so 41 is treated as no movement number and gives 0, not a
    // capped value.
    QTest::newRow("above forty") << "Etudes: 41. Study" << 0;
    QTest::newRow("lower-case numeral") << "ii. Adagio" << 0;
    QTest::newRow("after an en dash") << QString::fromUtf8("Suite \u2013III. Menuet") << 3;
    // The text offers 1 at the start and 12 after the colon; the later one replaces the earlier.
    QTest::newRow("the last that reads wins") << "I. Part: 12. Coda" << 12;
    // A movement number has to be followed by a word. Here a year follows the point, so the
    // numeral is not taken.
    QTest::newRow("no letter after") << "Sonata: II. 1999" << 0;
}

void TestMatcherWorks::movementNumber()
{
    QFETCH(QString, title);
    QFETCH(int, number);
    QCOMPARE(mb::movementNumber(title), number);
}

void TestMatcherWorks::nonLatinLetter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("nonLatin");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("ASCII") << "Ivan Orlov 1" << false;
    // U+01F5 lies in Latin Extended-B, so the limit of what counts as Latin must be above that
    // letter.
    QTest::newRow("Latin with accents and Extended-B") << QString::fromUtf8("Dvořák \u01F5") << false;
    QTest::newRow("Cyrillic") << QString::fromUtf8("Иван") << true;
    QTest::newRow("Japanese") << QString::fromUtf8("作曲家") << true;
    // The dash and the note lie beyond the Latin letters, but only letters count; punctuation must
    // not make a title look like another script.
    QTest::newRow("a symbol above the limit is no letter") << QString::fromUtf8("A \u2013 B \u266A") << false;
}

void TestMatcherWorks::nonLatinLetter()
{
    QFETCH(QString, text);
    QFETCH(bool, nonLatin);
    QCOMPARE(mb::hasNonLatinLetter(text), nonLatin);
}

void TestMatcherWorks::namesOfArtistIds()
{
    const QHash<qint64, QStringList> names = m_matcher->namesOfArtistIds({7013, 7014, 7997, 0, -5});
    // Three of the five ids: 0 and -5 are dropped, while 7997, which the database does not hold,
    // stays as a key with an empty list.
    QCOMPARE(names.size(), 3);
    QCOMPARE(names.value(7013), (QStringList{"Pia Lund", "P. Lund"}));
    QCOMPARE(names.value(7014), QStringList{"Ole Dahl"});
    QVERIFY(names.contains(7997));
    QVERIFY(names.value(7997).isEmpty());
    QVERIFY(m_matcher->namesOfArtistIds({}).isEmpty());
}

// The cache is shared by every matcher of the process and tied to one file; a change to the file
// behind the cache's back shows only once the cache lets go of what it holds.
void TestMatcherWorks::namesCacheFollowsFileAndLimit()
{
    const QString path = m_dir.filePath(QStringLiteral("cache.db"));
    QVERIFY(test::makeAlbumDb(path));
    mb::Matcher matcher(path);
    QVERIFY(matcher.isOpen());
    // Writes straight to the database without telling the matcher. The name is put between single
    // quotes in the SQL text, so it must not contain one.
    auto addName = [&path](const QString &name) {
        return test::alterAlbumDb(path, {QStringLiteral("insert into artist_name values(7014, '%1')").arg(name)});
    };
    QSet<qint64> ids;
    // Collects 19999 ids from 100000 upwards; 7014 lies below them and is the 20000th.
    for (qint64 id = 100000; ids.size() < 19999; ++id)
        ids.insert(id);
    ids.insert(7014);
    // This matcher reads another database than m_matcher, so entries left by earlier slots are
    // gone and the count starts from nothing. Ids without any names take up room too, or the limit
    // would not be reached.
    QCOMPARE(matcher.namesOfArtistIds(ids).size(), 20000);
    QVERIFY(addName("Added One"));
    // Exactly 20000 held: the next new entry goes in without emptying the cache.
    QCOMPARE(matcher.namesOfArtistIds({7014, 90001}).value(7014), QStringList{"Ole Dahl"});
    // 20001 held: emptied before the next new entry, so 7014 is read again.
    QCOMPARE(matcher.namesOfArtistIds({90002}).size(), 1);
    QCOMPARE(matcher.namesOfArtistIds({7014}).value(7014), (QStringList{"Ole Dahl", "Added One"}));
    QVERIFY(addName("Added Two"));
    // Asked again after a second change, 7014 comes from the cache filled a moment ago, so "Added
    // Two" is not seen yet.
    QCOMPARE(matcher.namesOfArtistIds({7014}).value(7014), (QStringList{"Ole Dahl", "Added One"}));
    // Another file: the cache starts again.
    QCOMPARE(m_matcher->namesOfArtistIds({7014}).value(7014), QStringList{"Ole Dahl"});
    // Going to m_matcher's database and back has dropped the entries once more, and this read
    // finds both added names.
    QCOMPARE(matcher.namesOfArtistIds({7014}).value(7014), (QStringList{"Ole Dahl", "Added One", "Added Two"}));
}

void TestMatcherWorks::latinComposerNames_data()
{
    QTest::addColumn<qint64>("artist");
    QTest::addColumn<QString>("latin");
    QTest::newRow("no initials, no separators, no other script") << qint64(7050) << "Firstname Surname";
    // An initial is a last resort: the form "F. Surname" is answered only because this artist has
    // nothing fuller.
    QTest::newRow("an initial when nothing better") << qint64(7051) << "F. Surname";
    QTest::newRow("equal support: fewer accents") << qint64(7052) << "Sample Name";
    QTest::newRow("lengthened with a fifth of the support") << qint64(7053) << "Firstname Middlename Surname";
    QTest::newRow("not lengthened with less") << qint64(7054) << "Middlename Surname";
    // The artist stays in the answer with an empty name, so a caller sees that it was looked up
    // and has no Latin form; the next row shows the same for no names at all.
    QTest::newRow("only Cyrillic names") << qint64(7055) << "";
    QTest::newRow("no names at all") << qint64(7996) << "";
}

void TestMatcherWorks::latinComposerNames()
{
    QFETCH(qint64, artist);
    QFETCH(QString, latin);
    const QHash<qint64, QString> names = m_matcher->latinComposerNames({artist, 0});
    // The 0 in the question is dropped, leaving one entry.
    QCOMPARE(names.size(), 1);
    // The default "absent" separates an artist left out of the answer from one answered with an
    // empty name.
    QCOMPARE(names.value(artist, QStringLiteral("absent")), latin);
}

void TestMatcherWorks::composersInTitle_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qint64>>("composers");
    QTest::addColumn<bool>("fullName");
    QTest::newRow("a full name") << "Maren Holt: Sonata No. 2" << QList<qint64>{7020} << true;
    // Two composers, 7020 and 7021, share the surname Holt. A surname alone goes to the one with
    // more works and leaves fullName false.
    QTest::newRow("a surname shared: the one with more works") << "Holt - Quartets" << QList<qint64>{7020} << false;
    // The arranger word rules out the full name, but the surname is still accepted, as "Maren"
    // stands between them. In the next row "orch" comes directly before "Holt", and nothing is
    // found.
    QTest::newRow("a full name after arr counts not, the surname does")
        << "Sonata arr. Maren Holt" << QList<qint64>{7020} << false;
    QTest::newRow("the surname after an arranger word") << "Suite orch Holt" << QList<qint64>{} << false;
    // One full name is enough to drop matches by surname. Keller would count alone, as the next
    // row shows, but is left out here.
    QTest::newRow("a full name beats another's surname") << "Ivo Holt / Keller" << QList<qint64>{7021} << true;
    // 300 works is the least at which a surname alone is accepted; Brandt with 299 in the next row
    // just misses it.
    QTest::newRow("300 works: the surname is enough") << "Keller: Etudes" << QList<qint64>{7027} << false;
    QTest::newRow("299 works: the surname is not") << "Brandt: Etudes" << QList<qint64>{} << false;
    QTest::newRow("120 works, many releases: accepted") << "Teo Vance - Songs" << QList<qint64>{7022} << true;
    // With 50 works the number of releases decides, and 150 is the most allowed: 151 is refused
    // here and 150 accepted in the next row. Teo Vance's 120 works make many releases no obstacle.
    QTest::newRow("50 works, 151 releases: not accepted") << "Lio Marsh - Songs" << QList<qint64>{} << false;
    QTest::newRow("50 works, 150 releases: accepted") << "Ari Penn - Songs" << QList<qint64>{7024} << true;
    QTest::newRow("a group is never a composer") << "Holt Ensemble plays" << QList<qint64>{7020} << false;
    // A composer of fewer than 15 works is not recognised by name, so only the surname remains,
    // and it leads to 7020 with fullName false.
    QTest::newRow("fewer than 15 works") << "Vera Holt" << QList<qint64>{7020} << false;
    QTest::newRow("another script's full name") << QString::fromUtf8("Иван Орлов — Танцы") << QList<qint64>{7029} << true;
    QTest::newRow("an alias") << "ivan orlov dances" << QList<qint64>{7029} << true;
    QTest::newRow("empty") << "" << QList<qint64>{} << false;
}

void TestMatcherWorks::composersInTitle()
{
    QFETCH(QString, text);
    QFETCH(QList<qint64>, composers);
    QFETCH(bool, fullName);
    // Starts as the opposite of the expected value, so a call that never writes the flag fails the
    // comparison.
    bool full = !fullName;
    QList<qint64> got = m_matcher->composersInTitle(text, &full);
    std::sort(got.begin(), got.end());
    QCOMPARE(got, composers);
    QCOMPARE(full, fullName);
}

void TestMatcherWorks::compositionInfo()
{
    // A repeated id gives one entry, and 0 and negative ids are dropped.
    const QHash<qint64, mb::CompositionInfo> once = m_matcher->compositionInfo({7300, 7300, 0, -3});
    QCOMPARE(once.size(), 1);
    const mb::CompositionInfo sonata = once.value(7300);
    QCOMPARE(sonata.title, QStringLiteral("Sonata in A major"));
    // The number comes back as stored, with its capital and point, not in the folded form that
    // catalogueNumbers makes.
    QCOMPARE(sonata.catalogueNumber, QStringLiteral("K. 331"));
    QCOMPARE(sonata.canonicalId, qint64(7300));
    QCOMPARE(sonata.type, 1);
    QCOMPARE(sonata.composerName, QStringLiteral("Maren Holt"));
    QCOMPARE(sonata.composerId, qint64(7020));

    const QHash<qint64, mb::CompositionInfo> works =
        m_matcher->compositionInfo({7310, 7313, 7314, 7315, 7316, 7305, 7303, 7995});
    // Eight ids asked and seven answered: an unknown work is left out entirely, unlike
    // namesOfArtistIds, which keeps an unknown id with an empty list.
    QCOMPARE(works.size(), 7);
    // No credit of its own and none on the first parent: the second parent's composer.
    const mb::CompositionInfo movement = works.value(7310);
    QCOMPARE(movement.composerId, qint64(7022));
    QCOMPARE(movement.parents.size(), 2);
    QCOMPARE(movement.parents[0].parentId, qint64(7311));
    // The parent with ordinal 2 comes before the one with ordinal 0, so the position in the list
    // does not follow the ordinal.
    QCOMPARE(movement.parents[0].ordinal, 2);
    QCOMPARE(movement.parents[0].children, 1);
    QCOMPARE(movement.parents[0].title, QStringLiteral("Parent Without"));
    QCOMPARE(movement.parents[1].parentId, qint64(7312));
    QCOMPARE(movement.parents[1].ordinal, 0);
    QCOMPARE(movement.parents[1].children, 2);
    QCOMPARE(works.value(7313).composerId, qint64(7032)); // role 1 before role 2
    QCOMPARE(works.value(7314).composerId, qint64(7033)); // the lower id of two
    // 7029 also has a name in Cyrillic, and the Latin one is preferred. The composer of 7316 below
    // has no Latin name and keeps the original script.
    QCOMPARE(works.value(7315).composerName, QStringLiteral("Ivan Orlov"));
    QCOMPARE(works.value(7315).composerId, qint64(7029));
    QCOMPARE(works.value(7316).composerName, QString::fromUtf8("Олег Сомов"));
    // A work can point to another as its canonical one; 7300 above points to itself.
    QCOMPARE(works.value(7305).canonicalId, qint64(7300));
    QCOMPARE(works.value(7305).type, 0);
    QCOMPARE(works.value(7305).composerId, qint64(7020)); // role 2 alone still counts
    QCOMPARE(works.value(7303).composerId, qint64(7020)); // its own credit before its parent's
}

void TestMatcherWorks::composerWorks_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("movement");
    QTest::addColumn<qint64>("work");
    // The title shares only one word with "Sonata in A major", so the catalogue number has to
    // decide, with KV and K. brought to one spelling.
    QTest::newRow("by catalogue number") << "Holt: Sonata KV 331 - Rondo" << "" << qint64(7300);
    QTest::newRow("two of three words") << "Evening Harbour (live)" << "" << qint64(7301);
    QTest::newRow("two of four words is too few") << "Morning Light" << "" << qint64(0);
    QTest::newRow("one word is too few") << "Nocturne" << "" << qint64(0);
    // This row and the next share the words "Coastal Suite" and differ only in the movement, IV
    // against II, which is enough to choose 7304 or 7303.
    QTest::newRow("the agreeing movement wins") << "Coastal Suite: IV. Finale" << "" << qint64(7304);
    QTest::newRow("the movement from its own text") << "Coastal Suite" << "II. Adagio" << qint64(7303);
    // Nothing in the title separates the equally good works, so the one met first stays; a later
    // equal score must not replace it.
    QTest::newRow("equal scores: the first met") << "Harbour Nocturne" << "" << qint64(7301);
}

void TestMatcherWorks::composerWorks()
{
    QFETCH(QString, title);
    QFETCH(QString, movement);
    QFETCH(qint64, work);
    QCOMPARE(m_matcher->composerWorks(7020, title, movement), work);
}

void TestMatcherWorks::worksCacheHoldsThreeHundredComposers()
{
    const QString path = m_dir.filePath(QStringLiteral("works.db"));
    QVERIFY(test::makeAlbumDb(path));
    mb::Matcher matcher(path);
    // Fills the cache with this composer's works before the database is changed below.
    QCOMPARE(matcher.composerWorks(7020, QStringLiteral("Evening Harbour"), {}), qint64(7301));
    // The composer's works are read once: a work added now is not seen while the cache holds them.
    QVERIFY(test::alterAlbumDb(path, {"insert into composition values(7390, 'Lantern Quay Procession', 1, '', NULL)",
                                      "insert into composition_artist values(7390, 7020, 1)"}));
    QCOMPARE(matcher.composerWorks(7020, QStringLiteral("Lantern Quay Procession"), {}), qint64(0));
    // 299 further ids bring the cache to exactly 300 entries together with 7020.
    for (qint64 other = 1; other <= 299; ++other)
        matcher.composerWorks(100000 + other, QStringLiteral("anything"), {});
    QCOMPARE(matcher.composerLexicon().worksCache.size(), 300);
    // A full cache is not emptied yet, so the added work is still unseen. Only the next new
    // composer sets that off.
    QCOMPARE(matcher.composerWorks(7020, QStringLiteral("Lantern Quay Procession"), {}), qint64(0));
    // The 301st composer empties the cache; the earlier composer is read again.
    matcher.composerWorks(200000, QStringLiteral("anything"), {});
    // Everything went, not just the oldest entry, and only the newcomer 200000 remains.
    QCOMPARE(matcher.composerLexicon().worksCache.size(), 1);
    QCOMPARE(matcher.composerWorks(7020, QStringLiteral("Lantern Quay Procession"), {}), qint64(7390));
}

void TestMatcherWorks::closedMatcherAnswersEmpty()
{
    const QString old = m_dir.filePath(QStringLiteral("schema10.db"));
    QVERIFY(test::makeAlbumDb(old, 0, {QStringLiteral("--schema"), QStringLiteral("10")}));
    mb::Matcher closed(old);
    QVERIFY(!closed.isOpen());
    // Starts as true so that the check below proves the closed matcher writes false and does not
    // merely leave the flag alone.
    bool full = true;
    QVERIFY(closed.composersInTitle(QStringLiteral("Maren Holt"), &full).isEmpty());
    QVERIFY(!full);
    QVERIFY(closed.namesOfArtistIds({7013}).isEmpty());
    QVERIFY(closed.compositionInfo({7300}).isEmpty());
    QCOMPARE(closed.composerWorks(7020, QStringLiteral("Evening Harbour"), {}), qint64(0));
    // Here the matcher is open and the composer is 0, which stands for nobody and must give no
    // work either.
    QCOMPARE(m_matcher->composerWorks(0, QStringLiteral("Evening Harbour"), {}), qint64(0));
    QVERIFY(closed.composerLexicon().names.isEmpty());
}

// The MBID text of a release of the fixture's people set.
static QString peopleMbid(int id)
{
    // Both places hold the id in hexadecimal: 7150 is 1bee and gives
    // 70001bee-0000-4000-8000-000000001bee.
    return QStringLiteral("7%1-0000-4000-8000-%2").arg(id, 7, 16, QLatin1Char('0')).arg(id, 12, 16, QLatin1Char('0'));
}

void TestMatcherWorks::releaseCompositions()
{
    // One entry per title, with 0 for a title that has no work. The release has six titles, as the
    // track list confirms below, and the last of them is the one without a work.
    QCOMPARE(m_matcher->compositionsOfRelease(peopleMbid(7150)), (QList<qint64>{7341, 7342, 7343, 7344, 7348, 0}));
    QCOMPARE(m_matcher->compositionsOfRelease(peopleMbid(7152)), (QList<qint64>{7345, 7347, 0}));
    QCOMPARE(m_matcher->trackList(peopleMbid(7150)).titles.size(), 6);
    // A release without a track list, and one unknown to the database.
    QVERIFY(m_matcher->compositionsOfRelease(peopleMbid(7101)).isEmpty());
    QVERIFY(m_matcher->compositionsOfRelease(peopleMbid(7997)).isEmpty());
    // The songwriter's own release credits her; the covers do not.
    QVERIFY(m_matcher->artistIdsOfRelease(peopleMbid(7151)).contains(7061));
    QVERIFY(!m_matcher->artistIdsOfRelease(peopleMbid(7152)).contains(7061));
}

void TestMatcherWorks::failedWorksQuestionsAreCounted_data()
{
    QTest::addColumn<QString>("alter");
    QTest::addColumn<int>("question");
    // Dropping the table of parents alone is enough: compositionInfo then answers nothing at all,
    // not a composition without its parents.
    QTest::newRow("no composition table: a composition") << "drop table composition_parent" << 1;
    // The same table is dropped here and in the next row, because two different questions depend
    // on it.
    QTest::newRow("no credits of works: a composer's works") << "drop table composition_artist" << 2;
    QTest::newRow("no credits of works: the composers a title names") << "drop table composition_artist" << 3;
    QTest::newRow("no linked artists: a release's artists") << "drop table rel_artist" << 4;
}

// A question the album database cannot answer is told apart from an empty answer, so the steps
// that lean on them write nothing instead of clearing what they found before.
void TestMatcherWorks::failedWorksQuestionsAreCounted()
{
    QFETCH(QString, alter);
    QFETCH(int, question);
    // Each row damages its database for good and all rows share one directory, so the counter
    // gives every row a new name, bent-1.db, bent-2.db and so on.
    static int made = 0;
    const QString path = m_dir.filePath(QStringLiteral("bent-%1.db").arg(++made));
    QVERIFY(test::makeAlbumDb(path));
    QVERIFY(test::alterAlbumDb(path, {alter}));
    mb::Matcher bent(path);
    // Opening succeeds without the table, so its absence can only surface when a question needs
    // it.
    QVERIFY(bent.isOpen());
    const int before = mb::askFailures();
    // Each branch asks for something the untouched database answers, 7301 for the title in case 2
    // for example. The empty result is thus caused by the dropped table, and on its own it looks
    // just like finding nothing.
    switch (question) {
    case 1: QVERIFY(bent.compositionInfo({7341}).isEmpty()); break;
    case 2: QCOMPARE(bent.composerWorks(7020, QStringLiteral("Evening Harbour"), {}), qint64(0)); break;
    case 3: QVERIFY(bent.composersInTitle(QStringLiteral("Maren Holt")).isEmpty()); break;
    default: QVERIFY(bent.artistIdsOfRelease(peopleMbid(7151)).isEmpty()); break;
    }
    QVERIFY(mb::askFailures() > before);
    // The whole file answers as before.
    const int settled = mb::askFailures();
    QCOMPARE(m_matcher->compositionsOfRelease(peopleMbid(7151)), (QList<qint64>{7345, 7346, 7347}));
    QCOMPARE(m_matcher->compositionInfo({7341}).value(7341).composerId, qint64(7060));
    // Compared with the second baseline, since the damaged database has already raised the
    // counter; ordinary answers must not raise it further.
    QCOMPARE(mb::askFailures(), settled);
}

VELMORA_TEST_MAIN(TestMatcherWorks)
#include "tst_matcherworks.moc"
