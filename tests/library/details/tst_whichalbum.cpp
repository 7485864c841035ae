/*
 * Tests whichAlbumOf, which takes a folder and a search text and answers with candidate albums,
 * their editions and how far the track lengths are off. initTestCase adds made-up releases to the
 * rig's album database and only then builds the lengths index and the search index, since both
 * must cover them. The tests open a library, put folders in with addFolder, ask through ask() and
 * pick albums and editions out of the nested maps by id. Two tests need no folder: they check
 * worstLengthGap and family::tracklistSecondsOf by themselves.
 */
#include "library/details/builders.h"
#include "library/details/versionfacts.h"
#include "library/details/whichalbum.h"
#include "library/library.h"
#include "library/details/editionreadings.h"
#include "records/matcher.h"
#include "albumdbfixture.h"
#include "audiofixtures.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "queryplans.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>

using namespace velmora;
using velmora::test::LibrarianRig;

namespace {

// The dashed gid of a release number. Answers and enrich_album carry this text, while releaseSql
// strips the dashes to write it as a blob.
QString rel(int id)
{
    return test::fixtureMbid(id);
}

// The folder's lengths in most cases: twelve tracks no other release of the fixture has.
const QList<int> twelve{401, 377, 353, 329, 419, 365, 311, 347, 389, 371, 333, 397};

// Works on its own copy, so twelve stays as it is. The index counts from 0 and must lie within the
// list: shifted(twelve, 4, 2) turns the fifth length from 419 into 421.
QList<int> shifted(QList<int> lengths, int index, int by)
{
    lengths[index] += by;
    return lengths;
}

// One edition to be written. Rows with the same album number are editions of one album. formats is
// a comma-separated list of format ids, so "1,1,8101" names three media. An ntracks of -1 means
// that the lengths are counted instead.
struct Release
{
    int id;
    int album;
    QString artist;
    QString title;
    QString date;
    QString formats;
    QList<int> lengths; // empty: no track list, ntracks alone
    int ntracks = -1;
};

// Gives the statements for one release. Artist and title are pasted between single quotes as they
// are, so they must not contain one.
QStringList releaseSql(const Release &r)
{
    QByteArray secs;
    int total = 0;
    for (int s : r.lengths) {
        // Two bytes per length, low byte first: 401 is 0x191 and is stored as 91 01. A length must
        // therefore stay below 65536.
        secs.append(char(s & 0xff)).append(char(s >> 8));
        total += s;
    }
    const int ntracks = r.ntracks >= 0 ? r.ntracks : int(r.lengths.size());
    // The first statement ignores an album that is already there, because the editions of an album
    // each bring it along. A release without lengths gets a NULL duration and not 0.
    QStringList sql{QStringLiteral("insert or ignore into album(id, first_date, stypes) values(%1, '2000', 0)").arg(r.album),
                    QStringLiteral("insert into release(id, gid, artist, title, ntracks, date, art, album, barcode, formats, "
                                   "country, status, disamb, dur, artist_gid) values(%1, X'%2', '%3', '%4', %5, '%6', 0, "
                                   "%7, '', '%8', 'XE', NULL, '', %9, NULL)")
                        .arg(r.id)
                        .arg(rel(r.id).remove(QLatin1Char('-')), r.artist, r.title)
                        .arg(ntracks)
                        .arg(r.date)
                        .arg(r.album)
                        .arg(r.formats, r.lengths.isEmpty() ? QStringLiteral("NULL") : QString::number(total))};
    // Without lengths no tracklist row is written, so such a release can be judged by its number
    // of tracks alone.
    if (!r.lengths.isEmpty()) {
        QStringList titles;
        for (int i = 0; i < r.lengths.size(); ++i)
            titles << QStringLiteral("T%1").arg(i + 1);
        sql << QStringLiteral("insert into tracklist values(%1, '%2', X'%3', '%4', NULL)")
                   .arg(r.id)
                   .arg(titles.join(QChar(0x1f)), QString::fromLatin1(secs.toHex()))
                   .arg(r.lengths.size());
    }
    return sql;
}

QStringList whichReleases()
{
    // Every length is 100 s off, so the first half of release 8502 is far from the folder and a
    // small gap can come from its second half alone.
    QList<int> junk = twelve;
    for (int &s : junk)
        s += 100;
    // A 0 stands for an unknown length and makes a whole comparison give -1. Release 8503 uses
    // this list twice, so neither of its halves can be compared.
    QList<int> holed = twelve;
    holed[3] = 0;
    QList<Release> rows{
        // The lengths comparisons of one album, against a twelve-track folder.
        {8501, 8500, "Vala Tesk", "Lengths Album", "2001", "1,1,8101", shifted(twelve, 4, 2)},
        {8502, 8500, "Vala Tesk", "Lengths Album", "2002", "1,1", junk + shifted(twelve, 7, -2)},
        {8503, 8500, "Vala Tesk", "Lengths Album", "2003", "1,1", holed + holed},
        {8504, 8500, "Vala Tesk", "Lengths Album", "2004", "1", {}, 48},
        {8505, 8500, "Vala Tesk", "Lengths Album", "2005", "1", {}, 13},
        // The edition order: the stored release, then undated, 1987, 2003, a worse fit, another medium.
        {8601, 8600, "Orrin Pahl", "Order Album", "2003", "1", twelve},
        {8602, 8600, "Orrin Pahl", "Order Album", "1987-05-01", "1", twelve},
        {8603, 8600, "Orrin Pahl", "Order Album", "2010", "1", twelve},
        {8604, 8600, "Orrin Pahl", "Order Album", "", "8102", twelve},
        {8605, 8600, "Orrin Pahl", "Order Album", "1900", "3", twelve},
        {8606, 8600, "Orrin Pahl", "Order Album", "1901", "1", shifted(twelve, 0, 5)},
        // Found by the lengths index, 31 s off on one track.
        {8701, 8700, "Quill Amsel", "Far Album", "1999", "1", shifted(twelve, 5, 31)},
    };
    // Eight albums of exactly the folder's lengths, and ten that only the search finds.
    for (int k = 0; k < 8; ++k)
        rows.append({8801 + k, 8800 + k, "Brio Lund", QStringLiteral("Same Lengths %1").arg(k + 1), "2000", "1",
                     QList<int>{601, 589, 577, 565, 553}});
    // These have three tracks, so they never compare by lengths with the folder of five tracks
    // that twelveAlbumsAtMost asks about.
    for (int k = 0; k < 10; ++k)
        rows.append({8901 + k, 8900 + k, "Zephyrine Cask", QStringLiteral("Cask Songs %1").arg(k + 1), "2000", "1",
                     QList<int>{100 + k, 200, 300}});
    // In rel_label the release comes first and the label second. Release 8602 gets Zinc before
    // Amber, so an answer that took the first row inserted would name the wrong label in
    // editionOrderAndFacts.
    QStringList sql{"insert into format values(8101, 'DVD-Video (NTSC)')", "insert into format values(8102, 'Blu-spec CD')",
                    "insert into label values(8601, 'Zinc Label')", "insert into label values(8602, 'Amber Label')",
                    "insert into rel_label values(8602, 8601, 'Z-1')", "insert into rel_label values(8602, 8602, NULL)"};
    for (const Release &r : rows)
        sql << releaseSql(r);
    return sql;
}

// The folder's side of the comparison, as JSON: 401 becomes "6:41". A length of 0 leaves the time
// out altogether, which is how a track of unknown length looks.
QString trackJson(const QList<int> &lengths)
{
    QStringList items;
    for (int s : lengths)
        items << (s > 0 ? QStringLiteral("{\"title\":\"t\",\"time\":\"%1:%2\"}").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'))
                        : QStringLiteral("{\"title\":\"t\"}"));
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Keeps the answer's order, so one comparison checks both which editions are listed and how they
// are sorted.
QStringList gids(const QVariantMap &album)
{
    QStringList out;
    for (const QVariant &e : album.value("editions").toList())
        out << e.toMap().value("gid").toString();
    return out;
}

// In the answer's order as well; first(), indexOf() and mid() in the tests rely on that.
QList<qint64> albumIds(const QVariantMap &answer)
{
    QList<qint64> out;
    for (const QVariant &a : answer.value("albums").toList())
        out << a.toMap().value("album").toLongLong();
    return out;
}

// An album that is not in the answer gives an empty map, from which value() reads 0, false or an
// empty text. Where one of these is the expected value, first make sure that the album is there.
QVariantMap albumOf(const QVariantMap &answer, qint64 id)
{
    for (const QVariant &a : answer.value("albums").toList()) {
        if (a.toMap().value("album").toLongLong() == id)
            return a.toMap();
    }
    return {};
}

// Editions carry no number, so the release is looked up by its gid. An edition that is not there
// gives an empty map, as in albumOf.
QVariantMap editionOf(const QVariantMap &album, int release)
{
    for (const QVariant &e : album.value("editions").toList()) {
        if (e.toMap().value("gid").toString() == rel(release))
            return e.toMap();
    }
    return {};
}

} // namespace

// One rig serves the whole run. Its album database is filled once, while its library is opened and
// closed around each test and each data row, so folders added by one test are not there in the
// next.
class TestWhichAlbum : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void lengthGap_data();
    void lengthGap();
    void trackListSeconds_data();
    void trackListSeconds();
    void editionsComparedByLengths_data();
    void editionsComparedByLengths();
    void editionOrderAndFacts();
    void albumsLeftOutAndOrdered();
    void closestLibraryRecord();
    void twelveAlbumsAtMost();
    void queryEchoed_data();
    void queryEchoed();
    void guess();
    void folderWithoutLengthsOrMedium();
    void emptyAnswers_data();
    void emptyAnswers();
    void statementsUseIndexes();

private:
    void addFolder(const QString &name, const QList<int> &lengths, const QString &badge = "CD", int release = 0,
                   const QString &status = "MB_OK", const QString &title = "Untitled", const QString &artist = "Nobody");
    QVariantMap ask(const QString &name, const QString &text = {});
    LibrarianRig m_rig;
};

