// The update run against a stand-in publisher: a fresh machine fetches, proves, builds and adopts;
// a cut transfer carries on with Range, by itself after its count-down or when asked again; a
// server that ignores Range starts over; gone and refused files; a corrupted byte; an unpack that
// carries on by rewriting only what differs; bases refused before any download; a file already on
// disk; and the records folder held by another copy of the program.
#include "logcollector.h"
#include "mbupdaterig.h"
#include "records/matcher.h"
#include "testmain.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

using namespace velmora;
using test::readAll;
using test::sha;

namespace {

// The argument is the number of seconds left, so brokeStage.arg(15) opens the count-down and
// brokeStage.arg(1) closes it. The count-down test also picks these stages out by their first
// words, "The connection broke", so a change of wording has to be made in both places.
const QString brokeStage = QStringLiteral("The connection broke. Trying again in %1 seconds");

// Bytes the calling thread has handed to write calls so far.
qint64 threadBytesWritten()
{
    // thread-self resolves to whichever thread opens it, so this has to be called on the thread
    // whose writes are being measured. The figure counts bytes passed to write calls, whether or
    // not they have reached the disk yet.
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        // The label is six characters long, so "wchar: 4096" gives 4096. Without such a line the
        // result is -1, the same as when the file can't be opened.
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// Looks the name up in the file's own schema table over a separate read-only connection, so
// peeking neither changes the database nor creates a missing one. A file that can't be opened and
// a query that fails both give false, the same as a missing index.
bool hasIndex(const QString &path, const QString &name)
{
    bool found = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("select 1 from sqlite_master where type = 'index' and name = ?"));
            q.addBindValue(name);
            found = q.exec() && q.next();
        }
        db.close();
    }
    // Qt wants no QSqlDatabase or QSqlQuery still using a connection when it is removed. The inner
    // block above ends the life of both first.
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return found;
}

// flock(1) holds the records folder's lock until its input closes.
bool holdLock(QProcess &holder)
{
    // flock creates the lock file if need be, but not the folder around it.
    QDir().mkpath(mb::recordsDir());
    // With -n flock gives up at once if the lock is taken, and with -o the shell it starts does
    // not inherit the lock. The shell prints "held" and then sits in read until its input closes,
    // which ends flock too.
    holder.start(QStringLiteral("/usr/bin/flock"), {"-n", "-o", mb::recordsDir() + "/.lock", "-c", "echo held; read line"});
    // A started process does not yet mean a held lock. The word is printed after flock has the
    // lock, so waiting for it is what makes the next step of a test reliable.
    return holder.waitForStarted(10000) && holder.waitForReadyRead(10000)
        && holder.readAllStandardOutput().trimmed() == "held";
}

} // namespace

// Qt Test runs the private slots in order, with init before and cleanup after each data row. Most
// tests note a target or install a database through the rig, start a run, wait for the watcher to
// settle, then compare what was shown, what was requested and what is on disk.
class TestMbUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void freshMachineFetchesProvesBuildsAndAdopts();
    void cutTransferCarriesOnWithRange_data();
    void cutTransferCarriesOnWithRange();
    void brokenConnectionTriedAgainAfterCountingDown();
    void serverIgnoringRangeStartsAgain();
    void errorStatuses_data();
    void errorStatuses();
    void corruptedByteCaughtByTheDigest();
    void unpackRewritesOnlyWhatDiffers_data();
    void unpackRewritesOnlyWhatDiffers();
    void malformedBaseIsNeverFetched_data();
    void malformedBaseIsNeverFetched();
    void markedFileOnDiskIsAdoptedWithoutDownload();
    void fileOnDiskWithOtherTextRulesIsRemoved();
    void recordsFolderHeldElsewhere_data();
    void recordsFolderHeldElsewhere();
    void recordsFolderThatCannotBeLocked_data();
    void recordsFolderThatCannotBeLocked();
    void offerOfACheckIsTakenWithoutAskingAgain();

private:
    // Shared by all the tests and filled once in initTestCase. A test that needs a different base
    // changes a copy, so that the later ones still see the published one.
    test::UpdateRig m_rig;
};

