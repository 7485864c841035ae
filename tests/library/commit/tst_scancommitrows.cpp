// What the scan commit writes for each record: the artist's clean-ups, the album row's rules for
// what a rescan keeps, the listener's corrections laid over again, genre rows, mixtapes, and the
// verdicts dropped when names or music changed.
#include "library/pictures/coverpaths.h"
#include "library/schema/dbutil.h"
#include "library/queries/genrerows.h"
#include "library/library.h"
#include "common/loc.h"
#include "library/commit/scancommit.h"
#include "common/settings.h"
#include "lookfixture.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrl>
#include <QtSql/QSqlQuery>

using namespace velmora;
using velmora::test::LookFixture;

namespace {

// Stands for SQL NULL in the expected columns, so a row can tell a column that is NULL from one
// that holds empty text.
const QString null = QStringLiteral("<null>");

// QVariant::toString() gives empty text for NULL as well, so the null test has to come first.
QString textOrNull(const QVariant &v)
{
    return v.isNull() ? null : v.toString();
}

// The album "Shelf/Album" stored with stamp 5 and the given names; answers its key.
QString storeAlbum(LookFixture &f, const QString &title, const QString &artist, const QStringList &times = {"3:00", "4:00"})
{
    // Not a full look. Stamp 5 becomes the stored one, so a later look with 5 offers an unchanged
    // folder and one with 6 or 7 a changed one.
    ScanLook look = f.storedLook(false);
    LookFixture::add(look, f.record("Shelf/Album", title, artist, times), 5);
    // QVERIFY cannot be used here, because it returns without a value. A failed commit gives an
    // empty key instead.
    if (!f.commit(look))
        return QString();
    return f.key("Shelf/Album");
}

// A look of the one album "Shelf/Album" with the record given.
bool lookAgain(LookFixture &f, const QVariantMap &record, qint64 stamp, bool full = false)
{
    // Built anew at each call, after whatever the test has changed by SQL since the last commit.
    ScanLook look = f.storedLook(full);
    LookFixture::add(look, record, stamp);
    return f.commit(look);
}

// Gives the record one three-minute track for each name, in the order given. The record is passed
// by value, so the caller's own stays as it was.
QVariantMap withTrackArtists(QVariantMap record, const QStringList &artists)
{
    QVariantList tracks;
    for (int i = 0; i < artists.size(); ++i)
        tracks << QVariantMap{{"title", QString("Song %1").arg(i)}, {"artist", artists.at(i)}, {"time", "3:00"}};
    record.insert("tracklist", tracks);
    // The count has to follow the list just put in, as the old number belonged to the fixture's
    // tracks.
    record.insert("tracks", int(tracks.size()));
    return record;
}

// One text for each genre row, such as "Folk 1000 1 tag Folk": genre, share, top, source, raw.
// Sorting by genre keeps the comparison free of the order of insertion. " other-map" follows when
// mapv is not the current map version, which includes a row with no version at all.
QStringList genreRowsOf(LookFixture &f, const QString &key)
{
    QSqlQuery q(f.db());
    q.prepare("SELECT genre, share, top, source, raw, mapv FROM album_genre WHERE dir=? ORDER BY genre");
    q.addBindValue(key);
    QStringList rows;
    if (q.exec()) {
        while (q.next())
            rows << QString("%1 %2 %3 %4 %5%6")
                        .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                             textOrNull(q.value(4)), q.value(5).toString() == genreMapVersion() ? "" : " other-map");
    }
    return rows;
}

} // namespace

// Every test, and every data row of one, builds its own LookFixture, so no library rows pass from
// one to the next. The sleeve drawer and the settings are shared by the whole process and have to
// be put back. Qt Test pairs a function with its table by the "_data" ending.
class TestScanCommitRows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after each test function and after each data row, also when the test has
    // failed.
    void cleanup();
    void artistClean_data();
    void artistClean();
    void fullLookWritesUnchangedRecords();
    void rescanKeepsCover_data();
    void rescanKeepsCover();
    void rescanWithoutTracksKeepsTracklist();
    void shelfArtistKeepsItsSortKey();
    void corrections();
    void correctionsKeepTheTagsInWas();
    void genreRows_data();
    void genreRows();
    void newFolderGenreColumn_data();
    void newFolderGenreColumn();
    void mixtape();
    void listenerAnswersMixtape_data();
    void listenerAnswersMixtape();
    void mixtapeVotes_data();
    void mixtapeVotes();
    void verdicts_data();
    void verdicts();
    void quotesAndPercentSigns();
};

void TestScanCommitRows::cleanup()
{
    // mixtape() sets a drawer that holds a reference to one of its local variables. Left in place,
    // a later commit could call it after that variable is gone.
    ScanCommit::setSleeveDrawer(nullptr);
}

