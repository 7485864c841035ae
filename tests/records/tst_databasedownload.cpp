// Fetching the packed album database from a stand-in publisher: resuming with Range, a server that
// ignores it, gone and refused files, damage caught by the digests, an unpack that carries on by
// comparing, and a disk that fills while unpacking.
#include "albumdbfixture.h"
#include "albumdbpublisher.h"
#include "common/settings.h"
#include "records/databasedownload.h"
#include "records/downloadreport.h"
#include "records/recordsfolder.h"
#include "records/currentdatabase.h"
#include "records/workfiles.h"
#include "testmain.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <csignal>
#include <sys/resource.h>
#include <thread>

using namespace velmora;

namespace {

// Sixteen digits, of which the name of the placed file carries the first twelve:
// records-0123456789ab-v7.db.
const QString epoch = QStringLiteral("0123456789abcdef");
const QString packedName = QStringLiteral("records.db.zst");

// Keeps what the download reports so that a test can check it afterwards. It has no lock, so when
// the job runs on another thread it may be read only after that thread is joined.
struct Recorder : mb::DownloadReport
{
    QStringList stages;
    QList<QPair<qint64, qint64>> progress;
    // A count and not a flag, so a test can tell one ending from two, and also require none where
    // the caller has to announce the outcome.
    int endings = 0;
    bool ok = false;
    bool noButton = false;
    QString text;
    void sayStage(const QString &t) override { stages << t; }
    void sayProgress(qint64 have, qint64 total) override { progress.append({have, total}); }
    void sayFinished(bool success, const QString &t) override
    {
        ++endings;
        ok = success;
        text = t;
    }
    // Goes through sayFinished(), so this kind of ending is counted once like the other and its
    // text is kept as well.
    void sayFinishedNoButton(const QString &t) override
    {
        sayFinished(false, t);
        noButton = true;
    }
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncating matters when a longer file is already there, since its tail would otherwise survive.
// A short write counts as failure.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Lower-case hex, 64 characters: the form in which digests are handed to the download and stored
// in the owner file of the unpacked part.
QString sha(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

// Bytes this process has handed to write calls so far.
qint64 bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        // Six is the length of "wchar:". The kernel counts the bytes given to write calls there
        // whether or not they have reached the disk yet, so caching does not blur the measurement.
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// Resident memory in KiB: the peak since the last reset (VmHWM) or now (VmRSS).
qint64 residentKiB(const char *which)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line such as "VmRSS:   12345 kB" loses its label, is trimmed to "12345 kB" and gives
        // 12345.
        if (line.startsWith(which))
            return line.mid(int(qstrlen(which))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

// The fixture and the publisher are made once and shared. Each test sets a fault or puts files
// into the records folder, runs a download, and then looks at three things: what was reported,
// what lies on disk and which settings remain. init() puts all of this back before each row.
class TestDatabaseDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void freshDownloadIsPlaced();
    void runsOnAThreadOfItsOwn();
    void cutTransferResumesWithRange_data();
    void cutTransferResumesWithRange();
    void serverIgnoringRangeStartsAgain();
    void staleCompressedPartIsNotContinued_data();
    void staleCompressedPartIsNotContinued();
    void errorStatuses_data();
    void errorStatuses();
    void oneByteMoreIsRefused();
    void stallPastTheIdleTimeoutBreaksAndCarriesOn();
    void slowTransferStillShowsItMoving();
    void corruptedByteIsCaughtByTheDigest();
    void unpackedFileIsProven_data();
    void unpackedFileIsProven();
    void damagedPacking_data();
    void damagedPacking();
    void unpackCarriesOnByComparing_data();
    void unpackCarriesOnByComparing();
    void diskFillsWhileUnpacking();
    void transferNeverGathersTheFileInMemory();

private:
    // Makes the whole compressed part present, as after a finished transfer.
    bool haveWholePart(const QString &url);
    bool run(mb::DatabaseDownload &d, Recorder &r, qint64 plainBytes = -2, qint64 bytes = -2,
             const QString &digest = QStringLiteral("?"));

    QTemporaryDir m_home;
    std::unique_ptr<test::AlbumDbPublisher> m_publisher;
    QString m_plainPath;
    // The plain and the packed bytes stay in memory as the measure for what the tests find on
    // disk, and most cut points and expected sizes are derived from them.
    QByteArray m_plain;
    QByteArray m_packed;
    // Shared by the downloads of this class, including the one on a second thread, hence atomic.
    std::atomic<bool> m_cancel{false};
};

void TestDatabaseDownload::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_plainPath = m_home.path() + QStringLiteral("/fixture.db");
    QVERIFY(test::makeAlbumDb(m_plainPath, 3000, {QStringLiteral("--id-epoch"), epoch, QStringLiteral("--data-version"),
                                                 QStringLiteral("7"), QStringLiteral("--fold"),
                                                 QStringLiteral("00000000abcd")}));
    m_plain = readAll(m_plainPath);
    m_publisher = std::make_unique<test::AlbumDbPublisher>();
    QVERIFY2(m_publisher->isValid(), qPrintable(m_publisher->error()));
    // The publisher does the packing. The packed bytes are read back from it on the next line, so
    // sizes and digests in the tests are those of what it really sends.
    QVERIFY(m_publisher->servePacked(packedName, m_plainPath));
    m_packed = m_publisher->served(packedName);
    // Large enough that resuming, comparing and the byte counts below mean something.
    QVERIFY(m_packed.size() > 300000);
    // Offsets further down rely on both sizes: the packed file is cut at 200000 and damaged at
    // 123456, and the plain file is changed at 700001.
    QVERIFY(m_plain.size() > 1500000);
}

// Gives each row an empty data folder, cleared settings and a publisher without faults or recorded
// requests. The publisher outlives the rows, so a fault left set would spoil the next download.
void TestDatabaseDownload::init()
{
    m_cancel = false;
    const QString data = m_home.path() + QStringLiteral("/data");
    QDir(data).removeRecursively();
    mb::setDataDir(data);
    // What was remembered about the current database may describe a file that has just been
    // deleted with the folder.
    mb::resetCurrentDatabaseCache();
    Settings s;
    s.clear();
    // Only its presence matters here: the tests check whether a failed download keeps this entry
    // or removes it.
    s.setValue(QStringLiteral("mb/target"), QStringLiteral("{}"));
    s.sync();
    m_publisher->clearFault();
    m_publisher->clearRequests();
    // damagedPacking() serves other bytes under the same name, so the true ones are put back each
    // time.
    m_publisher->serve(packedName, m_packed);
}

bool TestDatabaseDownload::haveWholePart(const QString &url)
{
    // The folder has to be made first because init() removed it. The owner file holds the address
    // the part came from; a part without it is not carried on, as the row "no owner file" shows.
    return QDir().mkpath(mb::recordsDir()) && writeAll(mb::compressedPartPath(), m_packed)
        && writeAll(mb::compressedOwnerPath(), url.toUtf8());
}

bool TestDatabaseDownload::run(mb::DatabaseDownload &d, Recorder &r, qint64 plainBytes, qint64 bytes,
                               const QString &digest)
{
    Q_UNUSED(r);
    return d.downloadAndUnpack(m_publisher->url(packedName), digest == QLatin1String("?") ? sha(m_packed) : digest,
                               plainBytes == -2 ? m_plain.size() : plainBytes, bytes == -2 ? m_packed.size() : bytes);
}

void TestDatabaseDownload::freshDownloadIsPlaced()
{
    Recorder r;
    mb::DatabaseDownload d(r, m_cancel);
    // The expectations are all set to the true values here, so each comparison after unpacking
    // takes place and has to pass.
    d.expectEpoch = epoch.left(12);
    d.expectVersion = 7;
    d.expectPlainSha256 = sha(m_plain);
    d.wantFold = QStringLiteral("00000000abcd");
    QVERIFY(run(d, r));
    // A successful download reports no ending of its own; the caller learns of it from the return
    // value and placedPath.
    QCOMPARE(r.endings, 0);
    const QString placed = mb::recordsDir() + QStringLiteral("/records-0123456789ab-v7.db");
    QCOMPARE(d.placedPath, placed);
    QCOMPARE(readAll(placed), m_plain);
    QCOMPARE(r.stages, (QStringList{"Getting the album database", "Checking what arrived", "Unpacking the album database"}));
    QVERIFY(!r.progress.isEmpty());
    QCOMPARE(r.progress.first().second, qint64(m_packed.size()));
    // No work file is left, and the mark of the placed file is stored.
    for (const QString &p : {mb::compressedPartPath(), mb::compressedOwnerPath(), mb::plainPartPath(), mb::plainOwnerPath()})
        QVERIFY2(!exists(p), qPrintable(p));
    const mb::UnpackedMark mark = mb::readUnpackedMark();
    QCOMPARE(mark.path, placed);
    QCOMPARE(mark.size, qint64(m_plain.size()));
    QCOMPARE(mark.plain, sha(m_plain));
    QCOMPARE(mark.mtime, QFileInfo(placed).lastModified().toMSecsSinceEpoch());
    const QStringList requests = m_publisher->requests();
    QCOMPARE(requests.size(), 1);
    // A recorded request reads as path, Range value or "-" when none was sent, status, and then
    // the name the program gives itself.
    QCOMPARE(requests.first(), QStringLiteral("/records.db.zst - 200 Velmora/1.0 (album database)"));
}

// While join() waits, the main thread handles no events, so the whole job, network included, has
// to get by on its own thread.
void TestDatabaseDownload::runsOnAThreadOfItsOwn()
{
    Recorder r;
    bool placed = false;
    // The address, digest and sizes are worked out before the thread starts, so the job does not
    // touch the publisher object.
    const QString url = m_publisher->url(packedName);
    const QString digest = sha(m_packed);
    const qint64 plainBytes = m_plain.size();
    const qint64 bytes = m_packed.size();
    // The download object is made, used and destroyed on the job's thread. Its result and the
    // recorder are read only after join(), so no lock is needed.
    std::thread job([&] {
        mb::DatabaseDownload d(r, m_cancel);
        placed = d.downloadAndUnpack(url, digest, plainBytes, bytes);
    });
    job.join();
    QVERIFY2(placed, qPrintable(r.text));
    QCOMPARE(readAll(mb::recordsDir() + QStringLiteral("/records-0123456789ab-v7.db")), m_plain);
}

// The cuts are counts of packed bytes that arrive before the connection drops, with the two
// extremes where an off-by-one would show: a part of a single byte and a part lacking only the
// last one.
void TestDatabaseDownload::cutTransferResumesWithRange_data()
{
    QTest::addColumn<qint64>("cut");
    QTest::newRow("after one byte") << qint64(1);
    QTest::newRow("in the middle") << qint64(200000);
    QTest::newRow("one byte short") << qint64(m_packed.size() - 1);
}

void TestDatabaseDownload::cutTransferResumesWithRange()
{
    QFETCH(qint64, cut);
    m_publisher->setFault(QStringLiteral("drop"), cut);
    Recorder r;
    mb::DatabaseDownload d(r, m_cancel);
    // With this set, a broken transfer is left to the caller through retryWanted. Without it the
    // user is told as well, as in the stall test.
    d.autoRetry = true;
    QVERIFY(!run(d, r));
    // A broken transfer the caller retries is only logged.
    QCOMPARE(r.endings, 0);
    QVERIFY(d.retryWanted);
    // Each byte that arrived before the break must be in the part, since the next request starts
    // at its size.
    QCOMPARE(QFileInfo(mb::compressedPartPath()).size(), cut);

    Recorder again;
    // A new object, so all it can know of the first try is the part and the owner file on disk.
    mb::DatabaseDownload d2(again, m_cancel);
    QVERIFY2(run(d2, again), qPrintable(again.text));
    QCOMPARE(again.stages.first(), QStringLiteral("Getting the album database, carrying on from where it stopped"));
    // Qt's own HTTP layer may send the first request once more when the cut comes before it has
    // read the answer's head; what matters is one carrying-on request, from where the part ends.
    const QStringList requests = m_publisher->requests();
    QVERIFY2(requests.filter(QStringLiteral(" bytes=")).size() == 1, qPrintable(requests.join(QStringLiteral(" | "))));
    // For a cut at 200000 the request must read "bytes=200000-" and be answered with 206, the
    // status for partial content.
    QVERIFY2(requests.last().startsWith(QStringLiteral("/records.db.zst bytes=%1- 206 ").arg(cut)),
             qPrintable(requests.last()));
    QCOMPARE(readAll(d2.placedPath), m_plain);
}

// The request asks for bytes from 100000 on, but the answer is 200 with the whole file. The part
// must then be emptied first; appending would give a file 100000 bytes too long.
void TestDatabaseDownload::serverIgnoringRangeStartsAgain()
{
    QDir().mkpath(mb::recordsDir());
    QVERIFY(writeAll(mb::compressedPartPath(), m_packed.left(100000)));
    // The line break at the end must not make the address count as a different one.
    QVERIFY(writeAll(mb::compressedOwnerPath(), m_publisher->url(packedName).toUtf8() + "\n"));
    m_publisher->setFault(QStringLiteral("norange"));
    Recorder r;
    mb::DatabaseDownload d(r, m_cancel);
    QVERIFY2(run(d, r), qPrintable(r.text));
    QCOMPARE(r.stages.mid(0, 2), (QStringList{"Getting the album database, carrying on from where it stopped",
                                              "The server cannot carry on from the middle, so starting again"}));
    QVERIFY(m_publisher->requests().last().startsWith(QStringLiteral("/records.db.zst bytes=100000- 200 ")));
    // The expected total is the whole file, not the whole file plus what was there.
    QCOMPARE(r.progress.first().second, qint64(m_packed.size()));
    QCOMPARE(readAll(d.placedPath), m_plain);
}

void TestDatabaseDownload::staleCompressedPartIsNotContinued_data()
{
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<QByteArray>("owner");
    // Keeps a missing owner file apart from one that exists and is empty.
    QTest::addColumn<bool>("writeOwner");
    const QByteArray url = m_publisher->url(packedName).toUtf8();
    QTest::newRow("owner names another address") << m_packed.left(5000) << url + "x" << true;
    QTest::newRow("no owner file") << m_packed.left(5000) << QByteArray() << false;
    // No continuation can make this part right, since it already holds four bytes more than the
    // whole file.
    QTest::newRow("longer than the signed size") << m_packed + "more" << url << true;
}

// The proof is in the request: it carries "-" in place of a range and is answered with 200, so the
// old part was dropped before asking.
void TestDatabaseDownload::staleCompressedPartIsNotContinued()
{
    QFETCH(QByteArray, part);
    QFETCH(QByteArray, owner);
    QFETCH(bool, writeOwner);
    QDir().mkpath(mb::recordsDir());
    QVERIFY(writeAll(mb::compressedPartPath(), part));
    if (writeOwner)
        QVERIFY(writeAll(mb::compressedOwnerPath(), owner));
    Recorder r;
    mb::DatabaseDownload d(r, m_cancel);
    QVERIFY2(run(d, r), qPrintable(r.text));
    QCOMPARE(r.stages.first(), QStringLiteral("Getting the album database"));
    QVERIFY(m_publisher->requests().last().startsWith(QStringLiteral("/records.db.zst - 200 ")));
    QCOMPARE(readAll(d.placedPath), m_plain);
}

// The statuses differ in what survives. After 404 or 410 the address is dead, so both the part and
// the stored target go. After 416 the part is useless but the target stays. A 503 may pass, so
// both are kept for a later try.
void TestDatabaseDownload::errorStatuses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("partKept");
    QTest::addColumn<bool>("targetKept");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("404 gone") << 404 << false << false
                              << "The album database file is no longer on the server. Press Check for newer and it "
                                 "will fetch the one published now.";
    QTest::newRow("410 gone") << 410 << false << false
                              << "The album database file is no longer on the server. Press Check for newer and it "
                                 "will fetch the one published now.";
    QTest::newRow("416 changed") << 416 << false << true
                                 << "The album database has changed since this download started. Press try again and "
                                    "it will fetch the new one.";
    QTest::newRow("503 other") << 503 << true << true
                               << "The server answered with an error (503). What has arrived is kept. Try again later.";
}

void TestDatabaseDownload::errorStatuses()
{
    QFETCH(int, status);
    QFETCH(bool, partKept);
    QFETCH(bool, targetKept);
    QFETCH(QString, sentence);
    // A resumed download, so that the part and its owner are at stake.
    QDir().mkpath(mb::recordsDir());
    QVERIFY(writeAll(mb::compressedPartPath(), m_packed.left(4096)));
    QVERIFY(writeAll(mb::compressedOwnerPath(), m_publisher->url(packedName).toUtf8()));
    m_publisher->setFault(QStringLiteral("status"), status);
    Recorder r;
    mb::DatabaseDownload d(r, m_cancel);
    QVERIFY(!run(d, r));
    QCOMPARE(r.endings, 1);
    QCOMPARE(r.text, sentence);
    QCOMPARE(exists(mb::compressedPartPath()), partKept);
    QCOMPARE(exists(mb::compressedOwnerPath()), partKept);
    // Still exactly 4096 bytes: the body of an error answer must not be added to the part.
    if (partKept)
        QCOMPARE(QFileInfo(mb::compressedPartPath()).size(), qint64(4096));
    QCOMPARE(Settings().contains(QStringLiteral("mb/target")), targetKept);
}

void TestDatabaseDownload::oneByteMoreIsRefused()
{
    m_publisher->setFault(QStringLiteral("extra"));
    Recorder r;
    mb::DatabaseDownload d(r, m_cancel);
    QVERIFY(!run(d, r));
    QCOMPARE(r.text, QStringLiteral("The album database server sent more than the file it promised. Nothing extra was "
                                    "kept; Velmora will try again later."));
    // Trying again at once would bring the same oversized answer, so no retry is asked for.
    QVERIFY(!d.retryWanted);
    QVERIFY(QFileInfo(mb::compressedPartPath()).size() <= m_packed.size());
    // Whatever is left must be the beginning of the true file. An absent part passes too, as it
    // reads as empty.
    QVERIFY(m_packed.startsWith(readAll(mb::compressedPartPath())));
}

void TestDatabaseDownload::stallPastTheIdleTimeoutBreaksAndCarriesOn()
{
    // The publisher sends 50000 bytes and then falls silent with the connection open, so nothing
    // but the idle timeout can end the transfer.
    m_publisher->setFault(QStringLiteral("stall"), 50000);
    Recorder r;
    mb::DatabaseDownload d(r, m_cancel);
    // Long enough that a busy machine never counts a slow start as the stall.
    d.idleTimeoutMs = 4000;
    // Adds the last sentence of the expected text. autoRetry stays off, so the user gets the words
    // while retryWanted is set as well.
    d.triedThree = true;
    QVERIFY(!run(d, r));
    QVERIFY(d.retryWanted);
    // These 50000 bytes are about 0.048 MB, which is why the sentence checked next says 0.0.
    QCOMPARE(QFileInfo(mb::compressedPartPath()).size(), qint64(50000));
    // A file this small is counted in tenths of a MB, not hundredths of a GB.
    QCOMPARE(r.text, QStringLiteral("The connection broke with 0.0 of %1 MB here. It will carry on next time, nothing "
                                    "is lost. Velmora already tried again three times.")
                         .arg(QString::number(double(m_packed.size()) / 1048576.0, 'f', 1)));

    Recorder again;
    mb::DatabaseDownload d2(again, m_cancel);
    QVERIFY2(run(d2, again), qPrintable(again.text));
    QVERIFY(m_publisher->requests().last().startsWith(QStringLiteral("/records.db.zst bytes=50000- 206 ")));
    QCOMPARE(readAll(d2.placedPath), m_plain);
}

// A file far smaller than the count's step, arriving slowly: the count still moves while it comes,
// not only once it has all arrived.
void TestDatabaseDownload::slowTransferStillShowsItMoving()
{
    // Sixteen pauses of a quarter of a second: the transfer takes four seconds or more.
    m_publisher->setFault(QStringLiteral("trickle"), m_packed.size() / 16 + 1, 1);
    Recorder r;
    mb::DatabaseDownload d(r, m_cancel);
    QVERIFY2(run(d, r), qPrintable(r.text));
    QCOMPARE(readAll(d.placedPath), m_plain);
    // Keeps only the reports whose total is the packed size, so progress counted against another
    // total does not enter the comparison.
    QList<qint64> haves;
    for (const auto &p : std::as_const(r.progress))
        if (p.second == qint64(m_packed.size()))
            haves << p.first;
    // The first report, and one at least each second after it while bytes arrive.
    QVERIFY2(haves.size() >= 2, qPrintable(QString::number(haves.size())));
    // The second report has to lie strictly between the first and the full size. A count that
    // jumps from the start to the end would fail one of these two checks.
    QVERIFY(haves.at(1) > haves.at(0));
    QVERIFY(haves.at(1) < qint64(m_packed.size()));
}

// The size is right and a byte in the middle is wrong, so only the digest can tell. The number of
// damaged downloads is kept in the settings, which is how the second failure, with a new object,
// gets the other sentence.
void TestDatabaseDownload::corruptedByteIsCaughtByTheDigest()
{
    m_publisher->setFault(QStringLiteral("corrupt"), 123456, -1);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // The first failure removes this entry, so it is set again; otherwise the check that it is
        // gone would prove nothing in the second round.
        Settings().setValue(QStringLiteral("mb/target"), QStringLiteral("{}"));
        Recorder r;
        mb::DatabaseDownload d(r, m_cancel);
        QVERIFY(!run(d, r));
        QCOMPARE(r.endings, 1);
        QCOMPARE(r.text, attempt == 1 ? QStringLiteral("What arrived is not what was published. The download was "
                                                       "changed on the way. It has been thrown away; try again.")
                                      : QStringLiteral("The download keeps arriving damaged. Try again later, or from "
                                                       "another network."));
        QCOMPARE(Settings().value(QStringLiteral("mb/damagedDownloads")).toInt(), attempt);
        QVERIFY(!Settings().contains(QStringLiteral("mb/target")));
        QVERIFY(!exists(mb::compressedPartPath()));
        QVERIFY(!exists(mb::compressedOwnerPath()));
        // The packed digest is checked before unpacking begins, so damaged bytes never get as far
        // as a plain part.
        QVERIFY(!exists(mb::plainPartPath()));
    }
    // A placed download clears the count.
    m_publisher->clearFault();
    Recorder r;
    mb::DatabaseDownload d(r, m_cancel);
    QVERIFY(run(d, r));
    QVERIFY(!Settings().contains(QStringLiteral("mb/damagedDownloads")));
}