void TestMbUpdate::initTestCase()
{
    QVERIFY(m_rig.setUp(3000));
    // Large enough that cutting, resuming and the byte counts below mean something.
    QVERIFY(m_rig.packed.size() > 300000);
    // unpackRewritesOnlyWhatDiffers allows 262144 bytes on top of what it expects. With 1500000
    // bytes, the row that differs three quarters in expects 375000 and accepts up to 637144, so a
    // full rewrite still stands out.
    QVERIFY(m_rig.plain.size() > 1500000);
}

void TestMbUpdate::init()
{
    // The tests compare whole request lists and look for leftover files, so a row must not inherit
    // either from the one before.
    m_rig.reset();
}

void TestMbUpdate::cleanup()
{
    // The hook in the unpack test holds references to local variables, and a failed check returns
    // before that test clears it. Cleanup runs after a failure as well, so no later run calls into
    // variables that are gone.
    test::StepHook::clear();
}

void TestMbUpdate::freshMachineFetchesProvesBuildsAndAdopts()
{
    test::LogCollector log;
    MbDownload d;
    d.setWantFold(test::ownFold());
    // The watcher is attached before the run starts, so that the first steps and stages are in its
    // lists.
    test::Watch w(d);
    d.startFromManifest(m_rig.catalogueUrl(), 11);
    QVERIFY(w.waitSettled());
    // One entry is kept for each time a run ends. Comparing the whole list shows that it ended
    // well and that it ended once.
    QCOMPARE(w.finished, (QList<QPair<bool, QString>>{{true, QString()}}));

    const QString target = m_rig.targetPath();
    // The pointer holds a bare file name and a line feed, not a path.
    QCOMPARE(readAll(mb::currentPointerPath()), QFileInfo(target).fileName().toUtf8() + '\n');
    QCOMPARE(mb::currentDatabasePath(), target);
    mb::OkMark mark;
    QVERIFY(mb::readOkMark(target, &mark));
    QCOMPARE(mark.plainSha256, m_rig.base.plain_sha256);
    QCOMPARE(mark.dataVersion, m_rig.base.version);

    // The six structures stand in the adopted file.
    bool trigram = false;
    {
        mb::Matcher m(target);
        QVERIFY(m.isOpen());
        // Whether trigram search is there depends on the SQLite in use. Without it neither the
        // search index nor its step is expected, here and in the step list below.
        trigram = m.hasTrigram();
        QCOMPARE(m.lookupIndexesReady(), int(mb::IndexState::Ready));
        if (trigram)
            QCOMPARE(m.searchIndexState(), mb::IndexState::Ready);
        QCOMPARE(m.wordBagState(), mb::IndexState::Ready);
        QCOMPARE(m.lengthsIndexState(), mb::IndexState::Ready);
        QCOMPARE(m.boxIndexState(), mb::IndexState::Ready);
    }
    QVERIFY(hasIndex(target, QStringLiteral("i_artist_nocase")));

    // It was written to here, so quick_check proved it, not a read back.
    QCOMPARE(test::LogCollector::count(QStringLiteral("[mb] checking the album database with quick_check")), 1);
    // The order counts as well as the content. When step 2 is dropped the others keep their
    // numbers, so the list goes from "fixed 1" straight to "steps 3".
    QStringList steps{"download 0", "fixed 1", "steps 2", "steps 3", "steps 4", "steps 5", "steps 6", "fixed 6"};
    if (!trigram)
        steps.removeAll(QStringLiteral("steps 2"));
    QCOMPARE(w.steps, steps);
    QCOMPARE(w.stages.last(), QStringLiteral("The album database is ready"));
    // An entry is the Range header, or "-" when none was sent, followed by the status of the
    // answer. One plain request answered with 200 means that the file came in a single go.
    QCOMPARE(m_rig.packedRequests(), QStringList{"- 200"});

    const Settings s;
    // mb/target is what resumePending carries on from, so a finished run must not leave it behind.
    // The counts of failed checks and damaged downloads are cleared by a success too.
    for (const char *key : {"mb/target", "mb/unpacked", "mb/quickCheckFails", "mb/damagedDownloads"})
        QVERIFY2(!s.contains(QString::fromLatin1(key)), key);
    QCOMPARE(test::workFilesLeft(), QStringList());
    QVERIFY(!d.active());
    QVERIFY(d.upToDate());
    // Nothing was in use before, so the new database is current straight away. A run that replaces
    // one in use ends with readyToRestart set instead.
    QVERIFY(!d.readyToRestart());
    QVERIFY(!d.noDatabase());
    QCOMPARE(d.localDay(), QStringLiteral("7 March 2026"));
    QCOMPARE(d.phase(), QString());
}

