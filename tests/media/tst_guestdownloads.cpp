// Guest downloads on "/guest" with curl against the media server as the program wires it, and a
// share store played by fakes that map node ids and album tracks to files in a temporary folder.
#include "curlclient.h"
#include "curlrun.h"
#include "gueststorefake.h"
#include "lookfixture.h"
#include "mediarig.h"
#include "testmain.h"

#include "media/mediaserver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtCore/QtEndian>
#include <QtTest/QTest>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Sends real HTTP requests to a running media server and checks both ends: the reply curl gets,
// and the calls and notes that reach the store fake. initTestCase() builds the server, the
// logged-in phones and the lent folder once. init() then seats the phones as new guests of shareA
// before each test or data row, and cleanup() ends what still runs and clears the limits that were
// set. The store's tables are shared with the server's guest thread, so tests touch them under
// m_store.mutex. Teardown in cleanupTestCase() has a fixed order and is itself under test.
const QString shareA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString shareB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
const QString shareC = QStringLiteral("cccccccccccccccccccccccccccccccc");
const QString shareD = QStringLiteral("dddddddddddddddddddddddddddddddd");
const QString shareE = QStringLiteral("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");

// Built by plain concatenation without escaping, so neither argument may hold a double quote or a
// backslash. Bodies are compared byte for byte, which makes the key order and the lack of blanks
// part of the expectation.
QByteArray jsonError(const QByteArray &code, const QByteArray &msg)
{
    return "{\"code\":\"" + code + "\",\"msg\":\"" + msg + "\"}";
}

const QByteArray notFound = jsonError("not-found", "not found");

// A file that cannot be opened reads as empty, so callers pass paths that writeRandom() has
// already filled.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Random content makes a slice taken from the wrong offset differ from the expected one. The
// result is true only if the folder could take the file and write() accepted the full size.
bool writeRandom(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    for (char &c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return f.write(bytes) == size;
}

// Descriptors of this process that name something under folder: none may outlive an answer.
int openDescriptorsUnder(const QString &folder)
{
    // Works because the server runs inside this process: on Linux /proc/self/fd holds one symbolic
    // link per open descriptor, pointing at what is open.
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System also lists links whose target is no existing path, which QDir would otherwise
    // leave out. The added slash keeps a sibling such as /tmp/ab from counting as part of /tmp/a.
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(fds.filePath(fd)).startsWith(folder + QLatin1Char('/')))
            ++n;
    return n;
}

} // namespace

// QtTest runs the slots in the order they are declared, with init() and cleanup() around each data
// row. The files, the store's notes and its fetched totals carry over from test to test, so tests
// clear them, take a baseline or read the current value instead of assuming a fresh start.
class TestGuestDownloads : public QObject
{
    Q_OBJECT

private:
    // Declared ahead of m_rig because the rig is started with a pointer to this library: members
    // are destroyed in reverse order, so the server goes first.
    std::unique_ptr<LookFixture> m_library;
    std::unique_ptr<MediaRig> m_rig;
    QTemporaryDir m_temp;
    QString m_shareRoot;   // shareA's folder; shareB lends the same one
    QString m_outside;     // a folder no share lends
    QStringList m_tokens;  // three logged-in phones, played as guests
    QString m_pairedToken; // a fourth, left a paired phone
    // It sits after m_rig and would be destroyed before it, which is why cleanupTestCase() resets
    // the rig by hand while the store can still take calls.
    GuestStoreFake m_store;
    // The guest clock in milliseconds, handed to the server in initTestCase(). It stands still
    // until requestRate() moves it, so real time spent in a test does not refill the request
    // bucket.
    qint64 m_nowMs = 1000000;
    int m_round = 0;

