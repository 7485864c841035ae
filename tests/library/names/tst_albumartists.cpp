/*
 * Checks how an artist credit is recognised as a collective name or placeholder, how it is cut
 * into single artists, and how the album_artist table is built from those pieces. The first tests
 * are pure text in and out; the cutting asks a callback whether a key is a known artist. The
 * rebuild tests run on a small in-memory database, where albums is the input and album_artist the
 * result, and look at the rows as well as at the reported change and count.
 */
#include "library/names/albumartists.h"
#include "library/names/artistsplit.h"
#include "library/names/variousartists.h"
#include "library/queries/searchfold.h"
#include "testmain.h"
#include "warningcollector.h"

#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

using namespace velmora;

namespace {

// "name=key" for each piece, so a table row can state names and keys together.
QStringList shown(const QList<artists::Piece> &pieces)
{
    // The separator shows where a name and its folded key differ, as in "Alpha,=alpha".
    QStringList out;
    for (const artists::Piece &p : pieces)
        out << p.name + '=' + p.key;
    return out;
}

// Reads the whole table as "dir|akey|name". The explicit order makes comparisons independent of
// how the table is stored, since its primary key starts with akey and not with dir.
QStringList rows(QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.exec("SELECT dir, akey, name FROM album_artist ORDER BY dir, akey");
    QStringList out;
    while (q.next())
        out << q.value(0).toString() + '|' + q.value(1).toString() + '|' + q.value(2).toString();
    return out;
}

} // namespace

class TestAlbumArtists : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void special_data();
    void special();
    void wordsAreTheWholeListInOrder();
    void split_data();
    void split();
    void featuringIsNeverAsked();
    void init();
    void cleanup();
    void rebuildPlacesAlbumsUnderBothArtists();
    void rebuildWritesOnlyWhatChanged();
    void failedInsertLeavesTheTableAsItWas();

private:
    // Opened by init and dropped by cleanup around every test and data row, including the text
    // tests that do not touch it.
    QSqlDatabase m_db;
};

void TestAlbumArtists::special_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("various");
    QTest::addColumn<bool>("special");
    // Every text that counts as various artists also counts as special, but a bracketed
    // placeholder is special only. Blanks around the text and capitals do not matter; anything
    // else has to match a whole entry, so an added "Vol. 2" or a doubled blank inside is enough to
    // miss.
    QTest::newRow("various artists") << "Various Artists" << true << true;
    QTest::newRow("blanks around, capitals") << " VARIOUS ARTISTS " << true << true;
    QTest::newRow("V/A") << "V/A" << true << true;
    QTest::newRow("greek") << "Διάφοροι" << true << true;
    QTest::newRow("volume after it") << "Various Artists Vol. 2" << false << false;
    QTest::newRow("two blanks inside") << "various  artists" << false << false;
    QTest::newRow("V A") << "V A" << false << false;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("all blank") << "   " << false << false;
    QTest::newRow("placeholder") << "[Unknown]" << false << true;
    QTest::newRow("placeholder with blanks") << " [NO ARTIST] " << false << true;
    QTest::newRow("traditional") << "[Traditional]" << false << true;
    QTest::newRow("no brackets") << "unknown" << false << false;
    QTest::newRow("VA") << "VA" << true << true;
    QTest::newRow("V.A.") << "V.A." << true << true;
    QTest::newRow("v.a") << "v.a" << true << true;
    QTest::newRow("Compilation") << "Compilation" << true << true;
    QTest::newRow("Sampler") << "Sampler" << true << true;
    // Lower case alone keeps accents, so this matches through the list's separate unaccented
    // entry.
    QTest::newRow("greek without accent") << "ΔΙΑΦΟΡΟΙ" << true << true;
    QTest::newRow("greek, two words") << "Διάφοροι Καλλιτέχνες" << true << true;
    QTest::newRow("russian") << "Разные исполнители" << true << true;
    QTest::newRow("hyphenated") << "Various-Artists" << false << false;
    QTest::newRow("tab and newline around") << "\tvarious\n" << true << true;
    QTest::newRow("traditional without brackets") << "traditional" << false << false;
    QTest::newRow("no artist without brackets") << "no artist" << false << false;
    QTest::newRow("language instruction") << "[Language Instruction]" << false << true;
}