void TestMbUpdate::cutTransferCarriesOnWithRange_data()
{
    QTest::addColumn<int>("cut");
    QTest::newRow("after 1000 bytes") << 1000;
    QTest::newRow("half way") << -2;
}

void TestMbUpdate::cutTransferCarriesOnWithRange()
{
    QFETCH(int, cut);
    // A negative row value stands for half of the packed file: 400001 bytes would give a cut at
    // 200000.
    if (cut < 0)
        cut = int(m_rig.packed.size() / 2);
    // The last argument limits the fault to one transfer, so the second request can run to its
    // end.
    m_rig.publisher->setFault(QStringLiteral("drop"), cut, 1);
    // The noted target is carried on without a catalogue, so the fault meets the packed file.
    m_rig.noteTarget();
    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    d.resumePending(m_rig.catalogueUrl(), 11);
    // The run takes the broken transfer as worth another try; stopping in its pause keeps the part.
    QVERIFY(QTest::qWaitFor([&] { return w.stages.contains(brokeStage.arg(15)); }, 60000));
    // The stage for 15 seconds is the first of the count-down, which leaves plenty of time to
    // cancel before the run tries again by itself and finishes the file.
    d.cancel();
    QVERIFY(w.waitSettled());
    // A cancelled run does not count as ended: no result is reported and no failure is set. It
    // shows as a paused download with an offer, which update() then takes up.
    QVERIFY(w.finished.isEmpty());
    QVERIFY(d.pausedDownload());
    QVERIFY(d.hasOffer());
    QVERIFY(!d.failed());
    QCOMPARE(d.bytesHave(), qint64(cut));
    QCOMPARE(d.bytesTotal(), qint64(m_rig.packed.size()));
    QCOMPARE(readAll(mb::compressedPartPath()), m_rig.packed.left(cut));
    QCOMPARE(mb::targetDatabaseName(), QFileInfo(m_rig.targetPath()).fileName());

    // Carrying on asks only for the rest, and ends with the published file adopted.
    w.clear();
    d.update();
    QVERIFY(d.active());
    QVERIFY(w.waitSettled());
    QCOMPARE(w.finished, (QList<QPair<bool, QString>>{{true, QString()}}));
    // The rig's list still holds the request from before the pause, as w.clear() empties the
    // watcher alone. A part of 1000 bytes holds bytes 0 to 999, so the next request is
    // "bytes=1000-", and 206 says that the server sent just the rest.
    QCOMPARE(m_rig.packedRequests(), (QStringList{"- 200", QStringLiteral("bytes=%1- 206").arg(cut)}));
    QVERIFY(w.stages.contains("Getting the album database, carrying on from where it stopped"));
    mb::OkMark mark;
    QVERIFY(mb::readOkMark(m_rig.targetPath(), &mark));
    QCOMPARE(mark.plainSha256, m_rig.base.plain_sha256);
    QCOMPARE(mb::currentDatabasePath(), m_rig.targetPath());
}

void TestMbUpdate::brokenConnectionTriedAgainAfterCountingDown()
{
    const int cut = 4096;
    m_rig.publisher->setFault(QStringLiteral("drop"), cut, 1);
    // The noted target is carried on without a catalogue, so the fault meets the packed file.
    m_rig.noteTarget();
    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    d.resumePending(m_rig.catalogueUrl(), 11);
    // The count-down alone takes fifteen seconds, and the transfer, the unpack and the building
    // come on top, hence the longer limit.
    QVERIFY(w.waitSettled(180000));
    // No failure was shown for the broken transfer: the seconds counted down, then it carried on.
    QCOMPARE(w.finished, (QList<QPair<bool, QString>>{{true, QString()}}));
    QStringList countdown;
    // Other stages lie before and after the count-down. Once they are filtered out, the exact
    // comparison shows that each second from 15 to 1 appeared once and in order, with no line for
    // 0.
    for (const QString &s : std::as_const(w.stages))
        if (s.startsWith(QLatin1String("The connection broke")))
            countdown << s;
    QStringList expected;
    for (int s = 15; s >= 1; --s)
        expected << brokeStage.arg(s);
    QCOMPARE(countdown, expected);
    QCOMPARE(m_rig.packedRequests(), (QStringList{"- 200", QStringLiteral("bytes=%1- 206").arg(cut)}));
    QVERIFY(mb::readOkMark(m_rig.targetPath()));
}