    media::MediaServer &media() { return m_rig->media(); }
    // guest is an index from 0 to 2 into m_tokens. The paired phone is not in that list and needs
    // a client built from m_pairedToken.
    CurlClient curl(int guest) const { return CurlClient(m_rig->port(), m_tokens.at(guest)); }
    // The node id goes into the URL as it is, so the ids used here must need no percent-encoding.
    static QString nodeTarget(const QString &node) { return QStringLiteral("/guest?node=") + node; }
    // Each test's guests are new to the request bucket.
    void seatGuests(const QString &share)
    {
        // The round number makes the device ids new, for example device-5-0 after device-4-0, so
        // whatever is counted by device starts from nothing while the login tokens stay the same.
        ++m_round;
        QMutexLocker lock(&m_store.mutex);
        for (int i = 0; i < m_tokens.size(); ++i)
            m_store.guestOfToken.insert(m_tokens.at(i),
                                        {share, QStringLiteral("device-%1-%2").arg(m_round).arg(i)});
    }
    // Takes the store's mutex itself, so tests call it before they lock. downloads(), which
    // already holds the lock at that point, reads the table directly.
    QString deviceOf(int guest)
    {
        QMutexLocker lock(&m_store.mutex);
        return m_store.guestOfToken.value(m_tokens.at(guest)).device;
    }
    // Inserting an id again replaces its path, so data rows may add the same node repeatedly.
    // Nodes are not removed between tests.
    void addNode(const QString &node, const QString &path)
    {
        QMutexLocker lock(&m_store.mutex);
        m_store.pathOfNode.insert(node, path);
    }
    // Waits up to 20 seconds for the open streams, the guest downloads and the quota entries to be
    // zero at the same moment. qWaitFor() keeps the event loop turning meanwhile, so the server
    // can finish its work. Must not be called with the store's mutex held, since the guest thread
    // needs it to hand in its notes.
    bool atRest()
    {
        return QTest::qWaitFor(
                [&] {
                    return media().fileStreamsForTest() == 0 && media().guestDownloadsForTest() == 0
                           && media().guestQuotaEntriesForTest() == 0;
                },
                20000);
    }
    // Uses HEAD so that reading the tag leaves no note and spends no allowance. A refused request
    // yields an empty value, which callers have to check before comparing tags.
    QByteArray tagOf(int guest, const QString &node)
    {
        CurlClient::Options o;
        o.head = true;
        return curl(guest).get(nodeTarget(node), o).header("etag");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        // Real paths are compared: the base must have no link in it.
        const QString base = QFileInfo(m_temp.path()).canonicalFilePath();
        m_library = std::make_unique<LookFixture>();
        QVERIFY(m_library->isValid());
        m_rig = std::make_unique<MediaRig>();
        QVERIFY(m_rig->start(&m_library->library()));
        // The paired phone must stay last in this list, because takeLast() below removes it and
        // seatGuests() turns whatever remains in m_tokens into guests.
        for (const char *phone : {"guest1", "guest2", "guest3", "paired"}) {
            const QString token = m_rig->logIn(QString::fromLatin1(phone));
            QVERIFY2(!token.isEmpty(), phone);
            m_tokens << token;
        }
        m_pairedToken = m_tokens.takeLast();

        m_shareRoot = base + QStringLiteral("/Lent");
        m_outside = base + QStringLiteral("/Private");
        // Other tests rely on this size: 300000 bytes take about 100 seconds at the 3000 bytes a
        // second used to hold downloads open, and cut downloads are checked to be shorter than it.
        QVERIFY(writeRandom(m_shareRoot + QStringLiteral("/Album/01 Song.flac"), 300000));
        QVERIFY(writeRandom(m_shareRoot + QStringLiteral("/Album/02 Next.flac"), 120000));
        QVERIFY(writeRandom(m_outside + QStringLiteral("/secret.flac"), 5000));
        QVERIFY(QDir().mkpath(m_shareRoot + QStringLiteral("/Folder")));
        // A folder inside the share that leads outside it.
        QVERIFY(QFile::link(m_outside, m_shareRoot + QStringLiteral("/Elsewhere")));
        {
            QMutexLocker lock(&m_store.mutex);
            // Every share lends the same folder, each under its own key.
            for (const QString &share : {shareA, shareB, shareC, shareD, shareE}) {
                m_store.rootOfShare.insert(share, m_shareRoot);
                // The key is the share's letter in upper case sixteen times, so shareA has sixteen
                // 'A'. entityTags() and the key guard in refusedAsNotFound() repeat that value and
                // must change along with it.
                m_store.keyOfShare.insert(share, QByteArray(16, share.at(0).toUpper().toLatin1()));
            }
            // The position in this list is the i of the request: 0 is the song, 1 is the next
            // track, and 2 is the first index past the end.
            m_store.tracksOfAlbum.insert(QStringLiteral("0123456789abcdef0123456789abcdef"),
                                         {m_shareRoot + QStringLiteral("/Album/01 Song.flac"),
                                          m_shareRoot + QStringLiteral("/Album/02 Next.flac")});
        }
        addNode(QStringLiteral("song"), m_shareRoot + QStringLiteral("/Album/01 Song.flac"));
        addNode(QStringLiteral("next"), m_shareRoot + QStringLiteral("/Album/02 Next.flac"));
        m_store.install(media());
        media().setGuestClockForTest([this] { return m_nowMs; });
    }

    // Undoes what an earlier test may have left: guests moved to another share, lending switched
    // off, or a slow rate. With a rate of 0 downloads are not held back.
    void init()
    {
        seatGuests(shareA);
        media().setLendingForTest(true);
        media().setGuestBandwidthRate(0);
    }

    // Downloads are aborted first, since a running one keeps its file open and would fail the
    // descriptor count. The mutex is taken only after the wait, because the last notes have to get
    // through it.
    void cleanup()
    {
        media().abortAll();
        QVERIFY(atRest());
        QCOMPARE(openDescriptorsUnder(QFileInfo(m_temp.path()).canonicalFilePath()), 0);
        QMutexLocker lock(&m_store.mutex);
        m_store.shareAllowance.clear();
        m_store.guestAllowance.clear();
        m_store.slowNode.clear();
    }

    // The media server goes with a download running: the download's note still reaches the
    // store, and then the guest thread's last call, on that thread.
    void cleanupTestCase()
    {
        // Slow enough for the 300000-byte file to be still on its way when the server is destroyed
        // below.
        media().setGuestBandwidthRate(3000);
        std::unique_ptr<CurlRun> running = curl(0).start(nodeTarget(QStringLiteral("song")), CurlClient::Options());
        QTRY_COMPARE_WITH_TIMEOUT(media().guestDownloadsForTest(), 1, 20000);
        // Notes pile up over the tests, so the one written during teardown is found by comparing
        // with this count. callsOnGui is zeroed so that it covers the teardown alone.
        qsizetype notesBefore = 0;
        {
            QMutexLocker lock(&m_store.mutex);
            notesBefore = m_store.notes.size();
            m_store.callsOnGui = 0;
        }
        // Destroys the server while curl is still reading. It has to go before the library it was
        // started with, and before finish(), which would otherwise wait for the slow download to
        // run its course.
        m_rig.reset();
        running->finish();
        m_library.reset();
        QMutexLocker lock(&m_store.mutex);
        QCOMPARE(m_store.threadEnds, 1);
        QCOMPARE(m_store.notes.size(), notesBefore + 1);
        // The count of notes taken when the thread ended equals the final count, which proves that
        // the cut download's note came before the thread's last call and not after it.
        QCOMPARE(m_store.notesAtThreadEnd, notesBefore + 1);
        QCOMPARE(m_store.callsOnGui, 0);
    }

