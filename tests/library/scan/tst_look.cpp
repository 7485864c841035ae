// Whole looks over real music folders: what a look writes into library.db, what it reuses, what
// it holds at the door, what it keeps when a folder is not there, and how requests made while it
// runs are folded into one more look.
#include "library/schema/dbutil.h"
#include "library/jobs/launchtidy.h"
#include "library/library.h"
#include "common/loc.h"
#include "library/scan/lookchecks.h"
#include "library/scan/lookneighbours.h"
#include "library/scan/look.h"
#include "library/places/musicfolders.h"
#include "common/settings.h"
#include "audio/discs/bluray.h"
#include "audiofixtures.h"
#include "blurayfixture.h"
#include "discfixture.h"
#include "dsdfixture.h"
#include "dvdfixture.h"
#include "sacdfixture.h"
#include "udfwriter.h"
#include "libraryfixture.h"
#include "testmain.h"
#include "withoutdacoverride.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>
#include <utime.h>

using namespace velmora;

namespace {

// Every message logged from any thread while a Log lives.
std::mutex logMutex;
// Shared by every thread that logs, so it is touched only under logMutex. The lines outlive the
// Log that gathered them, until the next clear().
QStringList logLines;
// The handler that was in place before a Log was made. It is null until the first Log, and
// keepLine tests it before each use.
QtMessageHandler framework = nullptr;

// Called by Qt on whichever thread logs, including the look's own. Each line is kept for the
// checks, but just warnings and worse go on to the earlier handler, so ordinary progress lines do
// not fill the test's output. The lock covers the append alone and is released before the line is
// passed on.
void keepLine(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        std::lock_guard<std::mutex> lock(logMutex);
        logLines.append(text);
    }
    if (framework && type >= QtWarningMsg)
        framework(type, context, text);
}

// Installs keepLine for as long as it lives and puts the earlier handler back at the end. Keep to
// one at a time: a second one would store keepLine itself as the earlier handler, and a warning
// would then call keepLine without end.
struct Log
{
    Log()
    {
        // Cleared before the handler goes in, so nothing gathered by an earlier Log is counted in
        // this one.
        clear();
        framework = qInstallMessageHandler(keepLine);
    }
    ~Log() { qInstallMessageHandler(framework); }
    static void clear()
    {
        std::lock_guard<std::mutex> lock(logMutex);
        logLines.clear();
    }
    // Returns a copy, so the caller can go on reading while other threads log. The match is a
    // plain case-sensitive substring: "[scan] dirs=" finds the summary of ordinary looks, while "]
    // dirs=" also finds that of full ones, "[scan-full] dirs=".
    static QStringList lines(const QString &containing)
    {
        std::lock_guard<std::mutex> lock(logMutex);
        return logLines.filter(containing);
    }
};

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sets access and modification time to the same whole second. Call it after the last change inside
// the folder, since adding or removing an entry moves the folder's time to now.
bool setFolderTime(const QString &path, time_t when)
{
    struct utimbuf times;
    times.actime = times.modtime = when;
    return utime(QFile::encodeName(path).constData(), &times) == 0;
}

// A look is over once it has settled and the count of owed work after it has ended too; a
// request made in between waits its turn, which would skew what a test asks next.
bool lookOver(const Library &library, const QSignalSpy &settled, int count)
{
    // The count is the running total since the spy was made, so a test passes 1, 2, 3 for its
    // looks in turn. Waiting for at least that many and then asking for exactly that many makes
    // one look too many fail as well as one too few.
    return QTest::qWaitFor([&]() { return settled.count() >= count && !library.scanning(); }, 120000)
           && settled.count() == count;
}

// One library in a fresh home with one music folder, "<temp>/Music".
class Bench
{
public:
    // The fresh home is prepared before the music folder is made and before any Library exists, so
    // that nothing from an earlier test is read at opening.
    Bench()
    {
        test::lib::useRootOnlyMounts(m_temp);
        test::lib::startFromNothing();
        m_root = m_temp.path() + QStringLiteral("/Music");
        QDir().mkpath(m_root);
    }
    // The library ends here, while the temporary folder still exists; m_temp removes the folder
    // when it is destroyed afterwards.
    ~Bench()
    {
        m_library.reset();
    }

    QString root() const { return m_root; }
    QString path(const QString &relative) const { return m_root + QLatin1Char('/') + relative; }
    QString temp() const { return m_temp.path(); }

    // The library as the program opens it, with its first look of the run already over, so that
    // the looks a test asks for are its own and none folds into the launch's.
    Library &open()
    {
        // To open a second time, call close() first. The assignment builds the new Library before
        // it destroys the old one, so without close() two would be alive over the same database
        // for a moment.
        m_library = std::make_unique<Library>();
        m_library->waitForTidy();
        QSignalSpy settled(m_library.get(), &Library::scanSettled);
        m_library->scanOnceAfterFirstFrame();
        // The look and the count of owed work that follows it hold the same busy flag.
        if (!QTest::qWaitFor([this]() { return !m_library->scanning(); }, 120000))
            QTest::qFail("the library's first look of the run did not end within two minutes", __FILE__, __LINE__);
        // The reference is good until close() or the next open().
        return *m_library;
    }
    void close() { m_library.reset(); }
    // Adds the music folder, which asks for a look, and waits for that first look to end.
    bool addMusicFolder(const QSignalSpy &settled)
    {
        // The spy must be new, with nothing counted yet, because the wait is for exactly one
        // finished look.
        m_library->addFolder(m_root);
        return lookOver(*m_library, settled, 1);
    }
    Library &library() { return *m_library; }

    // The albums table as "folder below the music folder|title|artist|track count|mixtape".
    QStringList albums()
    {
        // Reads the table through the tests' own connection, not through the Library's memory, so
        // a comparison shows what was really written.
        QStringList rows;
        QSqlQuery q(test::lib::gui());
        q.exec(QStringLiteral("SELECT dir,title,artist,track_count,mixtape FROM albums ORDER BY dir"));
        while (q.next()) {
            // The table stores folders under keys. They are turned back into full paths here and
            // then made relative to the music folder, which gives rows like "Nightfall/Blue
            // Hours|Blue Hours|Nightfall|2|0" whatever the temporary folder is called.
            const QString full = loc::resolveKey(q.value(0).toString());
            rows << QStringLiteral("%1|%2|%3|%4|%5")
                        .arg(QDir(m_root).relativeFilePath(full), q.value(1).toString(), q.value(2).toString())
                        .arg(q.value(3).toInt())
                        .arg(q.value(4).toInt());
        }
        return rows;
    }

    // Three albums: a tagged one, a mixtape of twelve files and one on two disc folders; all
    // made a month ago so the door does not look inside them.
    bool makeThreeAlbums()
    {
        // Each step runs only if the ones before it worked, so the first failure stops the rest
        // and comes back as false.
        bool ok = test::makeTaggedFlac(path("Nightfall/Blue Hours/01 Dawn.flac"), "Blue Hours", "Nightfall", "Dawn")
                  && test::makeTaggedFlac(path("Nightfall/Blue Hours/02 Dusk.flac"), "Blue Hours", "Nightfall", "Dusk");
        // Twelve files with twelve album names, Record A to Record L, and five artists in turn,
        // Band 0 to Band 4. With no album or artist in common, the folder is expected to be stored
        // as a mixtape.
        for (int i = 0; ok && i < 12; ++i)
            ok = test::makeTaggedFlac(path(QStringLiteral("Road mix/%1 song.flac").arg(i + 1, 2, 10, QLatin1Char('0'))),
                            QStringLiteral("Record %1").arg(QChar('A' + i)), QStringLiteral("Band %1").arg(i % 5),
                            QStringLiteral("Song"));
        // Two folders of two tracks with the same album and artist tags. They end as one album at
        // "Double" with four tracks.
        for (const char *disc : {"CD1", "CD2"}) {
            for (int i = 1; ok && i <= 2; ++i)
                ok = test::makeTaggedFlac(path(QStringLiteral("Double/%1/0%2.flac").arg(QLatin1String(disc)).arg(i)), "Double",
                                "Pair", QStringLiteral("%1 part %2").arg(QLatin1String(disc)).arg(i));
        }
        // Folder times are set last, when all the files are in place, because each new file would
        // have moved them to now.
        const time_t monthAgo = time(nullptr) - 30 * 86400;
        for (const char *folder : {"Nightfall/Blue Hours", "Nightfall", "Road mix", "Double/CD1", "Double/CD2", "Double"})
            ok = ok && setFolderTime(path(QString::fromLatin1(folder)), monthAgo);
        return ok;
    }

private:
    QTemporaryDir m_temp;
    QString m_root;
    std::unique_ptr<Library> m_library;
};