void TestWhichAlbum::initTestCase()
{
    QVERIFY(m_rig.makeAlbumDatabase());
    QVERIFY(test::alterAlbumDb(m_rig.albumDatabasePath(), whichReleases()));
    // A local reader that only builds the indexes; it is gone before init opens the first library.
    mb::Matcher builder(m_rig.albumDatabasePath());
    QVERIFY(builder.isOpen());
    // The search index needs this tokenizer. A skip in initTestCase skips all tests of the class
    // and does not count as a failure.
    if (!builder.hasTrigram())
        QSKIP("this SQLite has no trigram tokenizer");
    QVERIFY(builder.buildLengthsIndex());
    QVERIFY(builder.buildSearchIndex());
}

void TestWhichAlbum::init()
{
    QVERIFY(m_rig.openLibrary());
}

void TestWhichAlbum::cleanup()
{
    m_rig.closeLibrary();
}

// Adds an identified or, with release 0, an unidentified folder. The rig's addRecord must come
// first, because the UPDATE then fills in badge, track list and count on the row it made. A
// QVERIFY that fails here leaves only this helper: the test is marked as failed, but its function
// runs on.
void TestWhichAlbum::addFolder(const QString &name, const QList<int> &lengths, const QString &badge, int release,
                               const QString &status, const QString &title, const QString &artist)
{
    const QString dir = LibrarianRig::dir(name);
    QVERIFY(m_rig.addRecord(dir, title, artist, {}, release > 0 ? rel(release) : QString(), status) > 0);
    test::lib::run("UPDATE albums SET badge=?, tracklist=?, track_count=? WHERE dir=?",
                   {badge, trackJson(lengths), int(lengths.size()), dir});
}