// The compressed file is sound in each row, so these failures come after unpacking. Each row gets
// one expectation wrong: the plain digest, the epoch (ending in ac, not ab), the version (8, not
// 7) or the fold.
void TestDatabaseDownload::unpackedFileIsProven_data()
{
    QTest::addColumn<QString>("epochWanted");
    QTest::addColumn<qint64>("versionWanted");
    QTest::addColumn<QString>("plainWanted");
    QTest::addColumn<QString>("foldWanted");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<bool>("noButton");
    QTest::addColumn<int>("damaged");
    const QString damaged = "What arrived is not what was published. The download was changed on the way. It has "
                            "been thrown away; try again.";
    QTest::newRow("unpacked digest differs") << QString() << qint64(0) << QString(64, QLatin1Char('0')) << QString()
                                             << damaged << false << 1;
    QTest::newRow("another epoch") << "0123456789ac" << qint64(7) << QString() << QString()
                                   << "What arrived is not the album database that was published. It has been thrown "
                                      "away; press Check for newer."
                                   << false << 1;
    QTest::newRow("another version") << "0123456789ab" << qint64(8) << QString() << QString()
                                     << "What arrived is not the album database that was published. It has been "
                                        "thrown away; press Check for newer."
                                     << false << 1;
    // Unlike the other rows this is not damage: the file is what was published but does not suit
    // this program. It therefore does not raise the count of damaged downloads, and no button is
    // offered.
    QTest::newRow("other text rules") << QString() << qint64(0) << QString() << "111111111111"
                                      << "This version of Velmora can't read any album database published today. "
                                         "Update Velmora and it will download the right one."
                                      << true << 0;
}