void TestAlbumArtists::special()
{
    QFETCH(QString, text);
    QFETCH(bool, various);
    QFETCH(bool, special);
    QCOMPARE(isVariousArtists(text), various);
    QCOMPARE(isSpecialArtist(text), special);
}

void TestAlbumArtists::wordsAreTheWholeListInOrder()
{
    // The artist index and the radio walk this list as it stands: every word, once, in this order.
    const QStringList expected{"va", "v.a.", "v.a", "v/a", "various", "various artists", "varios", "varios artistas",
                               "verschiedene", "verschiedene interpreten", "compilation", "compilations", "sampler",
                               "artistes divers", "artisti vari", "interpreti vari", "διάφοροι",
                               "διάφοροι καλλιτέχνες", "διαφοροι", "συλλογή", "разные исполнители"};
    QCOMPARE(variousArtistsWords(), expected);
    // The same address twice means that callers get one shared list and not a copy built for each
    // call.
    QCOMPARE(&variousArtistsWords(), &variousArtistsWords());
    for (const QString &word : expected) {
        QVERIFY2(isVariousArtists(word), qPrintable(word));
        QVERIFY2(isSpecialArtist(word), qPrintable(word));
    }
    // Placeholders are the other half of isSpecialArtist and must stay out of the various artists
    // list.
    for (const char *placeholder : {"[unknown]", "[no artist]", "[anonymous]", "[traditional]", "[dialogue]",
                                    "[nature sounds]", "[language instruction]"}) {
        QVERIFY2(isSpecialArtist(placeholder), placeholder);
        QVERIFY2(!isVariousArtists(placeholder), placeholder);
    }
}