void TestMbUpdate::serverIgnoringRangeStartsAgain()
{
    const int cut = int(m_rig.packed.size() / 3);
    m_rig.publisher->setFault(QStringLiteral("drop"), cut, 1);
    // The noted target is carried on without a catalogue, so the fault meets the packed file.
    m_rig.noteTarget();
    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    d.resumePending(m_rig.catalogueUrl(), 11);
    QVERIFY(QTest::qWaitFor([&] { return w.stages.contains(brokeStage.arg(15)); }, 60000));
    d.cancel();
    QVERIFY(w.waitSettled());
    QCOMPARE(readAll(mb::compressedPartPath()).size(), cut);

    // Set after the part is on disk, so that the next request does carry a Range for the server to
    // ignore.
    m_rig.publisher->setFault(QStringLiteral("norange"), 0, -1);
    w.clear();
    d.update();
    QVERIFY(w.waitSettled());
    QCOMPARE(w.finished, (QList<QPair<bool, QString>>{{true, QString()}}));
    QVERIFY(w.stages.contains("The server cannot carry on from the middle, so starting again"));
    // A 200 in answer to a Range request means that the whole file follows from byte 0. Adding
    // that to the part would give cut bytes too many at the front, so the part has to go first.
    QCOMPARE(m_rig.packedRequests(), (QStringList{"- 200", QStringLiteral("bytes=%1- 200").arg(cut)}));
    mb::OkMark mark;
    QVERIFY(mb::readOkMark(m_rig.targetPath(), &mark));
    QCOMPARE(mark.plainSha256, m_rig.base.plain_sha256);
}

void TestMbUpdate::errorStatuses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("partKept");
    // The two flags say what is left to carry on from: the bytes received, and the noted base that
    // tells which file they belong to.
    QTest::addColumn<bool>("targetKept");

    const QString gone = QStringLiteral("The album database file is no longer on the server. Press Check for newer and "
                                        "it will fetch the one published now.");
    QTest::newRow("404") << 404 << gone << false << false;
    QTest::newRow("410") << 410 << gone << false << false;
    // The server can't serve the range from byte 5000, so the part is of no use and is dropped.
    // The target stays, unlike for 404 and 410, where the file itself is gone.
    QTest::newRow("416") << 416
                         << "The album database has changed since this download started. Press try again and it will "
                            "fetch the new one."
                         << false << true;
    // A server error says nothing against the bytes already here, so both the part and the target
    // are kept for a later try.
    QTest::newRow("500") << 500 << "The server answered with an error (500). What has arrived is kept. Try again later."
                         << true << true;
}

void TestMbUpdate::errorStatuses()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(bool, partKept);
    QFETCH(bool, targetKept);

    // An interrupted download waits on disk; the run carries it on from mb/target.
    QVERIFY(QDir().mkpath(mb::recordsDir()));
    const QByteArray part = m_rig.packed.left(5000);
    QVERIFY(test::writeAll(mb::compressedPartPath(), part));
    // The owner file ties a part to what it came from. The compressed part is matched by url, the
    // unpacked one in unpackRewritesOnlyWhatDiffers by the base's sha256.
    QVERIFY(test::writeAll(mb::compressedOwnerPath(), m_rig.base.url.toUtf8()));
    m_rig.noteTarget();
    m_rig.publisher->setFault(QStringLiteral("status"), status, -1);

    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    d.resumePending(m_rig.catalogueUrl(), 11);
    QVERIFY(w.waitSettled());
    QCOMPARE(w.finished, (QList<QPair<bool, QString>>{{false, text}}));
    QVERIFY(d.failed());
    // A single entry shows that an error status ends the run at once, with no count-down and
    // second try as after a broken connection.
    QCOMPARE(m_rig.packedRequests(), (QStringList{QStringLiteral("bytes=5000- %1").arg(status)}));
    QCOMPARE(readAll(mb::compressedPartPath()), partKept ? part : QByteArray());
    QCOMPARE(!mb::targetDatabaseName().isEmpty(), targetKept);
    QVERIFY(!test::exists(m_rig.targetPath()));
}