void TestScanCommitRows::artistClean_data()
{
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QStringList>("trackArtists");
    QTest::addColumn<bool>("changed"); // the folder's stamp changed since the last look
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("expected"); // the artist written, or the stored one when not written
    QTest::addColumn<bool>("written");

    // The stamp is unchanged, which would normally leave the row alone. An artist that needs
    // cleaning is reason enough to write it.
    QTest::newRow("VA: written at every look") << "VA" << QStringList() << false << "" << "Various Artists" << true;
    // A disc folder's name says nothing about the artist, so it becomes NULL. These three rows
    // cover both letter cases, with and without a space or a leading zero.
    QTest::newRow("Disc 2") << "Disc 2" << QStringList() << false << "" << null << true;
    QTest::newRow("cd01") << "cd01" << QStringList() << false << "" << null << true;
    QTest::newRow("DVD 3") << "DVD 3" << QStringList() << false << "" << null << true;
    // Three digits are too many for a disc number. With nothing to clean and the same stamp, the
    // row is not written.
    QTest::newRow("CD 123 is an artist") << "CD 123" << QStringList() << false << "" << "CD 123" << false;
    // The name is already the clean form. If it forced a write, such an album would be written
    // again at every look.
    QTest::newRow("Various Artists itself forces nothing") << "Various Artists" << QStringList() << false << ""
                                                           << "Various Artists" << false;
    // Five tracks with a different artist on each, so the most frequent one has 1 of 5.
    const QStringList five{"Ann", "Bob", "Cid", "Dee", "Eve"};
    QTest::newRow("5 tracks by 5 artists") << "Ann" << five << true << "" << "Various Artists" << true;
    // An album already identified keeps the artist it has, however mixed its tracks are. It is
    // still written, because the stamp changed.
    QTest::newRow("5 tracks by 5 artists, identified") << "Ann" << five << true << "MB_OK" << "Ann" << true;
    // The tracks alone would give Various Artists, as two rows above. The correction is laid over
    // that result and so has the last word.
    QTest::newRow("5 tracks by 5 artists, the listener's artist wins")
        << "Ann" << five << true << "correction" << "The Listener's Choice" << true;
    // One track and one artist fewer than the row that becomes Various Artists, so the tagged
    // artist stays.
    QTest::newRow("4 tracks by 4 artists") << "Ann" << QStringList{"Ann", "Bob", "Cid", "Dee"} << true << "" << "Ann" << true;
    // "Ann feat. Bob" and "Ann & Cid" count for Ann, which gives her 3 of 8. Taken as written, the
    // list would be eight artists with one track each, even more mixed than the five-track case.
    QTest::newRow("8 tracks, 3 by one artist")
        << "Ann" << QStringList{"Ann", "Ann feat. Bob", "Ann & Cid", "Dee", "Eve", "Fay", "Gus", "Hal"} << true << ""
        << "Ann" << true;
}

// The stored title is "Stored" and the scanned one "Album", so the title afterwards shows whether
// the row was written, even where the artist comes out the same either way.
void TestScanCommitRows::artistClean()
{
    QFETCH(QString, artist);
    QFETCH(QStringList, trackArtists);
    QFETCH(bool, changed);
    QFETCH(QString, extra);
    QFETCH(QString, expected);
    QFETCH(bool, written);
    LookFixture f;
    QVERIFY(f.isValid());
    const QString key = f.key("Shelf/Album");
    // Put in by SQL and not by a commit, which would already have cleaned the artist.
    QVERIFY(f.run("INSERT INTO albums(dir,mtime,title,artist) VALUES(?,5,'Stored',?)", {key, artist}));
    if (extra == "MB_OK")
        QVERIFY(f.run("INSERT INTO enrich_album(dir,mb_status) VALUES(?,'MB_OK')", {key}));
    if (extra == "correction")
        QVERIFY(f.run("INSERT INTO overrides(dir,track_index,artist,updated_at) VALUES(?,-1,'The Listener''s Choice',1)", {key}));
    QVariantMap record = f.record("Shelf/Album", "Album", artist);
    // With no names given the fixture's own track list stays, and only the album's artist is under
    // test.
    if (!trackArtists.isEmpty())
        record = withTrackArtists(record, trackArtists);
    // 5 equals the stored stamp and means an unchanged folder; 6 means a changed one.
    QVERIFY(lookAgain(f, record, changed ? 6 : 5));
    QCOMPARE(textOrNull(f.value("SELECT artist FROM albums WHERE dir=?", {key})), expected);
    QCOMPARE(f.value("SELECT title FROM albums WHERE dir=?", {key}).toString(), written ? QString("Album") : QString("Stored"));
}

void TestScanCommitRows::fullLookWritesUnchangedRecords()
{
    LookFixture f;
    QVERIFY(f.isValid());
    const QString key = storeAlbum(f, "Album", "Artist");
    // Changes the title but leaves the stamp at 5, so comparing stamps cannot show that the row
    // differs from the record.
    QVERIFY(f.run("UPDATE albums SET title='Edited elsewhere'"));
    // The same stamp in an ordinary look would leave the edited title, as the unwritten rows of
    // artistClean() show. The full look writes the record regardless.
    QVERIFY(lookAgain(f, f.record("Shelf/Album", "Album", "Artist"), 5, true));
    QCOMPARE(f.value("SELECT title FROM albums WHERE dir=?", {key}).toString(), QString("Album"));
}

// A rescan that finds no picture must not lose a sleeve kept in the covers folder, but must let go
// of a picture that lay in the album folder and is no longer found.
void TestScanCommitRows::rescanKeepsCover_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("scanned"); // relative to the album folder; empty for none
    QTest::addColumn<QString>("expected");
    // The same folder the cache works with, in the URL form a cover column may hold. The closing
    // slash makes it a prefix for files inside the folder.
    const QString coversUrl = QUrl::fromLocalFile(coversFolder()).toString() + "/";
    QTest::newRow("fetched sleeve in the cache, none found") << "cache:ab/abcdef.jpg" << "" << "cache:ab/abcdef.jpg";
    QTest::newRow("sleeve in the covers folder by URL, none found") << coversUrl + "ab/x.jpg" << "" << coversUrl + "ab/x.jpg";
    // The album's key exists only once a fixture does, so FOLDER and KEY stand in for it here and
    // the test fills them in.
    QTest::newRow("folder picture, none found") << "FOLDER" << "" << null;
    // A picture found in the album folder wins over a fetched sleeve.
    QTest::newRow("fetched sleeve, a folder picture found") << "cache:ab/abcdef.jpg" << "front.jpg" << "KEY/front.jpg";
}

