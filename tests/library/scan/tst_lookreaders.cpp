// Looks whose files are read ahead by reader threads: the library they write is the one the look
// thread writes when it reads every file itself, on a first look and on the look after changes;
// a file that hangs its reader holds neither a stop nor the leaving of its music folder.
#include "app/startup/scannerseams.h"
#include "library/library.h"
#include "library/scan/filetags.h"
#include "library/scan/look.h"
#include "audiofixtures.h"
#include "libraryfixture.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>

#include <sys/stat.h>
#include <utime.h>

#include <condition_variable>
#include <memory>
#include <mutex>

using namespace velmora;

namespace {

constexpr time_t monthAgo = 1700000000; // fixed, so that both trees carry the same times

bool setTime(const QString &path, time_t when)
{
    struct utimbuf times;
    times.actime = times.modtime = when;
    return utime(QFile::encodeName(path).constData(), &times) == 0;
}

// Every file and folder under root to one time, deepest first, so folders keep it.
bool setTimes(const QString &root, time_t when)
{
    QStringList paths;
    for (QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        paths << it.next();
    std::sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    bool ok = true;
    for (const QString &path : std::as_const(paths))
        ok = setTime(path, when) && ok;
    return setTime(root, when) && ok;
}

bool setXiphField(const QString &path, const char *key, const QString &value)
{
    TagLib::FLAC::File file(QFile::encodeName(path).constData());
    if (!file.isValid())
        return false;
    file.xiphComment(true)->addField(key, TagLib::String(value.toStdString(), TagLib::String::UTF8), true);
    return file.save();
}

// test::writeFile and test::makeFlac into a folder made for the file.
bool writeAt(const QString &path, const QByteArray &bytes)
{
    return QDir().mkpath(QFileInfo(path).absolutePath()) && test::writeFile(path, bytes);
}
bool flacAt(const QString &path, double seconds)
{
    return QDir().mkpath(QFileInfo(path).absolutePath()) && test::makeFlac(path, seconds);
}

QByteArray junk(int size, char seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed * 7) & 0xff);
    return bytes;
}

// One library in a fresh home over "<temp>/Music", opened as the program opens it.
class Home
{
public:
    Home()
    {
        test::lib::useRootOnlyMounts(m_temp);
        m_root = m_temp.path() + QStringLiteral("/Music");
    }
    ~Home() { close(); }
    QString root() const { return m_root; }
    QString path(const QString &relative) const { return m_root + QLatin1Char('/') + relative; }
    QString temp() const { return m_temp.path(); }

    // False when the launch's own look does not end.
    bool open()
    {
        close();
        test::lib::startFromNothing();
        m_library = std::make_unique<Library>();
        m_library->waitForTidy();
        m_library->scanOnceAfterFirstFrame();
        return QTest::qWaitFor([this]() { return !m_library->scanning(); }, 120000);
    }
    Library &library() { return *m_library; }
    void close() { m_library.reset(); }

    // Asks for a look and waits until it and the count of owed work after it are over.
    bool look(const std::function<void()> &ask)
    {
        QSignalSpy settled(m_library.get(), &Library::scanSettled);
        ask();
        return QTest::qWaitFor([&]() { return settled.count() >= 1 && !m_library->scanning(); }, 120000)
               && settled.at(0).at(0).toBool();
    }

    // The library's tables; what depends on the clock or on chance and not on the music (the
    // folders' paces, the second a folder was held at the door or an album first seen, the genre
    // rows' shuffle order) is left out.
    QStringList tables()
    {
        QStringList rows = test::lib::dumpTables(test::lib::gui());
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [](const QString &row) {
                                      return row.startsWith(QLatin1String("meta:walk_us:"))
                                             || row.startsWith(QLatin1String("meta:read_us:"));
                                  }),
                   rows.end());
        static const QRegularExpression heldAt(QStringLiteral("^(arriving:[^|]*\\|)\\d+\\|"));
        static const QRegularExpression shuffle(QStringLiteral("^(album_genre:(?:[^|]*\\|){7})-?\\d+\\|"));
        static const QRegularExpression firstSeen(QStringLiteral("^(albums:(?:[^|]*\\|){21})\\d+\\|"));
        // When the covers inside the files were last looked for.
        static const QRegularExpression embeddedAt(QStringLiteral("^(enrich_album:(?:[^|]*\\|){4})\\d+\\|"));
        for (QString &row : rows) {
            row.replace(heldAt, QStringLiteral("\\1<held>|"));
            row.replace(shuffle, QStringLiteral("\\1<shuffle>|"));
            row.replace(firstSeen, QStringLiteral("\\1<first seen>|"));
            row.replace(embeddedAt, QStringLiteral("\\1<looked>|"));
        }
        return rows;
    }

