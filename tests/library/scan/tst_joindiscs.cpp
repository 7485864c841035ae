/*
 * Drives scan::joinDiscFolders over hand-built record lists and checks the list it leaves behind.
 * Records go in with the music folder, an optional table of folder times and a set of helper
 * callbacks; the list and the table are changed in place, so the checks read the same variables
 * that were passed. The records exist only in memory, and real folders are made just in the case
 * that checks the time stored for a joined album. The cases share the music path, which
 * initTestCase must set before the rest run.
 */
#include "library/scan/joindiscs.h"
#include "testmain.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <fcntl.h>
#include <sys/stat.h>

using namespace velmora;

namespace {

// Keeps the track count and the track list in step, so a joined total can be checked against
// either. Track paths are bare file names padded to two digits: track 3 is "03.flac". Genre and
// cover default to empty, which stands for a disc that has none.
QVariantMap disc(const QString &path, const QString &title, const QString &artist, int tracks,
                 const QString &genre = QString(), const QString &cover = QString())
{
    QVariantList list;
    for (int i = 1; i <= tracks; ++i)
        list.append(QVariantMap{{"title", QString("Track %1").arg(i)}, {"path", QString("%1.flac").arg(i, 2, 10, QChar('0'))}});
    return {{"path", path}, {"title", title}, {"artist", artist}, {"genre", genre}, {"cover", cover},
            {"badge", QString()}, {"tracks", tracks}, {"tracklist", list}};
}

QVariantMap only(const QVariantList &records, const QString &path)
{
    for (const QVariant &r : records) {
        if (r.toMap().value("path").toString() == path)
            return r.toMap();
    }
    return {};
}

// A track without a disc number comes out as 0 instead of being left out, so a number the join
// forgot to write fails the comparison.
QList<int> discsOf(const QVariantMap &record)
{
    QList<int> out;
    for (const QVariant &t : record.value("tracklist").toList())
        out.append(t.toMap().value("disc").toInt());
    return out;
}

// Folders cannot be opened as files, so their times are set directly.
bool setTime(const QString &path, const QDateTime &when)
{
    // The two entries are access time and modification time, in that order. Nanoseconds are zero,
    // so a folder time read back in milliseconds is an exact multiple of 1000 and can be compared
    // for equality.
    const timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

} // namespace

class TestJoinDiscs : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString music;
    scan::DiscJoinHelpers none;

private Q_SLOTS:
    void initTestCase()
    {
        music = dir.path() + "/music";
        QVERIFY(QDir().mkpath(music));
    }

    void discSubfoldersJoin()
    {
        const QString album = music + "/Kind of Blue";
        QVERIFY(QDir().mkpath(album + "/CD1"));
        QVERIFY(QDir().mkpath(album + "/CD2"));
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1'600'000'000);
        // The album folder's time is set after both disc folders exist, because creating a folder
        // inside it moves its modification time to now.
        QVERIFY(setTime(album, base));
        QVERIFY(setTime(album + "/CD1", base.addSecs(10)));
        QVERIFY(setTime(album + "/CD2", base.addSecs(20)));

        // The second disc comes first and an unrelated album stands between the two, so the result
        // cannot lean on list order or on neighbours. The first disc's genre is "Unspecified", and
        // the joined album is still expected to be Jazz, taken from the second.
        QVariantList records{disc(album + "/CD2", "Kind of Blue CD2", "Miles Davis", 10, "Jazz"),
                             disc(music + "/Other", "Other", "Someone", 3),
                             disc(album + "/CD1", "Kind of Blue CD1", "Miles Davis", 10, "Unspecified")};
        QHash<QString, qint64> fresh{{album + "/CD1", 1}, {album + "/CD2", 2}, {music + "/Other", 3}};
        // This is a check as well: Qt Test fails the case if the announced message is never
        // logged.
        QTest::ignoreMessage(QtInfoMsg, "[scan] 2 disc folder(s) joined into 1 record(s) of more than one disc");
        scan::joinDiscFolders(records, music, &fresh, none);

        QCOMPARE(records.size(), 2);
        QCOMPARE(records.first().toMap().value("path").toString(), music + "/Other"); // the others keep their place
        const QVariantMap joined = records.last().toMap();
        QCOMPARE(joined.value("path").toString(), album);
        QCOMPARE(joined.value("title").toString(), QString("Kind of Blue"));
        QCOMPARE(joined.value("artist").toString(), QString("Miles Davis"));
        QCOMPARE(joined.value("genre").toString(), QString("Jazz"));
        QCOMPARE(joined.value("tracks").toInt(), 20);
        const QList<int> discs = discsOf(joined);
        QCOMPARE(discs.mid(0, 10), QList<int>(10, 1)); // disc order, not list order
        QCOMPARE(discs.mid(10), QList<int>(10, 2));
        for (const QVariant &t : joined.value("tracklist").toList())
            QVERIFY(!t.toMap().contains("discTitle"));
        QVERIFY(!joined.value("base").toString().isEmpty());

        QVERIFY(!fresh.contains(album + "/CD1"));
        QVERIFY(!fresh.contains(album + "/CD2"));
        // The numbers passed in for the two discs, 1 and 2, are not carried over. The album gets
        // the newest folder time in milliseconds: the base of 1,600,000,000 s plus the 20 s of CD2
        // gives 1,600,000,020,000.
        QCOMPARE(fresh.value(album), base.addSecs(20).toMSecsSinceEpoch());
        QCOMPARE(fresh.value(music + "/Other"), qint64(3));
    }