// Asks with the rig's open reader. Without a text the search goes by the folder's own artist and
// title, so the names given to addFolder decide what is found.
QVariantMap TestWhichAlbum::ask(const QString &name, const QString &text)
{
    QSqlDatabase db = test::lib::gui();
    return whichAlbumOf(LibrarianRig::dir(name), text, db, &m_rig.matcher());
}

// The gap is the largest difference between tracks at the same position, whatever its sign: 100
// against 103 and 200 against 195 give 3 and 5, so 5. -1 says that the lists cannot be compared
// and must not be mistaken for 0, an exact fit.
void TestWhichAlbum::lengthGap_data()
{
    QTest::addColumn<QList<int>>("a");
    QTest::addColumn<QList<int>>("b");
    QTest::addColumn<int>("gap");
    QTest::newRow("equal") << QList<int>{100, 200} << QList<int>{100, 200} << 0;
    QTest::newRow("largest difference either way") << QList<int>{100, 200} << QList<int>{103, 195} << 5;
    QTest::newRow("different sizes") << QList<int>{100, 200} << QList<int>{100} << -1;
    // Two empty lists are not an exact fit; otherwise a folder without tracks would match every
    // release without lengths.
    QTest::newRow("empty") << QList<int>{} << QList<int>{} << -1;
    QTest::newRow("a missing length in the first") << QList<int>{0, 200} << QList<int>{100, 200} << -1;
    QTest::newRow("a missing length in the second") << QList<int>{100, 200} << QList<int>{100, 0} << -1;
}