private:
    QTemporaryDir m_temp;
    QString m_root;
    std::unique_ptr<Library> m_library;
};

// A tree of music with what the reading of a folder meets: tags, a mixtape, disc folders in both
// shapes, cue sheets beside and inside the files, damaged files, a folder still arriving, and
// enough plain albums for the readers to run ahead.
bool makeTree(const QString &root)
{
    const auto at = [&root](const QString &relative) { return root + QLatin1Char('/') + relative; };
    bool ok = test::makeTaggedFlac(at("Nightfall/Blue Hours/01 Dawn.flac"), "Blue Hours", "Nightfall", "Dawn", "Jazz")
              && test::makeTaggedFlac(at("Nightfall/Blue Hours/02 Dusk.flac"), "Blue Hours", "Nightfall", "Dusk", "Jazz");
    for (int i = 0; ok && i < 12; ++i)
        ok = test::makeTaggedFlac(at(QStringLiteral("Road mix/%1 song.flac").arg(i + 1, 2, 10, QLatin1Char('0'))),
                                  QStringLiteral("Record %1").arg(QChar('A' + i)), QStringLiteral("Band %1").arg(i % 5),
                                  QStringLiteral("Song"), i % 2 ? QStringLiteral("Rock") : QStringLiteral("Pop"));
    for (const char *disc : {"CD1", "CD2"}) {
        for (int i = 1; ok && i <= 2; ++i)
            ok = test::makeTaggedFlac(at(QStringLiteral("Double/%1/0%2.flac").arg(QLatin1String(disc)).arg(i)), "Double",
                                      "Pair", QStringLiteral("%1 part %2").arg(QLatin1String(disc)).arg(i));
    }
    for (int d = 1; ok && d <= 2; ++d)
        ok = test::makeTaggedFlac(at(QStringLiteral("Live CD%1/01 Opener.flac").arg(d)), "Live", "Stage Band",
                                  QStringLiteral("Opener %1").arg(d));

    // A cue sheet beside one long file, and one kept inside the file itself.
    ok = ok && flacAt(at("Cue album/whole.flac"), 3.0)
         && writeAt(at("Cue album/whole.cue"),
                            "PERFORMER \"Sheet Artist\"\nTITLE \"Sheet Album\"\nREM GENRE \"Blues\"\n"
                            "FILE \"whole.flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n"
                            "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    INDEX 01 00:01:00\n"
                            "  TRACK 03 AUDIO\n    TITLE \"Third\"\n    PERFORMER \"Guest\"\n    INDEX 01 00:02:00\n")
         && flacAt(at("Embedded/image.flac"), 3.0)
         && setXiphField(at("Embedded/image.flac"), "CUESHEET",
                         QStringLiteral("TITLE \"Inside\"\nPERFORMER \"Kept Within\"\nFILE \"image.flac\" WAVE\n"
                                        "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                                        "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:01:30\n"));

    // Damaged files beside good ones, and a folder of nothing but damage.
    ok = ok && test::makeTaggedFlac(at("Broken/01 Good.flac"), "Broken", "Mender", "Good")
         && test::makeTaggedFlac(at("Broken/03 Cut.flac"), "Broken", "Mender", "Cut", QString(), 2.0)
         && test::truncateFile(at("Broken/03 Cut.flac"), QFileInfo(at("Broken/03 Cut.flac")).size() / 3)
         && writeAt(at("Broken/02 Noise.flac"), junk(5000, 1)) && writeAt(at("Broken/04 Empty.mp3"), {})
         && writeAt(at("Only noise/01.flac"), junk(3000, 2)) && writeAt(at("Only noise/02.ogg"), junk(70, 3));

    // Plain albums, in more folders than there are readers.
    for (int a = 0; ok && a < 40; ++a) {
        for (int t = 1; ok && t <= 3; ++t)
            ok = test::makeTaggedFlac(at(QStringLiteral("Shelf %1/Album %2/0%3 Piece.flac").arg(a / 8).arg(a).arg(t)),
                                      QStringLiteral("Album %1").arg(a), QStringLiteral("Player %1").arg(a % 7),
                                      QStringLiteral("Piece %1").arg(t));
    }
    // Sleeves: one beside the music, one in a scans folder below the album.
    QImage sleeve(4, 4, QImage::Format_RGB32);
    sleeve.fill(Qt::darkBlue);
    ok = ok && sleeve.save(at("Nightfall/Blue Hours/cover.jpg")) && QDir().mkpath(at("Shelf 1/Album 10/Scans"))
         && sleeve.save(at("Shelf 1/Album 10/Scans/front.png"));
    ok = ok && setTimes(root, monthAgo);

    // A folder copied in whole this week: the door looks at it and lets it in.
    ok = ok && flacAt(at("Fresh/01 New.flac"), 4.0) && QFileInfo(at("Fresh/01 New.flac")).size() > 65535
         && setTimes(at("Fresh"), time(nullptr) - 2 * 86400);

    // A folder still being copied: new this week, one file with a hole where its music should be.
    ok = ok && flacAt(at("Arriving/01 Big.flac"), 4.0);
    const qint64 size = QFileInfo(at("Arriving/01 Big.flac")).size();
    ok = ok && size > 65535 && test::patchFile(at("Arriving/01 Big.flac"), size * 2 / 5, QByteArray(4096, '\0'))
         && setTimes(at("Arriving"), time(nullptr) - 86400) && setTime(root, monthAgo);
    return ok;
}

// Changes between two looks: a track more, one retagged, an album gone, one damaged anew.
bool changeTree(const QString &root)
{
    const auto at = [&root](const QString &relative) { return root + QLatin1Char('/') + relative; };
    const time_t later = monthAgo + 86400;
    return test::makeTaggedFlac(at("Nightfall/Blue Hours/03 Noon.flac"), "Blue Hours", "Nightfall", "Noon", "Jazz")
           && setXiphField(at("Shelf 1/Album 9/02 Piece.flac"), "TITLE", QStringLiteral("Piece two, retitled"))
           && QDir(at("Shelf 2/Album 17")).removeRecursively()
           && writeAt(at("Shelf 3/Album 25/01 Piece.flac"), junk(4000, 4))
           && setTimes(at("Nightfall"), later) && setTimes(at("Shelf 1/Album 9"), later)
           && setTimes(at("Shelf 3/Album 25"), later) && setTime(at("Shelf 2"), later) && setTime(root, later);
}

bool copyTree(const QString &from, const QString &to)
{
    QDir(to).removeRecursively();
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}) == 0;
}