// A music folder holding one disc of every kind the look reads, and a DVD-Video it refuses.
bool makeDiscShelf(const Bench &bench)
{
    using namespace velmora::test;
    // Every step is chained through this flag: once one fails, the later ones are not attempted
    // and the caller gets false.
    bool ok = true;
    // Audio-CD images of two tracks, described by a cue sheet, a CloneCD file and an Alcohol file.
    for (const char *folder : {"Cue Disc", "Ccd Disc", "Mds Disc"})
        ok = ok && QDir().mkpath(bench.path(QString::fromLatin1(folder)));
    // 9000 sectors at 75 a second make 120 seconds. The sheet starts the second track at 01:00:00,
    // which is sector 4500, so each track is one minute long.
    ok = ok && writeCdImage(bench.path("Cue Disc/Nightfall - Dark Side.bin"), 9000)
         && writeFile(bench.path("Cue Disc/Nightfall - Dark Side.cue"),
                      "FILE \"Nightfall - Dark Side.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                      "  TRACK 02 AUDIO\n    INDEX 01 01:00:00\n");
    // The same cut as the cue sheet, given in sectors: the second track at 4500 and the end at
    // 9000.
    ok = ok && writeCdImage(bench.path("Ccd Disc/Image.img"), 9000)
         && writeFile(bench.path("Ccd Disc/Image.ccd"),
                      "[Entry 0]\nPoint=1\nPLBA=0\n[Entry 1]\nPoint=2\nPLBA=4500\n[Entry 2]\nPoint=0xa2\nPLBA=9000\n");
    ok = ok && writeCdImage(bench.path("Mds Disc/Old Band - Third.mdf"), 9000)
         && writeFile(bench.path("Mds Disc/Old Band - Third.mds"),
                      mdsDescriptor({{1, 0, 0}, {2, 4500, 4500}, {0xA2, 9000, 0}}));

    // An SACD image with a stereo and a multichannel area.
    SacdSectors sacd;
    // The master names sectors 540 and 560 for the two areas, and the area tables are placed at
    // those same sectors further down. The numbers have to be changed together.
    sacd[510] = sacdMaster(540, 560);
    sacd[511] = sacdText("High Res", "Quartet");
    SacdAreaSpec two;
    two.trackAreaStart = 1000;
    two.trackAreaEnd = 3000;
    SacdTrackSpec first;
    // 900 sectors from 1000 end at 1900, exactly where the second track begins, so the tracks do
    // not overlap.
    first.startSector = 1000;
    first.sectorCount = 900;
    first.length[0] = 4;
    first.length[1] = 5;
    first.title = "Allegro";
    SacdTrackSpec second = first;
    second.startSector = 1900;
    // Left without a title on purpose: the look must then list it as "Track 2".
    second.title = "";
    two.tracks = {first, second};
    addSacdArea(sacd, 540, two);
    // A copy of the stereo area with the same two tracks, differing in its name and its six
    // channels. The record should therefore have two tracks that offer both kinds of sound, not
    // four tracks.
    SacdAreaSpec six = two;
    six.id = "MULCHTOC";
    six.channels = 6;
    addSacdArea(sacd, 560, six);
    // The file reaches past the tracks' last sector.
    ok = ok && QDir().mkpath(bench.path("Quartet - High Res"))
         && writeSacdImage(bench.path("Quartet - High Res/disc.iso"), sacd, 2048, 0, qint64(3001) * 2048);

    // A DVD-Audio image of three 24/96 LPCM tracks.
    ok = ok && QDir().mkpath(bench.path("Dvd")) &&
         writeLpcmDvdAudio(bench.path("Dvd/Pianist - Nocturnes DVD-Audio.iso"), {96000 * 3, 96000 * 2, 96000 * 2},
                           [](qint64 k, int c) { return quint32(k + c) & 0xFFFFFF; });

    // A DVD-Audio image of six channels of MLP in two tracks.
    const QString mlp = bench.temp() + QStringLiteral("/six.mlp");
    // The raw stream lies outside the music folder, so the look does not come across it as a file
    // of its own. It is opened only after makeMlp has written it, which the order inside the
    // condition ensures.
    QFile stream(mlp);
    ok = ok && makeMlp(mlp, 6, 48000, 4.5) && stream.open(QIODevice::ReadOnly) && QDir().mkpath(bench.path("Surround"))
         && writeMlpDvdAudio(bench.path("Surround/Band - Five One.iso"), mlpAccessUnits(stream.readAll()), {2880, 2520});
    // A video DVD alone in its folder: refused, with its reason.
    VtsSpec vts;
    vts.audio = {{0x00, 0x05}};
    vts.chains = {{1}};
    vts.chainSeconds = {600};
    vts.cellMs = {600000};
    vts.cellSectors = {{0, 9}};
    DvdImageSpec video;
    video.videoTs = {{"VTS_01_0.IFO", vtsIfo(vts)}, {"VTS_01_1.VOB", QByteArray(), 10 * 2048}};
    ok = ok && QDir().mkpath(bench.path("Film")) && writeDvdImage(bench.path("Film/film.iso"), video);

    // A Blu-ray folder and a Blu-ray UDF image, each one record of three chapters.
    const QByteArray mpls = mplsRecord({{"00001", 0, 30 * 60000}}, {0, 10 * 60000, 20 * 60000});
    const QByteArray clpi = clpiFile({{{0x1100, 0x80, 0x31, 5}, {0x1101, 0x83, 0x61, 5}}});
    ok = ok && writeBlurayFolder(bench.path("Orchestra - Live Night"), {{"00000", mpls}}, {{"00001", clpi}});
    // The image holds the same playlist and clip description as the folder above, so both must
    // read alike. The sound file is only filler of 5000 bytes.
    const UdfNode tree = udfDir(
        {}, {udfDir(QStringLiteral("BDMV"),
                    {udfDir(QStringLiteral("PLAYLIST"), {udfFile(QStringLiteral("00000.mpls"), mpls)}),
                     udfDir(QStringLiteral("CLIPINF"), {udfFile(QStringLiteral("00001.clpi"), clpi)}),
                     udfDir(QStringLiteral("STREAM"), {udfFile(QStringLiteral("00001.m2ts"), QByteArray(5000, 'm'))})})});
    UdfImageOptions options;
    options.metadataPartition = true;
    options.imageBytes = 64 << 20;
    ok = ok && QDir().mkpath(bench.path("Images")) && writeUdfImage(bench.path("Images/Choir - Vespers.iso"), tree, options);
    // Set after everything is written, so that these folders count as a month old and not as just
    // arriving.
    const time_t monthAgo = time(nullptr) - 30 * 86400;
    for (const char *folder : {"Cue Disc", "Ccd Disc", "Mds Disc", "Quartet - High Res", "Dvd", "Film", "Images", "Surround"})
        ok = ok && setFolderTime(bench.path(QString::fromLatin1(folder)), monthAgo);
    return ok;
}

// The rows in the order of their stored folders. The mixtape has an empty artist and ends in 1;
// the two disc folders of Double appear as a single row of four tracks.
const QStringList threeAlbums{QStringLiteral("Double|Double|Pair|4|0"),
                              QStringLiteral("Nightfall/Blue Hours|Blue Hours|Nightfall|2|0"),
                              QStringLiteral("Road mix|Road mix||12|1")};

} // namespace

// Each test that needs a library makes its own Bench, so no files or records pass from one to the
// next. The usual course is to write files, open the library, attach a spy to scanSettled, add the
// music folder and wait with lookOver; later changes are followed by another look and the next
// count. The two tests of scanListOf and keptFolders call those functions directly, without a
// library.
class TestLook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookFillsTheLibrary();
    void unchangedFoldersAreReused();
    void folderBeingCopiedWaitsAtTheDoor();
    void stopDuringTheWalkWritesNothing();
    void slowFolderLeftForNowKeepsItsRecords();
    void missingMusicFolderKeepsItsRecords_data();
    void missingMusicFolderKeepsItsRecords();
    void unreadableMusicFolderKeepsItsRecords();
    void namesNotInUtf8AreListedAsSkipped();
    void hugeTagsDoNotStopTheLook();
    void failedCommitEndsUnsaved();
    void requestsDuringALookFoldIntoOne();
    void lookWaitingForTheTidyStartsAsItEnds_data();
    void lookWaitingForTheTidyStartsAsItEnds();
    void noMusicFolders();
    void requestDuringDriveCheckWaitsForIt();
    void refusedRequests();
    void startOverForgetsVerdicts();
    void addRootReadsAtOnce();
    void joinedDiscsStayOneAlbum_data();
    void joinedDiscsStayOneAlbum();
    void discImagesFreezeNothing_data();
    void discImagesFreezeNothing();
    void everyKindOfDiscComesIn();
    void namesAndLengthsFromTheFiles();
    void restoredFileTagsLeaveTheLibrarysFix();
    void lookClearsWhatACutOffTagWriteLeft();
    void imagesNamedForTheirKindOrCutShort();
    void damagedSacdIsRefused();
    void rewrittenUnchangedRecordKeepsItsVerdict_data();
    void rewrittenUnchangedRecordKeepsItsVerdict();
    void rewrittenUnchangedMixtapeStaysAMixtape();
    void markedAlbumIsCheckedAgainWhenItsFileChanges();
    void scanList_data();
    void scanList();
    void keptFolders_data();
    void keptFolders();
};

void TestLook::lookFillsTheLibrary()
{
    Bench bench;
    QVERIFY(bench.makeThreeAlbums());
    Library &library = bench.open();
    // Made after the library is open, so the launch's own look is not among the lines counted
    // below.
    Log log;
    // What the look hands to the librarian: the records it found, by the keys the library stores.
    std::mutex foundMutex;
    QStringList found;
    scan::LookNeighbours neighbours;
    // The list is guarded because this may be called from a thread other than the test's.
    neighbours.organiseFound = [&](Library *, const QStringList &folders) {
        std::lock_guard<std::mutex> lock(foundMutex);
        found << folders;
    };
    scan::setLookNeighbours(neighbours);
    // Declared after the list and the mutex, so it runs before they are destroyed and no late call
    // can reach them. It also keeps the callback out of the tests that follow.
    const auto uninstall = qScopeGuard([] { scan::setLookNeighbours({}); });
    QSignalSpy settled(&library, &Library::scanSettled);
    QSignalSpy tick(&library, &Library::scanTickChanged);
    library.addFolder(bench.root()); // adding a music folder asks for a look
    QVERIFY(library.scanning());
    QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 1, 120000);
    // The first value of scanSettled tells whether the look was saved, the second whether it was
    // stopped. A finished look gives true and false, a stopped one false and true, a refused write
    // false and false.
    QCOMPARE(settled.at(0).at(0).toBool(), true);
    QCOMPARE(settled.at(0).at(1).toBool(), false);
    QTRY_VERIFY_WITH_TIMEOUT(!library.scanning(), 120000); // the count of owed work follows the look
    QVERIFY(library.look().lookFinishedOnce());
    QCOMPARE(library.scanPhase(), QString());
    QCOMPARE(library.scanEtaSec(), -1);

    QCOMPARE(bench.albums(), threeAlbums);
    QCOMPARE(library.albumCount(), 3);
    {
        std::lock_guard<std::mutex> lock(foundMutex);
        // The folders may be handed over in any order, so they are sorted to match the query,
        // which returns the stored keys in order.
        found.sort();
        QCOMPARE(found, test::lib::rowsOf(QStringLiteral("SELECT dir FROM albums ORDER BY dir"), {}, QString()));
    }
    // One announcement for the whole look, not one for each album. A look that changes nothing
    // makes none.
    QCOMPARE(tick.count(), 1);
    QCOMPARE(log.lines(QStringLiteral("[scan] dirs=")).size(), 1);
    QVERIFY(log.lines(QStringLiteral("[scan] dirs=")).first().contains(QStringLiteral(" albums=3 ")));
    // Counts folders with music in them, not albums: Blue Hours, Road mix, CD1 and CD2 make four,
    // while the albums table has three rows.
    QCOMPARE(test::lib::value("SELECT value FROM meta WHERE key='scan_album_dirs'").toInt(), 4);
    QVERIFY(library.folderInfo(bench.root()).value(QStringLiteral("connected")).toBool());

    // The commit leaves its write-ahead log to be copied once the records are shown; by the end
    // of the look the library file alone holds them.
    const QString alone = bench.temp() + QStringLiteral("/alone.db");
    QVERIFY(QFile::copy(libraryDbPath(), alone));
    {
        // The block ends the query and the database handle before removeDatabase is called; Qt
        // warns that the connection is still in use if either is alive then.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("alone"));
        db.setDatabaseName(alone);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM albums")) && q.next());
        QCOMPARE(q.value(0).toInt(), 3);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("alone"));

    // The program shows the same library the next time it starts.
    bench.close();
    Library &again = bench.open();
    QCOMPARE(again.albumCount(), 3);
    QCOMPARE(bench.albums(), threeAlbums);
}

void TestLook::unchangedFoldersAreReused()
{
    Bench bench;
    QVERIFY(bench.makeThreeAlbums());
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    library.addFolder(bench.root());
    QVERIFY(lookOver(library, settled, 1));
    QCOMPARE(bench.albums(), threeAlbums);

    // New tags in a file of an unchanged folder: a look that opened the file would read them.
    const time_t stamp = QFileInfo(bench.path("Nightfall/Blue Hours")).lastModified().toSecsSinceEpoch();
    for (const char *file : {"01 Dawn.flac", "02 Dusk.flac"})
        QVERIFY(test::runTool("metaflac", {"--remove-all-tags", "--set-tag=ALBUM=Renamed", "--set-tag=ARTIST=Other",
                                           bench.path("Nightfall/Blue Hours/") + file}));
    // Rewriting tags can move the folder's time, so the time noted before is put back. The folder
    // then looks untouched although the files in it differ.
    QVERIFY(setFolderTime(bench.path("Nightfall/Blue Hours"), stamp));

    Log log;
    QSignalSpy tick(&library, &Library::scanTickChanged);
    library.incrementalScan();
    QVERIFY(lookOver(library, settled, 2));
    QVERIFY(settled.at(1).at(0).toBool());
    // Together with the unchanged rows this shows the reuse: had the files been opened, the album
    // would now be called "Renamed".
    QCOMPARE(library.scanRead(), 0);
    QCOMPARE(bench.albums(), threeAlbums);
    // Split at blanks, the summary starts with "[scan]" and "dirs=", so fields 2 and 3 are the
    // reused and re-read counts.
    QCOMPARE(log.lines("[scan] dirs=").value(0).section(' ', 2, 3), QString("reused=3 re-read=0"));
    QCOMPARE(log.lines("unchanged records read on demand").size(), 1);
    QCOMPARE(tick.count(), 0); // nothing changed

    // Touching one folder has only that folder read again.
    QVERIFY(setFolderTime(bench.path("Nightfall/Blue Hours"), stamp + 60));
    Log::clear();
    library.incrementalScan();
    QVERIFY(lookOver(library, settled, 3));
    // Only now do the new tags come in, since the folder's time no longer matches the stored one.
    // The other two albums are still taken from the library.
    QCOMPARE(library.scanRead(), 1);
    QCOMPARE(log.lines("[scan] dirs=").value(0).section(' ', 2, 3), QString("reused=2 re-read=1"));
    QVERIFY(bench.albums().contains("Nightfall/Blue Hours|Renamed|Other|2|0"));
    QCOMPARE(tick.count(), 1);
}

