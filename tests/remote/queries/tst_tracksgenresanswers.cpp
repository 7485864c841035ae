// "tracks" and "genres" from a phone, over albums written straight into a library the schema
// ladder made: the tracklist in full and as a share sees it, the marks of missing files, the lead
// artist, the refusals; the shelves in count order with their crates, hidden albums, arrivals
// without bulk imports, and the Versions shelf.
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "remote/queries/sharehooks.h"
#include "remote/server/guestgate.h"
#include "logcollector.h"
#include "lookfixture.h"
#include "queryrig.h"
#include "testmain.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

using namespace velmora;
using namespace velmora::test;

// Expands to several statements and declares the answer, so it has to stand in a block and not
// behind a bare if. QCOMPARE returns from the calling function without a value, which is why it
// suits the void test functions and the bool helpers use REQUIRE instead.
#define ASK(answer, rig, message)                                                                                      \
    (rig).post(message);                                                                                               \
    QCOMPARE((rig).answers().size(), 1);                                                                               \
    const QJsonObject answer = (rig).answers().first().second

// For helpers that report a failed step to the caller's QVERIFY.
#define REQUIRE(condition)                                                                                             \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            qWarning("failed: %s", #condition);                                                                        \
            return false;                                                                                              \
        }                                                                                                              \
    } while (false)