    // Whole files and tracks, HEAD included: the bytes, the heads, and the note of what went.
    void downloads_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("head");
        QTest::addColumn<QString>("file");
        // What the note has to name: the node id itself, or "album:" and the album id without the
        // track index. It is empty for HEAD, which leaves no note.
        QTest::addColumn<QString>("item");
        QTest::newRow("node") << nodeTarget(QStringLiteral("song")) << false << QStringLiteral("Album/01 Song.flac")
                              << QStringLiteral("song");
        QTest::newRow("album track")
                << QStringLiteral("/guest?album=0123456789abcdef0123456789abcdef&i=1") << false
                << QStringLiteral("Album/02 Next.flac") << QStringLiteral("album:0123456789abcdef0123456789abcdef");
        // The node alone would give the song and the album with i=1 gives the next track, so the
        // expected file shows which parameter decided.
        QTest::newRow("album wins over node")
                << QStringLiteral("/guest?node=song&album=0123456789abcdef0123456789abcdef&i=1") << false
                << QStringLiteral("Album/02 Next.flac") << QStringLiteral("album:0123456789abcdef0123456789abcdef");
        QTest::newRow("HEAD") << nodeTarget(QStringLiteral("song")) << true << QStringLiteral("Album/01 Song.flac")
                              << QString();
    }
    // Reads the expected bytes from disk, makes one request as guest 0, checks the reply, then
    // waits for rest and checks what the store was told.
    void downloads()
    {
        QFETCH(QString, target);
        QFETCH(bool, head);
        QFETCH(QString, file);
        QFETCH(QString, item);
        const QByteArray whole = fileBytes(m_shareRoot + QLatin1Char('/') + file);
        {
            // Cleared before the request so that the checks below see just what this one download
            // caused.
            QMutexLocker lock(&m_store.mutex);
            m_store.notes.clear();
            m_store.calls = m_store.callsOnGui = 0;
        }
        CurlClient::Options o;
        o.head = head;
        const CurlClient::Reply r = curl(0).get(target, o);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("content-type"), QByteArray("application/octet-stream"));
        // Holds for HEAD too: the length of the file is announced although the body is empty.
        QCOMPARE(r.header("content-length").toLongLong(), qint64(whole.size()));
        QCOMPARE(r.header("accept-ranges"), QByteArray("bytes"));
        QCOMPARE(r.header("x-content-type-options"), QByteArray("nosniff"));
        QCOMPARE(r.header("connection"), QByteArray("close"));
        // The two quotes belong to the tag, so a valid one is 34 characters long: 32 lower-case
        // hex digits and the quotes.
        static const QRegularExpression tagForm(QStringLiteral("^\"[0-9a-f]{32}\"$"));
        QVERIFY2(tagForm.match(QString::fromLatin1(r.header("etag"))).hasMatch(), r.header("etag").constData());
        const QByteArray name = QUrl::toPercentEncoding(QFileInfo(file).fileName());
        QCOMPARE(r.header("content-disposition"), "attachment; filename*=UTF-8''" + name);
        QVERIFY(r.header("content-range").isNull());
        if (head) {
            QVERIFY(r.bodyBytes().isEmpty());
        } else {
            QCOMPARE(r.exitCode, 0);
            QVERIFY(r.bodyBytes() == whole);
        }
        // The note is written once the download has ended, which can be after curl has its last
        // byte. Reading the notes without this wait would be a race.
        QVERIFY(atRest());
        QMutexLocker lock(&m_store.mutex);
        // Without at least one call, the zero on the next line would prove nothing.
        QVERIFY(m_store.calls > 0);
        QCOMPARE(m_store.callsOnGui, 0); // the GUI thread never waits on the store
        if (head) {
            QVERIFY(m_store.notes.isEmpty());
        } else {
            QCOMPARE(m_store.notes.size(), 1);
            QCOMPARE(m_store.notes.first().share, shareA);
            QCOMPARE(m_store.notes.first().device, m_store.guestOfToken.value(m_tokens.first()).device);
            QCOMPARE(m_store.notes.first().item, item);
            QCOMPARE(m_store.notes.first().bytes, qint64(whole.size()));
        }
    }

    // Everything that is not a lent file of the guest's share is the one 404, with no path in it.
    void refusedAsNotFound_data()
    {
        QTest::addColumn<QString>("target");
        // Selects the one thing refusedAsNotFound() changes before the request; in rows with 0 the
        // target alone is the reason for the refusal.
        QTest::addColumn<int>("who"); // 0: a guest; 1: a paired phone; 2: lending off; 3: share without a key
        QTest::newRow("lending off") << nodeTarget(QStringLiteral("song")) << 2;
        QTest::newRow("a paired phone") << nodeTarget(QStringLiteral("song")) << 1;
        QTest::newRow("no item") << QStringLiteral("/guest") << 0;
        QTest::newRow("empty node") << QStringLiteral("/guest?node=") << 0;
        QTest::newRow("no such node") << nodeTarget(QStringLiteral("nothing")) << 0;
        QTest::newRow("album without i") << QStringLiteral("/guest?album=0123456789abcdef0123456789abcdef") << 0;
        QTest::newRow("album, i not a number") << QStringLiteral("/guest?album=0123456789abcdef0123456789abcdef&i=x")
                                               << 0;
        QTest::newRow("album, i below 0") << QStringLiteral("/guest?album=0123456789abcdef0123456789abcdef&i=-1") << 0;
        QTest::newRow("album, i past the end") << QStringLiteral("/guest?album=0123456789abcdef0123456789abcdef&i=2")
                                               << 0;
        // i=0 would be valid for a known album, and node=song is a good node, so a fallback from
        // the unknown album to the node would answer 200 and fail here.
        QTest::newRow("no such album, even beside a good node")
                << QStringLiteral("/guest?node=song&album=ffffffffffffffffffffffffffffffff&i=0") << 0;
        // The ids folder, missing, linked and escaped do not exist yet at this point;
        // refusedAsNotFound() adds them before it sends the request.
        QTest::newRow("node of a folder") << nodeTarget(QStringLiteral("folder")) << 0;
        QTest::newRow("node of a missing file") << nodeTarget(QStringLiteral("missing")) << 0;
        QTest::newRow("file replaced by a symbolic link") << nodeTarget(QStringLiteral("linked")) << 0;
        QTest::newRow("real path outside the share") << nodeTarget(QStringLiteral("escaped")) << 0;
        QTest::newRow("share without a 16-byte key") << nodeTarget(QStringLiteral("song")) << 3;
        // A guest's token opens /guest alone: the route for paired phones gives it the same 404.
        QTest::newRow("guest token on /media") << QStringLiteral("/media?dir=a&i=0") << 0;
    }
    void refusedAsNotFound()
    {
        QFETCH(QString, target);
        QFETCH(int, who);
        addNode(QStringLiteral("folder"), m_shareRoot + QStringLiteral("/Folder"));
        addNode(QStringLiteral("missing"), m_shareRoot + QStringLiteral("/Album/03 Gone.flac"));
        // The link points at a file that is itself lent, so the refusal has to come from its being
        // a link and not from where it leads. It is removed first because QFile::link() fails on a
        // name that exists, and this function runs once per row.
        const QString linked = m_shareRoot + QStringLiteral("/Album/04 Linked.flac");
        QFile::remove(linked);
        QVERIFY(QFile::link(m_shareRoot + QStringLiteral("/Album/01 Song.flac"), linked));
        addNode(QStringLiteral("linked"), linked);
        // As text this path lies inside the share, but Elsewhere is a link to the Private folder,
        // so only a comparison of the resolved path can tell that the file is not lent.
        addNode(QStringLiteral("escaped"), m_shareRoot + QStringLiteral("/Elsewhere/secret.flac"));
        if (who == 2)
            media().setLendingForTest(false);
        if (who == 3) {
            QMutexLocker lock(&m_store.mutex);
            // One byte short of the 16 that a key must have.
            m_store.keyOfShare.insert(shareA, QByteArray(15, 'A'));
        }
        // A failed QCOMPARE returns from the function at once. The guard puts the full key back on
        // that way out too, so the tests that follow still find shareA usable.
        const auto restoreKey = qScopeGuard([&] {
            QMutexLocker lock(&m_store.mutex);
            m_store.keyOfShare.insert(shareA, QByteArray(16, 'A'));
        });
        const CurlClient client(m_rig->port(), who == 1 ? m_pairedToken : m_tokens.first());
        const CurlClient::Reply r = client.get(target);
        QCOMPARE(r.status, 404);
        QCOMPARE(r.header("content-type"), QByteArray("application/json"));
        // The whole body is compared, so a reply that added a path or a reason would fail. The
        // missing etag and name likewise keep the refusals alike.
        QCOMPARE(r.bodyBytes(), notFound);
        QVERIFY(r.header("etag").isNull());
        QVERIFY(r.header("content-disposition").isNull());
    }

    // A range holds only under the file's own tag; no other condition is looked at.
    void ranges_data()
    {
        QTest::addColumn<QByteArray>("range");
        // The real tag is not known while the rows are built, so they carry the words TAG and
        // UNQUOTED, which ranges() replaces just before the request.
        QTest::addColumn<QStringList>("headers"); // TAG stands for the file's tag
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last"); // -1: the end
        QTest::newRow("range") << QByteArray("10-19") << QStringList() << 206 << qint64(10) << qint64(19);
        QTest::newRow("range, If-Range the tag") << QByteArray("100-") << QStringList{"If-Range: TAG"} << 206
                                                 << qint64(100) << qint64(-1);
        // A tag of the right form that is not this file's. The range is then dropped and the whole
        // file sent, so a client cannot join pieces of two different versions.
        QTest::newRow("range, If-Range another tag")
                << QByteArray("100-") << QStringList{"If-Range: \"0123456789abcdef0123456789abcdef\""} << 200
                << qint64(0) << qint64(-1);
        QTest::newRow("range, If-Range unquoted tag") << QByteArray("100-") << QStringList{"If-Range: UNQUOTED"}
                                                      << 200 << qint64(0) << qint64(-1);
        QTest::newRow("range, If-Range a date") << QByteArray("100-")
                                                << QStringList{"If-Range: Tue, 29 Dec 2026 08:00:00 GMT"} << 200
                                                << qint64(0) << qint64(-1);
        // A matching If-None-Match would usually earn a 304. Here the answer stays a full 200.
        QTest::newRow("If-None-Match the tag alone") << QByteArray() << QStringList{"If-None-Match: TAG"} << 200
                                                     << qint64(0) << qint64(-1);
        QTest::newRow("If-Modified-Since the future") << QByteArray()
                                                      << QStringList{"If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT"}
                                                      << 200 << qint64(0) << qint64(-1);
        // If-Range is settled before the range is measured against the file. The other way round,
        // this start would give 416.
        QTest::newRow("range past the end under another If-Range: the whole")
                << QByteArray("999999999-") << QStringList{"If-Range: \"x\""} << 200 << qint64(0) << qint64(-1);
    }
    void ranges()
    {
        QFETCH(QByteArray, range);
        QFETCH(QStringList, headers);
        QFETCH(int, status);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        const QByteArray whole = fileBytes(m_shareRoot + QStringLiteral("/Album/01 Song.flac"));
        const qint64 size = whole.size();
        // Turns -1 into the last position, 299999 for the 300000-byte song, so that the length and
        // the slice below need no special case.
        if (last < 0)
            last = size - 1;
        // Read anew for each row because the tag depends on the file's state, which entityTags()
        // changes later on.
        const QByteArray tag = tagOf(0, QStringLiteral("song"));
        QVERIFY(!tag.isEmpty());
        for (QString &h : headers) {
            // Cuts the quote at each end, leaving the 32 hex digits.
            h.replace(QStringLiteral("UNQUOTED"), QString::fromLatin1(tag.mid(1, tag.size() - 2)));
            h.replace(QStringLiteral("TAG"), QString::fromLatin1(tag));
        }
        CurlClient::Options o;
        o.range = range;
        o.headers = headers;
        const CurlClient::Reply r = curl(0).get(nodeTarget(QStringLiteral("song")), o);
        QCOMPARE(r.status, status);
        QCOMPARE(r.header("etag"), tag);
        // Both ends are included, so 10 to 19 makes 19 - 10 + 1 = 10 bytes.
        QCOMPARE(r.header("content-length").toLongLong(), last - first + 1);
        if (status == 206)
            QCOMPARE(r.header("content-range"), "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last)
                                                        + '/' + QByteArray::number(size));
        else
            QVERIFY(r.header("content-range").isNull());
        QVERIFY(r.bodyBytes() == whole.mid(first, last - first + 1));
    }

    void rangePastTheEnd()
    {
        const qint64 size = QFileInfo(m_shareRoot + QStringLiteral("/Album/01 Song.flac")).size();
        CurlClient::Options o;
        // Positions count from 0, so the size itself is the first one that does not exist: for
        // 300000 bytes the last valid start is 299999.
        o.range = QByteArray::number(size) + '-';
        const CurlClient::Reply r = curl(0).get(nodeTarget(QStringLiteral("song")), o);
        QCOMPARE(r.status, 416);
        // The star stands where a served range would have its positions, and the size after it
        // tells the client where the file ends.
        QCOMPARE(r.header("content-range"), "bytes */" + QByteArray::number(size));
        QVERIFY(r.header("retry-after").isNull());
        QVERIFY(r.header("etag").isNull());
        QCOMPARE(r.bodyBytes(), jsonError("bad-range", "that position is past the end of the track"));
    }

    // The tag: the share's key and the file's identity; another share or a touch changes it.
    void entityTags()
    {
        const QString path = m_shareRoot + QStringLiteral("/Album/01 Song.flac");
        const QByteArray first = tagOf(0, QStringLiteral("song"));
        QCOMPARE(tagOf(1, QStringLiteral("song")), first); // another guest of the same share

        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // Rebuilds the tag independently of the server: the prefix and the share's 16-byte key,
        // then five numbers of 8 bytes each. The order, the widths and the little-endian form all
        // enter the hash, so a change to one of them on the server's side makes tags held by
        // clients stop matching.
        QByteArray input = QByteArrayLiteral("velmora-etag-v1") + QByteArray(16, 'A');
        for (const qint64 v : {qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec),
                               qint64(st.st_mtim.tv_nsec)}) {
            char raw[8];
            qToLittleEndian<qint64>(v, raw);
            input.append(raw, 8);
        }
        // 32 hex digits are the first 16 bytes of the SHA-256 digest.
        QCOMPARE(first, '"' + QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex().left(32) + '"');

        // The same phone and the same file under another share: the key is the one input that
        // differs, so two shares' tags cannot be matched to each other.
        seatGuests(shareB);
        const QByteArray ofB = tagOf(0, QStringLiteral("song"));
        QVERIFY(!ofB.isEmpty());
        QVERIFY(ofB != first);

        seatGuests(shareA);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Moves the modification time back an hour, far more than any file system's time step.
        // Content, size and inode stay as they were, so the new tag comes from the time alone.
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        f.close();
        const QByteArray touched = tagOf(0, QStringLiteral("song"));
        QVERIFY(!touched.isEmpty());
        QVERIFY(touched != first);
    }

    // The download's name: cleaned, then percent-encoded as UTF-8.
    void downloadNames_data()
    {
        QTest::addColumn<QString>("onDisk");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("blank") << QStringLiteral("01 Song.flac") << QByteArray("01%20Song.flac");
        QTest::newRow("greek") << QStringLiteral("Ωδή.flac") << QByteArray("%CE%A9%CE%B4%CE%AE.flac");
        // The literal is split after \x01 because a hex escape takes in as many hex digits as
        // follow, and the c would become part of it. The controls, both marks and the backslash
        // disappear, leaving abcd.flac.
        QTest::newRow("controls, bidirectional marks, backslash")
                << QStringLiteral("a\u202Eb\x01" "c\\d\u2066\r\n.flac") << QByteArray("abcd.flac");
        // These characters stay in the name but are percent-encoded, so the quote, the semicolon
        // and the equals sign cannot end the value and start a second filename parameter.
        QTest::newRow("quote and semicolon") << QStringLiteral("x\"y; filename=z.mp3")
                                             << QByteArray("x%22y%3B%20filename%3Dz.mp3");
        // The leading dot goes, so the saved file is not a hidden one.
        QTest::newRow("hidden") << QStringLiteral(".flac") << QByteArray("flac");
        // Once the mark and the dots are gone no name is left in front of the extension, and the
        // word file takes its place.
        QTest::newRow("nothing left") << QStringLiteral("\u202E..ogg") << QByteArray("file.ogg");
    }
    void downloadNames()
    {
        QFETCH(QString, onDisk);
        QFETCH(QByteArray, sent);
        const QString path = m_shareRoot + QStringLiteral("/Folder/") + onDisk;
        QVERIFY(writeRandom(path, 100));
        // Removes the file even when a check below returns early, so oddly named files do not pile
        // up in the shared folder.
        const auto removeIt = qScopeGuard([&] { QFile::remove(path); });
        addNode(QStringLiteral("named"), path);
        const CurlClient::Reply r = curl(0).get(nodeTarget(QStringLiteral("named")));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("content-disposition"), "attachment; filename*=UTF-8''" + sent);
        QCOMPARE(r.bodyBytes(), fileBytes(path));
    }

    // 30 requests pass at once, then the bucket refuses with Retry-After 1 until it refills. The
    // rate is asked before the quota: these guests have none left.
    void requestRate()
    {
        const QString device = deviceOf(0);
        {
            QMutexLocker lock(&m_store.mutex);
            // With nothing left to spend, a request that gets past the bucket is told "quota" and
            // one that does not is told "rate". The body therefore shows which check answered, and
            // no file is sent.
            m_store.guestAllowance.insert(device, 0);
        }
        const QByteArray quota = jsonError("quota", "today's download limit for this share is reached");
        const QByteArray rate = jsonError("rate", "too many requests. Slow down for a moment");
        // The guest clock stands still during this loop, so however long the 30 requests take,
        // nothing is refilled between them.
        for (int i = 0; i < 30; ++i) {
            const CurlClient::Reply r = curl(0).get(nodeTarget(QStringLiteral("song")));
            QCOMPARE(r.status, 429);
            QCOMPARE(r.bodyBytes(), quota);
            QVERIFY(r.header("retry-after").isNull());
        }
        CurlClient::Reply r = curl(0).get(nodeTarget(QStringLiteral("song")));
        QCOMPARE(r.status, 429);
        QCOMPARE(r.bodyBytes(), rate);
        QCOMPARE(r.header("retry-after"), QByteArray("1"));
        // Another guest of the share has a bucket of its own.
        QCOMPARE(curl(1).get(nodeTarget(QStringLiteral("song"))).status, 200);
        // A second refills three.
        m_nowMs += 1000;
        // 1000 ms bring back three requests; the fourth, right after the loop, finds the bucket
        // empty again.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(curl(0).get(nodeTarget(QStringLiteral("song"))).bodyBytes(), quota);
        r = curl(0).get(nodeTarget(QStringLiteral("song")));
        QCOMPARE(r.bodyBytes(), rate);
        QCOMPARE(r.header("retry-after"), QByteArray("1"));
    }

    // Downloads held open by a slow budget: three of one guest and six of one share at most, and
    // ending a guest ends only that guest's.
    void concurrentDownloads()
    {
        // All downloads share these 3000 bytes a second, so none of the 300000-byte files can
        // finish while the limits are being checked.
        media().setGuestBandwidthRate(3000);
        const QByteArray busy = jsonError("busy", "too many downloads at once. Try again in a moment");
        std::vector<std::unique_ptr<CurlRun>> ofA, ofB;
        for (int i = 0; i < 3; ++i)
            ofA.push_back(curl(0).start(nodeTarget(QStringLiteral("song")), CurlClient::Options()));
        // start() does not wait for the reply, so the test has to see the server count the three
        // before it relies on them.
        QTRY_COMPARE_WITH_TIMEOUT(media().guestDownloadsForTest(), 3, 20000);
        // A HEAD downloads nothing: it is answered beside them and takes no place of theirs.
        CurlClient::Options head;
        head.head = true;
        QCOMPARE(curl(0).get(nodeTarget(QStringLiteral("song")), head).status, 200);
        QCOMPARE(media().guestDownloadsForTest(), 3);

        // The fourth of the guest is busy, ahead of the quota it no longer has.
        const QString deviceA = deviceOf(0);
        {
            QMutexLocker lock(&m_store.mutex);
            // From here on both limits apply to this guest, so the answer "busy" instead of
            // "quota" shows which one is asked first.
            m_store.guestAllowance.insert(deviceA, 0);
        }
        CurlClient::Reply r = curl(0).get(nodeTarget(QStringLiteral("next")));
        QCOMPARE(r.status, 429);
        QCOMPARE(r.bodyBytes(), busy);
        QVERIFY(r.header("retry-after").isNull());

        for (int i = 0; i < 3; ++i)
            ofB.push_back(curl(1).start(nodeTarget(QStringLiteral("song")), CurlClient::Options()));
        QTRY_COMPARE_WITH_TIMEOUT(media().guestDownloadsForTest(), 6, 20000);
        // The seventh of the share is busy, though its guest has none running.
        r = curl(2).get(nodeTarget(QStringLiteral("song")));
        QCOMPARE(r.status, 429);
        QCOMPARE(r.bodyBytes(), busy);
        // A guest of another share is not held back by this one.
        {
            QMutexLocker lock(&m_store.mutex);
            // Moves the phone to shareB by changing the share alone; its device id stays the same.
            m_store.guestOfToken[m_tokens.at(2)].share = shareB;
        }
        QCOMPARE(curl(2).get(nodeTarget(QStringLiteral("song")), head).status, 200);

        media().revokeGuest(shareA, QString()); // names nobody
        media().revokeGuest(shareA, deviceA);
        for (auto &run : ofA) {
            // The head went out before the cut, so the status is still 200. What gives the cut
            // away is curl's exit code, as fewer bytes came than Content-Length had promised.
            const CurlClient::Reply cut = run->finish();
            QCOMPARE(cut.status, 200);
            QVERIFY(cut.exitCode != 0);
            QVERIFY(cut.bodyBytes().size() < 300000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(media().guestDownloadsForTest(), 3, 20000);
        for (auto &run : ofB)
            QVERIFY(run->isRunning());

        // The device has downloads running, but under shareA. Share and device have to match
        // together for anything to end.
        media().revokeGuest(shareB, deviceOf(1)); // the right guest, the wrong share
        // That nothing happens cannot be awaited as a condition, so a wrongly ended download is
        // given 200 ms to show up in the count.
        QTest::qWait(200);
        QCOMPARE(media().guestDownloadsForTest(), 3);
        media().dropShare(shareA);
        for (auto &run : ofB) {
            const CurlClient::Reply cut = run->finish();
            QVERIFY(cut.exitCode != 0);
            QVERIFY(cut.bodyBytes().size() < 300000);
        }
        QVERIFY(atRest());
        // Each cut download was noted with what it had sent.
        QMutexLocker lock(&m_store.mutex);
        // Above zero shows that the cut downloads were noted at all, and below 900000 that they
        // were not noted at full size.
        QVERIFY(m_store.fetchedOfGuest.value(deviceA) > 0);
        QVERIFY(m_store.fetchedOfGuest.value(deviceA) < 3 * 300000);
    }

    // Past twelve open streams the computer is busy for guests, whoever asks; the limits of the
    // share and the guest are told first.
    void computerBusy()
    {
        media().setGuestBandwidthRate(3000);
        std::vector<std::unique_ptr<CurlRun>> held;
        // One phone, seated in turn as a guest of four shares: three downloads in each.
        const QStringList shares{shareA, shareB, shareC, shareD};
        // Reaches twelve streams without touching the other limits: 4 shares with 3 downloads each
        // stay at a guest's three and below a share's six.
        for (int s = 0; s < shares.size(); ++s) {
            {
                QMutexLocker lock(&m_store.mutex);
                // The token gets a new share and device while its earlier downloads go on; those
                // stay counted under the guest they began as.
                m_store.guestOfToken[m_tokens.at(0)] = {shares.at(s), QStringLiteral("busy-%1-%2").arg(m_round).arg(s)};
            }
            for (int i = 0; i < 3; ++i)
                held.push_back(curl(0).start(nodeTarget(QStringLiteral("song")), CurlClient::Options()));
            // Has to be reached before the next turn of the loop, since a request that arrived
            // after the token was reseated would be counted for the next share.
            QTRY_COMPARE_WITH_TIMEOUT(media().guestDownloadsForTest(), 3 * (s + 1), 20000);
        }
        QCOMPARE(media().fileStreamsForTest(), 12);
        // Still a guest of shareD with three running: the guest's own limit comes first.
        CurlClient::Reply r = curl(0).get(nodeTarget(QStringLiteral("next")));
        QCOMPARE(r.status, 429);
        QCOMPARE(r.bodyBytes(), jsonError("busy", "too many downloads at once. Try again in a moment"));
        // A guest with nothing running, in a share with nothing running.
        {
            QMutexLocker lock(&m_store.mutex);
            // shareE has had no download in this test, so neither the share's nor the guest's
            // limit applies, and the 503 can come only from the total.
            m_store.guestOfToken[m_tokens.at(1)].share = shareE;
        }
        r = curl(1).get(nodeTarget(QStringLiteral("next")));
        QCOMPARE(r.status, 503);
        QCOMPARE(r.bodyBytes(), jsonError("busy", "the computer is busy. Try again in a moment"));
        QVERIFY(r.header("retry-after").isNull());
        // Ends the held downloads now; at this rate finish() would otherwise wait for minutes.
        for (const QString &share : shares)
            media().dropShare(share);
        for (auto &run : held)
            QVERIFY(run->finish().exitCode != 0);
    }

    // All guests draw on one budget of bytes a second: two downloads at once take at least as
    // long as their bytes at that rate, less the one second's worth that may be saved up.
    void bandwidthIsShared()
    {
        constexpr qint64 rate = 200000;
        media().setGuestBandwidthRate(rate);
        const qint64 size = QFileInfo(m_shareRoot + QStringLiteral("/Album/01 Song.flac")).size();
        QElapsedTimer clock;
        // Started before either request, so start-up time can only lengthen the measured span and
        // never make it look too short.
        clock.start();
        std::unique_ptr<CurlRun> one = curl(0).start(nodeTarget(QStringLiteral("song")), CurlClient::Options());
        std::unique_ptr<CurlRun> two = curl(1).start(nodeTarget(QStringLiteral("song")), CurlClient::Options());
        const CurlClient::Reply first = one->finish();
        const CurlClient::Reply second = two->finish();
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(qint64(first.bodyBytes().size()), size);
        QCOMPARE(qint64(second.bodyBytes().size()), size);
        // With 300000 bytes each: (600000 - 200000) * 1000 / 200000 = 2000 ms, less a tenth of
        // slack = 1800 ms. Were the budget per download, each would need about 500 ms and fail
        // this. There is no upper bound, so a slow machine does no harm.
        QVERIFY2(elapsed >= (2 * size - rate) * 1000 / rate * 9 / 10, qPrintable(QString::number(elapsed)));
    }

    // An allowance of a few bytes ends the download short with a clean close; the next is refused.
    void quotaEndsADownloadShort_data()
    {
        QTest::addColumn<qint64>("shareLeft");
        QTest::addColumn<qint64>("guestLeft");
        // -1: plenty
        QTest::newRow("the guest's allowance") << qint64(-1) << qint64(5000);
        QTest::newRow("the share's allowance") << qint64(7000) << qint64(-1);
    }
    void quotaEndsADownloadShort()
    {
        QFETCH(qint64, shareLeft);
        QFETCH(qint64, guestLeft);
        const QString device = deviceOf(0);
        {
            QMutexLocker lock(&m_store.mutex);
            // The share's allowance is a running total that includes what earlier tests fetched.
            // If 900000 bytes have gone already, 907000 leaves 7000.
            if (shareLeft >= 0)
                m_store.shareAllowance.insert(shareA, m_store.fetchedOfShare.value(shareA) + shareLeft);
            // No such sum is needed for the guest: the device id is new in this round and has
            // fetched nothing yet.
            if (guestLeft >= 0)
                m_store.guestAllowance.insert(device, guestLeft);
        }
        const qint64 expected = shareLeft >= 0 ? shareLeft : guestLeft;
        const QByteArray whole = fileBytes(m_shareRoot + QStringLiteral("/Album/01 Song.flac"));
        const CurlClient::Reply r = curl(0).get(nodeTarget(QStringLiteral("song")));
        QCOMPARE(r.status, 200);
        // The full length is announced although the allowance cannot cover it, and that is how the
        // client learns that the file is incomplete.
        QCOMPARE(r.header("content-length").toLongLong(), qint64(whole.size()));
        QCOMPARE(r.exitCode, 18); // closed cleanly before the length: a partial file
        QCOMPARE(r.bodyBytes().size(), expected);
        QVERIFY(r.bodyBytes() == whole.left(expected));
        // The bytes sent must have reached the store before the next request asks what is left.
        QVERIFY(atRest());
        const CurlClient::Reply next = curl(0).get(nodeTarget(QStringLiteral("next")));
        QCOMPARE(next.status, 429);
        QCOMPARE(next.bodyBytes(), jsonError("quota", "today's download limit for this share is reached"));
        QVERIFY(next.header("retry-after").isNull());
    }

    // Downloads of one guest running side by side draw on one allowance: together they send what
    // it held, not each of them.
    void allowanceHoldsAcrossDownloads()
    {
        constexpr qint64 allowance = 100000;
        const QString device = deviceOf(0);
        {
            QMutexLocker lock(&m_store.mutex);
            m_store.guestAllowance.insert(device, allowance);
        }
        // Slow enough that they overlap; one that comes late finds the allowance spent.
        media().setGuestBandwidthRate(50000);
        // Each of the three could use up the 100000 bytes alone, since the file has 300000.
        // Separate allowances would let up to 300000 through.
        std::vector<std::unique_ptr<CurlRun>> runs;
        for (int i = 0; i < 3; ++i)
            runs.push_back(curl(0).start(nodeTarget(QStringLiteral("song")), CurlClient::Options()));
        qint64 sent = 0;
        int served = 0;
        for (auto &run : runs) {
            const CurlClient::Reply r = run->finish();
            QVERIFY2(r.status == 200 || r.status == 429, qPrintable(QString::number(r.status)));
            served += r.status == 200 ? 1 : 0;
            // The body of a 429 is an error message and not file data, so it must not enter the
            // sum.
            sent += r.bodyBytes().size() * (r.status == 200 ? 1 : 0);
        }
        QVERIFY(served >= 1);
        // An exact match: more would mean that bytes were handed out twice, less that a part
        // reserved by one download was lost to the others.
        QCOMPARE(sent, allowance);
        QVERIFY(atRest());
        QCOMPARE(curl(0).get(nodeTarget(QStringLiteral("next"))).status, 429);
        QMutexLocker lock(&m_store.mutex);
        QCOMPARE(m_store.fetchedOfGuest.value(device), allowance);
    }

    // A request whose look-up is still under way when its guest is revoked, its share withdrawn or
    // its client gone: no answer, nothing left open, and the GUI thread never waited on the store.
    void endedWhileLookingUp_data()
    {
        QTest::addColumn<int>("how"); // 0: guest revoked; 1: share dropped; 2: the client gave up
        QTest::newRow("guest revoked") << 0;
        QTest::newRow("share dropped") << 1;
        QTest::newRow("client gone") << 2;
    }
    void endedWhileLookingUp()
    {
        QFETCH(int, how);
        {
            QMutexLocker lock(&m_store.mutex);
            // Makes the fake hold the look-up of this node: it signals entered when it gets there
            // and goes on when release is given.
            m_store.slowNode = QStringLiteral("slow");
        }
        addNode(QStringLiteral("slow"), m_shareRoot + QStringLiteral("/Album/01 Song.flac"));
        // If a check fails before the release below, this lets the held look-up go, so the guest
        // thread does not stay blocked through cleanup().
        auto releaseHook = qScopeGuard([&] { m_store.release.release(); });
        CurlClient::Options o;
        // Two seconds make curl give up by itself while the look-up is held. In the other rows the
        // limit is long enough that a timeout cannot pass for the ending under test.
        o.timeoutMs = how == 2 ? 2000 : 60000;
        std::unique_ptr<CurlRun> run = curl(0).start(nodeTarget(QStringLiteral("slow")), o);
        // The GUI thread turns its loop here while the store's look-up holds.
        QVERIFY(QTest::qWaitFor([&] { return m_store.entered.tryAcquire(); }, 20000));
        if (how == 0)
            media().revokeGuest(shareA, deviceOf(0));
        else if (how == 1)
            media().dropShare(shareA);
        else
            QVERIFY(QTest::qWaitFor([&] { return !run->isRunning(); }, 20000));
        // Gives the server time to act on the ending while the look-up still holds, so the
        // look-up's result arrives for a request that is already over.
        QTest::qWait(100);
        // Dismissed so that release is given once. A second permit would stay in the semaphore and
        // let a later held look-up run straight through.
        releaseHook.dismiss();
        m_store.release.release();
        const CurlClient::Reply r = run->finish();
        // Status 0 means that curl received no response head at all, not even an error.
        QCOMPARE(r.status, 0);
        QVERIFY(r.exitCode != 0);
        QVERIFY(atRest());
        // The parent of the lent folder is the temporary base, so an open file in the Private
        // folder would be counted too.
        QCOMPARE(openDescriptorsUnder(QFileInfo(m_shareRoot).path()), 0);
        // The share serves on.
        QCOMPARE(curl(1).get(nodeTarget(QStringLiteral("next"))).status, 200);
    }
};

VELMORA_TEST_MAIN(TestGuestDownloads)
#include "tst_guestdownloads.moc"