void TestLook::folderBeingCopiedWaitsAtTheDoor()
{
    Bench bench;
    const QString folder = bench.path("Arriving");
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + "/01.wav";
    QVERIFY(test::makeWave(file, 3.0));
    // The second track starts as an exact copy of the first, so the two differ in nothing but the
    // damage done next.
    QVERIFY(test::runTool("cp", {file, folder + "/02.wav"}));
    // A block of zeros where the copy has not written yet.
    QFile whole(folder + "/02.wav");
    QVERIFY(whole.open(QIODevice::ReadOnly));
    // The whole content is kept so that the damaged stretch can be put back later, as a finished
    // copy would leave it.
    const QByteArray bytes = whole.readAll();
    whole.close();
    // A fifth of the way in lies well inside the sound of a three-second file, away from its
    // header.
    const qint64 at = bytes.size() / 5;
    QVERIFY(test::patchFile(folder + "/02.wav", at, QByteArray(4096, '\0')));

    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    library.addFolder(bench.root());
    QVERIFY(lookOver(library, settled, 1));
    QVERIFY(settled.at(0).at(0).toBool());
    // One unfinished file holds back the whole folder: the good first track does not come in as an
    // album of one. The table of waiting folders names the file to blame.
    QCOMPARE(bench.albums(), QStringList());
    QCOMPARE(test::lib::value("SELECT culprit FROM arriving").toString(), QString("02.wav"));
    QCOMPARE(library.arrivingCount(), 1);

    // The copy ends: the next look lets it in and clears the door.
    QVERIFY(test::patchFile(folder + "/02.wav", at, bytes.mid(at, 4096)));
    library.incrementalScan();
    QVERIFY(lookOver(library, settled, 2));
    QCOMPARE(bench.albums().size(), 1);
    QVERIFY(bench.albums().first().startsWith("Arriving|"));
    // Once the album is in, its row among the waiting folders must go too, or it would be shown in
    // both places.
    QCOMPARE(test::lib::value("SELECT COUNT(*) FROM arriving").toInt(), 0);
    QCOMPARE(library.arrivingCount(), 0);
}

void TestLook::stopDuringTheWalkWritesNothing()
{
    Bench bench;
    QVERIFY(test::makeTaggedFlac(bench.path("Kept/01.flac"), "Kept", "Someone", "One"));
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    library.addFolder(bench.root());
    QVERIFY(lookOver(library, settled, 1));
    const QStringList before = bench.albums();
    QCOMPARE(before.size(), 1);

    QVERIFY(test::makeTaggedFlac(bench.path("New/01.flac"), "New", "Someone", "One"));
    // One album is added and one taken away before the look, so a write of either kind would show
    // in the comparison below.
    QVERIFY(QFile::remove(bench.path("Kept/01.flac")));
    Log log;
    // The walk's first report comes from the look thread: stop right there.
    const auto stop = connect(&library, &Library::walking, &library, [&library]() { library.stopForNow(); },
                              Qt::DirectConnection);
    // The listener is connected directly, so it runs inside the look's thread at the first report.
    // Queued to this thread it could come after the walk had already ended.
    library.incrementalScan();
    QVERIFY(lookOver(library, settled, 2));
    disconnect(stop);
    QCOMPARE(settled.at(1).at(0).toBool(), false);
    QCOMPARE(settled.at(1).at(1).toBool(), true);
    // Both the removed album and the new one are absent from the result: a stopped look drops what
    // it has gathered instead of saving part of it.
    QCOMPARE(bench.albums(), before);
    QCOMPARE(log.lines("[scan] stopped after 0 folders — nothing written").size(), 1);
    QVERIFY(log.lines("[scan] dirs=").value(0).endsWith("  — STOPPED, nothing saved"));
    QTRY_VERIFY_WITH_TIMEOUT(!library.scanning(), 120000);
}

void TestLook::slowFolderLeftForNowKeepsItsRecords()
{
    Bench bench;
    const QString second = bench.temp() + "/Second";
    QVERIFY(test::makeTaggedFlac(bench.path("Old/01.flac"), "Old", "Someone", "One"));
    QVERIFY(test::makeTaggedFlac(second + "/Other/01.flac", "Other", "Someone", "One"));
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    // Each of the two added folders asks for a look. The second request comes while the first look
    // is busy and waits its turn, so two finished looks are expected.
    library.addFolder(bench.root());
    library.addFolder(second);
    QVERIFY(lookOver(library, settled, 2));
    QCOMPARE(bench.albums().size(), 2);

    QVERIFY(test::makeTaggedFlac(bench.path("New/01.flac"), "New", "Someone", "One"));
    QVERIFY(test::makeTaggedFlac(second + "/Newer/01.flac", "Newer", "Someone", "One"));
    // The listener answers the slow-folder question while the first music folder is walked.
    bool asked = false;
    // The look's thread is held until this has run in the test's thread, so the answer surely
    // arrives while the first folder is being walked. The flag limits it to the first report;
    // otherwise the second music folder would be left as well.
    const auto leave = connect(&library, &Library::walking, &library, [&library, &asked]() {
        if (asked)
            return;
        asked = true;
        library.thisRootLooksStuck();
        library.skipSlowRootForNow();
    }, Qt::BlockingQueuedConnection);
    Log log;
    library.incrementalScan();
    QVERIFY(lookOver(library, settled, 3));
    disconnect(leave);
    QVERIFY(settled.at(2).at(0).toBool());
    // The look still counts as saved. Leaving a folder narrows what is read, and the name of the
    // folder left is kept for the listener.
    QCOMPARE(library.lastScanSkipped(), QStringList{bench.root()});
    QCOMPARE(log.lines(bench.root() + " was left for now — its albums stay exactly as they were").size(), 1);
    const QStringList albums = bench.albums();
    QVERIFY(albums.contains("Old|Old|Someone|1|0"));
    // The new album in the folder that was left stays out until a later look, while the old one
    // keeps its record.
    QVERIFY(!albums.contains("New|New|Someone|1|0"));
    QCOMPARE(albums.filter("Newer|").size(), 1); // the other music folder was read
    QCOMPARE(library.leavingRoot(), QString());
}

// Both cases must end alike: the records are kept, whether nothing is found at the path or only
// music the library does not know.
void TestLook::missingMusicFolderKeepsItsRecords_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::newRow("the folder is not there (its drive is away)") << false;
    QTest::newRow("another folder stands in its place") << true;
}

void TestLook::missingMusicFolderKeepsItsRecords()
{
    QFETCH(bool, replaced);
    Bench bench;
    QVERIFY(test::makeTaggedFlac(bench.path("One/01.flac"), "One", "Someone", "One"));
    QVERIFY(test::makeTaggedFlac(bench.path("Two/01.flac"), "Two", "Someone", "One"));
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    library.addFolder(bench.root());
    QVERIFY(lookOver(library, settled, 1));
    const QStringList before = bench.albums();
    QCOMPARE(before.size(), 2);

    const QString away = bench.temp() + "/Away";
    // The whole folder is moved aside, with its files and their times, so it can be put back later
    // exactly as it was.
    QVERIFY(QDir().rename(bench.root(), away));
    // Writing this file creates the music folder again with one strange album in it. The folder
    // then exists and can be read, yet none of the stored albums is there.
    if (replaced)
        QVERIFY(test::makeTaggedFlac(bench.path("Stranger/01.flac"), "Stranger", "Nobody", "One"));
    Log log;
    // The notice to the listener travels by the same signal as a failed save, although this look
    // is saved.
    QSignalSpy notices(&library, &Library::saveFailed);
    library.incrementalScan();
    QVERIFY(lookOver(library, settled, 2));
    QVERIFY(settled.at(1).at(0).toBool());
    // In the replaced case this also shows that the stranger was not taken in: a folder that fails
    // the check is not read at all.
    QCOMPARE(bench.albums(), before);
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.at(0).at(0).toString(),
             QString("The folder at %1 does not hold your records right now. They are kept as they were.").arg(bench.root()));
    QCOMPARE(log.lines("holds none of the records known there — not read; they stay as they were").size(), 1);
    QVERIFY(!library.folderInfo(bench.root()).value("connected").toBool());

    // Back in its place: read as before, and reachable again.
    QVERIFY(QDir(bench.root()).removeRecursively());
    QVERIFY(QDir().rename(away, bench.root()));
    library.incrementalScan();
    QVERIFY(lookOver(library, settled, 3));
    // The stranger's folder was cleared before the rename, since a folder cannot be renamed onto
    // one that has content. With the old folder back, the same two rows are found.
    QCOMPARE(bench.albums(), before);
    QVERIFY(library.folderInfo(bench.root()).value("connected").toBool());
}