void TestScanCommitRows::rescanKeepsCover()
{
    QFETCH(QString, stored);
    QFETCH(QString, scanned);
    QFETCH(QString, expected);
    LookFixture f;
    QVERIFY(f.isValid());
    const QString key = storeAlbum(f, "Album", "Artist");
    QVERIFY(f.run("UPDATE albums SET cover=? WHERE dir=?", {stored == "FOLDER" ? key + "/folder.jpg" : stored, key}));
    QVariantMap record = f.record("Shelf/Album", "Album", "Artist");
    if (!scanned.isEmpty())
        record.insert("cover", f.path("Shelf/Album/" + scanned));
    // The changed stamp makes sure the row is written, so a cover that stays was kept by the
    // commit and not merely left untouched.
    QVERIFY(lookAgain(f, record, 6));
    expected.replace("KEY", key);
    QCOMPARE(textOrNull(f.value("SELECT cover FROM albums WHERE dir=?", {key})), expected);
}

void TestScanCommitRows::rescanWithoutTracksKeepsTracklist()
{
    LookFixture f;
    QVERIFY(f.isValid());
    const QString key = storeAlbum(f, "Album", "Artist");
    // Read before the second look, to compare the stored text as a whole afterwards.
    const QString tracklist = f.value("SELECT tracklist FROM albums").toString();
    // The empty list of times gives a record with no tracks, while its title, artist and genre are
    // all new.
    QVariantMap record = f.record("Shelf/Album", "New Title", "New Artist", {}, "Folk");
    record.insert("badge", "MP3");
    QVERIFY(lookAgain(f, record, 6));
    QSqlQuery q(f.db());
    QVERIFY(q.exec("SELECT tracklist, track_search, title, artist, genre, badge, track_count FROM albums"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), tracklist);
    // Built from the track titles of the first look, "Track 1" and "Track 2", in lower case. It
    // stays together with the track list it was made from.
    QCOMPARE(q.value(1).toString(), QString("track 1 track 2"));
    QCOMPARE(q.value(2).toString(), QString("New Title"));
    QCOMPARE(q.value(3).toString(), QString("New Artist"));
    QCOMPARE(q.value(4).toString(), QString("Folk"));
    QCOMPARE(q.value(5).toString(), QString("MP3"));
    // The count follows the scan even though the list is kept: two tracks are still stored, yet
    // the column says 0.
    QCOMPARE(q.value(6).toInt(), 0);
    Q_UNUSED(key);
}

void TestScanCommitRows::shelfArtistKeepsItsSortKey()
{
    LookFixture f;
    QVERIFY(f.isValid());
    const QString key = storeAlbum(f, "Album", "Artist");
    // Both columns are set together, since artist_search holds the sort key of the shelf artist
    // here and not of the artist.
    QVERIFY(f.run("UPDATE albums SET shelf_artist='Shelved Under', artist_search='shelved under' WHERE dir=?", {key}));
    QVERIFY(lookAgain(f, f.record("Shelf/Album", "Album", "Someone Else"), 6));
    // Had the key been made from the scanned artist, the album would move to another place on the
    // shelf although its shelf artist is the same.
    QCOMPARE(f.value("SELECT artist_search FROM albums WHERE dir=?", {key}).toString(), QString("shelved under"));
    QCOMPARE(f.value("SELECT artist FROM albums WHERE dir=?", {key}).toString(), QString("Someone Else"));
}

void TestScanCommitRows::corrections()
{
    LookFixture f;
    QVERIFY(f.isValid());
    // Three tracks, so that indexes 0 to 2 exist and 7 lies well past the end.
    const QString key = storeAlbum(f, "Album", "Artist", {"1:00", "2:00", "3:00"});
    // Index -1 is the album itself, and tracks count from 0. A null argument is stored as NULL and
    // corrects nothing. Empty text depends on the column: for the genre it also corrects nothing,
    // for a track's artist it removes the artist.
    const auto correct = [&](int index, const QVariant &title, const QVariant &artist, const QVariant &genre, const QVariant &source) {
        QVERIFY(f.run("INSERT INTO overrides(dir,track_index,title,artist,genre,source,updated_at) VALUES(?,?,?,?,?,?,1)",
                      {key, index, title, artist, genre, source}));
    };
    correct(-1, "My Title", QVariant(), "", QVariant());            // an empty genre corrects nothing
    correct(0, "First, Corrected", "Guest Star", QVariant(), QVariant());
    correct(1, QVariant(), "", QVariant(), QVariant());             // the track takes the album's artist
    correct(7, "Beyond the list", "Nobody", QVariant(), QVariant()); // the folder lost files
    correct(2, "Switched off", QVariant(), QVariant(), "mb-off");

    // The tags' title differs from both the stored and the corrected one, so "My Title" can only
    // come from the correction.
    QVariantMap record = f.record("Shelf/Album", "Album (new tags)", "Artist", {"1:00", "2:00", "3:00"}, "Folk");
    QVariantList tracks = record.value("tracklist").toList();
    QVariantMap second = tracks.at(1).toMap();
    // Gives the second track an artist of its own, so that the empty correction at index 1 has
    // something to remove.
    second.insert("artist", "Tagged Artist");
    // toList() and toMap() return copies, so the changed track has to go back into the list and
    // the list back into the record.
    tracks[1] = second;
    record.insert("tracklist", tracks);
    QVERIFY(lookAgain(f, record, 6));

    QCOMPARE(f.value("SELECT title FROM albums WHERE dir=?", {key}).toString(), QString("My Title"));
    QCOMPARE(f.value("SELECT genre FROM albums WHERE dir=?", {key}).toString(), QString("Folk"));
    QCOMPARE(genreRowsOf(f, key), QStringList{"Folk 1000 1 tag Folk"}); // not taken for the album database's genre
    const QVariantList stored = QJsonDocument::fromJson(f.value("SELECT tracklist FROM albums WHERE dir=?", {key})
                                                            .toString().toUtf8()).toVariant().toList();
    // The correction at index 7 neither adds a fourth track nor fills the gap with empty ones.
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.at(0).toMap().value("title").toString(), QString("First, Corrected"));
    QCOMPARE(stored.at(0).toMap().value("artist").toString(), QString("Guest Star"));
    // The key itself is gone, not just emptied, which leaves the track with the album's artist.
    QVERIFY(!stored.at(1).toMap().contains("artist"));
    QCOMPARE(stored.at(2).toMap().value("title").toString(), QString("Track 3")); // "mb-off" is not applied
    // The correction beyond the list waits in overrides.
    QCOMPARE(f.value("SELECT COUNT(*) FROM overrides WHERE dir=? AND track_index=7", {key}).toInt(), 1);
    // The search text is made after the corrections: it opens with the corrected title in lower
    // case, followed by the uncorrected artist.
    QVERIFY(f.value("SELECT search FROM albums WHERE dir=?", {key}).toString().startsWith("my title artist"));
}