void TestAlbumArtists::split_data()
{
    QTest::addColumn<QString>("credit");
    // The keys the callback says yes to. An empty list refuses every key, so pieces that still
    // appear in such a row were taken without its consent.
    QTest::addColumn<QStringList>("accepted"); // "*" takes every key
    QTest::addColumn<QString>("leadName");
    QTest::addColumn<QStringList>("expected");
    const QStringList all{"*"};
    const QStringList none;
    const QStringList ab{"Alpha=alpha", "Beta=beta"};
    // An empty expected list means that the credit is not split at all, and not that it has no
    // artist.
    QTest::newRow("empty") << "" << all << "" << QStringList();
    QTest::newRow("one artist") << "Alpha" << all << "" << QStringList();
    QTest::newRow("feat.") << "Alpha feat. Beta" << none << "" << ab;
    QTest::newRow("bracketed feat.") << "Alpha (feat. Beta)" << none << "" << QStringList{"Alpha=alpha", "Beta=beta"};
    QTest::newRow("square ft.") << "Alpha [ft. Beta]" << none << "" << QStringList{"Alpha=alpha", "Beta=beta"};
    QTest::newRow("FEATURING") << "Alpha FEATURING Beta" << none << "" << QStringList{"Alpha=alpha", "Beta=beta"};
    QTest::newRow("dash before marker") << "Alpha - feat. Beta" << none << "" << QStringList{"Alpha=alpha", "Beta=beta"};
    QTest::newRow("feat without dot") << "Alpha feat Beta" << none << "" << QStringList{"Alpha=alpha", "Beta=beta"};
    // Without a dot only lower case "feat" is a marker: the same credit with "feat" splits in the
    // row above even with nothing accepted, while here it stays whole with everything accepted.
    QTest::newRow("Feat capital, no dot") << "Alpha Feat Beta" << all << "" << QStringList();
    QTest::newRow("ft without dot") << "Alpha ft Beta" << all << "" << QStringList();
    QTest::newRow("featuring colon") << "Alpha featuring: Beta" << all << "" << QStringList();
    // The comma stays in the name but is folded out of the key.
    QTest::newRow("comma before marker") << "Alpha, feat. Beta" << all << "" << QStringList{"Alpha,=alpha", "Beta=beta"};
    // The cut is made at the first marker only, and the rest stays one name together with its own
    // "feat.".
    QTest::newRow("second marker stays") << "Alpha feat. Beta feat. Gamma" << all << ""
                                         << QStringList{"Alpha=alpha", "Beta feat. Gamma=beta feat gamma"};
    QTest::newRow("nothing before marker") << "feat. Beta" << all << "" << QStringList();
    QTest::newRow("ampersand, both known") << "Alpha & Beta" << all << "" << QStringList{"Alpha=alpha", "Beta=beta"};
    QTest::newRow("slash, both known") << "Alpha / Beta" << all << "" << QStringList{"Alpha=alpha", "Beta=beta"};
    // An ampersand may belong to one band's name, so both sides have to be known. Here only alpha
    // is, and the credit stays whole.
    QTest::newRow("ampersand, one unknown") << "Alpha & Beta" << QStringList{"alpha"} << "" << QStringList();
    QTest::newRow("ampersand without blanks") << "Alpha&Beta" << all << "" << QStringList();
    // A comma or an "and" elsewhere in the credit stops the cut at the ampersand, even if every
    // key would be accepted.
    QTest::newRow("comma keeps whole") << "Alpha, Beta & Gamma" << all << "" << QStringList();
    QTest::newRow("and keeps whole") << "Alpha and Beta & Gamma" << all << "" << QStringList();
    QTest::newRow("joined then feat, known") << "Alpha & Beta feat. Gamma" << all << ""
                                             << QStringList{"Alpha=alpha", "Beta=beta", "Gamma=gamma"};
    // The marker cuts without asking, the ampersand does not. With every key refused the head
    // stays "Alpha & Beta" with the key "alpha beta", and Gamma is split off all the same.
    QTest::newRow("joined then feat, unknown") << "Alpha & Beta feat. Gamma" << none << ""
                                               << QStringList{"Alpha & Beta=alpha beta", "Gamma=gamma"};
    QTest::newRow("list") << "Alpha; Beta, Gamma" << all << "" << QStringList{"Alpha=alpha", "Beta=beta", "Gamma=gamma"};
    // In a list the first entry stands unasked and each later one needs a yes. Gamma is dropped
    // and the other two remain; in the next row only Alpha would remain, and one piece is no
    // split.
    QTest::newRow("list, gamma refused") << "Alpha; Beta, Gamma" << QStringList{"beta"} << ""
                                         << QStringList{"Alpha=alpha", "Beta=beta"};
    QTest::newRow("list, all refused") << "Alpha; Beta, Gamma" << none << "" << QStringList();
    // Entries of a list are cut further: "Beta feat. Gamma & Delta" adds three pieces, which makes
    // four with Alpha.
    QTest::newRow("list with marker") << "Alpha; Beta feat. Gamma & Delta" << all << ""
                                      << QStringList{"Alpha=alpha", "Beta=beta", "Gamma=gamma", "Delta=delta"};
    QTest::newRow("empty list entry") << "Alpha; ; Beta" << all << "" << QStringList{"Alpha=alpha", "Beta=beta"};
    // A credit led by a special artist is left whole, whether the rest follows a marker or a
    // semicolon.
    QTest::newRow("various artists feat.") << "Various Artists feat. Beta" << all << "" << QStringList();
    QTest::newRow("placeholder lead") << "[unknown]; Beta" << all << "" << QStringList();
    QTest::newRow("same artist twice") << "Alpha feat. Alpha" << all << "" << QStringList();
    // Pieces are told apart by key, not by name. "The Alpha" folds to "alpha" as well, so only one
    // artist is left and nothing is split.
    QTest::newRow("same key with article") << "The Alpha feat. Alpha" << all << "" << QStringList();
    // A lead whose name equals the head brings its own key, so Alpha gets "lead-key" instead of
    // the folded "alpha".
    QTest::newRow("lead stands for the head") << "Alpha feat. Beta" << all << "Alpha"
                                              << QStringList{"Alpha=lead-key", "Beta=beta"};
    // The lead is compared with the whole head, "Alpha & Beta", and not with its first half, so
    // Alpha keeps its folded key.
    QTest::newRow("lead not for a joined head") << "Alpha & Beta" << all << "Alpha"
                                                << QStringList{"Alpha=alpha", "Beta=beta"};
    QTest::newRow("lead of a list") << "Alpha; Beta" << all << "Alpha" << QStringList{"Alpha=lead-key", "Beta=beta"};
    QTest::newRow("bracket cleaned before the cut") << "Gamma & Other (UK)" << all << ""
                                                    << QStringList{"Gamma=gamma", "Other (UK=other uk"};
    QTest::newRow("bracket inside the head") << "Other (UK) & Gamma" << all << ""
                                             << QStringList{"Other (UK)=other uk", "Gamma=gamma"};
}