void TestLook::unreadableMusicFolderKeepsItsRecords()
{
    Bench bench;
    QVERIFY(test::makeTaggedFlac(bench.path("Album/01.flac"), "Album", "Someone", "One"));
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    library.addFolder(bench.root());
    QVERIFY(lookOver(library, settled, 1));
    const QStringList before = bench.albums();
    // The folder is still there but cannot be listed. This must not be taken for an empty folder,
    // which would cost its albums their records.
    QVERIFY(QFile::setPermissions(bench.root(), QFileDevice::Permissions()));
    {
        // The look thread starts while this lives, so it cannot read the folder either.
        test::WithoutDacOverride asUser;
        if (!asUser.active())
            QSKIP("could not give up the permission override");
        library.incrementalScan();
        QVERIFY(lookOver(library, settled, 2));
    }
    // Given back before the final check, so that the temporary folder can be emptied when the test
    // ends even if the comparison fails.
    QVERIFY(QFile::setPermissions(bench.root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QCOMPARE(bench.albums(), before);
}

void TestLook::namesNotInUtf8AreListedAsSkipped()
{
    Bench bench;
    QVERIFY(test::makeTaggedFlac(bench.path("Album/01.flac"), "Album", "Someone", "One"));
    // A track and a folder named in Latin-1, as an old copy from another system leaves them.
    // Qt cannot name them, so they are made through the byte paths.
    const QByteArray root = QFile::encodeName(bench.root());
    // A hard link gives the same file a second name, with no second copy. The byte e9 is an
    // accented letter in Latin-1, but followed by a full stop it is not valid UTF-8.
    QVERIFY(::link((root + "/Album/01.flac").constData(), (root + "/Album/02 Caf\xe9.flac").constData()) == 0);
    // The literal is split because a hex escape takes in every hex digit that follows: written
    // together, the "a" would become part of the number.
    QVERIFY(::mkdir((root + "/Pi\xf1" "a").constData(), 0755) == 0);
    // QTemporaryDir cannot see them either, so they go before it clears up.
    const auto removeByBytes = qScopeGuard([root]() {
        ::unlink((root + "/Album/02 Caf\xe9.flac").constData());
        ::rmdir((root + "/Pi\xf1" "a").constData());
    });
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    library.addFolder(bench.root());
    QVERIFY(lookOver(library, settled, 1));
    QVERIFY(settled.at(0).at(0).toBool());

    // The readable track still makes its album; the two names are told, with their reason.
    QCOMPARE(bench.albums().size(), 1);
    // One track and one folder: a name that cannot be read is reported in either case.
    QCOMPARE(library.skippedCount(), 2);
    QStringList dirs;
    for (const QVariant &entry : library.skippedFolders()) {
        dirs.append(entry.toMap().value("dir").toString());
        QVERIFY(entry.toMap().value("reason").toString().contains("not valid UTF-8"));
    }
    dirs.sort();
    // The unreadable byte is shown as the replacement character, whose UTF-8 form is ef bf bd.
    QCOMPARE(dirs, (QStringList{bench.path(QString::fromUtf8("Album/02 Caf\xef\xbf\xbd.flac")),
                               bench.path(QString::fromUtf8("Pi\xef\xbf\xbd" "a"))}));
}

void TestLook::hugeTagsDoNotStopTheLook()
{
    Bench bench;
    QVERIFY(test::makeTaggedFlac(bench.path("Album/01.flac"), "Album", "Someone", "One"));
    QVERIFY(test::makeTaggedFlac(bench.path("Album/02.flac"), "Album", "Someone", "Two"));
    QVERIFY(test::makeTaggedFlac(bench.path("Album/03.flac"), "Album", "Someone", "Three"));
    // Several megabytes of lyrics and an artist of a megabyte in the second track (more than the
    // flac tools write, so TagLib writes them).
    {
        // The block closes the file before the library is opened, so the look reads the finished
        // version.
        TagLib::FLAC::File file(QFile::encodeName(bench.path("Album/02.flac")).constData());
        QVERIFY(file.isValid());
        TagLib::Ogg::XiphComment *tag = file.xiphComment(true);
        tag->addField("LYRICS", TagLib::String(std::string(6 * 1024 * 1024, 'l')));
        // Replaces the artist the file was made with, so this track has the huge name alone and
        // disagrees with the other two.
        tag->addField("ARTIST", TagLib::String(std::string(1024 * 1024, 'a')), true);
        QVERIFY(file.save());
    }
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    library.addFolder(bench.root());
    QVERIFY(lookOver(library, settled, 1));
    QVERIFY(settled.at(0).at(0).toBool());
    QCOMPARE(bench.albums().size(), 1);
    const QVariantList tracks = library.tracksFor(bench.path("Album"));
    // The track with the huge tags still belongs to the album; it is neither dropped nor split
    // off.
    QCOMPARE(tracks.size(), 3);
    // The other tracks outvote the megabyte name.
    QCOMPARE(library.albumByDir(bench.path("Album")).value("artist").toString(), QStringLiteral("Someone"));
}

void TestLook::failedCommitEndsUnsaved()
{
    Bench bench;
    QVERIFY(test::makeTaggedFlac(bench.path("Album/01.flac"), "Album", "Someone", "One"));
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    library.addFolder(bench.root());
    QVERIFY(lookOver(library, settled, 1));
    const QStringList before = bench.albums();

    // The database refuses every new album row.
    test::lib::run("CREATE TRIGGER refuse_albums BEFORE INSERT ON albums BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    // A new album is needed to set off the trigger, because it answers to inserted rows.
    QVERIFY(test::makeTaggedFlac(bench.path("Second/01.flac"), "Second", "Someone", "One"));
    Log log;
    QSignalSpy tick(&library, &Library::scanTickChanged);
    QSignalSpy notSaved(&library, &Library::saveFailed);
    library.incrementalScan();
    QVERIFY(lookOver(library, settled, 2));
    // Neither saved nor stopped, which is what tells a refused write from a look the listener
    // ended.
    QCOMPARE(settled.at(1).at(0).toBool(), false);
    QCOMPARE(settled.at(1).at(1).toBool(), false);
    // The refusal undoes the whole write, so the album that was already there is not lost along
    // with the new one.
    QCOMPARE(bench.albums(), before);
    QCOMPARE(tick.count(), 0);
    QCOMPARE(log.lines("[scan] NOTHING WAS SAVED — a write was refused").size(), 1);
    QCOMPARE(notSaved.count(), 1);
    QCOMPARE(notSaved.at(0).at(0).toString(),
             QStringLiteral("Not saved: the look over your music folders. The library was busy. Please try again in a moment."));
    QVERIFY(log.lines("[scan] dirs=").value(0).endsWith("  — NOT SAVED"));
    QTRY_VERIFY_WITH_TIMEOUT(!library.scanning(), 120000);

    // With the trigger gone the next look lands.
    test::lib::run("DROP TRIGGER refuse_albums");
    library.incrementalScan();
    QVERIFY(lookOver(library, settled, 3));
    // The failure leaves nothing behind that blocks the next look: the album that was refused is
    // found again and saved, and no second notice is sent.
    QVERIFY(settled.at(2).at(0).toBool());
    QCOMPARE(bench.albums().size(), 2);
    QCOMPARE(notSaved.count(), 1);
}

void TestLook::requestsDuringALookFoldIntoOne()
{
    Bench bench;
    QVERIFY(test::makeTaggedFlac(bench.path("Album/01.flac"), "Album", "Someone", "One"));
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    library.addFolder(bench.root());
    QVERIFY(lookOver(library, settled, 1));

    Log log;
    library.incrementalScan();
    QVERIFY(library.scanning());
    // The look's end reaches this thread only through its event loop, so these all come while it runs.
    library.incrementalScan();
    // This is the one full request of the three that come while the look runs, and it decides the
    // kind of look that follows.
    library.rescan();
    library.incrementalScan();
    QVERIFY(library.look().lookQueued());
    // Three requests were added but the line appears once, since the later ones join the look
    // already waiting.
    QCOMPARE(log.lines("the one just asked for waits its turn").size(), 1);
    // Three in all: the first look of the folder, the one that was running, and a single one for
    // everything asked meanwhile.
    QVERIFY(lookOver(library, settled, 3));
    QCOMPARE(log.lines("[scan] …and now the look that was asked for while it was busy").size(), 1);
    const QStringList summaries = log.lines("] dirs=");
    QCOMPARE(summaries.size(), 2);
    QVERIFY(summaries.at(0).startsWith("[scan] dirs="));
    QVERIFY(summaries.at(1).startsWith("[scan-full] dirs=")); // one full request makes the waiting look full
    QVERIFY(!library.look().lookQueued());
    QTRY_VERIFY_WITH_TIMEOUT(!library.scanning(), 120000);
    QCOMPARE(bench.albums().size(), 1);
}

void TestLook::lookWaitingForTheTidyStartsAsItEnds_data()
{
    QTest::addColumn<bool>("full");
    QTest::newRow("the launch's first look") << false;
    QTest::newRow("a full look asked for at launch") << true;
}

void TestLook::lookWaitingForTheTidyStartsAsItEnds()
{
    QFETCH(bool, full);
    Bench bench;
    QVERIFY(test::makeTaggedFlac(bench.path("Album/01.flac"), "Album", "Someone", "One"));
    // Written before the Library exists, so it starts with this folder already on its list and
    // nobody has to add it.
    Settings().setValue(QStringLiteral("library/folders"), QStringList{bench.root()});

    // The launch tidy is held until the look has been asked for, so the look must wait for it.
    QSemaphore tidyMayBegin;
    // The tidy stops here until the semaphore is released, or for two minutes at most, so a broken
    // test does not hang for good.
    jobs::LaunchTidy::setStartProbe([&tidyMayBegin] { tidyMayBegin.tryAcquire(1, 120000); });
    const auto noProbe = qScopeGuard([] { jobs::LaunchTidy::setStartProbe({}); });
    // Built by hand, because Bench::open waits for the tidy and for the first look, which is the
    // very moment under test.
    auto library = std::make_unique<Library>();
    // Declared after the library, so it runs before the library is destroyed. If a check fails
    // early, the tidy is let go first and does not sit out its two minutes. After a normal run the
    // extra release is not needed by anyone.
    const auto letTidyGo = qScopeGuard([&tidyMayBegin] { tidyMayBegin.release(); });
    QSignalSpy settled(library.get(), &Library::scanSettled);
    Log log;
    if (full)
        library->rescan();
    else
        library->scanOnceAfterFirstFrame();
    QVERIFY(library->scanning());
    // The library already counts as busy while it waits, and the phase tells this waiting from a
    // look at work.
    QCOMPARE(library->scanPhase(), QStringLiteral("waiting"));

    tidyMayBegin.release();
    library->waitForTidy();
    // The tidy has ended and its end waits in this thread's queue; delivering just that (no timer)
    // starts the look.
    QCoreApplication::sendPostedEvents(library.get(), QEvent::MetaCall);
    QVERIFY2(library->scanPhase().isEmpty(), "the look still waits after the tidy's end reached the library");
    // An empty phase alone could also mean that the request was lost, so the look itself is asked
    // as well.
    QVERIFY(library->look().lookRunning());

    QVERIFY(lookOver(*library, settled, 1));
    QVERIFY(settled.at(0).at(0).toBool());
    QCOMPARE(library->albumCount(), 1);
    const QStringList summaries = log.lines("] dirs=");
    // The request is carried out once and keeps its kind: a full look asked for while waiting is
    // still full when it starts.
    QCOMPARE(summaries.size(), 1);
    QVERIFY(summaries.at(0).startsWith(full ? "[scan-full] dirs=" : "[scan] dirs="));
}

void TestLook::noMusicFolders()
{
    Bench bench;
    Library &library = bench.open();
    QVERIFY(library.folders().isEmpty());
    Log log;
    QSignalSpy settled(&library, &Library::scanSettled);
    library.incrementalScan();
    QVERIFY(lookOver(library, settled, 1));
    // A look with nothing to walk still ends in the ordinary way and counts as saved; otherwise
    // anyone waiting for its signal would wait for ever.
    QVERIFY(settled.at(0).at(0).toBool());
    QCOMPARE(library.albumCount(), 0);
    // The pattern ends right after the milliseconds, so a summary with " — NOT SAVED" or " —
    // STOPPED" added would not match.
    QVERIFY(QRegularExpression("^\\[scan\\] dirs=0 reused=0 re-read=0 albums=0 \\d+ms$")
                .match(log.lines("[scan] dirs=").value(0))
                .hasMatch());
}

void TestLook::requestDuringDriveCheckWaitsForIt()
{
    Bench bench;
    Library &library = bench.open();
    Log log;
    QSignalSpy settled(&library, &Library::scanSettled);
    // Starts a check of the drives that runs on its own; the request made next must neither be
    // lost nor start a look beside it.
    library.musicFolders().refreshDrives();
    QVERIFY(library.musicFolders().driveCheckRunning());
    // The check's end reaches this thread through its event loop, so the request comes while it runs.
    library.rescan();
    QVERIFY(!library.scanning());
    QVERIFY(lookOver(library, settled, 1));
    QVERIFY(!library.musicFolders().driveCheckRunning());
    // The waiting request leads to one look and no more.
    QCOMPARE(log.lines("] dirs=").size(), 1);
    QVERIFY(log.lines("] dirs=").first().startsWith("[scan-full] dirs=")); // the wish for a full look was kept
}

void TestLook::refusedRequests()
{
    Bench bench;
    Library &library = bench.open();
    QSignalSpy busy(&library, &Library::scanningChanged);
    Log log;
    // The flags belong to the whole program, not to one library. They are set back before any
    // check, because a failed check leaves the test at once and would pass the changed flag on to
    // the tests after it.
    flags::libraryFromNewerVersion = true;
    library.incrementalScan();
    library.rescan();
    flags::libraryFromNewerVersion = false;
    // One line for each of the two requests: the ordinary and the full look are refused alike.
    QCOMPARE(log.lines("[scan] not from this Velmora: a newer one has set this library up").size(), 2);
    QVERIFY(!library.scanning());
    // The library was not busy even for a moment, as the signal would have been counted.
    QCOMPARE(busy.count(), 0);

    flags::folderKeysReady = false;
    library.incrementalScan();
    flags::folderKeysReady = true;
    QCOMPARE(log.lines("[scan] not now: the library still notes folders by their full path").size(), 1);
    QVERIFY(!library.scanning());
    // A refused request is dropped, not put off: nothing starts by itself once the flag is set
    // right.
    QVERIFY(!library.look().lookQueued());
}

void TestLook::startOverForgetsVerdicts()
{
    Bench bench;
    QVERIFY(test::makeTaggedFlac(bench.path("Album/01.flac"), "Album", "Someone", "One"));
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    library.addFolder(bench.root());
    QVERIFY(lookOver(library, settled, 1));
    const QString dir = test::lib::value("SELECT dir FROM albums").toString();
    // Four rows are planted: a verdict on the album, a title offered by the online database, a
    // title of the listener's own, and a held folder that does not exist. All but the listener's
    // title must be gone in the end.
    test::lib::run("INSERT INTO enrich_album(dir, mb_status, mbid) VALUES(?, 'MB_OK', 'abc')", {dir});
    test::lib::run("INSERT INTO overrides(dir, track_index, title, source, updated_at) VALUES(?, -1, 'Offered', 'mb', 1)", {dir});
    test::lib::run("INSERT INTO overrides(dir, track_index, title, source, updated_at) VALUES(?, 0, 'Mine', 'user', 1)", {dir});
    test::lib::run("INSERT INTO arriving(dir, held_at, culprit) VALUES(?, 1, 'x.flac')", {dir + "/Other"});

    Log log;
    library.startOver();
    QVERIFY(library.look().startOverPending());
    library.startOver(); // ignored while the look runs
    // Exactly one more look, although startOver was called twice.
    QVERIFY(lookOver(library, settled, 2));
    QVERIFY(!library.look().startOverPending());
    // A missing row and a row without a status both read as null, so either way of forgetting
    // passes.
    QVERIFY(test::lib::value("SELECT mb_status FROM enrich_album WHERE dir=?", {dir}).isNull());
    QCOMPARE(test::lib::value("SELECT COUNT(*) FROM overrides WHERE source='mb'").toInt(), 0);
    QCOMPARE(test::lib::value("SELECT title FROM overrides WHERE source='user'").toString(), QString("Mine"));
    QCOMPARE(test::lib::value("SELECT COUNT(*) FROM arriving").toInt(), 0);
    QCOMPARE(log.lines("[start over] every verdict of the librarian forgotten").size(), 1);
    QCOMPARE(log.lines("[scan-full] dirs=").size(), 1);
}

void TestLook::addRootReadsAtOnce()
{
    Bench bench;
    QVERIFY(test::makeTaggedFlac(bench.path("Album/01.flac"), "Album", "Someone", "One"));
    Library &library = bench.open();
    QSignalSpy shelves(&library, &Library::shelvesChanged);
    // An empty path is ignored: it adds no folder and announces nothing.
    library.scanTransient(QString());
    QCOMPARE(shelves.count(), 0);
    QVERIFY(library.folders().isEmpty());

    // Unlike addFolder, this has done its reading when it returns. The checks follow without
    // waiting for any signal.
    library.scanTransient(bench.root());
    QCOMPARE(library.folders(), QStringList{bench.root()});
    QCOMPARE(bench.albums(), QStringList{"Album|Album|Someone|1|0"});
    QCOMPARE(library.albumCount(), 1);
    QCOMPARE(shelves.count(), 1);
    // Again: read and written again, not listed twice.
    library.addRoot(bench.root(), "Unspecified");
    // Adding the same folder again leaves one entry in the list and one album row, not two.
    QCOMPARE(library.folders(), QStringList{bench.root()});
    QCOMPARE(bench.albums(), QStringList{"Album|Album|Someone|1|0"});
}

void TestLook::joinedDiscsStayOneAlbum_data()
{
    QTest::addColumn<QStringList>("discs");  // "folder" or "folder|album tag|artist tag", two tracks each
    QTest::addColumn<QString>("newer");      // the disc folder changed last before the first look
    QTest::addColumn<QStringList>("added");  // files that appear before the second look; "-folder" goes
    QTest::addColumn<QStringList>("albums"); // the albums after every later look
    QTest::addColumn<bool>("timesKept");     // a disc folder added comes with its old time (cp -a)

    // The walk sorts upper case first, so the second disc is met before the first.
    QTest::newRow("side by side, walked out of disc order, nothing changed")
        << QStringList{"mixed case CD1", "Mixed Case CD2"} << QString() << QStringList{}
        << QStringList{"mixed case CD1|mixed case|Pair|4|0"} << false;
    // The disc that changes is the older one. Its folder's new time must still be noticed beside
    // the other disc's later one, and two, two and one more track make five.
    QTest::newRow("side by side, the older disc gains a track")
        << QStringList{"Album CD1", "Album CD2"} << "Album CD1" << QStringList{"Album CD2/03.flac"}
        << QStringList{"Album CD1|Pair album|Pair|5|0"} << false;
    QTest::newRow("side by side, the newer disc gains a track")
        << QStringList{"Album CD1", "Album CD2"} << "Album CD1" << QStringList{"Album CD1/03.flac"}
        << QStringList{"Album CD1|Pair album|Pair|5|0"} << false;
    QTest::newRow("side by side, walked out of disc order, the first disc gains a track")
        << QStringList{"mixed case CD1", "Mixed Case CD2"} << "mixed case CD1" << QStringList{"mixed case CD1/03.flac"}
        << QStringList{"mixed case CD1|mixed case|Pair|5|0"} << false;
    QTest::newRow("side by side, the second disc comes later")
        << QStringList{"Album CD1"} << QString() << QStringList{"Album CD2/01.flac", "Album CD2/02.flac"}
        << QStringList{"Album CD1|Pair album|Pair|4|0"} << false;
    // Where the discs lie inside an album folder, the joined record stands at that folder, Box.
    // Side by side it stands at the first disc's own path.
    QTest::newRow("disc subfolders, the second disc comes later")
        << QStringList{"Box/CD1"} << QString() << QStringList{"Box/CD2/01.flac", "Box/CD2/02.flac"}
        << QStringList{"Box|Box|Pair|4|0"} << false;
    QTest::newRow("disc subfolders, one disc gains a track")
        << QStringList{"Box/CD1", "Box/CD2"} << "Box/CD2" << QStringList{"Box/CD1/03.flac"}
        << QStringList{"Box|Box|Pair|5|0"} << false;
    // The added disc is older than what is already stored, so a newest time taken over the discs
    // does not rise. The look has to notice the new folder in some other way.
    QTest::newRow("side by side, the second disc copied later with its old time")
        << QStringList{"Album CD1"} << QString() << QStringList{"Album CD2/01.flac", "Album CD2/02.flac"}
        << QStringList{"Album CD1|Pair album|Pair|4|0"} << true;
    QTest::newRow("side by side, a third disc copied later with its old time")
        << QStringList{"Album CD1", "Album CD2"} << QString() << QStringList{"Album CD3/01.flac", "Album CD3/02.flac"}
        << QStringList{"Album CD1|Pair album|Pair|6|0"} << true;
    QTest::newRow("disc subfolders, a third disc copied later with its old time")
        << QStringList{"Box/CD1", "Box/CD2"} << QString() << QStringList{"Box/CD3/01.flac", "Box/CD3/02.flac"}
        << QStringList{"Box|Box|Pair|6|0"} << true;
    // Taking away a disc that is not the newest leaves the newest time as it was, yet two of the
    // six tracks are gone and the count must fall to four.
    QTest::newRow("side by side, the oldest of three discs is removed")
        << QStringList{"Album CD1", "Album CD2", "Album CD3"} << "Album CD1" << QStringList{"-Album CD3"}
        << QStringList{"Album CD1|Pair album|Pair|4|0"} << false;
    // Not one album: each stays apart and comes back on its own.
    const QStringList unrelated{"Hits CD1|Blue|Anna", "Hits CD2|Green|Boris", "Hits CD3|Red|Carl"};
    // All three differ in title and artist. They are not joined, and a later look must not join
    // them either when it takes them from the library.
    QTest::newRow("three unrelated albums numbered as discs, nothing changed")
        << unrelated << "Hits CD1" << QStringList{}
        << QStringList{"Hits CD1|Blue|Anna|2|0", "Hits CD2|Green|Boris|2|0", "Hits CD3|Red|Carl|2|0"} << false;
    QTest::newRow("three unrelated albums numbered as discs, one gains a track")
        << unrelated << "Hits CD1" << QStringList{"Hits CD2/03.flac"}
        << QStringList{"Hits CD1|Blue|Anna|2|0", "Hits CD2|Green|Boris|3|0", "Hits CD3|Red|Carl|2|0"} << false;
}

void TestLook::joinedDiscsStayOneAlbum()
{
    QFETCH(QStringList, discs);
    QFETCH(QString, newer);
    QFETCH(QStringList, added);
    QFETCH(QStringList, albums);
    QFETCH(bool, timesKept);
    Bench bench;
    const time_t monthAgo = time(nullptr) - 30 * 86400;
    QHash<QString, QStringList> tags; // folder -> album, artist
    for (const QString &entry : discs) {
        const QString disc = entry.section('|', 0, 0);
        // An entry without tags stands for the ordinary pair: album "Pair album" by "Pair". "Hits
        // CD1|Blue|Anna" gives its own.
        tags.insert(disc, entry.contains('|') ? QStringList{entry.section('|', 1, 1), entry.section('|', 2, 2)}
                                              : QStringList{"Pair album", "Pair"});
        for (const char *file : {"01", "02"})
            QVERIFY(test::makeTaggedFlac(bench.path(disc + "/" + file + ".flac"), tags[disc].at(0), tags[disc].at(1),
                                         disc + " " + file));
    }
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        // Runs after all files are written. One disc may be made an hour newer than the rest,
        // which decides whose time is the newest of the album.
        QVERIFY(setFolderTime(bench.path(it.key()), it.key() == newer ? monthAgo + 3600 : monthAgo));
        if (it.key().contains('/'))
            QVERIFY(setFolderTime(QFileInfo(bench.path(it.key())).path(), monthAgo));
    }
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    QVERIFY(bench.addMusicFolder(settled));
    // Just the number is compared, since the tracks come to differ later; none of the cases
    // changes how many albums there are.
    QCOMPARE(bench.albums().size(), albums.size());

    for (const QString &file : added) {
        if (file.startsWith('-')) {
            QVERIFY(QDir(bench.path(file.mid(1))).removeRecursively());
            continue;
        }
        // A track added to a disc that is already there takes that disc's tags. A new folder takes
        // the ordinary pair.
        const QStringList own = tags.value(QFileInfo(file).path(), {"Pair album", "Pair"});
        QVERIFY(test::makeTaggedFlac(bench.path(file), own.at(0), own.at(1), file));
        // A day older than all the others, and only for folders that were not there at first.
        // Adding the first file set the folder's time to now, so it is put back after every file.
        if (timesKept && !tags.contains(QFileInfo(file).path()))
            QVERIFY(setFolderTime(QFileInfo(bench.path(file)).path(), monthAgo - 86400));
    }
    // Every later look, whatever it reuses, finds the albums with the tracks on disk now.
    for (int look = 2; look <= 4; ++look) {
        library.incrementalScan();
        QVERIFY(lookOver(library, settled, look));
        QCOMPARE(bench.albums(), albums);
        // The last path field picks the album and the fourth field gives its tracks: the stored
        // list must be as long as the count in the row says.
        for (const QString &album : albums)
            QCOMPARE(library.tracksFor(bench.path(album.section('|', 0, 0))).size(), album.section('|', 3, 3).toInt());
    }
    QCOMPARE(library.scanRead(), 0); // the last look found nothing changed and read no file
}

void TestLook::discImagesFreezeNothing_data()
{
    QTest::addColumn<QString>("disc");       // the disc's own record path below the music folder
    QTest::addColumn<QStringList>("files");  // what appears with it
    QTest::addColumn<QStringList>("albums"); // every album after the look
    QTest::addColumn<QString>("skipped");    // the reason the look gives for the disc, if any

    QTest::newRow("a Blu-ray folder named as a disc")
        << "Some Film Disc 1" << QStringList{"Some Film Disc 1/BDMV/index.bdmv"}
        << QStringList{"A|A|Someone|1|0", "Brand New Album|Brand New Album|Someone|1|0"}
        << "Some Film Disc 1: skipped — ";
    // An image that gives no music is named in the reason together with its folder, and the other
    // albums are added and removed as usual.
    QTest::newRow("a folder holding only an ISO, named as a disc")
        << "Film Disc 2" << QStringList{"Film Disc 2/film.iso"}
        << QStringList{"A|A|Someone|1|0", "Brand New Album|Brand New Album|Someone|1|0"}
        << "Film Disc 2: skipped — film.iso holds no music Velmora can read";
    // The refused image must not hide the folders below it. The album there is titled
    // "Film/Soundtrack" because the test tags each file with its folder's path.
    QTest::newRow("a folder holding an ISO and an album below it")
        << "Film" << QStringList{"Film/film.iso", "Film/Soundtrack/01.flac"}
        << QStringList{"A|A|Someone|1|0", "Brand New Album|Brand New Album|Someone|1|0",
                       "Film/Soundtrack|Film/Soundtrack|Someone|1|0"}
        << "Film: skipped — film.iso holds no music Velmora can read. Only this file; the folders inside were read";
    // Images beside real tracks, and image files of these kinds that cannot be read, are passed
    // over without any reason being listed; the album next to them stays as it is.
    QTest::newRow("image files beside an album")
        << "A/disc.bin" << QStringList{"A/disc.bin", "A/disc.cue", "Images CD1/disc.img"}
        << QStringList{"A|A|Someone|1|0", "Brand New Album|Brand New Album|Someone|1|0"} << "";
    // The count of two shows that the new track was read although an unreadable image lies in the
    // same folder.
    QTest::newRow("Disc 1.iso beside the album's files")
        << "A/Disc 1.iso" << QStringList{"A/Disc 1.iso", "A/02.flac"}
        << QStringList{"A|A|Someone|2|0", "Brand New Album|Brand New Album|Someone|1|0"} << "";
}

void TestLook::discImagesFreezeNothing()
{
    QFETCH(QString, disc);
    QFETCH(QStringList, files);
    QFETCH(QStringList, albums);
    QFETCH(QString, skipped);
    Bench bench;
    QVERIFY(test::makeTaggedFlac(bench.path("A/01.flac"), "A", "Someone", "One"));
    // This album is removed before the next look. If the unreadable disc made the look hold on to
    // old records, it would still be listed.
    QVERIFY(test::makeTaggedFlac(bench.path("Gone/01.flac"), "Gone", "Someone", "One"));
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    QVERIFY(bench.addMusicFolder(settled));
    QCOMPARE(bench.albums(), (QStringList{"A|A|Someone|1|0", "Gone|Gone|Someone|1|0"}));

    for (const QString &file : files) {
        if (file.endsWith(".flac"))
            QVERIFY(test::makeTaggedFlac(bench.path(file), QFileInfo(file).path(), "Someone", "One"));
        else
            QVERIFY(QDir().mkpath(QFileInfo(bench.path(file)).path()) && test::writeFile(bench.path(file), QByteArray(4096, 'x')));
    }
    // Something new, something gone and a disc that cannot be read all meet in one look, and each
    // must be dealt with as if the others were not there.
    QVERIFY(test::makeTaggedFlac(bench.path("Brand New Album/01.flac"), "Brand New Album", "Someone", "One"));
    QVERIFY(QDir(bench.path("Gone")).removeRecursively());
    // A record the library held for the disc goes: the disc reads as nothing now.
    test::lib::run("INSERT INTO albums(dir,mtime,title,artist,track_count,tracklist) VALUES(?,1,'Old disc','Someone',1,'[]')",
                   {loc::key(bench.path(disc))});

    Log log;
    for (int look = 2; look <= 3; ++look) {
        // An ordinary look, then one that reads every folder again.
        if (look == 2)
            library.incrementalScan();
        else
            library.rescan();
        QVERIFY(lookOver(library, settled, look));
        QVERIFY(settled.at(look - 1).at(0).toBool());
        QStringList now = bench.albums();
        now.sort();
        QCOMPARE(now, albums);
    }
    // These three lines belong to the paths that keep old records when a folder cannot be read. A
    // disc without readable music is a finding and not a failed read, so none may appear.
    QCOMPARE(log.lines("could not be opened").size(), 0);
    QCOMPARE(log.lines("keeping its").size(), 0);
    QCOMPARE(log.lines("none could be read now").size(), 0);
    // Two looks were made and each gives the reason once, so the second does not fall silent about
    // it.
    if (!skipped.isEmpty())
        QCOMPARE(log.lines(skipped).size(), 2);
}

// Tracks whose file names say nothing take their tagged titles, and DSDIFF tracks their lengths,
// as far as the library's stored track lists.
void TestLook::namesAndLengthsFromTheFiles()
{
    Bench bench;
    QVERIFY(test::makeTaggedFlac(bench.path("Quiet Band - Dawn/track01.flac"), "Dawn", "Quiet Band", "First Light"));
    QVERIFY(test::makeTaggedFlac(bench.path("Quiet Band - Dawn/track02.flac"), "Dawn", "Quiet Band", "Morning"));
    QVERIFY(test::makeTaggedFlac(bench.path("Quiet Band - Dawn/03 - Noon.flac"), "Dawn", "Quiet Band", "High Sun"));
    const quint32 rate = 2822400;
    // At 2,822,400 bits a second, two seconds of one channel are 705,600 bytes, and two channels
    // are 1,411,200.
    const QByteArray sound(int(quint64(rate) * 2 / 8 * 2), char(0x69)); // 2 s of two channels
    QVERIFY(QDir().mkpath(bench.path("Deep - Low")));
    QVERIFY(test::writeFile(bench.path("Deep - Low/01 - Low.dff"),
                            test::dffForm(test::dffProp(test::dffFs(rate) + test::dffChnl(2) + test::dffCmpr("DSD "))
                                          + test::dffChunk("DSD ", sound))));
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    QVERIFY(bench.addMusicFolder(settled));
    QStringList titles;
    for (const QVariant &t : library.tracksFor(bench.path("Quiet Band - Dawn")))
        titles << t.toMap().value("title").toString();
    // "03 - Noon" sorts before the "track" files and its name already gives a title, so its tag
    // "High Sun" is not used. The names track01 and track02 say nothing, so those two take their
    // tags.
    QCOMPARE(titles, (QStringList{"Noon", "First Light", "Morning"}));
    const QVariantList dsd = library.tracksFor(bench.path("Deep - Low"));
    QCOMPARE(dsd.size(), 1);
    QCOMPARE(dsd.first().toMap().value("time").toString(), QStringLiteral("0:02"));
}

// A correction written into the files and then the files' own tags restored: the files are as
// they were, and the library keeps its fix, in the album's row and its search texts, through the
// look that follows and in a library opened again.
void TestLook::restoredFileTagsLeaveTheLibrarysFix()
{
    Bench bench;
    QVERIFY(test::makeTaggedFlac(bench.path("Blue Lanterns/01 Dawn.flac"), "Blue Lanterns", "Quiet Band", "Dawn"));
    QVERIFY(test::makeTaggedFlac(bench.path("Blue Lanterns/02 Dusk.flac"), "Blue Lanterns", "Quiet Band", "Dusk"));
    // The exact bytes before any correction, to compare with after the tags are restored.
    const QByteArray before = bytesOf(bench.path("Blue Lanterns/01 Dawn.flac"));
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    QVERIFY(bench.addMusicFolder(settled));
    const QString dir = loc::key(bench.path("Blue Lanterns"));
    // The bench's library of the moment: the one opened first is gone after the reopening below.
    const auto state = [&]() {
        const QVariantMap album = bench.library().albumByDir(dir);
        const QString title = bench.library().tracksFor(dir).value(0).toMap().value("title").toString();
        // Both search texts are joined into one, so a single look at the string shows whether the
        // album's and the track's corrected words are stored there.
        const QString search = test::lib::value("SELECT search || ' ' || track_search FROM albums WHERE dir=?", {dir}).toString();
        const qint64 ftsAlbum = test::lib::value("SELECT count(*) FROM albums_fts WHERE search MATCH 'deluxe'").toLongLong();
        const qint64 ftsTrack = test::lib::value("SELECT count(*) FROM tracks_fts WHERE track MATCH 'live'").toLongLong();
        // Four answers in one list: the album's title, the first track's title, whether the stored
        // texts hold the new words, and how many rows each search index finds. One comparison then
        // shows that they agree.
        return QStringList{album.value("title").toString(), title,
                           QString::fromLatin1(search.contains("deluxe") || search.contains("live") ? "search finds it" : "search does not"),
                           QStringLiteral("fts %1 %2").arg(ftsAlbum).arg(ftsTrack)};
    };
    // An empty answer from these calls means that they succeeded; otherwise the text says what
    // went wrong.
    QCOMPARE(library.setAlbumTags(dir, "Blue Lanterns (Deluxe)", "Quiet Band", "Rock"), QString());
    QCOMPARE(library.setTrackTitle(dir, 0, "Dawn (Live)"), QString());
    QCOMPARE(library.writeTagsToFiles(dir, {}), QString());
    const QStringList fixed{"Blue Lanterns (Deluxe)", "Dawn (Live)", "search finds it", "fts 1 1"};
    QCOMPARE(state(), fixed);

    QCOMPARE(library.revertFileTags(dir, {}), QString());
    QVERIFY(bytesOf(bench.path("Blue Lanterns/01 Dawn.flac")) == before);
    QCOMPARE(state(), fixed);
    // A full look opens the files, which carry the old tags again. The corrections must be laid
    // over what it reads.
    library.rescan();
    QVERIFY(lookOver(library, settled, 2));
    QCOMPARE(state(), fixed);
    bench.close();
    bench.open();
    QCOMPARE(state(), fixed);
    QVERIFY(bytesOf(bench.path("Blue Lanterns/01 Dawn.flac")) == before);
}

// The working copies of a tag write cut off by a crash, whole files hidden beside the tracks,
// are gone after the next look; a hidden file of anyone else's stays.
void TestLook::lookClearsWhatACutOffTagWriteLeft()
{
    Bench bench;
    QVERIFY(test::makeTaggedFlac(bench.path("Cut Off/01 One.flac"), "Cut Off", "Quiet Band", "One"));
    // The leftovers are whole, playable files. Being broken is therefore not what gives them away,
    // only their names.
    const QByteArray whole = bytesOf(bench.path("Cut Off/01 One.flac"));
    QVERIFY(test::writeFile(bench.path("Cut Off/.velmora-tags-01 One.flac"), whole));
    QVERIFY(test::writeFile(bench.path("Cut Off/.01 One.flac.velmora-copy"), whole));
    QVERIFY(test::writeFile(bench.path("Cut Off/.hidden notes"), "mine"));
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    QVERIFY(bench.addMusicFolder(settled));
    // Hidden files are listed too, so the check sees both that the two working copies are gone and
    // that the stranger's note is still there.
    QCOMPARE(QDir(bench.path("Cut Off")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{".hidden notes", "01 One.flac"}));
    QCOMPARE(library.tracksFor(bench.path("Cut Off")).size(), 1);
}

// A DVD-Audio image named only for its kind is named by its folder; a CD image cut short beside
// its cue sheet is listed among the skipped, with why.
void TestLook::imagesNamedForTheirKindOrCutShort()
{
    using namespace velmora::test;
    Bench bench;
    QVERIFY(QDir().mkpath(bench.path("Pink Album")));
    // The file name says what kind of disc it is and nothing about the music, so the title has to
    // come from the folder, "Pink Album", and the artist stays empty.
    QVERIFY(writeLpcmDvdAudio(bench.path("Pink Album/DVD-Audio.iso"), {96000 * 3, 96000 * 2, 96000 * 2},
                              [](qint64 k, int c) { return quint32(k * 3 + c) & 0xFFFFFF; }));
    QVERIFY(QDir().mkpath(bench.path("Cut Disc")));
    const QString bin = bench.path("Cut Disc/Cut - Short.bin");
    QVERIFY(writeCdImage(bin, 9000));
    {
        QFile f(bin);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // 9000 sectors of 2,352 bytes are 21,168,000 bytes. Less 1000, that is 21,167,000: 8,999
        // whole sectors and 1,352 bytes over, so the length alone gives the damage away.
        QVERIFY(f.resize(f.size() - 1000));
    }
    QVERIFY(writeFile(bench.path("Cut Disc/Cut - Short.cue"),
                      "FILE \"Cut - Short.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                      "  TRACK 02 AUDIO\n    INDEX 01 01:00:00\n"));
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    QVERIFY(bench.addMusicFolder(settled));
    QCOMPARE(bench.albums(), QStringList{"Pink Album/DVD-Audio.iso|Pink Album||3|0"});
    QStringList skipped;
    for (const QVariant &entry : library.skippedFolders())
        skipped << entry.toMap().value("dir").toString() + QLatin1Char('|') + entry.toMap().value("reason").toString();
    // The skipped entry names the image itself and not its folder, with the size in bytes that was
    // found.
    QCOMPARE(skipped, QStringList{bin + QStringLiteral("|an audio CD image of 21167000 bytes, which is not a whole "
                                                        "number of 2,352-byte sectors: the file is cut short or damaged")});
}

// An SACD image whose tables do not lead to its audio is told among the skipped folders with its
// reason instead of being listed as a record that plays nothing.
void TestLook::damagedSacdIsRefused()
{
    Bench bench;
    test::SacdDiscArea two;
    two.frames = test::sacdPatternFrames(2, 12);
    // Two tracks of six frames each use up the twelve frames made above.
    two.trackFrames = {6, 6};
    const QString good = bench.path("Duo - Whole/disc.iso");
    const QString cut = bench.path("Duo - Cut Short/disc.iso");
    const QString flipped = bench.path("Duo - Flipped/disc.iso");
    // All three begin as the same good disc, so the damage done next is the sole reason for two of
    // them to be refused.
    for (const QString &image : {good, cut, flipped})
        QVERIFY(QDir().mkpath(QFileInfo(image).path()) && test::writeSacdDisc(image, two));
    // Cut before its audio sectors (they begin at sector 1000).
    QVERIFY(QFile::resize(cut, qint64(1000) * 2048));
    // 40 bytes of the area's track list (sector 541: start sectors, then sector counts) flipped.
    QFile file(flipped);
    QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(qint64(541) * 2048 + 8));
    // Peeking leaves the position where it is, so the write below lands on the same 40 bytes.
    QByteArray bytes = file.peek(40);
    for (char &b : bytes)
        b = char(~b);
    QCOMPARE(file.write(bytes), qint64(40));
    // Closing writes the change out before the library reads the image.
    file.close();

    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    Log log;
    QVERIFY(bench.addMusicFolder(settled));
    // The undamaged disc must still come in; otherwise a look that refused every such image would
    // pass too.
    QCOMPARE(bench.albums(), QStringList{"Duo - Whole|Disc Album|Disc Artist|2|0"});
    QStringList dirs;
    for (const QVariant &entry : library.skippedFolders()) {
        dirs.append(entry.toMap().value("dir").toString());
        QVERIFY(entry.toMap().value("reason").toString().contains(
            "disc.iso is an SACD image whose track tables do not lead to its audio"));
    }
    dirs.sort();
    QCOMPARE(dirs, (QStringList{bench.path("Duo - Cut Short"), bench.path("Duo - Flipped")}));
}

void TestLook::everyKindOfDiscComesIn()
{
    Bench bench;
    QVERIFY(makeDiscShelf(bench));
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    Log log;
    QVERIFY(bench.addMusicFolder(settled));
    // Image files are listed under the file's own path, while the SACD and the Blu-ray folder are
    // listed under their folders. A name like "Choir - Vespers" gives artist and title, and
    // "Image" gives a title alone. The video DVD is not here.
    const QStringList discs{"Ccd Disc/Image.img|Image||2|0",
                            "Cue Disc/Nightfall - Dark Side.bin|Dark Side|Nightfall|2|0",
                            "Dvd/Pianist - Nocturnes DVD-Audio.iso|Nocturnes|Pianist|3|0",
                            "Images/Choir - Vespers.iso|Vespers|Choir|3|0",
                            "Mds Disc/Old Band - Third.mdf|Third|Old Band|2|0",
                            "Orchestra - Live Night|Live Night|Orchestra|3|0",
                            "Quartet - High Res|High Res|Quartet|2|0",
                            "Surround/Band - Five One.iso|Five One|Band|2|0"};
    QCOMPARE(bench.albums(), discs);
    QCOMPARE(log.lines("film.iso is a video DVD, not an album").size(), 1);

    // What the entries carry for playing and for the choice of sound.
    const QVariantList cd = library.tracksFor(bench.path("Cue Disc/Nightfall - Dark Side.bin"));
    QCOMPARE(cd.size(), 2);
    // The cue sheet starts this track at one minute, and the image ends after 9000 sectors at 75 a
    // second, which is 120,000 ms.
    QCOMPARE(cd[1].toMap().value("startMs").toLongLong(), 60000);
    QCOMPARE(cd[1].toMap().value("endMs").toLongLong(), 120000);
    QCOMPARE(cd[1].toMap().value("title").toString(), QStringLiteral("Track 2"));
    const QVariantList sacd = library.tracksFor(bench.path("Quartet - High Res"));
    QCOMPARE(sacd[0].toMap().value("title").toString(), QStringLiteral("Allegro"));
    QCOMPARE(sacd[1].toMap().value("title").toString(), QStringLiteral("Track 2"));
    // Counted from 0, so the second track is 1 while its title says 2.
    QCOMPARE(sacd[1].toMap().value("track").toInt(), 1);
    QCOMPARE(sacd[0].toMap().value("area").toInt(), 0);
    QCOMPARE(sacd[0].toMap().value("mchChannels").toInt(), 6);
    QVERIFY(sacd[0].toMap().value("sacd").toBool());
    const QVariantList dvd = library.tracksFor(bench.path("Dvd/Pianist - Nocturnes DVD-Audio.iso"));
    QCOMPARE(dvd.size(), 3);
    QVERIFY(dvd[0].toMap().value("dvda").toBool());
    QCOMPARE(dvd[0].toMap().value("channels").toInt(), 2);
    QCOMPARE(dvd[0].toMap().value("ways").toInt(), 1);
    QCOMPARE(dvd[0].toMap().value("sounds").toList().value(0).toMap().value("label").toString(),
             QStringLiteral("Stereo · LPCM 96 kHz"));
    const QVariantList surround = library.tracksFor(bench.path("Surround/Band - Five One.iso"));
    QCOMPARE(surround.size(), 2);
    QVERIFY(surround[0].toMap().value("dvda").toBool());
    QCOMPARE(surround[0].toMap().value("channels").toInt(), 6);
    // The stream has 5,400 units in 4.5 seconds, so 1,200 a second. The first track's 2,880 last
    // 2.4 seconds, shown as 0:02.
    QCOMPARE(surround[0].toMap().value("time").toString(), QStringLiteral("0:02"));
    QCOMPARE(surround[0].toMap().value("sounds").toList().value(0).toMap().value("label").toString(),
             QStringLiteral("Surround 5.1 \u00b7 MLP 48 kHz"));
    // One folder and one image with the same content: the answers must not depend on how the disc
    // is stored.
    for (const char *bd : {"Orchestra - Live Night", "Images/Choir - Vespers.iso"}) {
        const QVariantList tracks = library.tracksFor(bench.path(QString::fromLatin1(bd)));
        QCOMPARE(tracks.size(), 3);
        const QVariantMap first = tracks[0].toMap();
        QVERIFY(first.value("bluray").toBool());
        QCOMPARE(first.value("record").toInt(), 0);
        QCOMPARE(first.value("records").toInt(), 1);
        QCOMPARE(first.value("time").toString(), QStringLiteral("10:00"));
        QCOMPARE(first.value("hasStereo").toBool(), true);
        QCOMPARE(first.value("mchChannels").toInt(), 6);
        QCOMPARE(first.value("ways").toInt(), 2);
        QCOMPARE(first.value("channels").toInt(), 2); // the best way for two channels
    }
    // Eight albums were read. The refused video DVD does not count.
    QCOMPARE(library.scanRead(), 8);

    // Unchanged, twice: every disc comes back from the library, none is read again.
    for (int look = 2; look <= 3; ++look) {
        library.incrementalScan();
        QVERIFY(lookOver(library, settled, look));
        QCOMPARE(bench.albums(), discs);
        QCOMPARE(library.scanRead(), 0);
    }

    // The listener's record choice: out of range refused; taken, the Blu-ray is read again next time.
    const QString concert = bench.path("Orchestra - Live Night");
    // The disc has one record, so 0 is the only choice it can accept. Both neighbours are tried,
    // -1 and 1.
    QVERIFY(!library.chooseBlurayRecord(concert, -1));
    QVERIFY(!library.chooseBlurayRecord(concert, 1));
    QSignalSpy shelves(&library, &Library::shelvesChanged);
    QVERIFY(library.chooseBlurayRecord(concert, 0));
    // The choice is worked out after the call has returned, so the test waits for the second
    // announcement before it looks at the settings.
    QVERIFY2(QTest::qWaitFor([&]() { return shelves.count() >= 2; }, 30000), "the record choice did not end");
    QVERIFY(!Settings().value(bluray::recordKey(concert)).toString().isEmpty());
    library.incrementalScan();
    QVERIFY(lookOver(library, settled, 4));
    QCOMPARE(bench.albums(), discs);
    // The rows are the same as before, so this count is what shows that the Blu-ray was read again
    // and the other seven were not.
    QCOMPARE(library.scanRead(), 1);

    // A removed image takes its record with it; the rest stay as they were.
    QVERIFY(QFile::remove(bench.path("Dvd/Pianist - Nocturnes DVD-Audio.iso")));
    QVERIFY(QDir(bench.path("Orchestra - Live Night")).removeRecursively());
    library.incrementalScan();
    QVERIFY(lookOver(library, settled, 5));
    QStringList left = discs;
    // The higher place goes first: taking out number 2 before it would move the Blu-ray folder
    // from 5 to 4.
    left.removeAt(5);
    left.removeAt(2);
    QCOMPARE(bench.albums(), left);
}

void TestLook::rewrittenUnchangedRecordKeepsItsVerdict_data()
{
    QTest::addColumn<QStringList>("before"); // album folders of the first look, "folder|artist"
    QTest::addColumn<QStringList>("later");  // album folders that come before the second look
    QTest::addColumn<QString>("variousWord"); // the listener's artist for the first album, if any
    QTest::addColumn<bool>("trackTitle");     // the listener also corrected a track's title

    QTest::newRow("the listener named the artist with a various-artists word")
        << QStringList{"Shelf/A|Someone"} << QStringList{} << "Various" << false;
    // A second correction of another kind, on the first track, must not make the album look like
    // different music either.
    QTest::newRow("the same, with a track title corrected too")
        << QStringList{"Shelf/A|Someone"} << QStringList{} << "Various" << true;
    // At first the artist "Jazz" has one neighbour on the shelf of that name. Two more artists
    // come later, and the name then looks taken from the folder, so the record is written again
    // although its music is the same.
    QTest::newRow("the artist turns out to be a borrowed shelf name")
        << QStringList{"Jazz/A|Jazz", "Jazz/B|Bob"} << QStringList{"Jazz/C|Carl", "Jazz/D|Dan"} << QString() << false;
}

void TestLook::rewrittenUnchangedRecordKeepsItsVerdict()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, later);
    QFETCH(QString, variousWord);
    QFETCH(bool, trackTitle);
    Bench bench;
    // Two tracks for each entry, in a folder dated a month back so that it does not count as just
    // arriving.
    const auto make = [&bench](const QString &entry) {
        const QString folder = entry.section('|', 0, 0);
        return test::makeTaggedFlac(bench.path(folder + "/01.flac"), folder, entry.section('|', 1), "One")
               && test::makeTaggedFlac(bench.path(folder + "/02.flac"), folder, entry.section('|', 1), "Two")
               && setFolderTime(bench.path(folder), time(nullptr) - 30 * 86400);
    };
    for (const QString &entry : before)
        QVERIFY(make(entry));
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    QVERIFY(bench.addMusicFolder(settled));
    const QString dir = loc::key(bench.path(before.first().section('|', 0, 0)));
    // A verdict already found for this album. It would be wiped if the look took the rewritten
    // record for new music.
    test::lib::run("INSERT INTO enrich_album(dir, mb_status, mbid) VALUES(?, 'MB_OK', 'abc')", {dir});
    if (!variousWord.isEmpty()) {
        // The listener's correction, as the window writes it: the row and the album at once.
        test::lib::run("INSERT INTO overrides(dir, track_index, artist, updated_at) VALUES(?, -1, ?, 1)", {dir, variousWord});
        test::lib::run("UPDATE albums SET artist=? WHERE dir=?", {variousWord, dir});
    }
    if (trackTitle)
        test::lib::run("INSERT INTO overrides(dir, track_index, title, updated_at) VALUES(?, 0, 'Mine', 1)", {dir});
    for (const QString &entry : later)
        QVERIFY(make(entry));

    Log log;
    // Two looks, because the first one's own write could be what misleads the second.
    for (int look = 2; look <= 3; ++look) {
        library.incrementalScan();
        QVERIFY(lookOver(library, settled, look));
        QCOMPARE(test::lib::value("SELECT mb_status FROM enrich_album WHERE dir=?", {dir}).toString(), QString("MB_OK"));
        QCOMPARE(test::lib::value("SELECT mbid FROM enrich_album WHERE dir=?", {dir}).toString(), QString("abc"));
        QCOMPARE(test::lib::value("SELECT track_count FROM albums WHERE dir=?", {dir}).toInt(), 2);
    }
    // This line would mean that the look had compared the records and taken them for different
    // albums.
    QCOMPARE(log.lines("hold different music").size(), 0);
}

void TestLook::rewrittenUnchangedMixtapeStaysAMixtape()
{
    Bench bench;
    QVERIFY(bench.makeThreeAlbums());
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    QVERIFY(bench.addMusicFolder(settled));
    const QString dir = loc::key(bench.path("Road mix"));
    // Gathers what the look could lose when it writes the row again: the mixtape mark, its votes,
    // the verdict and the genre shares. They are compared as one list before and after.
    const auto state = [&dir]() {
        QStringList rows{test::lib::value("SELECT mixtape FROM albums WHERE dir=?", {dir}).toString(),
                         test::lib::value("SELECT mix_votes FROM albums WHERE dir=?", {dir}).toString(),
                         test::lib::value("SELECT mb_status FROM enrich_album WHERE dir=?", {dir}).toString()};
        QSqlQuery q(test::lib::gui());
        q.prepare("SELECT genre, share, top, source FROM album_genre WHERE dir=? ORDER BY genre");
        q.addBindValue(dir);
        q.exec();
        while (q.next())
            rows << QStringLiteral("%1|%2|%3|%4").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                                      q.value(3).toString());
        return rows;
    };
    const QStringList before = state();
    QCOMPARE(before.first(), QString("1"));
    // The listener names the mixtape's artist with a various-artists word, as the window writes it.
    test::lib::run("INSERT INTO overrides(dir, track_index, artist, updated_at) VALUES(?, -1, 'Various', 1)", {dir});
    // A mixtape has no artist of its own, so this gives the row a value that the files do not. The
    // look must keep it without recounting the album as something else.
    test::lib::run("UPDATE albums SET artist='Various' WHERE dir=?", {dir});

    library.incrementalScan();
    QVERIFY(lookOver(library, settled, 2));
    QCOMPARE(state(), before);
    QCOMPARE(test::lib::value("SELECT artist FROM albums WHERE dir=?", {dir}).toString(), QString("Various"));
}

