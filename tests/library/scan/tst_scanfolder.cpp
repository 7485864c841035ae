// Reading music folders into album records: tagged albums, mixtapes, cue sheets, reuse of
// unchanged folders without opening a file, the door for folders still being copied, and folders
// whose files break or vanish.
#include "library/library.h"
#include "library/scan/filetags.h"
#include "library/scan/look.h"
#include "library/scan/scanfolder.h"
#include "library/scan/walked.h"
#include "audiofixtures.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace velmora;

namespace {

// Sets a folder's modification time to whole seconds since the epoch.
bool setFolderTime(const QString &path, time_t when)
{
    // Access and modification time get the same value. The tests use this to give a folder its old
    // time back after its contents have changed, since adding or removing an entry moves that
    // time.
    struct utimbuf times;
    times.actime = times.modtime = when;
    return utime(QFile::encodeName(path).constData(), &times) == 0;
}

// Returns an empty map when no record has that path, so a missing record shows up as a failed
// comparison of its values.
QVariantMap recordAt(const QVariantList &records, const QString &path)
{
    for (const QVariant &r : records) {
        if (r.toMap().value(QStringLiteral("path")).toString() == path)
            return r.toMap();
    }
    return {};
}

// Keeps the order of the tracklist, so the comparisons check the order of the tracks as well as
// their titles.
QStringList trackTitles(const QVariantMap &record)
{
    QStringList titles;
    for (const QVariant &t : record.value(QStringLiteral("tracklist")).toList())
        titles << t.toMap().value(QStringLiteral("title")).toString();
    return titles;
}

// The library's side of a look: the reuse index and the stored signatures built from what an
// earlier look handed over, as the look thread builds them from the albums table.
struct Stored
{
    QHash<QString, QVariantMap> records;
    QHash<QString, qint64> signatures;
    Library::ReuseIndex index;
    // Counts the records fetched through the index. keep() does not reset it, so it adds up over
    // the looks of a test.
    int loads = 0;

    // Call it after a look and before the next one, with that look's records and signatures. What
    // an earlier look left is cleared first, so a folder that has gone does not linger in the
    // index.
    void keep(const QVariantList &looked, const QHash<QString, qint64> &fresh)
    {
        records.clear();
        index.rows.clear();
        for (const QVariant &r : looked) {
            const QVariantMap map = r.toMap();
            const QString path = map.value(QStringLiteral("path")).toString();
            records.insert(path, map);
            // The index holds little more than the track count; the full record is fetched through
            // load when a folder is reused.
            index.rows.insert(path, {map.value(QStringLiteral("tracks")).toInt(), false});
        }
        signatures = fresh;
        // The function captures this object, so the index must not be used after the Stored it
        // belongs to is gone. An unknown path gives an empty map.
        index.load = [this](const QString &path) {
            ++loads;
            return records.value(path);
        };
    }
};

} // namespace