void TestWhichAlbum::lengthGap()
{
    QFETCH(QList<int>, a);
    QFETCH(QList<int>, b);
    QFETCH(int, gap);
    QCOMPARE(worstLengthGap(a, b), gap);
}

// Each colon multiplies what was read so far by 60: "1:02:03" is 1 * 3600 + 2 * 60 + 3 = 3723.
void TestWhichAlbum::trackListSeconds_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QList<int>>("seconds");
    QTest::newRow("minutes and hours") << R"([{"time":"3:05"},{"time":"1:02:03"}])" << QList<int>{185, 3723};
    // A track without a time keeps its place as 0, so later tracks still line up with those of a
    // release.
    QTest::newRow("missing and empty times") << R"([{"title":"a"},{"time":""}])" << QList<int>{0, 0};
    // Only the unreadable part is lost: "x" counts as 0 minutes and the 7 seconds remain.
    QTest::newRow("an unreadable part adds 0") << R"([{"time":"x:07"}])" << QList<int>{7};
    QTest::newRow("plain seconds") << R"([{"time":"75"}])" << QList<int>{75};
    QTest::newRow("not an array") << R"({"time":"3:05"})" << QList<int>{};
    QTest::newRow("not JSON") << "garbage" << QList<int>{};
}

void TestWhichAlbum::trackListSeconds()
{
    QFETCH(QString, json);
    QFETCH(QList<int>, seconds);
    QCOMPARE(family::tracklistSecondsOf(json), seconds);
}

void TestWhichAlbum::editionsComparedByLengths_data()
{
    QTest::addColumn<int>("release");
    QTest::addColumn<int>("worst");
    QTest::addColumn<int>("tracks");
    QTest::addColumn<QString>("format");
    // The formats are CD, CD and "DVD-Video (NTSC)": a repeated name is given once and the part in
    // brackets is dropped.
    QTest::newRow("twelve tracks, 2 s off") << 8501 << 2 << 12 << "CD + DVD-Video";
    // Twenty-four tracks against twelve are compared half by half. The second half is 2 s off on
    // one track, and the edition then reports the 12 tracks of that half and not 24.
    QTest::newRow("twenty-four, the second half fits") << 8502 << 2 << 12 << "CD";
    // When neither half compares, the edition keeps its full number of tracks.
    QTest::newRow("twenty-four, neither half compares") << 8503 << -1 << 24 << "CD";
    // This release and the next have a track count but no lengths, so the gap is -1 and the count
    // is given as stored.
    QTest::newRow("four times as many") << 8504 << -1 << 48 << "CD";
    QTest::newRow("thirteen") << 8505 << -1 << 13 << "CD";
}

void TestWhichAlbum::editionsComparedByLengths()
{
    QFETCH(int, release);
    QFETCH(int, worst);
    QFETCH(int, tracks);
    QFETCH(QString, format);
    // The folder has no stored release; its title and artist are those of album 8500, so the
    // search can find the album without a text.
    addFolder("Twelve", twelve, "CD", 0, "MB_OK", "Lengths Album", "Vala Tesk");
    const QVariantMap album = albumOf(ask("Twelve"), 8500);
    QVERIFY(!album.isEmpty());
    const QVariantMap edition = editionOf(album, release);
    QCOMPARE(edition.value("worst").toInt(), worst);
    QCOMPARE(edition.value("tracks").toInt(), tracks);
    QCOMPARE(edition.value("format").toString(), format);
    // One CD among the media is enough, so the release that also holds a DVD-Video counts as the
    // folder's medium too.
    QCOMPARE(edition.value("same").toBool(), true);
    // The smallest gap of the editions that compare: two of them are 2 s off, and the -1 of the
    // other three does not count as smaller.
    QCOMPARE(album.value("best").toInt(), 2);
}