void TestLook::markedAlbumIsCheckedAgainWhenItsFileChanges()
{
    Bench bench;
    const QString folder = bench.path("Slow copy");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(test::makeFlac(folder + "/01.flac", 3.0));
    QVERIFY(test::makeFlac(folder + "/02.flac", 3.0));
    // A block of zeros where the copy never wrote.
    QVERIFY(test::patchFile(folder + "/02.flac", QFileInfo(folder + "/02.flac").size() / 5, QByteArray(4096, '\0')));
    Library &library = bench.open();
    QSignalSpy settled(&library, &Library::scanSettled);
    QVERIFY(bench.addMusicFolder(settled));
    QCOMPARE(bench.albums(), QStringList());
    const QString dir = loc::key(folder);
    QCOMPARE(test::lib::value("SELECT culprit FROM arriving WHERE dir=?", {dir}).toString(), QString("02.flac"));

    // Eight days on it comes in, marked as not all here.
    const time_t weekAgo = time(nullptr) - 8 * 86400;
    QVERIFY(setFolderTime(folder, weekAgo));
    library.incrementalScan();
    QVERIFY(lookOver(library, settled, 2));
    QCOMPARE(bench.albums().size(), 1);
    QVERIFY(!test::lib::value("SELECT not_all_here FROM enrich_album WHERE dir=?", {dir}).isNull());

    // A whole copy of the file takes the broken one's place; the folder itself looks unchanged.
    QVERIFY(QFile::remove(folder + "/02.flac"));
    // One second longer than the broken file, so that the length read at the end tells which of
    // the two was used.
    QVERIFY(test::makeFlac(folder + "/02.flac", 4.0));
    // Removing and adding the file moved the folder's time. Set back, the folder gives no sign of
    // change and the look has to notice the file itself.
    QVERIFY(setFolderTime(folder, weekAgo));
    Log log;
    library.incrementalScan();
    QVERIFY(lookOver(library, settled, 3));
    // This look takes the mark away; the tracks are read again in the one after it.
    QVERIFY(test::lib::value("SELECT not_all_here FROM enrich_album WHERE dir=?", {dir}).isNull());
    QCOMPARE(log.lines("the file that gave it away has changed").size(), 1);

    // The next look reads the album again and lets it through the door.
    library.incrementalScan();
    QVERIFY(lookOver(library, settled, 4));
    QCOMPARE(test::lib::value("SELECT COUNT(*) FROM arriving").toInt(), 0);
    const QVariantList tracks = library.tracksFor(folder);
    QCOMPARE(tracks.size(), 2);
    // The new file's four seconds, not the old one's three: the stored track list was really
    // renewed.
    QCOMPARE(tracks.at(1).toMap().value("time").toString(), QString("0:04"));
    QVERIFY(test::lib::value("SELECT not_all_here FROM enrich_album WHERE dir=?", {dir}).isNull());
}