// A fallback reader that holds the one file named "hang.flac" until released, as a file on a
// drive that stopped answering would hold TagLib.
std::mutex hangMutex;
std::condition_variable hangChanged;
bool hangReleased = false;
int hanging = 0;

bool hangingReader(const QString &path, scan::FileTags *, qint64 *)
{
    if (!path.endsWith(QLatin1String("/hang.flac")))
        return false;
    std::unique_lock<std::mutex> lock(hangMutex);
    ++hanging;
    hangChanged.notify_all();
    hangChanged.wait(lock, []() { return hangReleased; });
    --hanging;
    return false;
}

void releaseHang()
{
    std::lock_guard<std::mutex> lock(hangMutex);
    hangReleased = true;
    hangChanged.notify_all();
}

struct HangingReader
{
    HangingReader()
    {
        hangReleased = false;
        scan::setFallbackTagReader(hangingReader);
    }
    ~HangingReader()
    {
        releaseHang();
        // The reader that was held lets go of the file before the reader is taken away.
        std::unique_lock<std::mutex> lock(hangMutex);
        hangChanged.wait_for(lock, std::chrono::seconds(10), []() { return hanging == 0; });
        scan::setFallbackTagReader(nullptr);
    }
    static bool held()
    {
        std::unique_lock<std::mutex> lock(hangMutex);
        return hanging > 0;
    }
};

} // namespace

class TestLookReaders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameLibraryAsOneThread();
    void hangingFileHoldsNoStop();
    void hangingFileLetsTheFolderBeLeft();
    void cleanup() { velmora::scan::Look::setLookReaderThreads(-1); }
};