void TestDatabaseDownload::unpackedFileIsProven()
{
    QFETCH(QString, epochWanted);
    QFETCH(qint64, versionWanted);
    QFETCH(QString, plainWanted);
    QFETCH(QString, foldWanted);
    QFETCH(QString, sentence);
    QFETCH(bool, noButton);
    QFETCH(int, damaged);
    Recorder r;
    mb::DatabaseDownload d(r, m_cancel);
    d.expectEpoch = epochWanted;
    d.expectVersion = versionWanted;
    d.expectPlainSha256 = plainWanted;
    d.wantFold = foldWanted;
    QVERIFY(!run(d, r));
    QCOMPARE(r.text, sentence);
    QCOMPARE(r.noButton, noButton);
    QCOMPARE(Settings().value(QStringLiteral("mb/damagedDownloads"), 0).toInt(), damaged);
    QVERIFY(!Settings().contains(QStringLiteral("mb/target")));
    for (const QString &p : {mb::compressedPartPath(), mb::compressedOwnerPath(), mb::plainPartPath(), mb::plainOwnerPath()})
        QVERIFY2(!exists(p), qPrintable(p));
    // The name of a placed database starts with "records-", so an empty list shows that the
    // unproven file was not put into use.
    QVERIFY(QDir(mb::recordsDir()).entryList({QStringLiteral("records-*")}).isEmpty());
}