void TestWhichAlbum::editionOrderAndFacts()
{
    addFolder("Ordered", twelve, "CD", 8603);
    const QVariantMap answer = ask("Ordered", "Orrin Pahl Order Album");
    const QVariantMap album = albumOf(answer, 8600);
    // 8603 leads as the stored release although it dates from 2010. 8604 has no date, then come
    // 1987 and 2003. 8606, from 1901, is 5 s off and so comes after all exact fits. 8605 is older
    // still and fits exactly but is another medium, so it is last: medium weighs more than fit,
    // and fit more than date.
    QCOMPARE(gids(album), (QStringList{rel(8603), rel(8604), rel(8602), rel(8601), rel(8606), rel(8605)}));
    QCOMPARE(album.value("guess").toBool(), true);
    QCOMPARE(album.value("title").toString(), QString("Order Album"));
    QCOMPARE(album.value("artist").toString(), QString("Orrin Pahl"));
    // toLongLong() would convert other number types without complaint, so the stored type is
    // checked by itself.
    QCOMPARE(album.value("album").typeId(), int(QMetaType::LongLong));
    const QVariantMap current = editionOf(album, 8603);
    QCOMPARE(current.value("current").toBool(), true);
    QCOMPARE(current.value("year").toString(), QString("2010"));
    // The country is stored as the code "XE" and answered as a name.
    QCOMPARE(current.value("country").toString(), QString("Europe"));
    // A release without a label has neither key. One whose label has no number does have catno,
    // only empty, as 8602 shows below.
    QVERIFY(!current.contains("label"));
    QVERIFY(!current.contains("catno"));
    // The first label by name: Amber, without a number, before Zinc.
    const QVariantMap labelled = editionOf(album, 8602);
    QCOMPARE(labelled.value("label").toString(), QString("Amber Label"));
    QVERIFY(labelled.contains("catno"));
    QCOMPARE(labelled.value("catno").toString(), QString());
    QCOMPARE(labelled.value("year").toString(), QString("1987"));
    QCOMPARE(labelled.value("current").toBool(), false);
    // Blu-spec CD is a CD; an SACD is not.
    QCOMPARE(editionOf(album, 8604).value("same").toBool(), true);
    QCOMPARE(editionOf(album, 8605).value("same").toBool(), false);
    // The exact fit is still reported for the other medium; it just does not move the edition up.
    QCOMPARE(editionOf(album, 8605).value("worst").toInt(), 0);
    QCOMPARE(answer.value("medium").toString(), QString("CD"));
    QCOMPARE(answer.value("tracks").toInt(), 12);
}

void TestWhichAlbum::albumsLeftOutAndOrdered()
{
    // The far album comes only from the lengths index and fits no better than 31 s: left out.
    addFolder("Far", twelve, "CD", 0, "MB_OK", "Unrelated Title", "Unrelated Artist");
    // No text is given and the folder's names match nothing, so the candidates come from the
    // lengths alone. 8600 stays because it has editions that fit exactly.
    QList<qint64> ids = albumIds(ask("Far"));
    QVERIFY2(!ids.contains(8700), qPrintable(QString::number(ids.size())));
    QVERIFY(ids.contains(8600));
    // Searched for, it stays.
    ids = albumIds(ask("Far", "Quill Amsel Far Album"));
    // The folder is unchanged and the gap is still 31 s: being asked for by name is what keeps the
    // album in the list.
    QVERIFY(ids.contains(8700));
    QCOMPARE(albumOf(ask("Far", "Quill Amsel Far Album"), 8700).value("best").toInt(), 31);

    // The library holds Far Album within 3 s: it now comes before the albums that fit exactly.
    addFolder("Held", shifted(twelve, 2, 3), "CD", 8701);
    // The work is what ties the library's record to album 8700, so it has to be set for the record
    // to count as a copy of it.
    test::lib::run("UPDATE enrich_album SET work_id='rg:8700' WHERE dir=?", {LibrarianRig::dir("Held")});
    const QVariantMap answer = ask("Far");
    ids = albumIds(answer);
    QVERIFY(ids.size() >= 2);
    // The album's own edition is 31 s off, yet it is neither left out nor sorted by that: the
    // record Held, 3 s off, brings it to the front.
    QCOMPARE(ids.first(), qint64(8700));
    const QVariantMap far = albumOf(answer, 8700);
    QCOMPARE(far.value("libraryDir").toString(), LibrarianRig::dir("Held"));
    QCOMPARE(far.value("libraryBadge").toString(), QString("CD"));
    QCOMPARE(far.value("libraryWorst").toInt(), 3);
    // Holding the album in the library does not make it the guess for the folder that was asked
    // about.
    QCOMPARE(far.value("guess").toBool(), false);
    // Then by the best fit: Order Album (0) before Lengths Album (2).
    QVERIFY(ids.indexOf(8600) < ids.indexOf(8500));
}