// Once a correction is applied, the tags' own names are no longer in the album row. "was" is where
// they are kept: a JSON object for the album, the bare title for a track.
void TestScanCommitRows::correctionsKeepTheTagsInWas()
{
    LookFixture f;
    QVERIFY(f.isValid());
    const QString key = storeAlbum(f, "Album", "Artist");
    const auto correct = [&](int index, const QVariant &title, const QVariant &artist, const QVariant &genre,
                             const QVariant &source, const QVariant &was) {
        QVERIFY(f.run("INSERT INTO overrides(dir,track_index,title,artist,genre,source,was,updated_at) VALUES(?,?,?,?,?,?,?,1)",
                      {key, index, title, artist, genre, source, was}));
    };
    // The album database's names: "was" gets the tags' names for exactly the names it corrects,
    // keeping any it already holds.
    correct(-1, "DB Title", QVariant(), "Jazz", "mb", "{\"title\":\"Older Tag Title\"}");
    // No "was" yet, so the next look has to fill it with the tag's title.
    correct(0, "DB Track One", QVariant(), QVariant(), "mb", QVariant());
    correct(1, "Switched Off Track", QVariant(), QVariant(), "mb-off", QVariant());
    QVERIFY(f.run("UPDATE overrides SET was=NULL WHERE track_index=1"));

    QVERIFY(lookAgain(f, f.record("Shelf/Album", "Tag Title", "Tag Artist", {"3:00", "4:00"}, "Bebop"), 6));
    const QJsonObject was = QJsonDocument::fromJson(
        f.value("SELECT was FROM overrides WHERE dir=? AND track_index=-1", {key}).toString().toUtf8()).object();
    // The scan read "Tag Title", but the title already held in "was" is not replaced.
    QCOMPARE(was.value("title").toString(), QString("Older Tag Title"));
    // The genre is corrected too and was not yet in "was", so it is added beside the older title.
    QCOMPARE(was.value("genre").toString(), QString("Bebop"));
    // The correction leaves the artist NULL, so there is no replaced name to remember.
    QVERIFY(!was.contains("artist"));
    QCOMPARE(f.value("SELECT was FROM overrides WHERE dir=? AND track_index=0", {key}).toString(), QString("Track 1"));
    // A switched-off correction is not laid over the track, yet the tag's title is recorded for it
    // as well.
    QCOMPARE(f.value("SELECT was FROM overrides WHERE dir=? AND track_index=1", {key}).toString(), QString("Track 2"));
    // Applied: the album database's title and genre, the genre as a hint row of share 0.
    QCOMPARE(f.value("SELECT title FROM albums WHERE dir=?", {key}).toString(), QString("DB Title"));
    // The tag's Bebop leaves no row, because the corrected genre takes its place.
    QCOMPARE(genreRowsOf(f, key), QStringList{"Jazz 0 1 hint Jazz"});

    // A listener's own correction never has its "was" touched.
    QVERIFY(f.run("DELETE FROM overrides"));
    correct(-1, "Mine", QVariant(), QVariant(), QVariant(), QVariant());
    // Stamp 6 is already stored by the look above, so a changed folder needs 7 now.
    QVERIFY(lookAgain(f, f.record("Shelf/Album", "Tag Title 2", "Tag Artist"), 7));
    QVERIFY(f.value("SELECT was FROM overrides WHERE dir=?", {key}).isNull());
}