// The digest always fits the bytes served, so the transfer succeeds and the unpacking itself has
// to find the fault. A plain size of -1 gives it no size to compare with.
void TestDatabaseDownload::damagedPacking_data()
{
    QTest::addColumn<QByteArray>("packed");
    QTest::addColumn<qint64>("plainBytes");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<bool>("thrownAway");
    // The length is passed because the text has a zero byte after its first 15 characters, where
    // QByteArray would otherwise stop. This is the one row whose download is kept and not counted
    // as damaged.
    QTest::newRow("not zstd") << QByteArray("SQLite format 3\0 and then some", 31) << qint64(-1)
                              << "The album database could not be unpacked. The file is damaged." << false;
    QTest::newRow("ends inside a frame") << m_packed.left(m_packed.size() / 2) << qint64(-1)
                                         << "The album database arrived incomplete. It has been thrown away; try again."
                                         << true;
    // Expecting one byte more than the file holds is the smallest shortfall there can be.
    QTest::newRow("shorter than published")
        << m_packed << qint64(m_plain.size() + 1)
        << QStringLiteral("The album database arrived incomplete: %1 of %2 bytes. It has been thrown away; try again.")
               .arg(m_plain.size())
               .arg(m_plain.size() + 1)
        << true;
    // 131072 is how much had been unpacked when the limit of 100000 was found passed. Unpacking
    // stops there and does not run on to the full size of more than 1500000 bytes.
    QTest::newRow("larger than published") << m_packed << qint64(100000)
                                           << "The album database is larger than what was published (131072 of 100000 "
                                              "bytes). It has been thrown away; try again."
                                           << true;
}