// Of the library's records of an album, the one whose lengths are closest to the folder is named.
// The medium does not matter here: the records are an SACD and a Blu-ray, the folder is a CD.
void TestWhichAlbum::closestLibraryRecord()
{
    addFolder("Asked", twelve);
    addFolder("Gap Five", shifted(twelve, 1, 5), "SACD", 8601);
    addFolder("Gap Two", shifted(twelve, 1, -2), "Blu-ray", 8602);
    // Fits exactly and would win, were it not for its uncertain status.
    addFolder("Not Mine", twelve, "CD", 8603, "MB_MAYBE");
    for (const QString name : {"Gap Five", "Gap Two", "Not Mine"})
        test::lib::run("UPDATE enrich_album SET work_id='rg:8600' WHERE dir=?", {LibrarianRig::dir(name)});
    QVariantMap album = albumOf(ask("Asked"), 8600);
    QCOMPARE(album.value("libraryDir").toString(), LibrarianRig::dir("Gap Two"));
    QCOMPARE(album.value("libraryBadge").toString(), QString("Blu-ray"));
    // The gap has no sign: a track that is 2 s shorter gives 2, which beats the 5 of the other
    // record.
    QCOMPARE(album.value("libraryWorst").toInt(), 2);
    // Uncertain identifications are not the library's copies of the album.
    test::lib::run("UPDATE enrich_album SET mb_status='MB_MAYBE' WHERE dir IN (?, ?)",
                   {LibrarianRig::dir("Gap Five"), LibrarianRig::dir("Gap Two")});
    album = albumOf(ask("Asked"), 8600);
    QCOMPARE(album.value("libraryDir").toString(), QString());
    // No record at all gives -1 and not 0, since 0 would claim an exact fit.
    QCOMPARE(album.value("libraryWorst").toInt(), -1);
    // When none compares, the first record returned is named, without a gap.
    test::lib::run("UPDATE enrich_album SET mb_status='MB_OK' WHERE dir IN (?, ?)",
                   {LibrarianRig::dir("Gap Five"), LibrarianRig::dir("Gap Two")});
    // An empty track list compares with nothing, so both records now have the gap -1.
    test::lib::run("UPDATE albums SET tracklist='[]' WHERE dir IN (?, ?)",
                   {LibrarianRig::dir("Gap Five"), LibrarianRig::dir("Gap Two")});
    album = albumOf(ask("Asked"), 8600);
    QCOMPARE(album.value("libraryDir").toString(), LibrarianRig::dir("Gap Five"));
    QCOMPARE(album.value("libraryWorst").toInt(), -1);
}

void TestWhichAlbum::twelveAlbumsAtMost()
{
    // Eight albums by lengths and ten by the search: the first twelve candidates are taken.
    addFolder("Crowded", {601, 589, 577, 565, 553}, "CD");
    // The text finds the Cask albums, while the eight others come in through the folder's five
    // lengths.
    const QVariantMap answer = ask("Crowded", "Zephyrine Cask");
    const QList<qint64> ids = albumIds(answer);
    QCOMPARE(ids.size(), 12);
    // The eight must fill the first eight places, but their order among themselves is left open.
    for (qint64 k = 0; k < 8; ++k)
        QVERIFY2(ids.mid(0, 8).contains(8800 + k), qPrintable(QString::number(8800 + k)));
    // Then four of the search's albums, those it found first; none fits by lengths.
    for (qint64 id : ids.mid(8)) {
        // Which four of the ten are taken is left open too; the ids only have to lie in 8900 to
        // 8909.
        QVERIFY(id >= 8900 && id < 8910);
        QCOMPARE(albumOf(answer, id).value("best").toInt(), -1);
    }
    QCOMPARE(answer.value("query").toString(), QString("Zephyrine Cask"));
}