void TestMbUpdate::corruptedByteCaughtByTheDigest()
{
    // A database is put in use first, so that the end of the test can show that a bad download
    // leaves its bytes and the pointer alone.
    const QString current = m_rig.installCurrent();
    QVERIFY(!current.isEmpty());
    const QByteArray currentBytes = readAll(current);
    QCOMPARE(mb::currentDatabasePath(), current);

    m_rig.publisher->setFault(QStringLiteral("corrupt"), m_rig.packed.size() / 3, 1);
    // The noted target is carried on without a catalogue, so the fault meets the packed file.
    m_rig.noteTarget();
    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    d.resumePending(m_rig.catalogueUrl(), 11);
    QVERIFY(w.waitSettled());
    QCOMPARE(w.finished,
             (QList<QPair<bool, QString>>{{false, "What arrived is not what was published. The download was changed on "
                                                  "the way. It has been thrown away; try again."}}));
    const Settings s;
    QCOMPARE(s.value(QStringLiteral("mb/damagedDownloads")).toInt(), 1);
    // After a cut transfer the target stays so that the run can carry on. Here the bytes
    // themselves are wrong, so target and work files go together and a new try begins from
    // nothing.
    QVERIFY(!s.contains(QStringLiteral("mb/target")));
    QCOMPARE(test::workFilesLeft(), QStringList());
    QVERIFY(!test::exists(m_rig.targetPath()));
    // The database in use is untouched and still current.
    QCOMPARE(readAll(current), currentBytes);
    QCOMPARE(readAll(mb::currentPointerPath()), QFileInfo(current).fileName().toUtf8() + '\n');
    QCOMPARE(mb::findCurrentDatabase(), current);
}

void TestMbUpdate::unpackRewritesOnlyWhatDiffers_data()
{
    QTest::addColumn<qint64>("length"); // of the unpacked part left on disk
    QTest::addColumn<qint64>("differsAt"); // -1: equal throughout
    QTest::addColumn<qint64>("leastWritten");

    const qint64 size = m_rig.plain.size();
    QTest::newRow("equal throughout") << size << qint64(-1) << qint64(0);
    // With 2000000 bytes the difference sits at 1500000, and the 500000 bytes from there to the
    // end have to be written.
    QTest::newRow("differs three quarters in") << size << size * 3 / 4 << size - size * 3 / 4;
    QTest::newRow("differs at byte 100") << size << qint64(100) << size - 100;
    QTest::newRow("half there, equal") << size / 2 << qint64(-1) << size - size / 2;
    // The 8192 bytes too many have to be cut off, which takes no writing.
    QTest::newRow("longer than the output") << size + 8192 << qint64(-1) << qint64(0);
}