void TestDatabaseDownload::damagedPacking()
{
    QFETCH(QByteArray, packed);
    QFETCH(qint64, plainBytes);
    QFETCH(QString, sentence);
    QFETCH(bool, thrownAway);
    QVERIFY(m_publisher->serve(packedName, packed));
    Recorder r;
    mb::DatabaseDownload d(r, m_cancel);
    // Called directly and not through run(), whose default digest belongs to the sound file.
    QVERIFY(!d.downloadAndUnpack(m_publisher->url(packedName), sha(packed), plainBytes, packed.size()));
    QCOMPARE(r.endings, 1);
    QCOMPARE(r.text, sentence);
    QVERIFY(!exists(mb::plainPartPath()));
    QVERIFY(!exists(mb::plainOwnerPath()));
    QCOMPARE(exists(mb::compressedPartPath()), !thrownAway);
    QCOMPARE(Settings().contains(QStringLiteral("mb/target")), !thrownAway);
    QCOMPARE(Settings().value(QStringLiteral("mb/damagedDownloads"), 0).toInt(), thrownAway ? 1 : 0);
    QVERIFY(QDir(mb::recordsDir()).entryList({QStringLiteral("records-*")}).isEmpty());
}

// The bytes to rewrite run from the first difference to the end. With the difference at 700001
// that is the plain size less 700001, the changed byte included. A longer file costs nothing,
// because cutting off its tail writes no data.
void TestDatabaseDownload::unpackCarriesOnByComparing_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<bool>("ownedByThisFile");
    QTest::addColumn<qint64>("rewritten"); // bytes of the plain file that must be written anew
    const qint64 k = 700001;
    QByteArray differs = m_plain;
    differs[int(k)] = char(differs[int(k)] ^ 0x11);
    QTest::newRow("equal throughout") << m_plain << true << qint64(0);
    QTest::newRow("equal prefix") << m_plain.left(int(k)) << true << qint64(m_plain.size() - k);
    QTest::newRow("differs at byte k") << differs << true << qint64(m_plain.size() - k);
    QTest::newRow("longer than the output") << m_plain + QByteArray(5000, 'x') << true << qint64(0);
    // The content is identical, but the owner file names another digest, so none of it may be
    // relied on and the whole file is written again.
    QTest::newRow("from another compressed file") << m_plain << false << qint64(m_plain.size());
}

