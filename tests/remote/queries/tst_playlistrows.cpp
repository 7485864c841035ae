// The playlist answers built on the GUI thread: finding a playlist by its exact name, the next
// free name, the list, one playlist's tracks page by page with the phone's track fields and
// their albums, and the playlists a grouped find names.
#include "modelsfixture.h"
#include "remote/queries/playlistrows.h"
#include "testmain.h"

#include <QtCore/QJsonObject>

using namespace velmora;
using namespace velmora::test;

namespace {

// Makes playlists in the shape the functions take, a list of maps with name and tracks. Their
// tracks are empty, as the tests using it look at names alone.
QVariantList named(const QStringList &names)
{
    QVariantList out;
    for (const QString &n : names)
        out << QVariantMap{{"name", n}, {"tracks", QVariantList{}}};
    return out;
}

} // namespace

// The functions under test take the playlists as plain maps handed to them, so most tests need no
// stored data. The fixture serves the two track tests, where the library and its one album, x1,
// decide which album fields a track gets.
class TestPlaylistRows : public QObject
{
    Q_OBJECT

    std::unique_ptr<LookFixture> m_f;

private slots:
    void initTestCase()
    {
        m_f = std::make_unique<LookFixture>();
        QVERIFY(m_f->isValid());
        QVERIFY(commitAlbums(*m_f, {{"x1", "First", "Ann", "Jazz", {}, {}}}));
    }
    void cleanupTestCase() { m_f.reset(); }

    // The result is a position in the list, with -1 for no match. Of two playlists with the same
    // name the first one wins.
    void byName_data()
    {
        QTest::addColumn<QVariantList>("playlists");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("at");
        QTest::newRow("exact") << named({"Road", "Blue"}) << "Blue" << 1;
        QTest::newRow("another case is another name") << named({"Road", "Blue"}) << "blue" << -1;
        QTest::newRow("the first of two") << named({"Blue", "Blue"}) << "Blue" << 0;
        QTest::newRow("none") << QVariantList{} << "Blue" << -1;
        // A map without a name key counts as named "", so a search for the empty name finds it at
        // 0 instead of giving -1.
        QTest::newRow("a missing name reads as empty") << QVariantList{QVariantMap{{"tracks", QVariantList{}}}} << "" << 0;
    }
    void byName()
    {
        QFETCH(QVariantList, playlists);
        QFETCH(QString, name);
        QFETCH(int, at);
        QCOMPARE(playlistByName(playlists, name), at);
    }