// The first three tests feed plain values to single helper functions. The others write small music
// folders into a temporary directory and run Library::scanFolder() on them, checking the records,
// the folder signatures and the statistics it hands back.
class TestScanFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanedTrackTitles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("album");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("expected");
        // Artist, album and number are taken off the front one after another, which leaves "Song".
        QTest::newRow("artist, album and number in front") << "Artist - Album - 03 - Song" << "Album" << "Artist" << "Song";
        QTest::newRow("disc and number") << "CD2 - 05. Night Drive" << "Other" << "Someone" << "Night Drive";
        QTest::newRow("disc mark in lower case") << "disc 1 - Song" << "" << "" << "Song";
        QTest::newRow("disk mark and a colon") << "Disk 2: Song" << "" << "" << "Song";
        // "Disc" is a mark only when a number follows; here letters do, so the word stays whole.
        QTest::newRow("a word that begins like a disc mark") << "Discovery" << "" << "" << "Discovery";
        QTest::newRow("bracketed number") << "[07] Lullaby" << "" << "" << "Lullaby";
        // Taking the album name off would leave "(Live)", a remark and no title, so the whole
        // title is kept.
        QTest::newRow("what is left would be a remark") << "Album - (Live)" << "Album" << "" << "Album - (Live)";
        QTest::newRow("nothing but a number left") << "Album 12" << "Album" << "" << "Album 12";
        // Without "Artist - " the rest would be "Song)", a closing bracket that was never opened,
        // so nothing is taken off.
        QTest::newRow("unbalanced brackets left") << "Artist - Song)" << "" << "Artist" << "Artist - Song)";
        QTest::newRow("a number that is part of the title") << "1999" << "" << "" << "1999";
        // "AB" does match the album name, but at two letters a match may be chance, so it stays.
        QTest::newRow("short names are not taken off") << "AB - Song" << "AB" << "" << "AB - Song";
        // Names are compared in folded form, so an accent on either side does not matter; the
        // number behind the name goes as well.
        QTest::newRow("plain title, accented album") << "Cafe - 02 - Song" << "Caf\u00e9" << "" << "Song";
        QTest::newRow("accented title, plain album") << "Caf\u00e9 - Song" << "Cafe" << "" << "Song";
        // "Straße" has 6 letters and its folded form "strasse" has 7. The cut must be measured on
        // the title as written, since the folded length would be one too many.
        QTest::newRow("a letter that folds into two") << "Stra\u00dfe - Song" << "Strasse" << "" << "Song";
    }
    void cleanedTrackTitles()
    {
        QFETCH(QString, title);
        QFETCH(QString, album);
        QFETCH(QString, artist);
        QFETCH(QString, expected);
        // The title goes in as written, while album and artist are expected already folded.
        QCOMPARE(scan::cleanTrackTitle(title, Library::fold(album), Library::fold(artist)), expected);
    }

    void discsFromFileNames_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("discs"); // empty: no "disc" set
        QTest::addColumn<bool>("several");
        QTest::newRow("two discs") << QStringList{"Album CD1 - 01.flac", "Album CD1 - 02.flac", "Album CD2 - 01.flac"}
                                   << QList<int>{1, 1, 2} << true;
        // The names do show two discs, so the answer is true, but one file cannot be placed, so no
        // track gets a disc number.
        QTest::newRow("one file without a marker") << QStringList{"Album CD1 - 01.flac", "Album - 02.flac", "Album CD2 - 01.flac"}
                                                   << QList<int>{} << true;
        // "Disc 1" and "Disc 01" are the same number, so there is one disc and nothing to mark.
        QTest::newRow("one disc only") << QStringList{"Disc 1 - 01.flac", "Disc 01 - 02.flac"} << QList<int>{} << false;
        // The "cd" here is the end of a longer word, so the digit after it is not a disc number.
        QTest::newRow("a word that only ends in cd") << QStringList{"abcd1.flac", "abcd2.flac"} << QList<int>{} << false;
    }
    void discsFromFileNames()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<int>, discs);
        QFETCH(bool, several);
        QVariantList tracks;
        for (const QString &name : names)
            tracks << QVariantMap{{"path", "/m/a/" + name}};
        // The tracks are changed in place, and the return value tells whether the names show more
        // than one disc.
        QCOMPARE(scan::applyFileNameDiscs(tracks), several);
        for (int i = 0; i < tracks.size(); ++i) {
            const QVariantMap entry = tracks.at(i).toMap();
            // Looks for the key itself, because reading a missing "disc" as a number would give 0
            // and hide the difference.
            if (discs.isEmpty())
                QVERIFY(!entry.contains("disc"));
            else
                QCOMPARE(entry.value("disc").toInt(), discs.at(i));
        }
    }

    void albumVotes_data()
    {
        QTest::addColumn<QList<int>>("counts"); // per album "Album A", "Album B", ...
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("mixtape");
        // Twelve albums with one file each: none leads and the folder name contains none of them,
        // so it is a mixtape with no album title.
        QTest::newRow("twelve albums, folder names none") << QList<int>(12, 1) << "Summer drive" << "" << true;
        // Album A has 4 of the 6 files, enough to name the folder although a second album is
        // present.
        QTest::newRow("four of six dominate") << QList<int>{4, 2} << "x" << "Album A" << false;
        // Four albums tie at 2 of 8 files. The folder name contains "Album C", which settles it
        // and keeps the folder from being a mixtape.
        QTest::newRow("folder named after one of four") << QList<int>{2, 2, 2, 2} << "Best of Album C" << "Album C" << false;
    }
    void albumVotes()
    {
        QFETCH(QList<int>, counts);
        QFETCH(QString, folderName);
        QFETCH(QString, title);
        QFETCH(bool, mixtape);
        scan::FolderTally tally;
        for (int i = 0; i < counts.size(); ++i) {
            const QString name = QStringLiteral("Album ") + QChar('A' + i);
            // Both tables are keyed by the lower-case name, and the spellings table leads back to
            // the name as written, which is what the title is compared with.
            tally.albumCounts.insert(name.toLower(), counts.at(i));
            tally.albumSpellings.insert(name.toLower(), name);
            tally.filesWithAlbum += counts.at(i);
        }
        tally.audioFiles = tally.filesWithAlbum;
        QString found = scan::majorityAlbumTitle(tally);
        // Takes the majority title by pointer and may change it, so this call comes after
        // majorityAlbumTitle() and `found` is compared only afterwards.
        QCOMPARE(scan::isMixtapeFolder(tally, folderName, &found), mixtape);
        QCOMPARE(found, title);
    }

    void taggedAlbumCueSheetAndMixtape()
    {
        QTemporaryDir temp;
        const QString root = temp.path() + "/Music";
        const QString album = root + "/Nightfall/Blue Hours";
        QVERIFY(test::makeTaggedFlac(album + "/01 Dawn.flac", "Blue Hours", "Nightfall", "Dawn", "Jazz"));
        // The file name repeats artist, album and number in front of the title, but none of that
        // may reach the record: the track is expected as "Dusk".
        QVERIFY(test::makeTaggedFlac(album + "/02 Nightfall - Blue Hours - 02 - Dusk.flac", "Blue Hours", "Nightfall", "Dusk", "Jazz"));

        const QString mix = root + "/Road mix";
        // Twelve different albums, Record A to Record L, by five artists, since i % 5 runs from 0
        // to 4. That is why mixArtists is expected to be 5 and not 12.
        for (int i = 0; i < 12; ++i)
            QVERIFY(test::makeTaggedFlac(mix + QString("/%1 song.flac").arg(i + 1, 2, 10, QChar('0')),
                               QString("Record %1").arg(QChar('A' + i)), QString("Band %1").arg(i % 5), "Song"));

        const QString single = root + "/Live at the Hall";
        // The audio file has empty tags, so title, artist, genre and tracks of this record can
        // come from the cue sheet alone.
        QVERIFY(test::makeTaggedFlac(single + "/whole.flac", "", "", "", "", 3.0));
        // Cue times are minutes, seconds and frames, so the three tracks start at 0, 1 and 2
        // seconds of the one file.
        QVERIFY(test::writeFile(single + "/whole.cue",
                                "PERFORMER \"The Trio\"\nTITLE \"Live at the Hall\"\nREM GENRE Blues\n"
                                "FILE \"whole.flac\" WAVE\n"
                                "  TRACK 01 AUDIO\n    TITLE \"Opening\"\n    INDEX 01 00:00:00\n"
                                "  TRACK 02 AUDIO\n    TITLE \"Middle\"\n    INDEX 01 00:01:00\n"
                                "  TRACK 03 AUDIO\n    TITLE \"Closing\"\n    INDEX 01 00:02:00\n"));

        Library library;
        library.waitForTidy();
        QHash<QString, qint64> fresh;
        Library::ScanStats stats;
        // Without a reuse index and stored signatures there is nothing to compare with, so all
        // three folders are read and counted as made.
        const QVariantList records = library.scanFolder(root, "Unspecified", nullptr, nullptr, &fresh, &stats, nullptr, nullptr);
        QCOMPARE(records.size(), 3);
        QCOMPARE(stats.made, 3);

        const QVariantMap tagged = recordAt(records, album);
        QCOMPARE(tagged.value("title").toString(), QString("Blue Hours"));
        QCOMPARE(tagged.value("artist").toString(), QString("Nightfall"));
        QCOMPARE(tagged.value("genre").toString(), QString("Jazz"));
        QCOMPARE(tagged.value("tracks").toInt(), 2);
        QCOMPARE(tagged.value("badge").toString(), QString("44.1kHz"));
        QCOMPARE(trackTitles(tagged), (QStringList{"Dawn", "Dusk"}));
        // For a folder with several tracks the signature is its modification time as it stands;
        // secondLookReusesWithoutOpening() shows the single-track case.
        QCOMPARE(fresh.value(album), scan::folderModifiedMs(album));
        QVERIFY(!tagged.value("base").toString().isEmpty());

        const QVariantMap tape = recordAt(records, mix);
        QVERIFY(tape.value("mixtape").toBool());
        QCOMPARE(tape.value("mixArtists").toInt(), 5);
        // No one artist stands for a mixtape, so the field is empty, and the title falls back to
        // the folder's name.
        QCOMPARE(tape.value("artist").toString(), QString());
        QCOMPARE(tape.value("title").toString(), QString("Road mix"));
        QCOMPARE(tape.value("tracks").toInt(), 12);

        const QVariantMap live = recordAt(records, single);
        QCOMPARE(live.value("title").toString(), QString("Live at the Hall"));
        QCOMPARE(live.value("artist").toString(), QString("The Trio"));
        QCOMPARE(live.value("genre").toString(), QString("Blues"));
        QCOMPARE(trackTitles(live), (QStringList{"Opening", "Middle", "Closing"}));
        QVERIFY(!live.value("tracklist").toList().first().toMap().contains("disc"));
    }

    void secondLookReusesWithoutOpening()
    {
        QTemporaryDir temp;
        const QString root = temp.path() + "/Music";
        const QString a = root + "/Alpha", b = root + "/Beta", one = root + "/Single";
        QVERIFY(test::makeTaggedFlac(a + "/01.flac", "Alpha", "Ann", "One"));
        QVERIFY(test::makeTaggedFlac(a + "/02.flac", "Alpha", "Ann", "Two"));
        QVERIFY(test::makeTaggedFlac(b + "/01.flac", "Beta", "Ben", "One"));
        QVERIFY(test::makeTaggedFlac(b + "/02.flac", "Beta", "Ben", "Two"));
        QVERIFY(test::makeTaggedFlac(one + "/01.flac", "Single", "Sam", "Only"));
        // A fixed time, 30 * 86400 = 2592000 seconds back, that can be set again after the
        // contents change, so the folders look untouched to the second look.
        const time_t monthAgo = time(nullptr) - 30 * 86400;
        for (const QString &f : {a, b, one})
            QVERIFY(setFolderTime(f, monthAgo));

        Library library;
        library.waitForTidy();
        Stored stored;
        // The index has no rows yet, so the first look has nothing to reuse and must make all
        // three records.
        stored.index.load = [](const QString &) { return QVariantMap(); };
        QHash<QString, qint64> fresh;
        Library::ScanStats first;
        QVariantList records = library.scanFolder(root, "Unspecified", &stored.index, &stored.signatures, &fresh, &first,
                                                  nullptr, nullptr);
        QCOMPARE(first.made, 3);
        // A folder with a single track gets its time plus one as signature, which sets it apart
        // from a folder with several tracks and the same time.
        QCOMPARE(fresh.value(one), scan::folderModifiedMs(one) + 1);
        QCOMPARE(fresh.value(a), scan::folderModifiedMs(a));
        stored.keep(records, fresh);

        // The music files are taken away behind the folders' backs (their times put back): a look
        // that opened any file would find nothing to read and make no record of that folder.
        QDir(a).removeRecursively();
        QDir(one).removeRecursively();
        // The extra folder is made and later removed inside Alpha, so Alpha's listing changes
        // while its time is put back.
        QDir().mkpath(a + "/keep");
        QDir().mkpath(one);
        QVERIFY(test::writeFile(a + "/01.flac", "not music"));
        QVERIFY(test::writeFile(one + "/01.flac", "not music"));
        for (const QString &f : {a, one})
            QVERIFY(setFolderTime(f, monthAgo));
        QDir(a + "/keep").removeRecursively();
        // Removing "keep" has just moved Alpha's time again, so it needs setting once more, after
        // the last change inside it.
        QVERIFY(setFolderTime(a, monthAgo));

        // Emptied so that the comparison with the stored signatures below sees what the second
        // look wrote and nothing left from the first.
        fresh.clear();
        Library::ScanStats second;
        records = library.scanFolder(root, "Unspecified", &stored.index, &stored.signatures, &fresh, &second, nullptr, nullptr);
        QCOMPARE(second.reused, 3);
        QCOMPARE(second.made, 0);
        // One fetch for each of the three reused folders.
        QCOMPARE(stored.loads, 3);
        QCOMPARE(recordAt(records, a).value("title").toString(), QString("Alpha"));
        // Alpha now holds one file that is no music, yet the record still has its 2 tracks: an
        // unchanged signature is enough, and the files are not consulted.
        QCOMPARE(recordAt(records, a).value("tracks").toInt(), 2);
        QCOMPARE(recordAt(records, one).value("artist").toString(), QString("Sam"));
        // Reused folders must hand their signatures on unchanged, or the next look would read them
        // all again.
        QCOMPARE(fresh, stored.signatures);

        // Touching Beta reads Beta alone again.
        QVERIFY(test::makeTaggedFlac(b + "/03.flac", "Beta", "Ben", "Three"));
        // 60 seconds later than the stored time, so Beta's signature differs while the other two
        // still match.
        QVERIFY(setFolderTime(b, monthAgo + 60));
        stored.keep(records, fresh);
        fresh.clear();
        Library::ScanStats third;
        records = library.scanFolder(root, "Unspecified", &stored.index, &stored.signatures, &fresh, &third, nullptr, nullptr);
        QCOMPARE(third.reused, 2);
        QCOMPARE(third.made, 1);
        QCOMPARE(recordAt(records, b).value("tracks").toInt(), 3);
        QCOMPARE(recordAt(records, a).value("tracks").toInt(), 2);
        QCOMPARE(recordAt(records, a).value("title").toString(), QString("Alpha"));
    }

    void folderBeingCopiedWaitsAtTheDoor()
    {
        QTemporaryDir temp;
        const QString root = temp.path() + "/Music";
        const QString album = root + "/Arriving";
        QVERIFY(test::makeTaggedFlac(album + "/01.flac", "Arriving", "Ann", "One", QString(), 4.0));
        const QString big = album + "/01.flac";
        const qint64 size = QFileInfo(big).size();
        // The door probes large files only, so a smaller fixture would pass without being looked
        // into and the test would prove nothing.
        QVERIFY2(size > 65535, "the fixture must be large enough to be probed");
        // Overwrites 4096 bytes with zeros, as a stretch not copied yet. For a file of 65536 bytes
        // they would start at 26214 and end at 30310, well inside it, so its length and its
        // beginning give nothing away.
        QVERIFY(test::patchFile(big, size * 2 / 5, QByteArray(4096, '\0')));

        Library library;
        library.waitForTidy();
        Library::ReuseIndex empty;
        QHash<QString, qint64> stored, fresh;
        Library::ScanStats stats;
        QVariantList records = library.scanFolder(root, "Unspecified", &empty, &stored, &fresh, &stats, nullptr, nullptr);
        QVERIFY(records.isEmpty());
        // Without a signature the folder cannot pass as unchanged in the next look, so it is
        // examined again.
        QVERIFY(!fresh.contains(album));
        QCOMPARE(stats.arriving, 1);
        QCOMPARE(stats.arrivingAll.size(), 1);
        QCOMPARE(stats.arrivingAll.first().first, album);
        // Each entry pairs the folder with the name of the file that held it back.
        QCOMPARE(stats.arrivingAll.first().second, QString("01.flac"));

        // Whole now: it comes in and is told as arrived.
        QVERIFY(test::makeTaggedFlac(big, "Arriving", "Ann", "One", QString(), 4.0));
        // The folders an earlier look held back. Passing them in is what lets this look report
        // Arriving in cameIn, not just as one more new record.
        const QSet<QString> arriving{album};
        Library::ScanStats later;
        records = library.scanFolder(root, "Unspecified", &empty, &stored, &fresh, &later, &arriving, nullptr);
        QCOMPARE(records.size(), 1);
        QCOMPARE(later.arriving, 0);
        QCOMPARE(later.cameIn, QStringList{album});
        // The map was not emptied in between, but the first look was shown to leave this folder
        // out, so the entry comes from the second one.
        QVERIFY(fresh.contains(album));
    }

    void brokenAndVanishedFiles()
    {
        QTemporaryDir temp;
        const QString root = temp.path() + "/Music";
        const QString broken = root + "/Broken";
        QVERIFY(test::makeTaggedFlac(broken + "/01 Good.flac", "Broken", "Ann", "Good"));
        // It begins with the marker of a FLAC file, and 300 bytes that make no sense follow, so a
        // check of the first four bytes would accept it.
        QVERIFY(test::writeFile(broken + "/02 Garbage.flac", QByteArray("fLaC") + QByteArray(300, '\x7f')));
        QVERIFY(test::makeTaggedFlac(broken + "/03 Cut.flac", "Broken", "Ann", "Cut", QString(), 1.0));
        // Cut to 200 bytes after being written whole, so the file starts properly and then ends
        // too early.
        QVERIFY(test::truncateFile(broken + "/03 Cut.flac", 200));
        const QString gone = root + "/Gone";
        QVERIFY(test::makeTaggedFlac(gone + "/01.flac", "Gone", "Ben", "One"));

        Library library;
        library.waitForTidy();
        scan::Walked walked;
        // The walk is done apart from the scan so that the disk can change between the two; the
        // scan then works from a list that is no longer true for Gone.
        QVERIFY(scan::walkFolder(&library, root, walked));
        QVERIFY(QDir(gone).removeRecursively());
        QVERIFY(QDir().mkpath(gone)); // emptied between the walk and the read

        QHash<QString, qint64> fresh;
        Library::ScanStats stats;
        const QVariantList records =
            library.scanFolder(root, "Unspecified", nullptr, nullptr, &fresh, &stats, nullptr, &walked);
        // The scan empties the list it was given, so a walk serves for one scan and the next one
        // needs a new walk.
        QVERIFY(walked.folders.isEmpty());
        QCOMPARE(records.size(), 1);
        const QVariantMap record = records.first().toMap();
        QCOMPARE(record.value("title").toString(), QString("Broken"));
        QCOMPARE(record.value("artist").toString(), QString("Ann"));
        // The broken files stay in the tracklist. The garbage one has no readable tags, so its
        // title comes from the file name without the number.
        QCOMPARE(trackTitles(record), (QStringList{"Good", "Garbage", "Cut"}));
        // The emptied folder gives no record and is kept for the commit as it was.
        QVERIFY(!fresh.contains(gone));
        QVERIFY(library.look().unreadableFolders().contains(gone));
    }
};

VELMORA_TEST_MAIN(TestScanFolder)
#include "tst_scanfolder.moc"