void TestDatabaseDownload::unpackCarriesOnByComparing()
{
    QFETCH(QByteArray, existing);
    QFETCH(bool, ownedByThisFile);
    QFETCH(qint64, rewritten);
    const QString url = m_publisher->url(packedName);
    // With the packed file already in place no transfer happens, so the count of written bytes is
    // not raised by storing it a second time.
    QVERIFY(haveWholePart(url));
    QVERIFY(writeAll(mb::plainPartPath(), existing));
    // The owner of the unpacked part is the digest of the packed file, where the owner of the
    // compressed part is an address.
    QVERIFY(writeAll(mb::plainOwnerPath(), (ownedByThisFile ? sha(m_packed) : QString(64, QLatin1Char('f'))).toUtf8()));
    Recorder r;
    mb::DatabaseDownload d(r, m_cancel);
    const qint64 before = bytesWritten();
    QVERIFY(before >= 0);
    QVERIFY2(run(d, r), qPrintable(r.text));
    const qint64 written = bytesWritten() - before;
    // The whole file was here already: no request was made.
    QVERIFY(m_publisher->requests().isEmpty());
    QCOMPARE(r.stages.first(), QStringLiteral("Checking what arrived"));
    QCOMPARE(readAll(d.placedPath), m_plain);
    QCOMPARE(d.unpacked.plain, sha(m_plain));
    // Owner files, the settings and the log write a few kilobytes besides the unpacked bytes.
    QVERIFY2(written >= rewritten && written < rewritten + 65536,
             qPrintable(QStringLiteral("%1 bytes written, %2 expected").arg(written).arg(rewritten)));
}