void TestWhichAlbum::queryEchoed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::newRow("empty: the folder's artist and title") << "" << "Orrin Pahl Order Album";
    QTest::newRow("blank: the same") << "  \t " << "Orrin Pahl Order Album";
    QTest::newRow("blanks around are dropped") << "  Zephyrine Cask  " << "Zephyrine Cask";
}

void TestWhichAlbum::queryEchoed()
{
    QFETCH(QString, text);
    QFETCH(QString, query);
    // Two tracks of 1 and 2 seconds fit no release added here, so the albums expected at the end
    // have to come from the search.
    addFolder("Echo", {1, 2}, "FLAC", 0, "MB_OK", "Order Album", "Orrin Pahl");
    const QVariantMap answer = ask("Echo", text);
    QCOMPARE(answer.value("query").toString(), query);
    QCOMPARE(answer.value("dir").toString(), LibrarianRig::dir("Echo"));
    QVERIFY(!albumIds(answer).isEmpty());
}

void TestWhichAlbum::guess()
{
    addFolder("No Guess", twelve);
    QVariantMap answer = ask("No Guess");
    // Without a stored release the key is missing altogether, and no album is marked either.
    QVERIFY(!answer.contains("guess"));
    for (const QVariant &a : answer.value("albums").toList())
        QCOMPARE(a.toMap().value("guess").toBool(), false);

    // The guessed album stays though nothing of it fits.
    addFolder("Guessed", {50, 60, 70}, "CD", 8701, "MB_MAYBE");
    test::lib::run("UPDATE enrich_album SET mb_why='by name' WHERE dir=?", {LibrarianRig::dir("Guessed")});
    answer = ask("Guessed", "no such words anywhere");
    const QVariantMap guess = answer.value("guess").toMap();
    QCOMPARE(guess.value("gid").toString(), rel(8701));
    QCOMPARE(guess.value("status").toString(), QString("MB_MAYBE"));
    QCOMPARE(guess.value("why").toString(), QString("by name"));
    QCOMPARE(guess.value("title").toString(), QString("Far Album"));
    QCOMPARE(guess.value("artist").toString(), QString("Quill Amsel"));
    QCOMPARE(guess.value("year").toString(), QString("1999"));
    QCOMPARE(guess.value("tracks").toInt(), 12);
    // The guess is shown with its lack of a comparison, so an uncertain match by name can be told
    // from one by lengths.
    QCOMPARE(guess.value("worst").toInt(), -1);
    QCOMPARE(albumIds(answer), QList<qint64>{8700});
    QCOMPARE(albumOf(answer, 8700).value("guess").toBool(), true);
    QCOMPARE(albumOf(answer, 8700).value("best").toInt(), -1);

    // A stored release the database does not hold: a guess of nothing, and no candidate.
    addFolder("Unknown Guess", {50, 60, 70}, "CD", 9999, "MB_OK");
    answer = ask("Unknown Guess", "no such words anywhere");
    QCOMPARE(answer.value("guess").toMap(),
             (QVariantMap{{"gid", rel(9999)}, {"status", "MB_OK"}, {"why", ""}, {"title", ""}, {"artist", ""},
                          {"year", ""}, {"tracks", 0}, {"worst", -1}}));
    QCOMPARE(albumIds(answer), QList<qint64>{});
    // The list is there but empty. This differs from emptyAnswers, where the whole map is empty.
    QVERIFY(answer.contains("albums"));
}

