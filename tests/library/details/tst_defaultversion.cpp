/*
 * Checks how one folder of an album family is chosen as the default, and the facts that choice
 * rests on. The first tables cover plain functions that read seconds, sounds and format out of a
 * badge and a track list's JSON. The last one writes whole families into the library's database,
 * asks for the default with its way and reason number, then checks which folder a tile opens.
 * Every data row gets fresh library files and a new Library, and the output probe, which is shared
 * by the whole process, is taken away after each.
 */
#include "library/details/defaultversion.h"
#include "library/details/versionfacts.h"
#include "library/library.h"
#include "records/recordsfolder.h"
#include "common/settings.h"
#include "libraryfixture.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>

#include <memory>

using namespace velmora;
using namespace velmora::family;
using namespace velmora::test::lib;

class TestDefaultVersion : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void facts_data();
    void facts();
    void badgeFormat_data();
    void badgeFormat();
    void defaultOfFamily_data();
    void defaultOfFamily();

private:
    std::unique_ptr<Library> m_lib;
    QTemporaryDir m_mountDir;
    QTemporaryDir m_data;
};

// Runs once, ahead of the first init, so the mounts and the data folder are already redirected to
// temporary places when a Library is first built.
void TestDefaultVersion::initTestCase()
{
    useRootOnlyMounts(m_mountDir);
    mb::setDataDir(m_data.path());
}

// Qt Test calls this before each data row, not just each test function. The old files are removed
// before the new Library is built, so families of an earlier row can't join in under the same
// 'rg:1'.
void TestDefaultVersion::init()
{
    removeLibraryFiles();
    Settings().clear();
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
}

void TestDefaultVersion::cleanup()
{
    // The probe is cleared here and not at the end of the test, because a failing QCOMPARE returns
    // from the test function at once while cleanup still runs.
    setOutputProbe({});
    m_lib.reset();
}

// What a badge and a track list tell: the seconds, the number of sounds and whether a DVD-Audio
// record can play.
void TestDefaultVersion::facts_data()
{
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QString>("tracks");
    QTest::addColumn<QList<int>>("seconds");
    QTest::addColumn<int>("ways");
    QTest::addColumn<bool>("lacksStreams");

    // 4:05 is 4 * 60 + 5 = 245 and 1:02:03 is 3600 + 120 + 3 = 3723. The track without a time
    // gives 0 and keeps its place, so the seconds stay in step with the tracks.
    QTest::newRow("minutes, hours and no time") << "CD" << R"([{"time":"4:05"},{"time":"1:02:03"},{}])"
                                                << QList<int>{245, 3723, 0} << 1 << false;
    QTest::newRow("not a JSON array") << "CD" << "{}" << QList<int>{} << 1 << false;
    QTest::newRow("SACD with stereo and surround") << "SACD" << R"([{"time":"1:00","hasStereo":true,"mchChannels":6}])"
                                                   << QList<int>{60} << 2 << false;
    QTest::newRow("SACD with surround only") << "SACD" << R"([{"time":"1:00","mchChannels":6}])" << QList<int>{60} << 1
                                             << false;
    // The badge decides how channels are read: six channels under a sample rate badge add no
    // second sound.
    QTest::newRow("a plain folder's six channels are one sound") << "96kHz" << R"([{"time":"1:00","channels":6}])"
                                                                 << QList<int>{60} << 1 << false;
    QTest::newRow("Blu-ray counted by its ways") << "Blu-ray" << R"([{"time":"1:00","ways":3}])" << QList<int>{60} << 3
                                                 << false;
    // With neither channels nor hasStereo beside the dvda flag, the record counts as lacking
    // streams, yet it still has one way.
    QTest::newRow("DVD-Audio without stream facts") << "DVD-Audio" << R"([{"time":"1:00","dvda":true}])"
                                                    << QList<int>{60} << 1 << true;
    // The two facts sit on different tracks, so the ways are gathered over the whole list: six
    // channels from the first and stereo from the second make 2.
    QTest::newRow("DVD-Audio with six channels and stereo")
        << "DVD-Audio" << R"([{"time":"1:00","dvda":true,"channels":6},{"time":"1:00","hasStereo":true}])"
        << QList<int>{60, 60} << 2 << false;
}