void TestLook::scanList_data()
{
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QStringList>("walked");
    QTest::addColumn<QStringList>("refused");
    QTest::newRow("a folder inside another is walked once, as the outer one")
        << QStringList{"/srv/music/Jazz", "/srv/music"} << QStringList{"/srv/music"} << QStringList{};
    QTest::newRow("the same folder typed twice")
        << QStringList{"/srv/music/", "/srv/music", "/srv//music/."} << QStringList{"/srv/music"} << QStringList{};
    QTest::newRow("blank entries are left out") << QStringList{"  ", "/a", ""} << QStringList{"/a"} << QStringList{};
    QTest::newRow("a missing folder stays on the list")
        << QStringList{"/no/such/folder"} << QStringList{"/no/such/folder"} << QStringList{};
    // The second folder lies inside the whole disk and is not walked either, so the list to walk
    // ends up empty.
    QTest::newRow("the whole disk is refused") << QStringList{"/", "/srv/other"} << QStringList{} << QStringList{"/"};
    // The second path begins with the letters of the first but is not inside it. Nesting has to be
    // judged by whole folder names.
    QTest::newRow("similar names are not nested")
        << QStringList{"/srv/music", "/srv/music2"} << QStringList{"/srv/music", "/srv/music2"} << QStringList{};
}