// Uses a limit on file size in place of a full disk: a write beyond it fails, and the unpacking
// has to report that and clear up after itself.
void TestDatabaseDownload::diskFillsWhileUnpacking()
{
    const QString url = m_publisher->url(packedName);
    QVERIFY(haveWholePart(url));
    // Files of this process cannot grow past half the database: the disk is full from there on.
    struct rlimit old {};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    struct rlimit limited = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process is allowed to
    // raise the soft one again afterwards.
    limited.rlim_cur = rlim_t(m_plain.size() / 2);
    // The kernel sends this signal when a file would grow past the limit, and by default it ends
    // the process. Ignored, it lets the write return an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
    Recorder r;
    mb::DatabaseDownload d(r, m_cancel);
    // The result is kept and checked only after the limit and the handler are restored. A failing
    // QVERIFY returns at once and would leave the limit in force for later tests.
    const bool placed = run(d, r);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(!placed);
    QCOMPARE(r.text, QStringLiteral("The disk filled up while unpacking."));
    // The download is kept for the next try; nothing half-written is left or placed.
    QCOMPARE(readAll(mb::compressedPartPath()), m_packed);
    QVERIFY(!exists(mb::plainPartPath()));
    QVERIFY(QDir(mb::recordsDir()).entryList({QStringLiteral("records-*")}).isEmpty());
    QVERIFY(Settings().contains(QStringLiteral("mb/target")));
}