void TestDefaultVersion::facts()
{
    QFETCH(QString, badge);
    QFETCH(QString, tracks);
    QFETCH(QList<int>, seconds);
    QFETCH(int, ways);
    QFETCH(bool, lacksStreams);
    QCOMPARE(tracklistSecondsOf(tracks), seconds);
    QCOMPARE(wayCount(badge, tracks), ways);
    QCOMPARE(dvdaLacksStreams(tracks), lacksStreams);
}

void TestDefaultVersion::badgeFormat_data()
{
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QString>("format"); // dsd rate bits lossless class
    QTest::newRow("lossy in any case, trimmed") << " mp3 " << "0 44100 16 0 1";
    QTest::newRow("DSD256") << "DSD256" << "1 11289600 1 1 7";
    // The upper end of the range counts: 128 * 44100 = 5644800.
    QTest::newRow("DSD range takes its top") << QStringLiteral("DSD64\u2013128") << "1 5644800 1 1 6";
    // Without a number the badge still says DSD, with one bit, but the rate is 0 and so is the
    // class.
    QTest::newRow("DSD followed by letters") << "DSDx" << "1 0 1 1 0";
    QTest::newRow("48 kHz") << "48kHz" << "0 48000 16 1 1";
    // 48000 gives 16 bits and anything this little above it gives 24, while the rate class stays
    // 1.
    QTest::newRow("48.1 kHz") << "48.1kHz" << "0 48100 24 1 1";
    QTest::newRow("352.8 kHz") << "352.8kHz" << "0 352800 24 1 5";
    QTest::newRow("SACD") << "SACD" << "1 2822400 1 1 4";
    QTest::newRow("unknown") << "Tape" << "0 0 0 1 0";
}

void TestDefaultVersion::badgeFormat()
{
    QFETCH(QString, badge);
    QFETCH(QString, format);
    const BadgeFormat f = formatFromBadge(badge);
    // The five facts are joined into one text so that a failure prints them all together.
    QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5").arg(int(f.dsd)).arg(f.rate).arg(f.bits).arg(int(f.lossless))
                 .arg(rateClass(f.dsd, f.rate)),
             format);
}

// Each row writes a family of folders ("dir badge firstSeen [star[:way]] [sig] [part first/of]")
// and names the default, its way and the reason.
void TestDefaultVersion::defaultOfFamily_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<int>("probe"); // 0 none, 1 plays up to 96 kHz natively
    QTest::addColumn<QString>("expected");

    // Expected reads "dir|way|reason". The way is empty where no particular one is chosen.
    QTest::newRow("one folder") << QStringList{"/a CD 1"} << 0 << "/a||0";
    QTest::newRow("the one added last") << QStringList{"/a CD 1", "/b CD 2"} << 0 << "/b||8";
    QTest::newRow("a star beats hi-res") << QStringList{"/a CD 1 star", "/b 192kHz 2"} << 0 << "/a||1";
    // "old" stores the star with the signature "other", while the folder's release is 'rel'. The
    // star is dropped and the rate decides, hence reason 7 and not 1.
    QTest::newRow("a star of another release is ignored") << QStringList{"/a CD 1 star old", "/b 192kHz 2"} << 0
                                                         << "/b||7";
    QTest::newRow("a starred surround area") << QStringList{"/s SACD 1 star:sacd/1", "/b CD 2"} << 0 << "/s|sacd/1|1";
    // Way sacd/9 doesn't exist in the two-way SACD list, so the star still wins with reason 1 but
    // falls back to sacd/0.
    QTest::newRow("a star on a way the folder lacks takes its first")
        << QStringList{"/s SACD 1 star:sacd/9", "/b CD 2"} << 0 << "/s|sacd/0|1";
    // Probe 1 refuses 192 kHz, so the lower rate wins with reason 5. The next row has the same
    // folders without a probe and turns out the other way.
    QTest::newRow("what the output plays beats rate") << QStringList{"/a 96kHz 1", "/b 192kHz 1"} << 1 << "/a||5";
    QTest::newRow("without a probe the rate decides") << QStringList{"/a 96kHz 1", "/b 192kHz 1"} << 0 << "/b||7";
    QTest::newRow("DSD64 beats 192 kHz") << QStringList{"/a 192kHz 1", "/d DSD64 1"} << 0 << "/d||7";
    // The dashes hold the places of star and signature so that the part lands in the sixth word.
    // The discs were added later than /w, yet missing disc three makes /w the default.
    QTest::newRow("two discs of three are incomplete")
        << QStringList{"/d1 CD 5 - - 1/3", "/d2 CD 5 - - 2/3", "/w CD 1"} << 0 << "/w||3";
    // A complete set is represented by its first disc, /d1.
    QTest::newRow("three discs of three are complete")
        << QStringList{"/d1 CD 5 - - 1/3", "/d2 CD 5 - - 2/3", "/d3 CD 5 - - 3/3", "/w CD 1"} << 0 << "/d1||10";
    // /b is written first, so the answer /a can't come from the order of insertion.
    QTest::newRow("nothing but the name") << QStringList{"/b CD 1", "/a CD 1"} << 0 << "/a||10";
}