// Each look replaces the tag rows and leaves those of other sources. Tag genres get share 1000 and
// top 1, and a row from elsewhere with a smaller share loses its top beside them.
void TestScanCommitRows::genreRows_data()
{
    QTest::addColumn<QString>("genre");
    QTest::addColumn<bool>("fromDatabase");
    QTest::addColumn<QStringList>("expected");
    // Before the look the album has a tag row Folk and a librarian's row Pop (share 700, top 1).
    QTest::newRow("two tag genres") << "Rock · Jazz" << false
                                    << QStringList{"Jazz 1000 1 tag Jazz", "Pop 700 0 mb Pop", "Rock 1000 1 tag Rock"};
    // With Folk gone, Pop is the only row left and nothing with a larger share takes its top away.
    QTest::newRow("no genre: tag rows go, the rest keeps its top") << "" << false << QStringList{"Pop 700 1 mb Pop"};
    // An album has one row for each genre, so the tag's Pop replaces the 700 from the librarian
    // and does not stand beside it.
    QTest::newRow("a tag genre takes the librarian's row over") << "Pop" << false << QStringList{"Pop 1000 1 tag Pop"};
    // The blank part between the two separators makes no row, so the result equals that of the
    // first case.
    QTest::newRow("the separator twice") << "Rock ·  · Jazz" << false
                                         << QStringList{"Jazz 1000 1 tag Jazz", "Pop 700 0 mb Pop", "Rock 1000 1 tag Rock"};
    // Soul comes in as a hint with share 0 but still top. Pop already has a row from another
    // source and keeps it, with its share of 700. The scanned Folk leaves nothing.
    QTest::newRow("the album database's genre, laid over again") << "Soul · Pop" << true
                                                                 << QStringList{"Pop 700 1 mb Pop", "Soul 0 1 hint Soul"};
}

void TestScanCommitRows::genreRows()
{
    QFETCH(QString, genre);
    QFETCH(bool, fromDatabase);
    QFETCH(QStringList, expected);
    LookFixture f;
    QVERIFY(f.isValid());
    ScanLook first = f.storedLook(false);
    // The Folk row comes from a real commit, so the second look has a genuine tag row to replace.
    LookFixture::add(first, f.record("Shelf/Album", "Album", "Artist", {"3:00", "4:00"}, "Folk"), 5);
    QVERIFY(f.commit(first));
    const QString key = f.key("Shelf/Album");
    // Added after the first look, with the current map version, so that genreRowsOf() puts no "
    // other-map" behind it.
    QVERIFY(f.run("INSERT INTO album_genre(dir,genre,share,top,source,raw,mapv) VALUES(?,'Pop',700,1,'mb','Pop',?)",
                  {key, genreMapVersion()}));
    if (fromDatabase)
        QVERIFY(f.run("INSERT INTO overrides(dir,track_index,genre,source,updated_at) VALUES(?,-1,?,'mb',1)", {key, genre}));
    // In the database case the files still say Folk, and the genre under test reaches the album
    // only through the correction.
    QVERIFY(lookAgain(f, f.record("Shelf/Album", "Album", "Artist", {"3:00", "4:00"}, fromDatabase ? "Folk" : genre), 6));
    QCOMPARE(genreRowsOf(f, key), expected);
}

void TestScanCommitRows::newFolderGenreColumn_data()
{
    QTest::addColumn<QString>("genre");
    QTest::addColumn<QVariant>("expected");
    // A folder new to the library: its genre column is the crown of its genre rows.
    QTest::newRow("one genre") << "Rock" << QVariant(QStringLiteral("Rock"));
    // Both genres would get the same share, as in genreRows(), so the order in the tag does not
    // decide.
    QTest::newRow("two genres, in the crown's order") << "Rock · Jazz" << QVariant(QStringLiteral("Jazz · Rock"));
    QTest::newRow("the same genre twice") << "Rock · Rock" << QVariant(QStringLiteral("Rock"));
    QTest::newRow("Mixtape stays out of the crown") << "Mixtape · Pop" << QVariant(QStringLiteral("Pop"));
    // The invalid QVariant stands for NULL: the only genre row is one the crown leaves out.
    QTest::newRow("Mixtape alone leaves no crown") << "Mixtape" << QVariant();
    // There is a text but no genre in it, so no rows can form a crown and the text is stored
    // unchanged.
    QTest::newRow("only separators: the tag's text stands") << " · " << QVariant(QStringLiteral(" · "));
    QTest::newRow("no genre") << "" << QVariant(QString());
}

void TestScanCommitRows::newFolderGenreColumn()
{
    QFETCH(QString, genre);
    QFETCH(QVariant, expected);
    // Ordinary and full looks must agree. The fixture is made inside the loop, so the folder is
    // new both times.
    for (const bool full : {false, true}) {
        LookFixture f;
        QVERIFY(f.isValid());
        ScanLook look = f.storedLook(full);
        LookFixture::add(look, f.record("Shelf/Album", "Album", "Artist", {"3:00", "4:00"}, genre), 5);
        QVERIFY(f.commit(look));
        const QVariant stored = f.value("SELECT genre FROM albums WHERE dir=?", {f.key("Shelf/Album")});
        // NULL is compared apart from the text, since toString() makes NULL and empty text look
        // the same.
        QCOMPARE(stored.isNull(), expected.isNull());
        QCOMPARE(stored.toString(), expected.toString());
    }
}