void TestLook::scanList()
{
    QFETCH(QStringList, candidates);
    QFETCH(QStringList, walked);
    QFETCH(QStringList, refused);
    QStringList wholeDisk;
    // The refused paths come back through the second argument, apart from the list to walk, so the
    // caller can tell the listener about them.
    QCOMPARE(scan::scanListOf(candidates, &wholeDisk), walked);
    QCOMPARE(wholeDisk, refused);
}

void TestLook::keptFolders_data()
{
    QTest::addColumn<QStringList>("scanList");
    QTest::addColumn<QStringList>("unreadable");
    QTest::addColumn<QStringList>("leftForNow");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("scanned");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QStringList>("recordsLeft");
    QTest::addColumn<QString>("line");

    // Paths are below the test's temporary folder: "Music" exists and is readable, "Gone" is not there.
    QTest::newRow("a music folder that is not there keeps its albums")
        << QStringList{"Gone"} << QStringList{} << QStringList{} << QStringList{"Gone/A", "Gone/B"} << QStringList{}
        << QStringList{"Gone"} << QStringList{} << "Gone is not there — keeping its 2 albums rather than removing them";
    QTest::newRow("a present music folder where none of its albums was found")
        << QStringList{"Music"} << QStringList{} << QStringList{} << QStringList{"Music/A"} << QStringList{}
        << QStringList{"Music"} << QStringList{} << "Music is present but empty — keeping its 1 albums";
    // One of two albums was found, which shows that the folder was really read. The other is
    // therefore gone and is not kept.
    QTest::newRow("a music folder that was read keeps nothing back")
        << QStringList{"Music"} << QStringList{} << QStringList{} << QStringList{"Music/A", "Music/B"}
        << QStringList{"Music/A"} << QStringList{} << QStringList{"Music/A"} << QString();
    QTest::newRow("a missing folder with no albums is kept too")
        << QStringList{"Gone"} << QStringList{} << QStringList{} << QStringList{} << QStringList{}
        << QStringList{"Gone"} << QStringList{} << "Gone is not there — keeping its 0 albums";
    // The album is stored at Box but only CD1 could be read. Keeping Box whole means leaving out
    // the half just read, which would otherwise stand beside the four stored tracks or replace
    // them.
    QTest::newRow("an unreadable disc folder keeps its whole album and drops what was read of it")
        << QStringList{"Music"} << QStringList{"Music/Box/CD2"} << QStringList{}
        << QStringList{"Music/Box", "Music/Other"} << QStringList{"Music/Box/CD1", "Music/Other"}
        << QStringList{"Music/Box"} << QStringList{"Music/Other"}
        << "Music/Box/CD2 could not be opened (permission or a read error) — the records in ";
    // The folder that cannot be opened has no stored album, so there is nothing to protect and no
    // line is logged.
    QTest::newRow("an unreadable folder with nothing stored under it keeps nothing")
        << QStringList{"Music"} << QStringList{"Music/New"} << QStringList{} << QStringList{"Music/A"}
        << QStringList{"Music/A"} << QStringList{} << QStringList{"Music/A"} << QString();
    QTest::newRow("a music folder left for now")
        << QStringList{"Music"} << QStringList{} << QStringList{"Music"} << QStringList{"Music/A"} << QStringList{}
        << QStringList{"Music"} << QStringList{} << "Music was left for now — its albums stay exactly as they were";
}