void TestMbUpdate::unpackRewritesOnlyWhatDiffers()
{
    QFETCH(qint64, length);
    QFETCH(qint64, differsAt);
    QFETCH(qint64, leastWritten);

    // The transfer finished earlier and the unpack was stopped: both parts wait on disk.
    QVERIFY(QDir().mkpath(mb::recordsDir()));
    QVERIFY(test::writeAll(mb::compressedPartPath(), m_rig.packed));
    QVERIFY(test::writeAll(mb::compressedOwnerPath(), m_rig.base.url.toUtf8()));
    QByteArray left = m_rig.plain.left(length);
    // left() returns no more than the plain file has, so the padding is empty except in the longer
    // row, where it is 8192 bytes.
    left.append(QByteArray(qMax<qint64>(0, length - m_rig.plain.size()), 'x'));
    // An exclusive or with a value other than zero changes the byte whatever it was, so the row is
    // sure to differ there.
    if (differsAt >= 0)
        left[differsAt] = char(left.at(differsAt) ^ 0x33);
    QVERIFY(test::writeAll(mb::plainPartPath(), left));
    QVERIFY(test::writeAll(mb::plainOwnerPath(), m_rig.base.sha256.toUtf8()));
    m_rig.noteTarget();

    // What the job thread writes from the start of the attempt until the file is placed.
    std::atomic<qint64> before{-1};
    std::atomic<qint64> after{-1};
    // The hook reads the counter itself because threadBytesWritten() reports on its caller. The
    // values are atomic since the job thread sets them and the test's thread reads them.
    test::StepHook::set([&](const QByteArray &step) {
        if (step == "update-download")
            before = threadBytesWritten();
        else if (step == "update-placed")
            after = threadBytesWritten();
    });
    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    d.resumePending(m_rig.catalogueUrl(), 11);
    QVERIFY(w.waitSettled());
    test::StepHook::clear();
    QCOMPARE(w.finished, (QList<QPair<bool, QString>>{{true, QString()}}));
    QCOMPARE(m_rig.packedRequests(), QStringList()); // the whole compressed file was already here
    // Both start at -1, so this also fails when a step was not reached or the counter could not be
    // read.
    QVERIFY(before >= 0 && after >= before);
    const qint64 written = after - before;
    // The settings and the owner files add a few kilobytes to the unpacked bytes rewritten.
    QVERIFY2(written >= leastWritten && written <= leastWritten + 262144,
             qPrintable(QStringLiteral("%1 bytes written, %2 expected").arg(written).arg(leastWritten)));
    mb::OkMark mark;
    QVERIFY(mb::readOkMark(m_rig.targetPath(), &mark));
    QCOMPARE(mark.plainSha256, m_rig.base.plain_sha256);
}

void TestMbUpdate::malformedBaseIsNeverFetched_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");

    QTest::newRow("bytes 0") << "bytes" << "0";
    // 1 TiB is 1099511627776 bytes, so this is the smallest size past the limit.
    QTest::newRow("unpacked one byte over 1 TiB") << "plain_bytes" << "1099511627777";
    // "upper" here and "short" in the next row are not used as values. The test derives the bad
    // digest from the real one, so that nothing but its form is wrong.
    QTest::newRow("digest in upper case") << "sha256" << "upper";
    QTest::newRow("unpacked digest of 63 digits") << "plain_sha256" << "short";
    QTest::newRow("plain http to another host") << "url" << "http://example.org/records.db.zst";
}

void TestMbUpdate::malformedBaseIsNeverFetched()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    mb::CatalogBase bad = m_rig.base;
    if (field == "bytes")
        bad.bytes = value.toLongLong();
    else if (field == "plain_bytes")
        bad.plain_bytes = value.toLongLong();
    else if (field == "sha256")
        bad.sha256 = bad.sha256.toUpper();
    else if (field == "plain_sha256")
        bad.plain_sha256.chop(1);
    else
        bad.url = value;
    // Noted as if by an earlier run, so the bad base comes from the settings and not from a
    // catalogue.
    m_rig.noteTarget(bad);

    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    d.resumePending(m_rig.catalogueUrl(), 11);
    QVERIFY(d.active());
    QVERIFY(w.waitSettled());
    QCOMPARE(w.finished,
             (QList<QPair<bool, QString>>{{false, "Couldn't check for a newer album database. Try again later."}}));
    QVERIFY(!Settings().contains(QStringLiteral("mb/target")));
    // Not even the catalogue is asked for. The noted target is dropped as well, so the next start
    // does not meet the same bad base again.
    QCOMPARE(m_rig.publisher->requests(), QStringList());
    QCOMPARE(test::workFilesLeft(), QStringList());
}

void TestMbUpdate::markedFileOnDiskIsAdoptedWithoutDownload()
{
    // Prepared and marked by an earlier run that ended before its pointer was written.
    QVERIFY(QDir().mkpath(mb::recordsDir()));
    const QString target = m_rig.targetPath();
    QVERIFY(QFile::copy(m_rig.plainPath, target));
    mb::OkMark mark = mb::markOfStamps(mb::readDatabaseStamps(target));
    // The stamps describe the file as it stands. The digest has to come from the base, as it is
    // what links this file to the noted target.
    mark.plainSha256 = m_rig.base.plain_sha256;
    QVERIFY(mb::writeOkMark(target, mark));
    m_rig.noteTarget();

    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    d.resumePending(m_rig.catalogueUrl(), 11);
    QVERIFY(w.waitSettled());
    QCOMPARE(w.finished, (QList<QPair<bool, QString>>{{true, QString()}}));
    QCOMPARE(m_rig.publisher->requests(), QStringList());
    QCOMPARE(w.steps, QStringList()); // nothing downloaded, built or checked
    QCOMPARE(readAll(mb::currentPointerPath()), QFileInfo(target).fileName().toUtf8() + '\n');
    QCOMPARE(mb::currentDatabasePath(), target);
    QVERIFY(!Settings().contains(QStringLiteral("mb/target")));
    // The bytes are still those that were copied in, so the mark was accepted as it stood and
    // nothing was built into the file.
    QCOMPARE(readAll(target), m_rig.plain);
}