namespace {

// Each query carries the id 9, which several tests expect back in the answer. The fields go in
// last, so they could replace any of the three defaults.
QJsonObject query(const QString &q, const QJsonObject &fields)
{
    QJsonObject m{{"t", "q"}, {"q", q}, {"id", 9}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// Each track as "file" with ":nah" and ":why=<reason>" when marked.
QStringList trackMarks(const QJsonArray &rows)
{
    // The title stands for the file, as missingFiles() gives each track its file name as title.
    // Tracks keep the order of the answer.
    QStringList out;
    for (const QJsonValue &v : rows) {
        const QJsonObject r = v.toObject();
        QString s = r.value("title").toString();
        // A "nah" that is present but false gets a text of its own. It would otherwise look like
        // an unmarked track, which is expected to have no such key.
        if (r.contains("nah"))
            s += r.value("nah").toBool() ? QStringLiteral(":nah") : QStringLiteral(":nah=false");
        if (r.contains("nahWhy"))
            s += QStringLiteral(":why=") + r.value("nahWhy").toString();
        out << s;
    }
    return out;
}

// The rows as "genre:count:crate".
QStringList genreRows(const QJsonArray &rows)
{
    // A false crate and an absent one both read "-", so this checks whether the shelf is a crate
    // but not whether the key was sent.
    QStringList out;
    for (const QJsonValue &v : rows) {
        const QJsonObject r = v.toObject();
        out << QStringLiteral("%1:%2:%3")
                   .arg(r.value("genre").toString())
                   .arg(r.value("count").toInt())
                   .arg(r.value("crate").toBool() ? "crate" : "-");
    }
    return out;
}

} // namespace

// The rig and the library are shared, so each test starts with clear() and writes the albums it
// needs with plain SQL through album() and shelve(). The answers are then read through the same
// message path a phone uses.
class TestTracksGenresAnswers : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;
    // Uses the library and the database of m_f, so it is made after it and released before it.
    std::unique_ptr<QueryRig> m_rig;
    // Counts the albums made over the whole run. clear() does not reset it, so a folder name is
    // not used twice and nothing left from an earlier row can match a later album.
    int m_next = 0;

    // An empty library, with the share table the stand-ins read.
    bool clear()
    {
        // These are the tables the tests write to. Marks and credits are tied to a folder rather
        // than deleted with the album, so each table is emptied by itself.
        for (const char *table : {"albums", "album_genre", "album_artist", "nah_track", "enrich_album", "share_album"}) {
            if (!m_f->run(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))))
                return false;
        }
        // The deletes went past the library as plain SQL, so it has to count its albums again.
        // shelve() and arrivals() do the same after their inserts.
        m_f->library().recountAlbums();
        return true;
    }
    // One album row; its folder.
    QString album(const QString &artist, const QString &tracklist = QString(), qint64 firstSeen = 1000)
    {
        // The counter is padded to five digits, so the first folder ends in "a00001" and text
        // order follows the order of creation for up to 99999 albums.
        const QString dir = m_f->key(QStringLiteral("a%1").arg(++m_next, 5, 10, QLatin1Char('0')));
        // The title is the last part of the folder. The default first_seen of 1000 is one second
        // after the start of 1970 in milliseconds, so albums made without a time are far too old
        // to be arrivals.
        const bool ok = m_f->run("INSERT INTO albums(dir, mtime, title, artist, artist_search, tracklist, first_seen) "
                                 "VALUES(?,1,?,?,?,?,?)",
                                 {dir, dir.section('/', -1), artist, artist.toLower(), tracklist, firstSeen});
        // An empty text reports a failed insert, which the callers that make many albums check
        // for.
        return ok ? dir : QString();
    }
    // Albums by shelf: "Jazz:3" three albums, "Jazz:3/1" of which one hidden on the wall, "Jazz+Rock:2"
    // two albums on both shelves, "Small:3@Ada Brun" three albums of that artist.
    bool shelve(const QStringList &specs)
    {
        // One transaction covers all the inserts. SQLite would otherwise commit after each
        // statement, which is slow for the rows that build 500 albums.
        REQUIRE(m_f->run("BEGIN"));
        for (const QString &spec : specs) {
            // The text is taken apart from the back. "Jazz:3/2@Ada Brun" first gives the artist
            // "Ada Brun", then the genres "Jazz" and the counts "3/2", which are three albums of
            // which two are hidden. Without "@" the artist is "Someone", and without "/" none is
            // hidden.
            QString rest = spec;
            const QString artist = rest.contains('@') ? rest.section('@', 1) : QStringLiteral("Someone");
            rest = rest.section('@', 0, 0);
            const QStringList genres = rest.section(':', 0, 0).split('+');
            const QString counts = rest.section(':', 1);
            const int n = counts.section('/', 0, 0).toInt();
            const int hidden = counts.contains('/') ? counts.section('/', 1).toInt() : 0;
            for (int i = 0; i < n; ++i) {
                const QString dir = album(artist);
                REQUIRE(!dir.isEmpty());
                // An album gets one row for each of its genres, so "Jazz+Rock:2" makes two albums
                // but four rows.
                for (const QString &g : genres) {
                    // The first albums of a spec are the hidden ones. The others get NULL rather
                    // than 0.
                    REQUIRE(m_f->run("INSERT INTO album_genre(dir, genre, top, hidden) VALUES(?,?,1,?)",
                                            {dir, g, i < hidden ? QVariant(1) : QVariant()}));
                }
            }
        }
        REQUIRE(m_f->run("COMMIT"));
        m_f->library().recountAlbums();
        return true;
    }

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        // The table is made here if it does not exist yet, because clear() deletes from it before
        // each test.
        QVERIFY(m_f->run("CREATE TABLE IF NOT EXISTS share_album(share_id TEXT, album_id INTEGER)"));
        // The wall's hidden marks are judged at start-up; here the test's rows carry them.
        flags::wallHiddenReady = true;
        installShareStandIns();
        // The share hooks are in place before the rig exists, so its first query already finds
        // them.
        m_rig = std::make_unique<QueryRig>(&m_f->library(), m_f->db().databaseName());
    }
    void cleanupTestCase()
    {
        m_rig.reset();
        m_f.reset();
        // The hooks are taken out last, when no worker is left that could call them.
        setShareStoreHooks({});
    }

    // An empty msg means that the error carries the code alone. Only a folder asked for without a
    // share is explained in words, while a share's phone gets the bare code.
    void refusals_data()
    {
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("msg");

        const QString gone = QStringLiteral(
            "That record is not in the library any more. Its folder may have been removed, or its drive is offline.");
        QTest::newRow("tracks without a folder") << query("tracks", {}) << "not-found" << "";
        // A number is treated like a missing folder and is not turned into the text "12".
        QTest::newRow("tracks with a folder that is no text") << query("tracks", {{"dir", 12}}) << "not-found" << "";
        QTest::newRow("tracks of a folder that is no album")
            << query("tracks", {{"dir", "/nowhere/x"}}) << "not-found" << gone;
        // The token is well formed for this share, but the folder behind it is not among its
        // albums.
        QTest::newRow("tracks of a token the share does not hold")
            << query("tracks", {{"dir", standInToken("some", "/nowhere/x")}, {"_share", "some"}}) << "not-found" << "";
        // "OUTSIDE" marks the place of a real folder, which is not known until refusals() has made
        // the album and puts it in.
        QTest::newRow("tracks of a folder sent where a token belongs")
            << query("tracks", {{"dir", "OUTSIDE"}, {"_share", "some"}}) << "not-found" << "";
        // The query stops with "forbidden" instead of counting shelves when the share's clause
        // does not hold the restriction.
        QTest::newRow("genres of a share whose clause leaks")
            << query("genres", {{"_share", "leaky"}}) << "forbidden" << "";
        QTest::newRow("Tracks is no query") << query("Tracks", {{"dir", "x"}}) << "bad-request" << "unknown query 'Tracks'";
    }
    void refusals()
    {
        QFETCH(QJsonObject, message);
        QFETCH(QString, code);
        QFETCH(QString, msg);
        QVERIFY(clear());
        // This album exists but belongs to no share, since clear() has emptied the share table.
        // The refusal for its folder is therefore not due to the album missing from the library.
        const QString outside = album("Nobody", "[]");
        if (message.value("dir") == QJsonValue("OUTSIDE"))
            message.insert("dir", outside);
        ASK(answer, *m_rig, message);
        QCOMPARE(answer.value("t").toString(), QStringLiteral("err"));
        QCOMPARE(answer.value("id").toInt(), 9);
        QCOMPARE(answer.value("code").toString(), code);
        QCOMPARE(answer.value("msg").toString(), msg);
        // Reading an absent "msg" also gives empty text, so the comparison before this cannot tell
        // the two apart. This check can.
        QCOMPARE(answer.contains("msg"), !msg.isEmpty());
    }

    // The phone's folder text is logged on one line of bounded length.
    void unknownFolderLogLine_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("logged");
        QTest::newRow("a plain folder") << "/nowhere/x" << "/nowhere/x";
        // The line break becomes one replacement character, so the text after it stays on the same
        // line and cannot pass for a log entry of its own.
        QTest::newRow("a forged second line")
            << "/x\n[auth] phone paired" << QStringLiteral("/x\uFFFD[auth] phone paired");
        // 5000 characters are cut to 300.
        QTest::newRow("a huge folder") << QString(5000, QLatin1Char('d')) << QString(300, QLatin1Char('d'));
    }
    void unknownFolderLogLine()
    {
        QFETCH(QString, dir);
        QFETCH(QString, logged);
        QVERIFY(clear());
        const LogCollector log;
        ASK(answer, *m_rig, query("tracks", {{"dir", dir}}));
        QCOMPARE(answer.value("code").toString(), QStringLiteral("not-found"));
        const QStringList lines = LogCollector::lines("remote: tracks asked for an album");
        QCOMPARE(lines.size(), 1);
        // The text must end right after the folder and begin right after "library: ", so for the
        // huge folder this proves exactly 300 characters. The failure message is itself cut to
        // 200.
        QVERIFY2(lines.first().endsWith(QStringLiteral("library: ") + logged), qPrintable(lines.first().left(200)));
        QVERIFY(!lines.first().contains(QLatin1Char('\n')));
    }

    // The same album is asked for three ways: by its folder from a paired phone, by its token
    // through a share, and by its folder through that share, which must fail.
    void tracksInFullAndShared()
    {
        QVERIFY(clear());
        // Each track brings something to check: the first a time over an hour and a stored "tx",
        // the second a stored "paWhy", and the third a suffix phones do not play.
        const QString list = QStringLiteral(
            R"([{"title":"One","artist":"Ada","time":"61:05","path":"/m/Disc 1/a.flac","no":1,"tx":true},)"
            R"({"title":"Two","time":"3:00","path":"/m/b.flac","paWhy":"stale"},)"
            R"({"title":"Three","path":"/m/c.xyz"}])");
        const QString dir = album("Ada", list);
        // Puts the album into the share "some", so that the later refusal of the plain folder
        // cannot come from the album being outside it.
        QVERIFY(m_f->run("INSERT INTO share_album SELECT 'some', id FROM albums WHERE dir=?", {dir}));

        ASK(full, *m_rig, query("tracks", {{"dir", dir}}));
        QCOMPARE(full.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(full.value("id").toInt(), 9);
        QCOMPARE(full.value("total").toInt(), 3);
        QVERIFY(!full.contains("nah"));
        const QJsonArray rows = full.value("rows").toArray();
        QCOMPARE(rows.size(), 3);
        const QJsonObject one = rows.at(0).toObject();
        QCOMPARE(one.value("no").toInt(), 1); // every stored key passes unscoped
        QCOMPARE(one.value("artist").toString(), QStringLiteral("Ada"));
        // 61 minutes and 5 seconds are sent as 1:01:05, the form normaliseTrackTime() gives.
        QCOMPARE(one.value("time").toString(), QStringLiteral("1:01:05"));
        QCOMPARE(one.value("path").toString(), QStringLiteral(".flac"));
        QCOMPARE(one.value("pa").toBool(), true);
        QVERIFY(!one.contains("tx")); // a stored field never speaks for the phone
        QVERIFY(!rows.at(1).toObject().contains("paWhy"));
        QCOMPARE(rows.at(1).toObject().value("time").toString(), QStringLiteral("3:00"));
        // A codec the phone lacks is converted for a paired phone, refused for a share's.
        QCOMPARE(rows.at(2).toObject().value("pa").toBool(), true);
        QCOMPARE(rows.at(2).toObject().value("tx").toBool(), true);

        ASK(shared, *m_rig, query("tracks", {{"dir", standInToken("some", dir)}, {"_share", "some"}}));
        QCOMPARE(shared.value("total").toInt(), 3);
        const QJsonArray scopedRows = shared.value("rows").toArray();
        QCOMPARE(scopedRows.size(), 3);
        // The full set of keys is compared, so a further stored field that got through to a share
        // would fail here. "no" and "path", both present in the full answer, are gone.
        QStringList keys = scopedRows.at(0).toObject().keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"artist", "pa", "time", "title"}));
        // The stored track has neither artist nor time, and the scoped row leaves those keys out
        // instead of sending them empty. The refusal adds the reason in "paWhy".
        keys = scopedRows.at(2).toObject().keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"pa", "paWhy", "title"}));
        QCOMPARE(scopedRows.at(2).toObject().value("pa").toBool(), false);
        // Whole, as it leaves for the guest.
        QCOMPARE(guestEgressFault(shared), QString());

        // The real folder is no token: a share's phone cannot reach an album by its path.
        ASK(byPath, *m_rig, query("tracks", {{"dir", dir}, {"_share", "some"}}));
        QCOMPARE(byPath.value("code").toString(), QStringLiteral("not-found"));
    }

    // An album without a usable tracklist is still an album, so the answer is an empty list and
    // not an error.
    void brokenTracklist_data()
    {
        QTest::addColumn<QVariant>("tracklist");
        // An invalid QVariant is bound as NULL, which differs from the empty list in the last row.
        QTest::newRow("none stored") << QVariant();
        QTest::newRow("not JSON") << QVariant("[{\"title\":");
        QTest::newRow("an object, not a list") << QVariant("{\"title\":\"One\"}");
        QTest::newRow("an empty list") << QVariant("[]");
    }
    void brokenTracklist()
    {
        QFETCH(QVariant, tracklist);
        QVERIFY(clear());
        const QString dir = album("Ada");
        // The value is written by an update because album() takes the tracklist as text and could
        // not pass on the QVariant as it is.
        QVERIFY(m_f->run("UPDATE albums SET tracklist=? WHERE dir=?", {tracklist, dir}));
        ASK(answer, *m_rig, query("tracks", {{"dir", dir}}));
        QCOMPARE(answer.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(answer.value("total").toInt(), 0);
        // toArray() gives an empty array for an absent key too, so the type is checked before the
        // size.
        QVERIFY(answer.value("rows").isArray());
        QCOMPARE(answer.value("rows").toArray().size(), 0);
    }

    // Marks come from two places: a row for each missing track, and one mark on the album. The
    // rows show which of them names the file in the answer, and whose reason goes to the answer
    // and whose to the track.
    void missingFiles_data()
    {
        QTest::addColumn<QStringList>("trackRows");  // "file" or "file=reason"
        QTest::addColumn<QVariantList>("albumMark"); // not_all_here, nah_file, nah_why; none when empty
        QTest::addColumn<QStringList>("tracks");
        QTest::addColumn<QString>("nahFile"); // no marks at all when empty
        QTest::addColumn<QString>("nahWhy");

        const QStringList none{"a.flac", "b.flac", "07.flac", "c.flac"};
        QTest::newRow("nothing missing") << QStringList{} << QVariantList{} << none << "" << "";
        // Without an album mark the answer names the smallest file, "a.flac", although it was
        // written second. The reason stays on its own track and is not lifted to the answer.
        QTest::newRow("two files, one with a reason")
            << QStringList{"b.flac=too short", "a.flac"} << QVariantList{}
            << QStringList{"a.flac:nah", "b.flac:nah:why=too short", "07.flac", "c.flac"} << "a.flac" << "";
        // The file is the last part of the marked path, so "/m/Disc 2/07.flac" marks the track
        // "07.flac". Its reason "drive offline" goes to the answer, while "unreadable" stays with
        // "a.flac".
        QTest::newRow("the album's mark names its file, whatever the tracks say")
            << QStringList{"a.flac=unreadable"} << QVariantList{1, "/m/Disc 2/07.flac", "drive offline"}
            << QStringList{"a.flac:nah:why=unreadable", "b.flac", "07.flac:nah", "c.flac"} << "07.flac"
            << "drive offline";
        QTest::newRow("a mark without a reason")
            << QStringList{} << QVariantList{1, "c.flac", QVariant()}
            << QStringList{"a.flac", "b.flac", "07.flac", "c.flac:nah"} << "c.flac" << "";
        // A path that ends in a slash has no last part. With no track row to name a file either,
        // the reason is dropped and the answer carries no marks.
        QTest::newRow("a mark whose file is a folder names nothing")
            << QStringList{} << QVariantList{1, "/m/Disc 2/", "moved"} << none << "" << "";
        // The two sources are combined here: the track row supplies the file "c.flac" and the
        // album's mark supplies the reason "moved".
        QTest::newRow("a mark on a folder beside a track row")
            << QStringList{"c.flac"} << QVariantList{1, "/m/Disc 2/", "moved"}
            << QStringList{"a.flac", "b.flac", "07.flac", "c.flac:nah"} << "c.flac" << "moved";
        // When not_all_here is NULL, the file and the reason beside it do not count, even though
        // both are filled in.
        QTest::newRow("a cleared mark is no mark")
            << QStringList{} << QVariantList{QVariant(), "/m/07.flac", "old"} << none << "" << "";
        // Capital B is code 66 and small c is 99, so "B.flac" is the smaller. It is named in the
        // answer although no track has that exact name, and "b.flac" stays unmarked because case
        // matters.
        QTest::newRow("the smallest file by code units, capitals first")
            << QStringList{"c.flac", "B.flac"} << QVariantList{}
            << QStringList{"a.flac", "b.flac", "07.flac", "c.flac:nah"} << "B.flac" << "";
    }
    void missingFiles()
    {
        QFETCH(QStringList, trackRows);
        QFETCH(QVariantList, albumMark);
        QFETCH(QStringList, tracks);
        QFETCH(QString, nahFile);
        QFETCH(QString, nahWhy);
        QVERIFY(clear());
        // The titles repeat the file names so that trackMarks() can show them. Some files lie in
        // disc folders and one has no folder at all, while the marks give bare names, so the match
        // has to be made on the last part of the path.
        const QString dir = album("Ada", QStringLiteral(R"([{"title":"a.flac","path":"/m/Disc 1/a.flac"},)"
                                                        R"({"title":"b.flac","path":"/m/Disc 1/b.flac"},)"
                                                        R"({"title":"07.flac","path":"/m/Disc 2/07.flac"},)"
                                                        R"({"title":"c.flac","path":"c.flac"}])"));
        const QString other = album("Bob", "[]");
        // Another album's marks stay with it.
        QVERIFY(m_f->run("INSERT INTO nah_track(dir, file, why) VALUES(?, 'b.flac', 'elsewhere')", {other}));
        // "b.flac=too short" is split at the sign into the file and its reason. A row without the
        // sign stores NULL as the reason.
        for (const QString &row : trackRows) {
            QVERIFY(m_f->run("INSERT INTO nah_track(dir, file, why) VALUES(?,?,?)",
                             {dir, row.section('=', 0, 0), row.contains('=') ? QVariant(row.section('=', 1)) : QVariant()}));
        }
        if (!albumMark.isEmpty()) {
            QVERIFY(m_f->run("INSERT INTO enrich_album(dir, not_all_here, nah_file, nah_why) VALUES(?,?,?,?)",
                             {dir, albumMark.at(0), albumMark.at(1), albumMark.at(2)}));
        }
        ASK(answer, *m_rig, query("tracks", {{"dir", dir}}));
        QCOMPARE(trackMarks(answer.value("rows").toArray()), tracks);
        // The answer's own mark appears together with a named file, and the key is absent rather
        // than false when nothing is missing.
        QCOMPARE(answer.contains("nah"), !nahFile.isEmpty());
        QCOMPARE(answer.value("nahFile").toString(), nahFile);
        QCOMPARE(answer.contains("nahWhy"), !nahWhy.isEmpty());
        QCOMPARE(answer.value("nahWhy").toString(), nahWhy);
    }

    // The lead is the credited name whose surname stands first in the album's artist text. The
    // rows also fix what happens when no surname is found, when two tie, and when a surname is too
    // short to count.
    void leadArtist_data()
    {
        QTest::addColumn<QStringList>("credits");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("lead"); // no "lead" when empty

        // "Kell" is at position 0 and "Brun" at 6, so Tomas Kell leads although Ada Brun comes
        // first by name.
        QTest::newRow("the surname that comes first")
            << QStringList{"Ada Brun", "Tomas Kell"} << "Kell, Brun" << "Tomas Kell";
        // Neither "Alpha" nor "Beta" is in "Various", so the first name in order wins, and Bob
        // Beta comes before Zed Alpha whatever the order of the inserts.
        QTest::newRow("no surname shows: the first name in order")
            << QStringList{"Zed Alpha", "Bob Beta"} << "Various" << "Bob Beta";
        // "Yo" stands at position 0 but is too short to count, which leaves "Brun" at 3. Such
        // short pieces turn up inside other words too easily.
        QTest::newRow("a two-letter surname never matches")
            << QStringList{"Ada Yo", "Bea Brun"} << "Yo Brun" << "Bea Brun";
        QTest::newRow("folded on both sides") << QStringList{"Ada Brun", "Cy STRASSE"} << "BRUN & Straße" << "Ada Brun";
        // "Mononym" has no surname part, so the whole name is looked for. It is found at position
        // 0, before "zorn" at 12, and case does not matter.
        QTest::newRow("a one-word name is its own key")
            << QStringList{"Abe Zorn", "Mononym"} << "mononym and zorn" << "Mononym";
        // Both surnames are found at position 0. Ann is inserted second but comes first by name,
        // so the order of the names decides and not that of the rows.
        QTest::newRow("a tie keeps the earlier name") << QStringList{"Bob Kell", "Ann Kell"} << "Kell" << "Ann Kell";
        QTest::newRow("no credits, no lead") << QStringList{} << "Kell" << "";
    }
    void leadArtist()
    {
        QFETCH(QStringList, credits);
        QFETCH(QString, artist);
        QFETCH(QString, lead);
        QVERIFY(clear());
        const QString dir = album(artist, "[]");
        // The key is the name in small letters, so the credits of one album are told apart and
        // ordered by name.
        for (const QString &name : credits)
            QVERIFY(m_f->run("INSERT INTO album_artist(dir, akey, name) VALUES(?,?,?)", {dir, name.toLower(), name}));
        ASK(answer, *m_rig, query("tracks", {{"dir", dir}}));
        QCOMPARE(answer.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(answer.contains("lead"), !lead.isEmpty());
        QCOMPARE(answer.value("lead").toString(), lead);
    }

    // Whether a shelf is a crate depends on its count against the number of albums the query
    // covers, so the same three albums can give different results. The total is the sum of the
    // shelf counts.
    void genres_data()
    {
        QTest::addColumn<QStringList>("library");
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("total");

        QTest::newRow("40 albums: every shelf a crate")
            << QStringList{"Rock:1", "Jazz:39"} << QJsonObject{} << QStringList{"Jazz:39:crate", "Rock:1:crate"} << 40;
        // At 500 albums the bound lies between three and four, and the next row holds the other
        // side of it.
        QTest::newRow("500 albums: three albums make no crate")
            << QStringList{"Big:497", "Small:3"} << QJsonObject{} << QStringList{"Big:497:crate", "Small:3:-"} << 500;
        QTest::newRow("500 albums: four do") << QStringList{"Big:496", "Four:4"} << QJsonObject{}
                                             << QStringList{"Big:496:crate", "Four:4:crate"} << 500;
        // The filter leaves three albums to measure against instead of 500, so the shelf that was
        // no crate above is one here.
        QTest::newRow("500 albums, a genre filter") << QStringList{"Big:497", "Small:3"} << QJsonObject{{"genre", "Small"}}
                                                    << QStringList{"Small:3:crate"} << 3;
        QTest::newRow("500 albums, an artist filter")
            << QStringList{"Big:497", "Small:3@Ada Brun"} << QJsonObject{{"artist", "Ada Brun"}}
            << QStringList{"Small:3:crate"} << 3;
        // The search text "ad" finds "Ada Brun" by the start of the name. The 497 others belong to
        // "Someone" and do not match.
        QTest::newRow("500 albums, a search") << QStringList{"Big:497", "Small:3@Ada Brun"} << QJsonObject{{"search", "ad"}}
                                              << QStringList{"Small:3:crate"} << 3;
        QTest::newRow("500 albums, a share of a few counts the share")
            << QStringList{"Big:497", "Small:3"} << QJsonObject{{"_share", "some"}} << QStringList{"Small:3:crate"} << 3;
        // Unspecified goes last although its 50 albums are the most. Jazz and Rock tie at 10 and
        // are put in order by name.
        QTest::newRow("by count, Unspecified last, equal counts by name")
            << QStringList{"Rock:10", "Unspecified:50", "Jazz:10", "Blues:12"} << QJsonObject{}
            << QStringList{"Blues:12:crate", "Jazz:10:crate", "Rock:10:crate", "Unspecified:50:crate"} << 82;
        // Only the exact spelling "Unspecified" is moved to the end. In small letters it is
        // ordered by its count of 5, ahead of Jazz.
        QTest::newRow("unspecified in small letters is a genre like any")
            << QStringList{"unspecified:5", "Jazz:2"} << QJsonObject{}
            << QStringList{"unspecified:5:crate", "Jazz:2:crate"} << 7;
        // Two albums are on both shelves and one is on Rock alone, so the counts are 3 and 2. The
        // total of 5 is their sum, although the library holds three albums.
        QTest::newRow("an album on two shelves counts on each")
            << QStringList{"Jazz+Rock:2", "Rock:1"} << QJsonObject{} << QStringList{"Rock:3:crate", "Jazz:2:crate"} << 5;
        // Two of the three Jazz albums are hidden, which leaves one. Rock now has the larger count
        // and moves to the front.
        QTest::newRow("hidden albums leave the wall's count")
            << QStringList{"Jazz:3/2", "Rock:2"} << QJsonObject{} << QStringList{"Rock:2:crate", "Jazz:1:crate"} << 3;
        // The hidden mark belongs to the wall, so a share counts all three Jazz albums and the
        // total is 5.
        QTest::newRow("hidden albums count for a share")
            << QStringList{"Jazz:3/2", "Rock:2"} << QJsonObject{{"_share", "whole"}}
            << QStringList{"Jazz:3:crate", "Rock:2:crate"} << 5;
        QTest::newRow("hidden albums of no family count for their artist")
            << QStringList{"Jazz:3/2@Ada Brun", "Rock:2"} << QJsonObject{{"artist", "Ada Brun"}}
            << QStringList{"Jazz:3:crate"} << 3;
        // A filter that matches nothing gives an answer with no rows and a total of 0, not an
        // error.
        QTest::newRow("a genre nobody has") << QStringList{"Jazz:2"} << QJsonObject{{"genre", "Polka"}} << QStringList{}
                                            << 0;
        QTest::newRow("a genre that is no text is no filter")
            << QStringList{"Jazz:2"} << QJsonObject{{"genre", 5}} << QStringList{"Jazz:2:crate"} << 2;
    }
    void genres()
    {
        QFETCH(QStringList, library);
        QFETCH(QJsonObject, fields);
        QFETCH(QStringList, rows);
        QFETCH(int, total);
        QVERIFY(clear());
        QVERIFY(shelve(library));
        // The "some" share holds the albums of the smallest shelf.
        QVERIFY(m_f->run("INSERT INTO share_album SELECT 'some', a.id FROM albums a JOIN album_genre g ON g.dir=a.dir "
                         "WHERE g.genre='Small'"));
        // The query runs on what the inserts have committed, so the shelves and the share rows
        // must be in place before this point.
        ASK(answer, *m_rig, query("genres", fields));
        QCOMPARE(answer.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(answer.value("id").toInt(), 9);
        QCOMPARE(genreRows(answer.value("rows").toArray()), rows);
        QCOMPARE(answer.value("total").toInt(), total);
        QVERIFY(!answer.contains("atLeast"));
        // The flag is sent with each of these answers, also when there is no such shelf, so its
        // type is checked here and its value in versionsShelf().
        QVERIFY(answer.value("versionsShelf").isBool());
    }

    // Albums seen close together form a run, and a large run is taken for an import and left out.
    // "recent" counts what remains of the last 30 days, and "arrivals" is sent only when the phone
    // says what it has seen.
    void arrivals_data()
    {
        QTest::addColumn<QStringList>("runs"); // "count@age in minutes/minutes between albums"
        QTest::addColumn<QJsonValue>("seen");  // "arrivalsSeen", as minutes ago when a number; absent when undefined
        QTest::addColumn<int>("recent");
        QTest::addColumn<int>("arrivals"); // -1: no "arrivals"

        const QJsonValue absent(QJsonValue::Undefined);
        // 120 albums two minutes apart, starting 2880 minutes ago, make one long run of almost
        // four hours. The three albums of an hour ago are a run of their own and the only ones
        // that count.
        const QStringList firstScan{QStringLiteral("120@%1/2").arg(2 * 24 * 60), "3@60/0"};
        QTest::newRow("a first scan two days ago is no arrival") << firstScan << absent << 3 << -1;
        // A last visit older than the window adds nothing to it, so "arrivals" is the recent count
        // of 3.
        QTest::newRow("seen more than 30 days ago: the recent count")
            << firstScan << QJsonValue(40 * 24 * 60) << 3 << 3;
        QTest::newRow("seen is no number: the recent count") << firstScan << QJsonValue("yesterday") << 3 << 3;
        QTest::newRow("seen sent as null: the recent count") << firstScan << QJsonValue() << 3 << 3;
        // The phone was here 120 minutes ago. The three albums of 60 minutes ago are new to it,
        // while the two of three days ago count only as recent: 5 recent and 3 arrivals.
        QTest::newRow("seen two hours ago") << QStringList{"3@60/0", "2@4320/1"} << QJsonValue(120) << 5 << 3;
        // A gap of three minutes splits a run where the two minutes of the first scan did not.
        // Each half of 30 is judged by itself, and both count.
        QTest::newRow("runs three minutes apart are two runs")
            << QStringList{"30@600/0", "30@597/0"} << absent << 60 << -1;
        // The phone's last visit was 40 days ago, but the two albums of 31 days ago stay out of
        // "arrivals" as well as out of "recent".
        QTest::newRow("older than 30 days never counts")
            << QStringList{QStringLiteral("2@%1/0").arg(31 * 24 * 60), "1@10/0"} << QJsonValue(40 * 24 * 60) << 1 << 1;
        // 1901 old albums and 99 new ones make 2000. The old ones are 90 days back, outside the
        // window, so only the size of the new run is tested. The next row moves one album over,
        // and at 100 the run is left out.
        QTest::newRow("2000 albums: a run of 99 counts")
            << QStringList{QStringLiteral("1901@%1/0").arg(90 * 24 * 60), "99@1440/1"} << absent << 99 << -1;
        QTest::newRow("2000 albums: a run of 100 does not")
            << QStringList{QStringLiteral("1900@%1/0").arg(90 * 24 * 60), "100@1440/1"} << absent << 0 << -1;
    }
    void arrivals()
    {
        QFETCH(QStringList, runs);
        QFETCH(QJsonValue, seen);
        QFETCH(int, recent);
        QFETCH(int, arrivals);
        QVERIFY(clear());
        // All ages are counted back from this one moment, taken before the inserts, so the time
        // they need does not shift the gaps between albums.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(m_f->run("BEGIN"));
        for (const QString &run : runs) {
            const int n = run.section('@', 0, 0).toInt();
            // Minutes become milliseconds by the factor 60000. "3@60/0" starts 3600000 ms ago with
            // a step of 0, so its three albums share one time.
            const qint64 start = before - run.section('@', 1).section('/', 0, 0).toLongLong() * 60000;
            const qint64 step = run.section('/', 1).toLongLong() * 60000;
            // Each album comes later than the one before: with "2@4320/1" the first is 4320
            // minutes old and the second 4319.
            for (int i = 0; i < n; ++i)
                QVERIFY(!album("Someone", "[]", start + i * step).isEmpty());
        }
        QVERIFY(m_f->run("COMMIT"));
        m_f->library().recountAlbums();
        QJsonObject fields;
        // A number is given as minutes ago and sent as a moment in milliseconds. Text and null go
        // out unchanged, to test a value the worker cannot use, and the undefined case leaves the
        // key out.
        if (seen.isDouble())
            fields.insert("arrivalsSeen", double(before - qint64(seen.toDouble()) * 60000));
        else if (!seen.isUndefined())
            fields.insert("arrivalsSeen", seen);
        ASK(answer, *m_rig, query("genres", fields));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(answer.value("now").isDouble());
        // The worker's clock has to fall between the two readings taken around the query, both of
        // them included, so no tolerance is needed.
        QVERIFY(qint64(answer.value("now").toDouble()) >= before);
        QVERIFY(qint64(answer.value("now").toDouble()) <= after);
        // The default of -1 keeps an absent "recent" from passing as the 0 that the last row
        // expects.
        QCOMPARE(answer.value("recent").toInt(-1), recent);
        QCOMPARE(answer.contains("arrivals"), arrivals >= 0);
        if (arrivals >= 0)
            QCOMPARE(answer.value("arrivals").toInt(-1), arrivals);
    }

    // The three extra fields describe the wall as a whole, so a share or a search does not get
    // them, while a genre filter does.
    void arrivalsOnlyForTheWholeWall_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<bool>("extras");
        // "arrivalsSeen" is sent in each row, since without it "arrivals" would be missing for
        // another reason and the check would prove nothing.
        QTest::newRow("the wall") << QJsonObject{{"arrivalsSeen", 0}} << true;
        QTest::newRow("a genre filter keeps them") << QJsonObject{{"genre", "Jazz"}, {"arrivalsSeen", 0}} << true;
        QTest::newRow("a share") << QJsonObject{{"_share", "whole"}, {"arrivalsSeen", 0}} << false;
        QTest::newRow("a search") << QJsonObject{{"search", "someone"}, {"arrivalsSeen", 0}} << false;
        // The search text is not trimmed before it is judged, so a single blank is enough to drop
        // the extras.
        QTest::newRow("blanks are a search text") << QJsonObject{{"search", " "}, {"arrivalsSeen", 0}} << false;
    }
    void arrivalsOnlyForTheWholeWall()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(bool, extras);
        QVERIFY(clear());
        QVERIFY(shelve({"Jazz:2"}));
        ASK(answer, *m_rig, query("genres", fields));
        QCOMPARE(answer.value("t").toString(), QStringLiteral("r"));
        // The three keys come or go together, and each is checked by itself so that one left
        // behind is noticed.
        for (const char *key : {"now", "recent", "arrivals"})
            QCOMPARE(answer.contains(QLatin1String(key)), extras);
    }

    // The shelf needs a family of at least two and the listener's switch turned on. Either one
    // alone is not enough.
    void versionsShelf_data()
    {
        QTest::addColumn<int>("familySize"); // of the one face; no face when 0
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<bool>("shelf");
        QTest::newRow("no family") << 0 << true << false;
        QTest::newRow("a family of one") << 1 << true << false;
        QTest::newRow("a family of two") << 2 << true << true;
        QTest::newRow("the listener turned it off") << 2 << false << false;
    }
    void versionsShelf()
    {
        QFETCH(int, familySize);
        QFETCH(bool, switchOn);
        QFETCH(bool, shelf);
        QVERIFY(clear());
        QVERIFY(shelve({"Jazz:3"}));
        // Only the album with the lowest rowid is made the face, with the family's size written
        // beside it. The other two get no family, so the result follows from the number on the
        // face and not from counting members.
        if (familySize > 0) {
            QVERIFY(m_f->run("UPDATE albums SET family='f', face=1, family_n=? WHERE rowid=(SELECT min(rowid) FROM albums)",
                             {familySize}));
        }
        m_f->library().setVersionsShelf(switchOn);
        // Asking through the whole-library share shows that the flag also reaches an answer that
        // is scoped.
        ASK(answer, *m_rig, query("genres", {{"_share", "whole"}}));
        // The library is shared by the whole class, so the switch goes back on before the checks,
        // where a failure would leave the function early.
        m_f->library().setVersionsShelf(true);
        // The default is the opposite of what is expected, so an absent flag fails in both
        // directions.
        QCOMPARE(answer.value("versionsShelf").toBool(!shelf), shelf);
        QVERIFY(answer.value("versionsShelf").isBool());
    }
};

VELMORA_TEST_MAIN(TestTracksGenresAnswers)
#include "tst_tracksgenresanswers.moc"