void TestDatabaseDownload::transferNeverGathersTheFileInMemory()
{
    // 64 MiB that zstd cannot shrink: the transfer moves as many bytes as the file holds.
    const QString plainPath = m_home.path() + QStringLiteral("/noise.bin");
    {
        QFile f(plainPath);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < 64; ++i) {
            // The range is counted in 32-bit words, so a chunk of 1048576 bytes takes 262144 of
            // them.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            QCOMPARE(f.write(chunk), qint64(chunk.size()));
        }
    }
    const QString name = QStringLiteral("noise.zst");
    QVERIFY(m_publisher->servePacked(name, plainPath));
    const QString digest = sha(m_publisher->served(name));
    const qint64 size = QFileInfo(plainPath).size();

    // Reads the peak as soon as the stage after the transfer is announced, before checking and
    // unpacking can raise it. What is measured is thus the transfer alone.
    struct Watcher : Recorder
    {
        qint64 peakAtEnd = -1;
        void sayStage(const QString &t) override
        {
            if (t == QLatin1String("Checking what arrived"))
                peakAtEnd = residentKiB("VmHWM:");
            Recorder::sayStage(t);
        }
    } r;
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 here sets the kernel's peak back to the present use. Otherwise an earlier high
    // point, such as packing the 64 MiB, would hide what the transfer needs.
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        QSKIP("this kernel cannot reset the peak of resident memory");
    // QFile buffers what it writes, so the reset reaches the kernel at the latest here, and this
    // has to come before the starting value is read.
    clear.close();
    const qint64 before = residentKiB("VmRSS:");
    mb::DatabaseDownload d(r, m_cancel);
    // The return value is not used: random bytes are no album database, and only the transfer is
    // of interest.
    d.downloadAndUnpack(m_publisher->url(name), digest, -1, -1);
    // Also shows that the peak was taken; if the stage never came, peakAtEnd would still be -1 and
    // the comparison at the end would pass for no reason.
    QVERIFY(r.stages.contains(QStringLiteral("Checking what arrived")));
    QCOMPARE(QFileInfo(mb::compressedPartPath()).size(), qint64(m_publisher->served(name).size()));
    QVERIFY(size > 0);
    // Received bytes go to the part file; the network layer keeps only a few mebibytes waiting.
    const qint64 grewKiB = r.peakAtEnd - before;
    // 24 MiB is well below the 64 MiB of the file, so holding the whole answer in memory would
    // fail, while buffers and ordinary allocations still have room.
    QVERIFY2(grewKiB < 24 * 1024, qPrintable(QStringLiteral("resident memory grew by %1 KiB").arg(grewKiB)));
}

VELMORA_TEST_MAIN(TestDatabaseDownload)
#include "tst_databasedownload.moc"