void TestMbUpdate::fileOnDiskWithOtherTextRulesIsRemoved()
{
    test::LogCollector log;
    QVERIFY(QDir().mkpath(mb::recordsDir()));
    const QString target = m_rig.targetPath();
    // Epoch and version are taken from the base, which leaves the text rules as the one thing that
    // does not match.
    QVERIFY(test::makeAlbumDb(target, 0, {"--id-epoch", m_rig.base.epoch + "0000", "--data-version",
                                          QString::number(m_rig.base.version), "--fold", "0000000000ff"}));
    // SQLite goes by name when it looks for a -wal beside a database, so one left behind could be
    // applied to a later file of the same name. The mark and the temporary files have to go for
    // the same reason.
    const QStringList companions{target + "-wal", target + "-shm", target + ".bag-tmp", target + ".bag-tmp-journal",
                                 mb::okMarkPath(target)};
    for (const QString &p : companions)
        QVERIFY(test::writeAll(p, "left"));
    m_rig.noteTarget();

    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    d.resumePending(m_rig.catalogueUrl(), 11);
    QVERIFY(w.waitSettled());
    QCOMPARE(w.finished, (QList<QPair<bool, QString>>{{false, "This version of Velmora can't read any album database "
                                                              "published today. Update Velmora and it will download "
                                                              "the right one."}}));
    // Another check would find the same databases, so the message points to a newer program
    // instead of offering one.
    QVERIFY(!d.errorOffersCheck());
    QVERIFY(!test::exists(target));
    for (const QString &p : companions)
        QVERIFY2(!test::exists(p), qPrintable(p));
    QVERIFY(!Settings().contains(QStringLiteral("mb/target")));
    QCOMPARE(m_rig.publisher->requests(), QStringList());
    QCOMPARE(test::LogCollector::count(QStringLiteral("was built with text rules «0000000000ff»")), 1);
}

void TestMbUpdate::recordsFolderHeldElsewhere_data()
{
    QTest::addColumn<QString>("before"); // what this computer has when the folder comes free
    QTest::addColumn<QString>("then");   // what the tick starts: carry on, fetch, or nothing

    QTest::newRow("an update noted") << "target" << "carry on";
    QTest::newRow("nothing here") << "nothing" << "fetch";
    QTest::newRow("a database in use") << "database" << "nothing";
}

void TestMbUpdate::recordsFolderHeldElsewhere()
{
    QFETCH(QString, before);
    QFETCH(QString, then);
    QString current;
    if (before == "target")
        m_rig.noteTarget();
    if (before == "database") {
        current = m_rig.installCurrent();
        QVERIFY(!current.isEmpty());
    }
    QProcess holder;
    // Taken after the rig has put its files in the folder and before the run starts, so the run is
    // the one to find it held.
    QVERIFY(holdLock(holder));

    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    if (before == "target")
        d.resumePending(m_rig.catalogueUrl(), 11);
    else
        d.startFromManifest(m_rig.catalogueUrl(), 11);
    QVERIFY(w.waitSettled());
    // A folder held elsewhere is a reason to wait, not a failure: no result is reported, and a
    // timer is left running to look again.
    QVERIFY(w.finished.isEmpty());
    QVERIFY(d.lockedElsewhere());
    QVERIFY(!d.active());
    QVERIFY(!d.failed());
    QVERIFY(MbDownloadProbe::lockTimerRunning(d));
    QCOMPARE(m_rig.publisher->requests(), QStringList());

    // Still held: the tick changes nothing.
    MbDownloadProbe::lockWaitTick(d);
    QVERIFY(d.lockedElsewhere());
    QVERIFY(!d.active());
    QVERIFY(MbDownloadProbe::lockTimerRunning(d));

    holder.closeWriteChannel();
    // Closing the input ends the shell's read. The lock is free once flock has exited, so the next
    // tick must not come before that.
    QVERIFY(holder.waitForFinished(10000));
    MbDownloadProbe::lockWaitTick(d);
    QVERIFY(!d.lockedElsewhere());
    QVERIFY(!MbDownloadProbe::lockTimerRunning(d));
    if (then == "nothing") {
        QVERIFY(!d.active());
        // Gives a run started by mistake time to reach the publisher before the request list is
        // checked.
        QTest::qWait(200);
        QCOMPARE(m_rig.publisher->requests(), QStringList());
        QCOMPARE(mb::findCurrentDatabase(), current);
        return;
    }
    QVERIFY(d.active());
    QVERIFY(w.waitSettled());
    QCOMPARE(w.finished, (QList<QPair<bool, QString>>{{true, QString()}}));
    const QStringList requests = m_rig.publisher->requests();
    // Carrying on a noted target goes straight to the packed file, while a fresh fetch begins with
    // the catalogue. The comparison checks both ways round.
    QCOMPARE(requests.first().startsWith(QLatin1String("/catalog.json ")), then == "fetch");
    QCOMPARE(m_rig.packedRequests(), QStringList{"- 200"});
    QCOMPARE(mb::currentDatabasePath(), m_rig.targetPath());
}

