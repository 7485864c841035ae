/*
 * Checks the rules that decide which name an artist or composer is filed under. Small decisions
 * come first: whether a credit joins several names, which script a text begins in, and which
 * script leads a tally. personShelfName is then given a dominant script and a prepared query for
 * other spellings, and shelfColumnsFor turns a credit and a shelf name into album columns. The
 * spellings sit in an in-memory table filled once in initTestCase and shared by later tests, so
 * its rows and their order are part of the expected results. The composer tests work on database
 * files in a temporary folder.
 */
#include "librarian/shelfnames.h"
#include "library/library.h"
#include "library/queries/searchfold.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "records/namefolding.h"
#include "records/recordsfolder.h"
#include "common/settings.h"
#include "albumdbfixture.h"
#include "libraryfixture.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>

#include <memory>

using namespace velmora;
using namespace velmora::test::lib;

namespace {

using Tally = QMap<int, int>;
// Held as int because the data columns are declared int: QTest checks the type of each streamed
// value against its column, and a bare QChar::Script would not match.
const int latin = QChar::Script_Latin;
const int greek = QChar::Script_Greek;
const int cyrillic = QChar::Script_Cyrillic;

} // namespace

// addColumn and QFETCH pass the tally through Qt's metatype system. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Tally)

class TestShelfNames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void jointCredit_data();
    void jointCredit();
    void letterScript_data();
    void letterScript();
    void dominant_data();
    void dominant();
    void shelfName_data();
    void shelfName();
    void shelfNameWithoutStatement();
    void columns_data();
    void columns();
    void composerSpellings();
    void composerSpellingsLeaveFactsWithoutCount();

private:
    // A handle to the named connection. It has to be let go before the connection is removed, see
    // cleanupTestCase.
    QSqlDatabase m_names;
    QTemporaryDir m_mountDir;
    // Holds names.db and names2.db, one for each composer test, so neither test meets the other's
    // file.
    QTemporaryDir m_data;
};

void TestShelfNames::initTestCase()
{
    // The names of a few made-up artists, as the album database's artist_name holds them.
    m_names = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("shelf names"));
    // An in-memory SQLite database belongs to its connection and vanishes when that closes, so
    // queries on these rows have to go through m_names.
    m_names.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(m_names.open());
    QSqlQuery q(m_names);
    QVERIFY(q.exec("CREATE TABLE artist_name(artist INTEGER, name TEXT)"));
    // Artists 5 and 9 have no rows, which the cases for "no spelling returned" rely on. Artist 6
    // has two names of equal length, so the order of insertion decides that case. Artist 4 lists
    // its own joint credit among its spellings, which must not come back as a shelf name.
    const QList<QPair<int, QString>> rows{
        {1, "Σάμπλ Νέιμ"}, {1, "Sampel & Name"}, {1, "Sname"}, {1, "Sample Name"}, {1, "Samplewise Namesake"},
        {2, "Νίκος"}, {2, "Nikos"}, {2, "Nick"},
        {3, "Σοφία"},
        {4, "Orchestra; Choir"}, {4, "Grand Orchestra"}, {4, "Ορχήστρα"},
        {6, "Abc Def"}, {6, "Ghi Jkl"},
    };
    for (const auto &[artist, name] : rows) {
        q.prepare("INSERT INTO artist_name VALUES(?, ?)");
        q.addBindValue(artist);
        q.addBindValue(name);
        QVERIFY(q.exec());
    }
    useRootOnlyMounts(m_mountDir);
    mb::setDataDir(m_data.path());
}

void TestShelfNames::cleanupTestCase()
{
    // The order matters: the database is closed, the member is replaced by an empty handle, and
    // only then is the connection removed. Qt warns that the connection is still in use if a
    // handle is alive at removal.
    m_names.close();
    m_names = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("shelf names"));
}