    // The lowest free number from 1 is taken. With 1 and 3 in use that is 2, and with 2 and 1 in
    // use, in whatever order, it is 3.
    void freshName_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("fresh");
        QTest::newRow("no playlists") << QStringList{} << "New playlist 1";
        QTest::newRow("the gap") << QStringList{"New playlist 1", "New playlist 3"} << "New playlist 2";
        QTest::newRow("after the run") << QStringList{"New playlist 2", "New playlist 1"} << "New playlist 3";
        // Another case or a leading zero makes a different name, so neither of these uses up
        // number 1.
        QTest::newRow("names are exact") << QStringList{"new playlist 1", "New playlist 01"} << "New playlist 1";
    }
    void freshName()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, fresh);
        QCOMPARE(freshPlaylistName(named(names)), fresh);
    }

    void list()
    {
        // B has no tracks key at all and is counted as 0 tracks.
        const QVariantList playlists{QVariantMap{{"name", "A"}, {"tracks", QVariantList{QVariantMap{}, QVariantMap{}}}},
                                     QVariantMap{{"name", "B"}}};
        QCOMPARE(playlistsRows(playlists), (QJsonArray{QJsonObject{{"name", "A"}, {"tracks", 2}},
                                                       QJsonObject{{"name", "B"}, {"tracks", 0}}}));
    }

    // The list has 205 tracks, T0 to T204. The limit is held between 1 and 200 and the offset is
    // at least 0, so 0 and 500 become 1 and 200, and -3 becomes 0.
    void trackPage_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("first");
        QTest::newRow("from the start") << 0 << 50 << 50 << "T0";
        QTest::newRow("limit 0 gives 1") << 0 << 0 << 1 << "T0";
        QTest::newRow("limit 500 gives 200") << 0 << 500 << 200 << "T0";
        QTest::newRow("offset -3 starts at 0") << -3 << 2 << 2 << "T0";
        // Only T200 to T204 are left after the offset, so a limit of 50 gives 5 rows.
        QTest::newRow("up to the end") << 200 << 50 << 5 << "T200";
        QTest::newRow("past the end") << 205 << 50 << 0 << "";
    }
    void trackPage()
    {
        QFETCH(int, offset);
        QFETCH(int, limit);
        QFETCH(int, rows);
        QFETCH(QString, first);
        QVariantList tracks;
        // The paths lie in no folder of the library. A track still gets its row and its title
        // without an album.
        for (int i = 0; i < 205; ++i)
            tracks << QVariantMap{{"title", QStringLiteral("T%1").arg(i)}, {"path", QStringLiteral("/nowhere/%1.mp3").arg(i)}};
        const QJsonArray page = playlistTrackRows(m_f->library(), QVariantMap{{"name", "Long"}, {"tracks", tracks}}, offset, limit);
        QCOMPARE(page.size(), rows);
        // For an empty page first() gives an undefined value, which reads on as an empty object
        // and an empty title. That is why the row past the end expects "".
        QCOMPARE(page.first().toObject().value("title").toString(), first);
    }

    void trackFields()
    {
        // One track inside album x1, one in a folder the library does not hold, and one directly
        // under the root, whose path has no folder name to look up.
        const QVariantList tracks{
            QVariantMap{{"title", "In"}, {"path", m_f->path("x1") + "/01.flac"}, {"time", "75:30"}},
            QVariantMap{{"title", "Out"}, {"path", "/elsewhere/disc.iso"}, {"time", "3:00"}, {"sacd", true}},
            QVariantMap{{"title", "Root"}, {"path", "/song.flac"}},
        };
        const QJsonArray page = playlistTrackRows(m_f->library(), QVariantMap{{"tracks", tracks}}, 0, 50);
        QCOMPARE(page.size(), 3);
        const QJsonObject in = page.at(0).toObject();
        // Minutes above 59 are carried into hours: 75:30 is 60 + 15 minutes and 30 seconds, so
        // 1:15:30.
        QCOMPARE(in.value("time").toString(), QStringLiteral("1:15:30"));
        // Only the ending of the path is sent. The phone learns the kind of file but not where it
        // lies on the disk.
        QCOMPARE(in.value("path").toString(), QStringLiteral(".flac"));
        QCOMPARE(in.value("pa"), QJsonValue(true));
        QCOMPARE(in.value("dir").toString(), m_f->key("x1"));
        QCOMPARE(in.value("albumTitle").toString(), QStringLiteral("First"));
        // The track map holds no colours, so these two come from the album found by the track's
        // folder, as dir and albumTitle do.
        QCOMPARE(in.value("base").toString(), QStringLiteral("#101010"));
        QCOMPARE(in.value("accent").toString(), QStringLiteral("#f0f0f0"));
        const QJsonObject out = page.at(1).toObject();
        QCOMPARE(out.value("tx"), QJsonValue(true));
        // The stored time "3:00" is 180 seconds, sent here as 180000 milliseconds.
        QCOMPARE(out.value("durMs").toInteger(), 180000);
        QCOMPARE(out.value("path").toString(), QStringLiteral(".iso"));
        // Without an album these fields are left out, not sent empty. The track at the root is
        // held to the same rule as the one outside the library.
        for (const char *key : {"dir", "albumTitle", "base", "accent"}) {
            QVERIFY(!out.contains(key));
            QVERIFY(!page.at(2).toObject().contains(key));
        }
    }

    void find_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        const QStringList names{"Blue Mix", "Feeling BLUE", QString::fromUtf8("Café Nights"), "Road"};
        QTest::newRow("case folded") << "blue" << QStringList{"Blue Mix", "Feeling BLUE"};
        // The accent is dropped before comparing, so a plain e finds the é in "Café".
        QTest::newRow("marks folded") << "cafe" << QStringList{QString::fromUtf8("Café Nights")};
        QTest::newRow("in the middle") << "ee" << QStringList{"Feeling BLUE"};
        QTest::newRow("empty") << "" << QStringList{};
        // A combining accent with no letter under it folds to an empty text. It must find nothing,
        // as the empty search does, although an empty text is contained in every name.
        QTest::newRow("marks alone fold to nothing") << QString::fromUtf8("\u0301") << QStringList{};
        QTest::newRow("nothing matches") << "jazz" << QStringList{};
    }
    void find()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        // The playlists keep this order in the answer, and the first has one track so that the
        // count in its row can be checked.
        const QVariantList playlists{QVariantMap{{"name", "Blue Mix"}, {"tracks", QVariantList{QVariantMap{}}}},
                                     QVariantMap{{"name", "Feeling BLUE"}},
                                     QVariantMap{{"name", QString::fromUtf8("Café Nights")}},
                                     QVariantMap{{"name", "Road"}}};
        const QJsonArray rows = findPlaylists(playlists, search);
        QStringList names;
        for (const QJsonValue &v : rows)
            names << v.toObject().value("name").toString();
        QCOMPARE(names, found);
        // The check for an empty answer comes first, because names.first() must not be called on
        // an empty list. The row itself holds just the name and the number of tracks.
        if (!rows.isEmpty() && names.first() == "Blue Mix")
            QCOMPARE(rows.first().toObject(), (QJsonObject{{"name", "Blue Mix"}, {"tracks", 1}}));
    }
};

VELMORA_TEST_MAIN(TestPlaylistRows)
#include "tst_playlistrows.moc"