void TestAlbumArtists::split()
{
    QFETCH(QString, credit);
    QFETCH(QStringList, accepted);
    QFETCH(QString, leadName);
    QFETCH(QStringList, expected);
    const artists::AcceptKey accept = [&](const QString &key) {
        return accepted.contains("*") || accepted.contains(key);
    };
    // An empty piece stands for no lead. The key "lead-key" is one that folding the names here
    // would not give, so its presence shows that the lead was used.
    const artists::Piece lead = leadName.isEmpty() ? artists::Piece{} : artists::Piece{leadName, "lead-key"};
    QCOMPARE(shown(artists::split(credit, accept, {}, lead)), expected);
}

void TestAlbumArtists::featuringIsNeverAsked()
{
    // Records each key put to the callback, which refuses them all. The two pieces below therefore
    // come from the marker alone.
    QStringList asked;
    const artists::AcceptKey accept = [&](const QString &key) {
        asked << key;
        return false;
    };
    QCOMPARE(artists::split("Alpha feat. Beta", accept).size(), 2);
    QCOMPARE(asked, QStringList());
    // Alpha leads the list and is never put to the question; each entry after it is.
    artists::split("Alpha; Beta, Gamma", accept);
    QCOMPARE(asked, (QStringList{"beta", "gamma"}));
}

void TestAlbumArtists::init()
{
    m_db = QSqlDatabase::addDatabase("QSQLITE", "artists");
    // The database lives in memory and ends with its connection, so each test starts with empty
    // tables.
    m_db.setDatabaseName(":memory:");
    QVERIFY(m_db.open());
    QSqlQuery q(m_db);
    QVERIFY(q.exec("CREATE TABLE albums(dir TEXT PRIMARY KEY, artist TEXT, shelf_artist TEXT, artist_search TEXT)"));
    // The key over akey and dir lets an album stand under several artists but only once under
    // each.
    QVERIFY(q.exec("CREATE TABLE album_artist(dir TEXT NOT NULL, akey TEXT NOT NULL, name TEXT NOT NULL, "
                   "PRIMARY KEY(akey, dir)) WITHOUT ROWID"));
}

void TestAlbumArtists::cleanup()
{
    m_db.close();
    // The member must release the connection before its name is removed, and init needs the name
    // free for the next test.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase("artists");
}

void TestAlbumArtists::rebuildPlacesAlbumsUnderBothArtists()
{
    QSqlQuery q(m_db);
    // For the lead, the name comes from shelf_artist where it is set and the key from
    // artist_search, as /m/7 shows with "Alpha Shelf" and "alpha-own". The artists of a joined
    // credit take the key of their own record: Delta in /m/4 is filed under "mb-delta", which /m/5
    // carries.
    QVERIFY(q.exec("INSERT INTO albums VALUES"
                   "('/m/1', 'Alpha feat. Beta', NULL, 'alpha'),"   // a marker needs no record of Beta's
                   "('/m/2', 'Alpha & Gamma', NULL, 'alpha gamma'),"  // Gamma has no record alone
                   "('/m/3', 'Alpha', NULL, 'alpha'),"
                   "('/m/4', 'Delta / Epsilon', NULL, 'delta epsilon'),"
                   "('/m/5', 'Delta', NULL, 'mb-delta'),"             // a key the librarian set
                   "('/m/6', 'Epsilon', NULL, 'epsilon'),"
                   "('/m/7', 'Alpha feat. Beta', 'Alpha Shelf', 'alpha-own'),"
                   "('/m/8', 'Zeta; Alpha', NULL, 'zeta-own'),"
                   "('/m/9', 'Zeta; Eta', NULL, 'zeta-own')"));      // Eta has no record alone
    bool changed = false;
    // Starts at a value that no count can have, so the comparison below proves that rebuild filled
    // it in.
    int count = -1;
    QVERIFY(artists::rebuild(m_db, &changed, &count));
    QVERIFY(changed);
    // Counts albums, not rows: /m/1, /m/4, /m/7 and /m/8 are split and give two rows each. /m/2
    // and /m/9 stay whole because Gamma and Eta have no record of their own, and /m/3, /m/5 and
    // /m/6 name a single artist.
    QCOMPARE(count, 4);
    QCOMPARE(rows(m_db), (QStringList{"/m/1|alpha|Alpha", "/m/1|beta|Beta", "/m/4|epsilon|Epsilon", "/m/4|mb-delta|Delta",
                                      "/m/7|alpha-own|Alpha Shelf", "/m/7|beta|Beta", "/m/8|alpha|Alpha",
                                      "/m/8|zeta-own|Zeta"}));
}