// The rows come largely in pairs that mark a boundary. A slash, middle dot, bar or semicolon joins
// even without blanks, while a hyphen, plus or long dash needs blanks around it, so that
// double-barrelled names stay whole.
void TestShelfNames::jointCredit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("joint");
    QTest::newRow("ampersand") << "Alpha & Beta" << true;
    QTest::newRow("slash without blanks") << "Alpha/Beta" << true;
    QTest::newRow("middle dot") << "Alpha·Beta" << true;
    QTest::newRow("katakana middle dot") << "アルファ・ベータ" << true;
    QTest::newRow("colon and subtitle") << "Alpha: Live at Home" << true;
    // The colon joins only with a blank after it; compare the row above.
    QTest::newRow("colon without blank") << "Alpha:Beta" << false;
    QTest::newRow("FEAT in capitals") << "Alpha FEAT Beta" << true;
    QTest::newRow("vs and a full stop") << "Alpha vs. Beta" << true;
    // The joining word needs a blank before it but no word end after it: "vsop" begins with "vs"
    // and counts.
    QTest::newRow("vs before letters") << "Alpha vsop" << true;
    QTest::newRow("hyphen without blanks") << "Alpha-Beta" << false;
    QTest::newRow("hyphen with blanks") << "Alpha - Beta" << true;
    // Here "feat" ends a longer word, with no blank before it, so nothing is joined.
    QTest::newRow("feat glued to the word before") << "Alphafeat Beta" << false;
    QTest::newRow("a word beginning with feat") << "Alpha Featherstone" << true;
    QTest::newRow("AND in capitals") << "Alpha AND Beta" << true;
    QTest::newRow("and inside a word") << "Alphand Beta" << false;
    QTest::newRow("en dash with blanks") << "Alpha – Beta" << true;
    QTest::newRow("em dash without blanks") << "Alpha—Beta" << false;
    QTest::newRow("em dash with blanks") << "Alpha — Beta" << true;
    QTest::newRow("ft. with dot") << "Alpha ft. Beta" << true;
    // Without its full stop "ft" is not taken as a joining word, unlike "vs" and "feat".
    QTest::newRow("ft without dot") << "Alpha ft Beta" << false;
    QTest::newRow("with") << "Alpha With Beta" << true;
    QTest::newRow("plus with blanks") << "Alpha + Beta" << true;
    QTest::newRow("plus without blanks") << "Alpha+Beta" << false;
    QTest::newRow("comma") << "Alpha, Beta" << true;
    QTest::newRow("equals") << "Alpha = Beta" << true;
    QTest::newRow("bar") << "Alpha|Beta" << true;
    QTest::newRow("semicolon") << "Alpha;Beta" << true;
    QTest::newRow("one name") << "Mira Okafor" << false;
    QTest::newRow("empty") << "" << false;
}

void TestShelfNames::jointCredit()
{
    QFETCH(QString, name);
    QFETCH(bool, joint);
    QCOMPARE(isJointCredit(name), joint);
}

// The expected value 0 means that no letter was found; it equals QChar::Script_Unknown.
void TestShelfNames::letterScript_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("script");
    QTest::newRow("latin") << "Mira" << latin;
    QTest::newRow("digits and marks before a greek letter") << "1999 — Νίκος" << greek;
    QTest::newRow("cyrillic") << "Анна" << cyrillic;
    // The bracket is passed over and the "a" decides at once, although most of the letters are
    // Greek.
    QTest::newRow("latin first wins over later greek") << "(a) Νίκος" << latin;
    QTest::newRow("no letter") << "1999 !?" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letter above ascii") << "Élan" << latin;
    QTest::newRow("year then a capital omega") << "1999 Ωmega" << greek;
    // Units are read one by one: a letter outside the BMP is two surrogates, neither a letter.
    QTest::newRow("a gothic letter is not seen") << QString::fromUcs4(U"\U00010330\u03A9") << greek;
}

void TestShelfNames::letterScript()
{
    QFETCH(QString, text);
    QFETCH(int, script);
    QCOMPARE(scriptOfFirstLetter(text), script);
}