void TestDefaultVersion::defaultOfFamily()
{
    QFETCH(QStringList, folders);
    QFETCH(int, probe);
    QFETCH(QString, expected);
    for (const QString &spec : folders) {
        const QStringList f = spec.split(' ');
        const QString dir = f[0], badge = f[1];
        // An SACD gets two sounds, which gives the rows the ways sacd/0 and sacd/1 to name. Both
        // lists have two tracks to agree with the track_count of 2 stored below.
        const QString tracks = badge == "SACD" ? R"([{"time":"1:00","hasStereo":true,"mchChannels":6},{"time":"1:00"}])"
                                               : R"([{"time":"1:00"},{"time":"1:00"}])";
        run("INSERT INTO albums(dir, mtime, badge, tracklist, track_count, family, first_seen) VALUES(?, 1, ?, ?, 2, 'rg:1', ?)",
            {dir, badge, tracks, f[2].toLongLong()});
        // These values stand for a folder that isn't part of a set. For "2/3" they become 2 and 3,
        // and the same number is stored as first and last part because each folder holds one disc.
        int first = -1, of = 0;
        if (f.size() > 5) {
            first = f[5].section('/', 0, 0).toInt();
            of = f[5].section('/', 1, 1).toInt();
        }
        // The mbid 'rel' is what a star's signature has to match, and work_id repeats the family
        // key of the albums row.
        run("INSERT INTO enrich_album(dir, mbid, mb_status, work_id, part_first, part_last, part_of, part_from, derived_from) "
            "VALUES(?, 'rel', 'MB_OK', 'rg:1', ?, ?, ?, 'id', 'id')", {dir, first, first, of});
        if (f.size() > 3 && f[3].startsWith("star")) {
            // "star:sacd/1" gives "sacd/1". A bare "star" gives an empty text, which is stored as
            // a typed NULL so that no way is named.
            const QString way = f[3].section(':', 1);
            run("INSERT INTO listener_version(dir, starred, starred_way, sig) VALUES(?, 0, ?, ?)",
                {dir, way.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : way, f.size() > 4 && f[4] == "old" ? "other" : "rel"});
        }
    }
    // Stays an empty function for probe 0. For probe 1 it refuses all DSD and any rate above
    // 96000.
    OutputProbe asked;
    if (probe == 1)
        asked = [](bool dsd, int rate, int, int, bool *) { return !dsd && rate <= 96000; };
    QSqlDatabase db = gui();
    const DefaultVersionAnswer a = defaultVersion(db, "rg:1", asked);
    QVERIFY(a.found);
    QCOMPARE(QStringLiteral("%1|%2|%3").arg(a.dir, a.wayKey).arg(a.reason), expected);

    // A tile of another whole folder of the family opens the default, asked through the installed probe.
    // A whole folder opens only a whole default.
    setOutputProbe(asked);
    // A folder is whole when its row has no sixth word, the same test that decides above whether a
    // part is stored.
    const auto whole = [&](const QString &dir) {
        for (const QString &spec : folders) {
            if (spec.section(' ', 0, 0) == dir)
                return spec.split(' ').size() <= 5;
        }
        return false;
    };
    // Part folders are skipped. In the row with three complete discs the default /d1 is a part, so
    // the tile of /w must open /w itself.
    for (const QString &spec : folders) {
        const QString dir = spec.section(' ', 0, 0);
        if (whole(dir))
            QCOMPARE(versionToOpenFor(db, dir, "rg:1"), whole(a.dir) ? a.dir : dir);
    }
}

VELMORA_TEST_MAIN(TestDefaultVersion)
#include "tst_defaultversion.moc"