void TestMbUpdate::recordsFolderThatCannotBeLocked_data()
{
    QTest::addColumn<bool>("verify");
    QTest::newRow("the update run") << false;
    QTest::newRow("the verification of an adopted database") << true;
}

void TestMbUpdate::recordsFolderThatCannotBeLocked()
{
    QFETCH(bool, verify);
    // A folder where the lock file belongs: the lock cannot be taken at all, and nothing retries.
    QVERIFY(QDir().mkpath(mb::recordsDir() + QStringLiteral("/.lock")));
    const QString current = m_rig.installCurrent();
    QVERIFY(!current.isEmpty());
    // Kept to show that a verification which could not take the lock leaves the mark as it was.
    const QByteArray markBytes = readAll(mb::okMarkPath(current));
    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    if (verify)
        d.verifyAdopted(current);
    else
        d.startFromManifest(m_rig.catalogueUrl(), 11);
    QVERIFY(w.waitSettled());
    QCOMPARE(w.finished, (QList<QPair<bool, QString>>{
                             {false, QStringLiteral("The album database folder can't be locked (%1). If it is on a "
                                                    "network drive, move Velmora's data to a local disk.")
                                         .arg(mb::recordsDir())}}));
    QVERIFY(!d.lockedElsewhere());
    // Waiting would not help here, so the run ends as a failure with a message and no timer is
    // started, unlike when another program holds the lock.
    QVERIFY(!MbDownloadProbe::lockTimerRunning(d));
    QCOMPARE(m_rig.publisher->requests(), QStringList());
    QCOMPARE(readAll(mb::okMarkPath(current)), markBytes);
}

void TestMbUpdate::offerOfACheckIsTakenWithoutAskingAgain()
{
    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    // A check stops once it has something to offer. The file is fetched when update() takes the
    // offer up.
    d.check(m_rig.catalogueUrl(), 11);
    QVERIFY(w.waitSettled());
    QVERIFY(d.hasOffer());
    const QStringList asked = m_rig.publisher->requests();
    QCOMPARE(asked.size(), 2); // the catalogue and its signature

    d.update();
    QVERIFY(d.active());
    QVERIFY(w.waitSettled());
    QCOMPARE(w.finished, (QList<QPair<bool, QString>>{{true, QString()}}));
    // The offered base was fetched as it stood: the catalogue was not asked again.
    QCOMPARE(m_rig.publisher->requests().mid(0, 2), asked);
    // The two from the check and one for the packed file. A second look at the catalogue would
    // make it five.
    QCOMPARE(m_rig.publisher->requests().size(), 3);
    QCOMPARE(m_rig.packedRequests(), QStringList{"- 200"});
    QVERIFY(!d.hasOffer());
    QCOMPARE(mb::currentDatabasePath(), m_rig.targetPath());
}

VELMORA_TEST_MAIN(TestMbUpdate)
#include "tst_mbupdate.moc"