void TestScanCommitRows::mixtape()
{
    LookFixture f;
    QVERIFY(f.isValid());
    QString drawnFor;
    // Stands in for the real drawing: it notes the text it was asked for and creates an empty
    // file, since only the path returned matters here.
    ScanCommit::setSleeveDrawer([&drawnFor](const QString &text, const QString &folder) {
        drawnFor = text;
        const QString file = QDir(folder).filePath("cassette-test.png");
        QFile out(file);
        return out.open(QIODevice::WriteOnly) ? file : QString();
    });
    const QString key = f.key("Mixes/Summer Mix 2023");
    // The cover is one that rescanKeepsCover() shows surviving an ordinary rescan, so its loss
    // here is due to the mixtape.
    QVERIFY(f.run("INSERT INTO albums(dir,mtime,title,cover) VALUES(?,1,'Old','cache:ab/fetched.jpg')", {key}));
    QVERIFY(f.run("INSERT INTO enrich_album(dir,mb_status,mbid,confidence) VALUES(?,'MB_OK','x',0.9)", {key}));
    // QFile::open() creates a file but not a missing folder, so the folder has to be there before
    // a sleeve is drawn.
    QVERIFY(QDir().mkpath(coversFolder()));

    // The artist is empty, and the genre text would give tag rows of its own if this were an
    // ordinary record.
    QVariantMap record = f.record("Mixes/Summer Mix 2023", "Summer Mix 2023", "", {"3:00", "4:00"}, "Pop · Grunge");
    record.insert("mixtape", true);
    // Three votes of four go to Grunge, which counts under Rock, so Rock gets 3/4 = 750 and the
    // top, and Pop 1/4 = 250.
    record.insert("mixGenres", QVariantMap{{"Grunge", 3}, {"Pop", 1}});
    record.insert("mixArtists", 7);
    QVERIFY(lookAgain(f, record, 2));

    QSqlQuery q(f.db());
    q.prepare("SELECT mixtape, mix_votes, cover, genre FROM albums WHERE dir=?");
    q.addBindValue(key);
    QVERIFY(q.exec() && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    // The votes are stored as counted, with Grunge not yet turned into Rock: "a" holds the number
    // of artists, "g" the tally.
    QCOMPARE(QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object(),
             QJsonObject({{"a", 7}, {"g", QJsonObject({{"Grunge", 3}, {"Pop", 1}})}}));
    // The drawer returned a full path, but the column holds the short "cache:" form.
    QCOMPARE(q.value(2).toString(), QString("cache:cassette-test.png"));
    // Only one row was read, so the statement is still open. Finishing it keeps the read from
    // standing in the way of the writes further down.
    q.finish();
    QCOMPARE(drawnFor, QString("Summer Mix 2023"));
    // The tag rows written a moment before are gone again.
    QCOMPARE(genreRowsOf(f, key), (QStringList{"Mixtape 1000 1 mixtape Mixtape other-map", "Pop 250 0 vote Pop", "Rock 750 1 vote Rock"}));
    // The earlier match is undone, with its id and confidence cleared. Joining a NULL with ||
    // would make the whole text NULL, hence the "-" for each empty column.
    QCOMPARE(f.value("SELECT mb_status || '/' || coalesce(mbid,'-') || '/' || coalesce(confidence,'-') FROM enrich_album WHERE dir=?",
                     {key}).toString(),
             QString("MB_MIXTAPE/-/-"));
    // Indexed under its own title.
    QVERIFY(!f.value("SELECT rowid FROM albums_fts WHERE albums_fts MATCH '\"summer mix\"'").isNull());

    // When the sleeve cannot be drawn the fetched cover is still dropped.
    ScanCommit::setSleeveDrawer([](const QString &, const QString &) { return QString(); });
    QVERIFY(f.run("UPDATE albums SET cover='cache:ab/fetched.jpg'"));
    QVERIFY(lookAgain(f, record, 3));
    // The dropped cover is empty text, not NULL, unlike the lost folder picture in
    // rescanKeepsCover().
    QCOMPARE(f.value("SELECT cover FROM albums WHERE dir=?", {key}).toString(), QString(""));
}

// The listener's answer goes before the scan's in both directions, and the title and artist have
// to fit the kind of album that results.
void TestScanCommitRows::listenerAnswersMixtape_data()
{
    QTest::addColumn<bool>("scanSays");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<bool>("isMixtape");
    // A mixtape takes its title from the folder, accents included, and has no artist, even though
    // the scan read both from the tags.
    QTest::newRow("the listener made a record a mixtape") << false << 1 << "Röck Märch" << null << true;
    // The scan's title was meant for a mixtape. For a record the one under "majTitle" is used, and
    // the artist comes back.
    QTest::newRow("the listener said it is a record") << true << 0 << "Major Title" << "The Band" << false;
}

void TestScanCommitRows::listenerAnswersMixtape()
{
    QFETCH(bool, scanSays);
    QFETCH(int, answer);
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QFETCH(bool, isMixtape);
    LookFixture f;
    QVERIFY(f.isValid());
    const QString key = f.key("Mixes/Röck Märch");
    // Both cases start as a mixtape with votes, so turning it into a record has something to clear
    // away.
    QVERIFY(f.run("INSERT INTO albums(dir,mtime,title,mixtape,mix_votes) VALUES(?,1,'Old',1,'{}')", {key}));
    QVERIFY(f.run("INSERT INTO album_genre(dir,genre,share,top,source) VALUES(?,'Mixtape',1000,1,'mixtape'), "
                  "(?,'Rock',500,1,'vote')", {key, key}));
    // Each case starts with the status that its answer must change: a record's "not found" or a
    // mixtape's mark.
    QVERIFY(f.run("INSERT INTO enrich_album(dir,mb_status) VALUES(?,?)", {key, scanSays ? "MB_MIXTAPE" : "MB_NOMATCH"}));
    QVERIFY(f.run("INSERT INTO overrides(dir,track_index,mixtape,updated_at) VALUES(?,-1,?,1)", {key, answer}));
    QVariantMap record = f.record("Mixes/Röck Märch", "Scanned Title", "The Band");
    record.insert("mixtape", scanSays);
    record.insert("majTitle", "Major Title");
    QVERIFY(lookAgain(f, record, 2));
    QCOMPARE(f.value("SELECT title FROM albums WHERE dir=?", {key}).toString(), title);
    QCOMPARE(textOrNull(f.value("SELECT artist FROM albums WHERE dir=?", {key})), artist);
    QCOMPARE(f.value("SELECT mixtape FROM albums WHERE dir=?", {key}).toInt(), isMixtape ? 1 : 0);
    // The stored '{}' has to become NULL for a record. For a mixtape the column must hold
    // something, even without any votes.
    QCOMPARE(f.value("SELECT mix_votes IS NULL FROM albums WHERE dir=?", {key}).toBool(), !isMixtape);
    QCOMPARE(f.value("SELECT mb_status FROM enrich_album WHERE dir=?", {key}).toString(),
             isMixtape ? QString("MB_MIXTAPE") : QString());
    // For a record both old rows have to be gone, since either would go on describing it as a
    // mixtape.
    QCOMPARE(f.value("SELECT COUNT(*) FROM album_genre WHERE dir=? AND source IN ('mixtape','vote')", {key}).toInt() > 0, isMixtape);
}

// Votes are grouped by shelf before the shares are worked out in thousandths, and the shelf with
// the largest share is top.
void TestScanCommitRows::mixtapeVotes_data()
{
    QTest::addColumn<QVariantMap>("tally");
    QTest::addColumn<int>("artists");
    QTest::addColumn<QStringList>("votes");
    // Grunge has 9 of 10 votes. With three artists that leaves no vote rows at all, whereas the
    // next row keeps them with two.
    QTest::newRow("nine tenths one genre, 3 artists: dominated") << QVariantMap{{"Grunge", 9}, {"Pop", 1}} << 3 << QStringList();
    QTest::newRow("the same with 2 artists") << QVariantMap{{"Grunge", 9}, {"Pop", 1}} << 2
                                             << QStringList{"Pop 100 0", "Rock 900 1"};
    // Grunge 2 and Shoegaze 3 both go to Rock and make 5, level with Pop's 5. Each gets 500, and
    // with equal shares both are top.
    QTest::newRow("two texts of one shelf add up") << QVariantMap{{"Grunge", 2}, {"Shoegaze", 3}, {"Pop", 5}} << 5
                                                   << QStringList{"Pop 500 1", "Rock 500 1"};
    // Only the 4 votes that land on a shelf divide the shares: Pop 3/4 = 750 and Rock 1/4 = 250.
    // Out of all 10 they would be 300 and 100.
    QTest::newRow("a genre no shelf knows counts only in the total")
        << QVariantMap{{"Zyzzyx Wave", 6}, {"Pop", 3}, {"Grunge", 1}} << 5 << QStringList{"Pop 750 1", "Rock 250 0"};
    // "Other" is no shelf either, so nothing is left to divide by and no rows are written.
    QTest::newRow("nothing on any shelf") << QVariantMap{{"Zyzzyx Wave", 6}, {"Other", 3}} << 5 << QStringList();
}

void TestScanCommitRows::mixtapeVotes()
{
    QFETCH(QVariantMap, tally);
    QFETCH(int, artists);
    QFETCH(QStringList, votes);
    LookFixture f;
    QVERIFY(f.isValid());
    const QString key = f.key("Mixes/Mix");
    QVERIFY(f.run("INSERT INTO albums(dir,mtime,title) VALUES(?,1,'Mix')", {key}));
    // A vote from an earlier look. No case expects Jazz, so it must go even when no new votes are
    // written.
    QVERIFY(f.run("INSERT INTO album_genre(dir,genre,share,top,source) VALUES(?,'Jazz',1000,1,'vote')", {key}));
    QVariantMap record = f.record("Mixes/Mix", "Mix", "");
    record.insert("mixtape", true);
    record.insert("mixGenres", tally);
    record.insert("mixArtists", artists);
    QVERIFY(lookAgain(f, record, 2));
    QSqlQuery q(f.db());
    // The source filter leaves out the album's Mixtape row, which mixtape() checks.
    q.prepare("SELECT genre, share, top FROM album_genre WHERE dir=? AND source='vote' ORDER BY genre");
    q.addBindValue(key);
    QVERIFY(q.exec());
    QStringList rows;
    while (q.next())
        rows << QString("%1 %2 %3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    QCOMPARE(rows, votes);
}

// Two separate reasons drop a verdict. New names drop only an unsure one, as the new words may
// find a match. Different music drops even a sure one and clears the stamps too.
void TestScanCommitRows::verdicts_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("times");
    QTest::addColumn<QString>("expected"); // the status after, "-" for none
    QTest::addColumn<bool>("stampsCleared");
    QTest::addColumn<QString>("line");
    // These texts have to match the log line letter for letter, since ignoreMessage() compares the
    // whole message.
    const QString names = "[scan] 1 record(s) changed their name — their 'not found' / 'uncertain' is dropped, to be asked "
                          "again with the new words";
    const QString music = "[scan] 1 record(s) hold different music than when they were last identified — their verdict is "
                          "dropped, sure or not";
    const QStringList same{"3:00", "4:00", "5:00"};
    QTest::newRow("new title, not found") << "MB_NOMATCH" << "New Title" << same << "-" << false << names;
    QTest::newRow("new title, uncertain") << "MB_MAYBE" << "New Title" << same << "-" << false << names;
    // A sure match does not depend on the words it was searched with, so a new title leaves it
    // alone.
    QTest::newRow("new title, found") << "MB_OK" << "New Title" << same << "MB_OK" << false << "";
    // Names are compared exactly, so "Album" and "ALBUM" count as a change.
    QTest::newRow("letter case only") << "MB_NOMATCH" << "ALBUM" << same << "-" << false << names;
    QTest::newRow("same names") << "MB_NOMATCH" << "Album" << same << "MB_NOMATCH" << false << "";
    QTest::newRow("a track more, found") << "MB_OK" << "Album" << QStringList{"3:00", "4:00", "5:00", "6:00"} << "-" << true
                                         << music;
    // The count is still three, and one second on the last track is enough to make it different
    // music.
    QTest::newRow("a new time, every time known") << "MB_OK" << "Album" << QStringList{"3:00", "4:00", "5:01"} << "-" << true
                                                  << music;
    // "0:00" is an unknown time. With one of those in the list the times are not held against the
    // album, so 5:01 in place of 5:00 drops nothing.
    QTest::newRow("a new time, one unknown") << "MB_OK" << "Album" << QStringList{"3:00", "0:00", "5:01"} << "MB_OK" << false
                                             << "";
}

void TestScanCommitRows::verdicts()
{
    QFETCH(QString, status);
    QFETCH(QString, title);
    QFETCH(QStringList, times);
    QFETCH(QString, expected);
    QFETCH(bool, stampsCleared);
    QFETCH(QString, line);
    LookFixture f;
    QVERIFY(f.isValid());
    const QString key = storeAlbum(f, "Album", "Artist", {"3:00", "4:00", "5:00"});
    // The three stamps start with values, so NULL afterwards can only come from the look.
    QVERIFY(f.run("INSERT INTO enrich_album(dir,mb_status,mbid,mb_why,confidence,names_at,spell_at,genres_at) "
                  "VALUES(?,?,'id','why',0.5,1,2,3)", {key, status}));
    // Qt Test fails a test whose announced message never comes, so this also checks that the line
    // is logged.
    if (!line.isEmpty())
        QTest::ignoreMessage(QtInfoMsg, qPrintable(line));
    QVERIFY(lookAgain(f, f.record("Shelf/Album", title, "Artist", times), 6));
    // The row itself stays when a verdict is dropped. Only its status becomes NULL, shown here as
    // "-".
    QCOMPARE(f.value("SELECT coalesce(mb_status,'-') FROM enrich_album WHERE dir=?", {key}).toString(), expected);
    QCOMPARE(f.value("SELECT names_at IS NULL AND spell_at IS NULL AND genres_at IS NULL FROM enrich_album WHERE dir=?", {key})
                 .toBool(),
             stampsCleared);
}

void TestScanCommitRows::quotesAndPercentSigns()
{
    LookFixture f;
    QVERIFY(f.isValid());
    // A covers folder whose name would end an SQL text early, and names full of quotes and percent signs.
    const QString covers = f.root() + "/../Cov'ers 100%";
    // Set before coversFolder() is asked below, so that coversUrl points into this folder.
    Settings().setValue("storage/coversDir", covers);
    QVERIFY(QDir().mkpath(covers));
    // QUrl writes the percent sign as %25, so the prefix itself holds a character that is a
    // wildcard in an SQL LIKE pattern.
    const QString coversUrl = QUrl::fromLocalFile(coversFolder()).toString() + "/";
    // A quote ends an SQL text, % and _ are wildcards in LIKE, and the rest would be a statement
    // of its own if the name were ever pasted into the SQL.
    const QString relative = "O'Brien's \"Best\" 100%/Mix_%'; DROP TABLE albums; --";
    const QString key = f.key(relative);
    QVERIFY(f.run("INSERT INTO albums(dir,mtime,title,cover) VALUES(?,1,'Old',?)", {key, coversUrl + "ab/fetched.jpg"}));

    QVariantMap record = f.record(relative, "It's 100% \"Live\"", "Sinéad O'Connor", {"3:00", "4:00"}, "Rock 'n' Roll");
    QVERIFY(lookAgain(f, record, 2));
    QSqlQuery q(f.db());
    q.prepare("SELECT title, artist, cover, genre FROM albums WHERE dir=?");
    q.addBindValue(key);
    QVERIFY(q.exec() && q.next());
    QCOMPARE(q.value(0).toString(), QString("It's 100% \"Live\""));
    QCOMPARE(q.value(1).toString(), QString("Sinéad O'Connor"));
    QCOMPARE(q.value(2).toString(), coversUrl + "ab/fetched.jpg"); // kept: it lies in the covers folder
    QCOMPARE(q.value(3).toString(), QString("Rock 'n' Roll"));
    q.finish();
    // The table still exists, and the look found the stored row under this key instead of adding a
    // second one.
    QCOMPARE(f.value("SELECT COUNT(*) FROM albums").toInt(), 1);

    // As a mixtape its sleeve from the covers folder goes, matched by the same folder URL.
    record.insert("mixtape", true);
    record.insert("mixGenres", QVariantMap{{"Pop", 2}});
    record.insert("mixArtists", 4);
    QVERIFY(lookAgain(f, record, 3));
    // cleanup() has left no drawer set, so no new sleeve takes the place of the dropped one.
    QCOMPARE(f.value("SELECT cover FROM albums WHERE dir=?", {key}).toString(), QString(""));
    // The setting outlives the fixture, so it is removed for the tests that run after this one.
    Settings().remove("storage/coversDir");
}

// The Q_OBJECT class is defined in a source file, so its moc output has to be included after it,
// as the last line does.
VELMORA_TEST_MAIN(TestScanCommitRows)
#include "tst_scancommitrows.moc"