// A tally maps a script to its count. The script of the name matters only to break a tie, and if
// it is not among the tied scripts the lower script number wins, so the answer never depends on
// chance.
void TestShelfNames::dominant_data()
{
    QTest::addColumn<Tally>("tally");
    QTest::addColumn<int>("nameScript");
    QTest::addColumn<int>("dominant");
    QTest::newRow("tie goes to the name's script") << Tally{{latin, 2}, {greek, 2}} << greek << greek;
    QTest::newRow("tie, name in neither: the lower number") << Tally{{latin, 2}, {greek, 2}} << cyrillic
                                                            << std::min(latin, greek);
    QTest::newRow("tie, name's script first") << Tally{{latin, 2}, {greek, 2}} << latin << latin;
    QTest::newRow("one script") << Tally{{greek, 3}} << latin << greek;
    QTest::newRow("higher count wins over the name's script") << Tally{{latin, 1}, {greek, 3}} << latin << greek;
    // The result 0 is the same value that shelfName_data passes as "no dominant script".
    QTest::newRow("empty tally") << Tally{} << greek << 0;
}

void TestShelfNames::dominant()
{
    QFETCH(Tally, tally);
    QFETCH(int, nameScript);
    QFETCH(int, dominant);
    QCOMPARE(dominantScript(tally, nameScript), dominant);
}

void TestShelfNames::shelfName_data()
{
    QTest::addColumn<qint64>("artist");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("dominant");
    QTest::addColumn<QString>("shelf");
    // Of artist 1's spellings, "Sampel & Name" is a joint credit and "Sname" has one word, so
    // neither wins although "Sname" is the shortest. "Sample Name" with 11 characters then beats
    // "Samplewise Namesake" with 19.
    QTest::newRow("greek person on latin records: shortest latin name of two words")
        << qint64(1) << "Σάμπλ Νέιμ" << latin << "Sample Name";
    // With no spelling of two words to prefer, one-word names compete: "Nick" has 4 characters,
    // "Nikos" 5.
    QTest::newRow("only one-word latin spellings: the shortest")
        << qint64(2) << "Νίκος" << latin << "Nick";
    QTest::newRow("no latin spelling: the greek name stays") << qint64(3) << "Σοφία" << latin << "Σοφία";
    QTest::newRow("records in the name's own script: not asked") << qint64(1) << "Σάμπλ Νέιμ" << greek << "Σάμπλ Νέιμ";
    QTest::newRow("no dominant script: not asked") << qint64(1) << "Σάμπλ Νέιμ" << 0 << "Σάμπλ Νέιμ";
    // A joint credit cannot stand as a person's shelf name, so without another spelling the result
    // is empty rather than the credit itself.
    QTest::newRow("semicolon, no spelling returned: empty") << qint64(5) << "Band; Friends" << latin << "";
    QTest::newRow("semicolon: a spelling of the dominant script")
        << qint64(4) << "Orchestra; Choir" << latin << "Grand Orchestra";
    // No Cyrillic spelling exists, so the script is disregarded: "Ορχήστρα" with 8 characters
    // beats "Grand Orchestra" with 15.
    QTest::newRow("semicolon, none in the dominant script: the shortest of any")
        << qint64(4) << "Orchestra; Choir" << cyrillic << "Ορχήστρα";
    // Both spellings have 7 characters. The query has no ORDER BY, so this rests on SQLite
    // returning the rows as they were inserted.
    QTest::newRow("equal lengths: the first returned") << qint64(6) << "Абв Где" << latin << "Abc Def";
    QTest::newRow("a joint credit as the name: empty") << qint64(9) << "Alpha & Beta" << latin << "";
}

void TestShelfNames::shelfName()
{
    QFETCH(qint64, artist);
    QFETCH(QString, name);
    QFETCH(int, dominant);
    QFETCH(QString, shelf);
    QSqlQuery spellings(m_names);
    // The placeholder is left unbound here: personShelfName gets the artist number separately and
    // has to bind and run the statement itself.
    QVERIFY(spellings.prepare("SELECT name FROM artist_name WHERE artist=?"));
    QCOMPARE(personShelfName(artist, name, dominant, &spellings), shelf);
}