    void discTitles()
    {
        const QString album = music + "/Live";
        QVariantList records{disc(album + "/CD1", "Live", "Band", 2), disc(album + "/CD2 - Bonus", "Live", "Band", 2),
                             disc(album + "/CD3", "Live (Rarities)", "Band", 1)};
        scan::joinDiscFolders(records, music, nullptr, none);
        QCOMPARE(records.size(), 1);
        QStringList titles;
        for (const QVariant &t : records.first().toMap().value("tracklist").toList())
            titles.append(t.toMap().value("discTitle").toString());
        // The folder's own words first; else the disc's title when it differs from the album's.
        QCOMPARE(titles, (QStringList{"", "", "Bonus", "Bonus", "Live (Rarities)"}));
        QCOMPARE(discsOf(records.first().toMap()), (QList<int>{1, 1, 2, 2, 3}));
    }

    void sideBySideDiscsJoin()
    {
        // With no folder of their own around them, the discs are joined under the first disc's
        // path. That path therefore stays in the table of times and just the second one leaves it.
        const QString first = music + "/The Wall CD1";
        const QString second = music + "/The Wall CD2";
        QVariantList records{disc(second, "The Wall", "Pink Floyd", 13), disc(first, "The Wall", "Pink Floyd", 13)};
        QHash<QString, qint64> fresh{{first, 1}, {second, 2}};
        scan::joinDiscFolders(records, music, &fresh, none);
        QCOMPARE(records.size(), 1);
        const QVariantMap joined = records.first().toMap();
        QCOMPARE(joined.value("path").toString(), first);
        QCOMPARE(joined.value("title").toString(), QString("The Wall"));
        QCOMPARE(discsOf(joined).first(), 1);
        QCOMPARE(discsOf(joined).last(), 2);
        QVERIFY(fresh.contains(first));
        QVERIFY(!fresh.contains(second));
    }

    void joinedAlbumsComeInTheLooksOrder()
    {
        // The albums' ids follow the records' order: a first look of the same folders must give
        // every disc set the same id each time, whatever order a hash would keep the sets in.
        QVariantList records;
        QStringList expected;
        for (const QString name : {"Zeta", "Alpha", "Mu", "Beta", "Omega", "Delta", "Kappa", "Eta"}) {
            const QString album = music + "/Sets/" + name;
            records << disc(album + "/CD1", name, "A", 2) << disc(album + "/CD2", name, "A", 2);
            expected << album;
            const QString first = music + "/Sets/" + name + " Live CD1";
            records << disc(first, name + " Live", "A", 1) << disc(music + "/Sets/" + name + " Live CD2", name + " Live", "A", 1);
            expected << first;
        }
        // Position 5 falls between the two discs of Alpha, which sit at 4 and 5 after Zeta's four
        // records. Alpha must still join, and the single album moves ahead of all the joined ones.
        records.insert(5, disc(music + "/Sets/Single", "Single", "B", 3));
        scan::joinDiscFolders(records, music, nullptr, none);
        QStringList order;
        for (const QVariant &r : std::as_const(records))
            order << r.toMap().value("path").toString();
        QCOMPARE(order, QStringList{music + "/Sets/Single"} + expected);
    }