void TestLook::keptFolders()
{
    QFETCH(QStringList, scanList);
    QFETCH(QStringList, unreadable);
    QFETCH(QStringList, leftForNow);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, scanned);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, recordsLeft);
    QFETCH(QString, line);
    QTemporaryDir temp;
    // The one folder that really exists. "Gone" is never made, which is how the cases get a folder
    // that is missing.
    QVERIFY(QDir().mkpath(temp.filePath("Music")));
    const auto full = [&temp](const QStringList &relative) {
        QStringList out;
        for (const QString &r : relative)
            out << temp.filePath(r);
        return out;
    };
    scan::KeptInputs in;
    in.scanList = full(scanList);
    in.unreadable = full(unreadable);
    in.leftForNow = full(leftForNow);
    // The stamps 1 and 2, for stored and scanned folders, are simply different values; the cases
    // turn on which paths are present.
    for (const QString &s : full(stored))
        in.stored.insert(s, 1);
    QHash<QString, qint64> scannedStamps;
    QVariantList records;
    for (const QString &s : full(scanned)) {
        scannedStamps.insert(s, 2);
        records << QVariantMap{{"path", s}};
    }
    Log log;
    // The call returns the folders to keep and also removes, from the records and from the stamps,
    // what lies under them. Both are checked below, since a path left in one of them alone would
    // let the two disagree.
    QCOMPARE(scan::keptFolders(in, records, scannedStamps), full(kept));
    QStringList left;
    for (const QVariant &r : records)
        left << r.toMap().value("path").toString();
    QCOMPARE(left, full(recordsLeft));
    // A hash gives its keys in no fixed order. This comparison works because none of the cases
    // leaves more than one path; a case that leaves two would need sorting first.
    QCOMPARE(QStringList(scannedStamps.keys()), full(recordsLeft));
    // The expected line begins with a path below the temporary folder, so filePath completes it.
    // Where no line is given, nothing at all may be logged by the scan.
    if (!line.isEmpty())
        QCOMPARE(log.lines(temp.filePath(line)).size(), 1);
    else
        QCOMPARE(log.lines("[scan]").size(), 0);
}

VELMORA_TEST_MAIN(TestLook)
#include "tst_look.moc"