void TestShelfNames::shelfNameWithoutStatement()
{
    // A statement that cannot run gives no other names.
    QCOMPARE(personShelfName(1, QStringLiteral("Σάμπλ Νέιμ"), latin, nullptr), QStringLiteral("Σάμπλ Νέιμ"));
    QCOMPARE(personShelfName(4, QStringLiteral("Orchestra; Choir"), latin, nullptr), QString());
    QSqlQuery broken(m_names);
    // SQLite looks up the table when it compiles the statement, so the failure comes at prepare.
    // Artists 2 and 4 do have rows in artist_name, so the results below show that a broken
    // statement is treated like a null one.
    QVERIFY(!broken.prepare("SELECT name FROM no_such_table WHERE artist=?"));
    QCOMPARE(personShelfName(4, QStringLiteral("Orchestra; Choir"), latin, &broken), QString());
    QCOMPARE(personShelfName(2, QStringLiteral("Νίκος"), latin, &broken), QStringLiteral("Νίκος"));
}

// shelfArtist is empty when the album stands under its own credit. standsUnder is the name that
// the search key, and the skeleton if there is one, must be derived from.
void TestShelfNames::columns_data()
{
    QTest::addColumn<QString>("credit");
    QTest::addColumn<QString>("shelfName");
    QTest::addColumn<QString>("shelfArtist");
    QTest::addColumn<QString>("standsUnder");
    QTest::addColumn<bool>("skeleton");
    QTest::newRow("differs only by a leading the: under its credit")
        << "The Lanterns" << "Lanterns" << "" << "The Lanterns" << false;
    QTest::newRow("unknown for an ordinary credit: dropped") << "Mira Okafor" << "[unknown]" << "" << "Mira Okafor" << false;
    QTest::newRow("special credit keeps a special shelf name")
        << "Various Artists" << "[unknown]" << "[unknown]" << "[unknown]" << false;
    QTest::newRow("cyrillic credit under itself: a skeleton") << "Анна Белова" << "" << "" << "Анна Белова" << true;
    QTest::newRow("latin credit under itself: no skeleton") << "Mira Okafor" << "" << "" << "Mira Okafor" << false;
    QTest::newRow("under the person's name") << "Okafor" << "Mira Okafor" << "Mira Okafor" << "Mira Okafor" << false;
    // The skeleton follows the name the album stands under, not the credit: a Latin credit under a
    // Greek name gets one, and the reverse case below does not.
    QTest::newRow("latin credit under a greek shelf name")
        << "Nikos Kallergis" << "Νίκος Καλλέργης" << "Νίκος Καλλέργης" << "Νίκος Καλλέργης" << true;
    QTest::newRow("greek credit under a latin shelf name")
        << "Νίκος Καλλέργης" << "Nikos Kallergis" << "Nikos Kallergis" << "Nikos Kallergis" << false;
}

void TestShelfNames::columns()
{
    QFETCH(QString, credit);
    QFETCH(QString, shelfName);
    QFETCH(QString, shelfArtist);
    QFETCH(QString, standsUnder);
    QFETCH(bool, skeleton);
    const ShelfColumns c = shelfColumnsFor(credit, shelfName);
    QCOMPARE(c.shelfArtist, shelfArtist);
    QCOMPARE(c.artistSearch, sortKey(standsUnder));
    QCOMPARE(c.nameLatin, skeleton ? mb::romanise(standsUnder) : QString());
    // Guards the comparison above, which would also hold if romanise gave an empty text for both
    // sides.
    if (skeleton)
        QVERIFY(!c.nameLatin.isEmpty());
}