void TestWhichAlbum::folderWithoutLengthsOrMedium()
{
    // One missing length: nothing compares and the lengths index offers nothing.
    addFolder("Holed", shifted(twelve, 6, -twelve.at(6)), "CD", 8603);
    test::lib::run("UPDATE enrich_album SET work_id='rg:8600' WHERE dir=?", {LibrarianRig::dir("Holed")});
    // Has all its lengths, so it is the asked folder's missing one that keeps libraryWorst at -1.
    addFolder("Other Copy", twelve, "CD", 8601);
    test::lib::run("UPDATE enrich_album SET work_id='rg:8600' WHERE dir=?", {LibrarianRig::dir("Other Copy")});
    QVariantMap answer = ask("Holed", "Orrin Pahl Order Album");
    QVERIFY(!answer.value("albums").toList().isEmpty());
    for (const QVariant &a : answer.value("albums").toList()) {
        const QVariantMap album = a.toMap();
        QCOMPARE(album.value("best").toInt(), -1);
        QCOMPARE(album.value("libraryWorst").toInt(), -1);
        for (const QVariant &e : album.value("editions").toList())
            QCOMPARE(e.toMap().value("worst").toInt(), -1);
    }

    // Lossy files name no medium: no edition is on it.
    addFolder("Lossy", twelve, "MP3");
    answer = ask("Lossy", "Orrin Pahl Order Album");
    QCOMPARE(answer.value("medium").toString(), QString());
    QVERIFY(!answer.value("albums").toList().isEmpty());
    for (const QVariant &a : answer.value("albums").toList()) {
        for (const QVariant &e : a.toMap().value("editions").toList())
            QCOMPARE(e.toMap().value("same").toBool(), false);
    }
}

void TestWhichAlbum::emptyAnswers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("reader"); // 0 the rig's, 1 none, 2 closed
    QTest::newRow("an empty folder text") << "" << 0;
    QTest::newRow("a folder not in the library") << "Nowhere" << 0;
    QTest::newRow("no album-database reader") << "Present" << 1;
    QTest::newRow("a closed album database") << "Present" << 2;
}

// Each of these cases must give a map without any key, not one with empty lists.
void TestWhichAlbum::emptyAnswers()
{
    QFETCH(QString, name);
    QFETCH(int, reader);
    // Added for all rows, so in the rows without a usable reader it is the reader, and not a
    // missing folder, that empties the answer.
    addFolder("Present", twelve, "CD", 8603);
    QTemporaryDir dir;
    const QString junk = dir.filePath("albums.db");
    // The file exists but holds plain text, so the reader is there and is not open, which is
    // another case than a null pointer.
    QVERIFY(test::writeFile(junk, "not an album database"));
    mb::Matcher closed(junk);
    QVERIFY(!closed.isOpen());
    mb::Matcher *matcher = reader == 0 ? &m_rig.matcher() : reader == 1 ? nullptr : &closed;
    QSqlDatabase db = test::lib::gui();
    // An empty name is passed on as an empty folder; LibrarianRig::dir would be asked to make a
    // path of it.
    const QString key = name.isEmpty() ? QString() : LibrarianRig::dir(name);
    QCOMPARE(whichAlbumOf(key, "Orrin Pahl", db, matcher), QVariantMap());
    // The same folder with the rig's reader does answer.
    QVERIFY(!whichAlbumOf(LibrarianRig::dir("Present"), "Orrin Pahl", db, &m_rig.matcher()).isEmpty());
}

void TestWhichAlbum::statementsUseIndexes()
{
    // Every statement the answer runs, with the listener's text and with the folder's own names.
    addFolder("Present", twelve, "CD", 8603);
    QSqlDatabase db = test::lib::gui();
    const QStringList statements = test::statementsRun(db, [&] {
        whichAlbumOf(LibrarianRig::dir("Present"), "Orrin Pahl", db, &m_rig.matcher());
        whichAlbumOf(LibrarianRig::dir("Present"), QString(), db, &m_rig.matcher());
    });
    // Makes sure that something was recorded; with an empty list the loop below would check
    // nothing.
    QVERIFY2(statements.size() >= 2, qPrintable(statements.join('\n')));
    for (const QString &sql : statements) {
        // No table is exempt here, unlike in the versions test, which lets the listener's small
        // table be read whole.
        const QStringList scans = test::tableScans(db, sql);
        QVERIFY2(scans.isEmpty(), qPrintable(sql + "\n  " + scans.join("\n  ")));
    }
}

VELMORA_TEST_MAIN(TestWhichAlbum)
#include "tst_whichalbum.moc"