void TestLookReaders::sameLibraryAsOneThread()
{
    QTemporaryDir made;
    const QString pristine = made.path() + QStringLiteral("/Music");
    QVERIFY(makeTree(pristine));

    // The same tree at the same place (a record's colours follow its path), looked at by the look
    // thread alone, then with readers, both with the program's answers to the scanner's questions
    // (the sleeve beside the music among them).
    installScannerSeams();
    Home home;
    QStringList first[2], second[2];
    for (int run = 0; run < 2; ++run) {
        QVERIFY(copyTree(pristine, home.root()));
        velmora::scan::Look::setLookReaderThreads(run == 0 ? 0 : 4);
        QVERIFY(home.open());
        Library &library = home.library();
        QVERIFY(home.look([&]() { library.addFolder(home.root()); }));
        first[run] = home.tables();
        QVERIFY(changeTree(home.root()));
        QVERIFY(home.look([&]() { library.incrementalScan(); }));
        second[run] = home.tables();
        home.close();
    }
    // The tree was read at all: every kind of folder made an album or waits at the door.
    QVERIFY(first[0].filter(QRegularExpression(QStringLiteral("^albums:"))).size() >= 45);
    QCOMPARE(first[0].filter(QRegularExpression(QStringLiteral("^arriving:"))).size(), 1);
    QVERIFY(!first[0].filter(QStringLiteral("Sheet Album")).isEmpty());
    QVERIFY(!first[0].filter(QStringLiteral("Inside")).isEmpty());
    QVERIFY(!first[0].filter(QStringLiteral("Blue Hours/cover.jpg")).isEmpty());
    QVERIFY(!first[0].filter(QStringLiteral("Scans/front.png")).isEmpty());
    QVERIFY(!first[0].filter(QRegularExpression(QStringLiteral("^albums:.*/Fresh\\|"))).isEmpty());
    QVERIFY(second[0] != first[0]);
    QCOMPARE(first[1], first[0]);
    QCOMPARE(second[1], second[0]);
}

void TestLookReaders::hangingFileHoldsNoStop()
{
    Home home;
    QVERIFY(test::makeTaggedFlac(home.path("Before/01.flac"), "Before", "Someone", "One"));
    QVERIFY(writeAt(home.path("Stuck/hang.flac"), junk(2000, 5)));
    for (int a = 0; a < 12; ++a)
        QVERIFY(test::makeTaggedFlac(home.path(QStringLiteral("Z after %1/01.flac").arg(a)), "After", "Someone", "One"));
    HangingReader hang;
    velmora::scan::Look::setLookReaderThreads(3);
    QVERIFY(home.open());
    Library &library = home.library();
    QSignalSpy settled(&library, &Library::scanSettled);
    library.addFolder(home.root());
    QVERIFY(QTest::qWaitFor([]() { return HangingReader::held(); }, 60000));
    // The other readers went on past the held folder while the look waits for it.
    QTest::qWait(300);
    QVERIFY(library.scanning());
    QCOMPARE(settled.count(), 0);

    // The held file never lets go by itself: a look that waited for it would never end.
    library.stopForNow();
    QVERIFY(QTest::qWaitFor([&]() { return settled.count() == 1; }, 60000));
    QCOMPARE(settled.at(0).at(0).toBool(), false); // nothing saved
    QCOMPARE(settled.at(0).at(1).toBool(), true);  // stopped
    QVERIFY(HangingReader::held());                // the file still holds its reader
    QCOMPARE(test::lib::value("SELECT COUNT(*) FROM albums").toInt(), 0);
}

void TestLookReaders::hangingFileLetsTheFolderBeLeft()
{
    Home home;
    const QString second = home.temp() + QStringLiteral("/Second");
    QVERIFY(test::makeTaggedFlac(home.path("Before/01.flac"), "Before", "Someone", "One"));
    QVERIFY(writeAt(home.path("Stuck/hang.flac"), junk(2000, 6)));
    QVERIFY(test::makeTaggedFlac(second + QStringLiteral("/Other/01.flac"), "Other", "Someone", "One"));
    HangingReader hang;
    velmora::scan::Look::setLookReaderThreads(2);
    QVERIFY(home.open());
    Library &library = home.library();
    QSignalSpy settled(&library, &Library::scanSettled);
    library.addFolder(second);
    QVERIFY(QTest::qWaitFor([&]() { return settled.count() == 1 && !library.scanning(); }, 60000));
    library.addFolder(home.root());
    QVERIFY(QTest::qWaitFor([]() { return HangingReader::held(); }, 60000));
    QTRY_COMPARE_WITH_TIMEOUT(library.scanRoot(), home.root(), 10000);

    // The listener leaves the music folder that does not answer; the look goes on without it.
    library.thisRootLooksStuck();
    QCOMPARE(library.slowRoot(), home.root());
    library.skipSlowRootForNow();
    QVERIFY(QTest::qWaitFor([&]() { return settled.count() == 2 && !library.scanning(); }, 60000));
    QCOMPARE(settled.at(1).at(0).toBool(), true);
    QCOMPARE(library.lastScanSkipped(), QStringList{home.root()});
    QVERIFY(HangingReader::held());
    QCOMPARE(test::lib::value("SELECT COUNT(*) FROM albums").toInt(), 1); // the other music folder's album
}

// The program's scanner answers include drawing a mixtape's cassette, which needs the GUI application.
VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestLookReaders)
#include "tst_lookreaders.moc"