void TestShelfNames::composerSpellings()
{
    removeLibraryFiles();
    auto lib = std::make_unique<Library>();
    lib->waitForTidy();
    const QString path = QDir(m_data.path()).filePath(QStringLiteral("names.db"));
    QVERIFY(test::makeAlbumDb(path));
    // Two spellings of one composer that share a shelf key, one in capitals.
    QVERIFY(test::alterAlbumDb(path, {"INSERT INTO artist_name VALUES(7030, 'OLEG SOMOV')",
                                      "INSERT INTO artist_name VALUES(7030, 'Oleg Somov')"}));
    mb::Matcher reader(path);
    QVERIFY(reader.isOpen());

    // The albums to be counted: Ivan Orlov has two, I. Orlov one. That count, not the length of
    // the name, decides for composer 7029.
    const QList<QPair<QString, QString>> shelves{
        {"@1/a", "Ivan Orlov"}, {"@1/b", "Ivan Orlov"}, {"@1/c", "I. Orlov"}, {"@1/d", "Sample Name"},
        {"@1/e", "Oleg Somov"}, {"@1/f", "Имя Фамилия"}, {"@1/g", "Firstname Surname"}, {"@1/h", "Firstname Surname"},
    };
    for (const auto &[dir, artist] : shelves)
        run("INSERT INTO albums(dir, mtime, artist, artist_search) VALUES(?, 1, ?, ?)", {dir, artist, sortKey(artist)});

    auto fact = [](qint64 work, qint64 composer, const QString &name) {
        mb::CompositionInfo info;
        info.id = work;
        info.composerId = composer;
        info.composerName = name;
        return info;
    };
    // Work 4 needs the rule on capitals ahead of the one on code units: "L" (0x4C) sorts below "l"
    // (0x6C), so code units alone would choose OLEG SOMOV. In work 3 the plain "a" (0x61) sorts
    // below "á" (0xE1).
    QHash<qint64, mb::CompositionInfo> facts{
        {1, fact(1, 7029, "Иван Орлов")},  // the library files him as Ivan Orlov (2) and I. Orlov (1)
        {2, fact(2, 7029, "Иван Орлов")},  // a second work of the same composer
        {3, fact(3, 7052, "Σάμπλ Νέιμ")},  // Sámple Námé and Sample Name share a key: the lower code units
        {4, fact(4, 7030, "Олег Сомов")},  // OLEG SOMOV and Oleg Somov share a key: not the capitals
        {5, fact(5, 7050, "Имя Фамилия")}, // shelved already under its own name: not asked
        {6, fact(6, 7055, "Только Кириллица")}, // no other spelling
        {7, fact(7, 0, "Nobody Known")},        // no artist id
    };
    {
        // The handle lives only in this block, so this copy of the library's connection is gone
        // before the library is destroyed below.
        QSqlDatabase db = gui();
        preferShelvedComposerSpellings(facts, db, reader);
    }
    QCOMPARE(facts.value(1).composerName, QStringLiteral("Ivan Orlov"));
    QCOMPARE(facts.value(2).composerName, QStringLiteral("Ivan Orlov"));
    QCOMPARE(facts.value(3).composerName, QStringLiteral("Sample Name"));
    QCOMPARE(facts.value(4).composerName, QStringLiteral("Oleg Somov"));
    QCOMPARE(facts.value(5).composerName, QStringLiteral("Имя Фамилия"));
    QCOMPARE(facts.value(6).composerName, QStringLiteral("Только Кириллица"));
    QCOMPARE(facts.value(7).composerName, QStringLiteral("Nobody Known"));
    lib.reset();
}

void TestShelfNames::composerSpellingsLeaveFactsWithoutCount()
{
    // A library connection that cannot count leaves every name as it was.
    const QString path = QDir(m_data.path()).filePath(QStringLiteral("names2.db"));
    QVERIFY(test::makeAlbumDb(path));
    mb::Matcher reader(path);
    QVERIFY(reader.isOpen());
    mb::CompositionInfo info;
    info.id = 1;
    info.composerId = 7029;
    info.composerName = QStringLiteral("Иван Орлов");
    QHash<qint64, mb::CompositionInfo> facts{{1, info}};
    // m_names has no albums table, so the count fails. With albums to count, the same composer
    // becomes Ivan Orlov in composerSpellings.
    preferShelvedComposerSpellings(facts, m_names, reader);
    QCOMPARE(facts.value(1).composerName, QStringLiteral("Иван Орлов"));
}

// The Q_OBJECT class is declared in a source file, so moc's output has to be included after the
// class.
VELMORA_TEST_MAIN(TestShelfNames)
#include "tst_shelfnames.moc"