    void namesFromTheFolder()
    {
        // Tags say nothing; the album folder's name does.
        const QString album = music + "/Nina Simone - Pastel Blues [FLAC]";
        QVariantList records{disc(album + "/Disc 1", "", "", 4), disc(album + "/Disc 2", "", "", 5)};
        scan::joinDiscFolders(records, music, nullptr, none);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().toMap().value("artist").toString(), QString("Nina Simone"));
        QCOMPARE(records.first().toMap().value("title").toString(), QString("Pastel Blues"));
    }

    void unrelatedAlbumsStayApart()
    {
        const QString box = music + "/Mixed";
        // Three discs that agree on neither title nor artist: the folder names alone are not
        // enough to make them one album.
        QVariantList records{disc(box + "/Disc 1", "Blue Train", "John Coltrane", 5),
                             disc(box + "/Disc 2", "Abbey Road", "The Beatles", 17),
                             disc(box + "/Disc 3", "Kid A", "Radiohead", 10)};
        QTest::failOnWarning(QRegularExpression(".*"));
        scan::joinDiscFolders(records, music, nullptr, none);
        QCOMPARE(records.size(), 3);

        // When the album database's likeness says the three artists are one, they join.
        scan::DiscJoinHelpers alike;
        alike.nameSimilarity = [](const QString &, const QString &) { return 0.5; };
        // The list can be used again as it is, since the first call left it untouched. The titles
        // still differ, so the likeness of 0.5 between the artists is what tips the decision.
        scan::joinDiscFolders(records, music, nullptr, alike);
        QCOMPARE(records.size(), 1);
    }

    // Two artists with nothing in common and no likeness helper would keep three discs apart, but
    // a pair under one album folder with the same title joins.
    void twoDiscsAlwaysJoin()
    {
        const QString album = music + "/Duets";
        QVariantList records{disc(album + "/CD1", "Duets", "Tony Bennett", 5), disc(album + "/CD2", "Duets", "Lady Gaga", 5)};
        scan::joinDiscFolders(records, music, nullptr, none);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().toMap().value("tracks").toInt(), 10);
    }

    // A join would produce a record at the album folder's path, and that path is already taken by
    // the first record. All three stay as they were.
    void albumFolderWithARecordOfItsOwn()
    {
        const QString album = music + "/Album";
        QVariantList records{disc(album, "Album", "A", 3), disc(album + "/CD1", "Album", "A", 3),
                             disc(album + "/CD2", "Album", "A", 3)};
        scan::joinDiscFolders(records, music, nullptr, none);
        QCOMPARE(records.size(), 3);
    }

    // The folder around these discs is the music folder itself, which must not turn into an album.
    // This is why the function is told where the music folder is.
    void discFoldersDirectlyInTheMusicFolder()
    {
        QVariantList records{disc(music + "/CD1", "One", "A", 3), disc(music + "/CD2", "Two", "A", 3)};
        scan::joinDiscFolders(records, music, nullptr, none);
        QCOMPARE(records.size(), 2);
    }

    void gapsInDiscNumbers()
    {
        // Disc numbers come from the folder names and not from the position in the list, so a
        // missing CD2 leaves 1 and 3.
        const QString album = music + "/Gaps";
        QVariantList records{disc(album + "/CD3", "Gaps", "A", 1), disc(album + "/CD1", "Gaps", "A", 1)};
        scan::joinDiscFolders(records, music, nullptr, none);
        QCOMPARE(discsOf(records.first().toMap()), (QList<int>{1, 3}));
    }

    void memberWithoutTracksDropsTheGroup()
    {
        const QString album = music + "/Broken";
        // The count of one track stays in the record while its list is gone. Joining would lose
        // that disc's music, so the whole group is left alone.
        QVariantMap bad = disc(album + "/CD2", "Broken", "A", 1);
        bad.remove("tracklist");
        QVariantList records{disc(album + "/CD1", "Broken", "A", 1), bad};
        scan::joinDiscFolders(records, music, nullptr, none);
        QCOMPARE(records.size(), 2);
    }

    void variousArtistsAndTheSleeve()
    {
        const QString album = music + "/Now That's Music";
        // The two spellings count as the same artist through the helper, and the joined album
        // takes the first disc's. Neither disc has a genre, which gives "Unspecified", and the
        // cover comes from the one disc that has it.
        QVariantList records{disc(album + "/CD1", "Now", "Various Artists", 2, "", "file:///a.jpg"),
                             disc(album + "/CD2", "Now", "VA", 2)};
        scan::DiscJoinHelpers helpers;
        helpers.isVariousArtists = [](const QString &a) { return a == "Various Artists" || a == "VA"; };
        scan::joinDiscFolders(records, music, nullptr, helpers);
        QCOMPARE(records.size(), 1);
        QVariantMap joined = records.first().toMap();
        QCOMPARE(joined.value("artist").toString(), QString("Various Artists"));
        QCOMPARE(joined.value("genre").toString(), QString("Unspecified"));
        QCOMPARE(joined.value("cover").toString(), QString("file:///a.jpg"));

        // The album folder's own picture wins over a disc's.
        records = {disc(album + "/CD1", "Now", "Various Artists", 2, "", "file:///a.jpg"), disc(album + "/CD2", "Now", "VA", 2)};
        // The helper answers with a plain path, while the record's cover is expected as a file
        // URL.
        helpers.folderPicture = [album](const QString &folder) { return folder == album ? album + "/cover.jpg" : QString(); };
        scan::joinDiscFolders(records, music, nullptr, helpers);
        QCOMPARE(records.first().toMap().value("cover").toString(), QUrl::fromLocalFile(album + "/cover.jpg").toString());
    }
};

VELMORA_TEST_MAIN(TestJoinDiscs)
#include "tst_joindiscs.moc"