void TestAlbumArtists::rebuildWritesOnlyWhatChanged()
{
    // Starts as true, so that rebuild has to set it to false itself.
    bool changed = true;
    int count = -1;
    // Nothing to split and nothing stored: nothing is written.
    QVERIFY(artists::rebuild(m_db, &changed, &count));
    QVERIFY(!changed);
    QCOMPARE(count, 0);

    QSqlQuery q(m_db);
    QVERIFY(q.exec("INSERT INTO albums VALUES('/m/1', 'Alpha feat. Beta', NULL, 'alpha')"));
    QVERIFY(artists::rebuild(m_db, &changed, &count));
    QVERIFY(changed);
    // The same credits again: the rows to write equal the stored ones, so nothing is reported as
    // changed, while the count still says that one album is split.
    QVERIFY(artists::rebuild(m_db, &changed, &count));
    QVERIFY(!changed);
    QCOMPARE(count, 1);

    // Rows left over from a credit that no longer splits go in one rewrite.
    QVERIFY(q.exec("UPDATE albums SET artist='Alpha'"));
    QVERIFY(artists::rebuild(m_db, &changed, &count));
    QVERIFY(changed);
    QCOMPARE(count, 0);
    // Alpha alone is no split, so both old rows are gone and the table is empty, though the album
    // is still there.
    QCOMPARE(rows(m_db), QStringList());
}

void TestAlbumArtists::failedInsertLeavesTheTableAsItWas()
{
    QSqlQuery q(m_db);
    QVERIFY(q.exec("INSERT INTO album_artist VALUES('/m/old', 'x', 'X'), ('/m/old', 'y', 'Y')"));
    QVERIFY(q.exec("INSERT INTO albums VALUES('/m/1', 'Alpha feat. Beta', NULL, 'alpha')"));
    // Refuses only the row for Beta. The one for Alpha would be accepted, so the rebuild fails
    // partway through its two rows.
    QVERIFY(q.exec("CREATE TRIGGER refuse BEFORE INSERT ON album_artist WHEN NEW.akey='beta' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // Has to exist before the rebuild, so that the warning it gives is caught.
    test::WarningCollector warnings;
    bool changed = true;
    int count = -1;
    QVERIFY(!artists::rebuild(m_db, &changed, &count));
    QVERIFY(!changed);
    // The count tells how many albums would be split and is filled in even though writing them
    // failed; changed is false because nothing was kept.
    QCOMPARE(count, 1);
    QCOMPARE(rows(m_db), (QStringList{"/m/old|x|X", "/m/old|y|Y"}));
    QVERIFY(test::collectedWarnings().join('\n').contains("[db] album_artist: insert failed"));
    // The connection is usable again: the guard rolled the transaction back.
    QVERIFY(q.exec("DROP TRIGGER refuse"));
    QVERIFY(artists::rebuild(m_db, &changed, &count));
    // With the trigger gone the same call replaces both old rows by the two new ones.
    QCOMPARE(rows(m_db), (QStringList{"/m/1|alpha|Alpha", "/m/1|beta|Beta"}));
}

VELMORA_TEST_MAIN(TestAlbumArtists)
#include "tst_albumartists.moc"
