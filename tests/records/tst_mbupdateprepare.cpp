// Preparing and adopting a new album database through the update run: a stop in the third step
// resumes there; damage found twice removes the file with its companions; a file that arrives with
// its structures is proven by reading it back, and one whose bytes changed on the disk is removed at
// once; adoption while another database is in use waits for a restart; a packed file that is not
// zstd leaves the database in use alone; and the verification of a database adopted from an older
// place.
#include "logcollector.h"
#include "mbupdaterig.h"
#include "records/lookupindexes.h"
#include "records/matcher.h"
#include "testmain.h"

#include <QtCore/QProcess>

#include <fcntl.h>
#include <sys/stat.h>

using namespace velmora;
using test::readAll;
using test::sha;

namespace {

const QString removedText = QStringLiteral(
    "The album database was damaged on this computer and couldn't be prepared, so it has been removed. Try again to "
    "download it fresh. If this keeps happening, the computer's disk or memory may be failing.");

// Scribbles over one page in the middle of the file: the meta table and the schema stay readable,
// and SQLite's quick check finds the page.
bool damageMiddlePage(const QString &path)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {"-c",
                  "import sys\n"
                  "p = sys.argv[1]\n"
                  "data = bytearray(open(p, 'rb').read())\n"
                  "ps = int.from_bytes(data[16:18], 'big') or 65536\n"
                  "n = len(data) // ps\n"
                  "page = n // 2\n"
                  "data[page * ps:(page + 1) * ps] = b'\\x5a' * ps\n"
                  "open(p, 'wb').write(data)\n",
                  path});
    return python.waitForFinished(60000) && python.exitCode() == 0;
}

// Every structure the preparation builds, built into the file at path ahead of time.
bool buildEverything(const QString &path)
{
    {
        mb::Matcher m(path);
        QString error;
        if (!m.isOpen() || !m.buildLookupIndexes(&error) || (m.hasTrigram() && !m.buildSearchIndex({}, {}, &error))
            || !m.buildWordBag({}, {}, &error) || !m.buildLengthsIndex({}, {}, &error)
            || !m.buildBoxSetIndex({}, {}, &error)) {
            qWarning() << error;
            return false;
        }
    }
    return mb::ensureArtistNameIndex(path);
}

// Flips one byte near the end and puts the modification time back as it was.
bool changeByteKeepingTime(const QString &path)
{
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) != 0)
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(f.size() - 100))
        return false;
    const QByteArray one = f.read(1);
    if (one.size() != 1 || !f.seek(f.size() - 100) || f.write(QByteArray(1, char(one.at(0) ^ 0x01))) != 1)
        return false;
    f.close();
    const timespec times[2] = {st.st_atim, st.st_mtim};
    return ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0;
}

QStringList databaseFilesOf(const QString &path)
{
    return {path, path + "-wal", path + "-shm", path + ".bag-tmp", path + ".bag-tmp-journal", mb::okMarkPath(path)};
}

} // namespace

class TestMbUpdatePrepare : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void stopInTheThirdStepResumesThere();
    void damageFoundTwiceRemovesTheFile();
    void readyStructuresProvenByReadingBack_data();
    void readyStructuresProvenByReadingBack();
    void adoptionWhileAnotherIsInUseWaitsForARestart();
    void packedFileThatIsNotZstd();
    void verifyingAnAdoptedDatabase_data();
    void verifyingAnAdoptedDatabase();

private:
    // Offers the file at path instead of the fixture until the case ends.
    bool publishInstead(const QString &path, const QString &ready = QString());

    test::UpdateRig m_rig;
    bool m_replaced = false;
};

void TestMbUpdatePrepare::initTestCase()
{
    QVERIFY(m_rig.setUp(3000));
}

void TestMbUpdatePrepare::init()
{
    m_rig.reset();
}

void TestMbUpdatePrepare::cleanup()
{
    test::StepHook::clear();
    if (m_replaced) {
        QVERIFY(m_rig.publish(m_rig.plainPath, m_rig.base.epoch, m_rig.base.version));
        m_replaced = false;
    }
}

bool TestMbUpdatePrepare::publishInstead(const QString &path, const QString &ready)
{
    m_replaced = true;
    const QString plainPath = m_rig.plainPath;
    const bool ok = m_rig.publish(path, m_rig.base.epoch, m_rig.base.version, ready);
    m_rig.plainPath = plainPath;
    m_rig.reset();
    return ok;
}

void TestMbUpdatePrepare::stopInTheThirdStepResumesThere()
{
    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    test::StepHook::set([&d](const QByteArray &step) {
        if (step == "prepare-step-3")
            d.cancel();
    });
    d.startFromManifest(m_rig.catalogueUrl(), 11);
    QVERIFY(w.waitSettled());
    test::StepHook::clear();
    // Stopped, not failed: the file and its target wait, the word bag half built.
    QVERIFY(w.finished.isEmpty());
    QVERIFY(!d.active());
    QVERIFY(!d.failed());
    QCOMPARE(d.phase(), QString());
    QCOMPARE(w.steps.last(), QStringLiteral("steps 3"));
    const QString target = m_rig.targetPath();
    QVERIFY(test::exists(target));
    QVERIFY(!mb::readOkMark(target));
    QCOMPARE(mb::targetDatabaseName(), QFileInfo(target).fileName());
    {
        mb::Matcher m(target);
        QCOMPARE(m.lookupIndexesReady(), int(mb::IndexState::Ready));
        QCOMPARE(m.wordBagState(), mb::IndexState::Partial);
    }

    w.clear();
    d.update();
    QVERIFY(w.waitSettled());
    QCOMPARE(w.finished, (QList<QPair<bool, QString>>{{true, QString()}}));
    // Nothing fetched again, and the first two steps were not shown again.
    QCOMPARE(m_rig.packedRequests(), QStringList{"- 200"});
    QCOMPARE(w.steps, (QStringList{"steps 3", "steps 4", "steps 5", "steps 6", "fixed 6"}));
    QVERIFY(mb::readOkMark(target));
    mb::Matcher m(target);
    QCOMPARE(m.wordBagState(), mb::IndexState::Ready);
}

void TestMbUpdatePrepare::damageFoundTwiceRemovesTheFile()
{
    test::LogCollector log;
    const QString broken = m_rig.dir.path() + QStringLiteral("/broken.db");
    QFile::remove(broken);
    QVERIFY(QFile::copy(m_rig.plainPath, broken));
    QVERIFY(damageMiddlePage(broken));
    QVERIFY(publishInstead(broken));
    const QString current = m_rig.installCurrent();
    QVERIFY(!current.isEmpty());
    const QByteArray currentBytes = readAll(current);
    QCOMPARE(mb::currentDatabasePath(), current);

    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    d.startFromManifest(m_rig.catalogueUrl(), 11);
    QVERIFY(w.waitSettled());
    QCOMPARE(w.finished, (QList<QPair<bool, QString>>{{false, removedText}}));
    const QString target = m_rig.targetPath();
    // Found once: rebuilt; found again: removed with everything that went with it.
    QCOMPARE(test::LogCollector::count(target + " is damaged (1)"), 1);
    QCOMPARE(test::LogCollector::count(target + " is damaged (2)"), 1);
    QCOMPARE(test::LogCollector::count("[mb] building the local structures again"), 1);
    for (const QString &p : databaseFilesOf(target))
        QVERIFY2(!test::exists(p), qPrintable(p));
    const Settings s;
    QCOMPARE(s.value(QStringLiteral("mb/damagedHere")).toInt(), 1);
    for (const char *key : {"mb/target", "mb/quickCheckFor", "mb/quickCheckFails"})
        QVERIFY2(!s.contains(QString::fromLatin1(key)), key);
    // The database in use stays as it was, and current.
    QCOMPARE(readAll(current), currentBytes);
    QCOMPARE(mb::findCurrentDatabase(), current);
}

void TestMbUpdatePrepare::readyStructuresProvenByReadingBack_data()
{
    QTest::addColumn<bool>("changedOnDisk");
    QTest::newRow("exactly as published") << false;
    QTest::newRow("a byte changed on the disk") << true;
}

void TestMbUpdatePrepare::readyStructuresProvenByReadingBack()
{
    QFETCH(bool, changedOnDisk);
    test::LogCollector log;
    const QString ready = m_rig.dir.path() + QStringLiteral("/ready.db");
    QFile::remove(ready);
    QVERIFY(QFile::copy(m_rig.plainPath, ready));
    QVERIFY(buildEverything(ready));
    QVERIFY(publishInstead(ready, test::ownFold()));
    // A damage finding of another file does not soften the removal.
    {
        Settings s;
        s.setValue(QStringLiteral("mb/quickCheckFor"), QStringLiteral("records-000000000000-v1.db"));
        s.setValue(QStringLiteral("mb/quickCheckFails"), 0);
    }
    const QString target = m_rig.targetPath();
    if (changedOnDisk)
        test::StepHook::set([target](const QByteArray &step) {
            if (step == "prepare-step-6")
                changeByteKeepingTime(target);
        });

    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    d.startFromManifest(m_rig.catalogueUrl(), 11);
    QVERIFY(w.waitSettled());
    QCOMPARE(test::LogCollector::count("[mb] the album database brings its six structures ready"), 1);
    // Nothing was built: only the last step, which finds its index there.
    QCOMPARE(w.steps, (QStringList{"download 0", "steps 6", "fixed 6"}));
    QCOMPARE(test::LogCollector::count("quick_check"), 0);
    if (!changedOnDisk) {
        QCOMPARE(w.finished, (QList<QPair<bool, QString>>{{true, QString()}}));
        QCOMPARE(test::LogCollector::count("exactly as published"), 1);
        QCOMPARE(mb::currentDatabasePath(), target);
        QCOMPARE(readAll(target), readAll(ready));
        QVERIFY(!Settings().contains(QStringLiteral("mb/unpacked")));
        return;
    }
    QCOMPARE(w.finished, (QList<QPair<bool, QString>>{{false, removedText}}));
    QCOMPARE(test::LogCollector::count("it is not what was published"), 1);
    for (const QString &p : databaseFilesOf(target))
        QVERIFY2(!test::exists(p), qPrintable(p));
    const Settings s;
    QCOMPARE(s.value(QStringLiteral("mb/damagedHere")).toInt(), 1);
    QVERIFY(!s.contains(QStringLiteral("mb/target")));
    QVERIFY(!s.contains(QStringLiteral("mb/unpacked")));
    QCOMPARE(mb::findCurrentDatabase(), QString());
}

void TestMbUpdatePrepare::adoptionWhileAnotherIsInUseWaitsForARestart()
{
    const QString current = m_rig.installCurrent();
    QVERIFY(!current.isEmpty());
    QCOMPARE(mb::currentDatabasePath(), current);

    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    d.startFromManifest(m_rig.catalogueUrl(), 11);
    QVERIFY(w.waitSettled());
    QVERIFY(w.finished.isEmpty());
    QVERIFY(d.readyToRestart());
    QVERIFY(!d.active());
    QVERIFY(!d.failed());
    QVERIFY(!d.upToDate());
    QVERIFY(!d.hasOffer());
    QCOMPARE(d.stageText(), QStringLiteral("The album database is ready"));
    // On disk the new one is current; this run goes on with the old one.
    const QString target = m_rig.targetPath();
    QVERIFY(mb::readOkMark(target));
    QCOMPARE(readAll(mb::currentPointerPath()), QFileInfo(target).fileName().toUtf8() + '\n');
    QCOMPARE(mb::currentDatabasePath(), current);
    QVERIFY(!Settings().contains(QStringLiteral("mb/target")));
}

void TestMbUpdatePrepare::packedFileThatIsNotZstd()
{
    const QString current = m_rig.installCurrent();
    QVERIFY(!current.isEmpty());
    const QByteArray currentBytes = readAll(current);
    // Published with its digest and size, but not zstd at all.
    m_replaced = true;
    QByteArray junk(400000, '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((quint32(i) * 7919u) >> 3);
    QVERIFY(m_rig.publisher->serve(QString::fromLatin1(test::UpdateRig::packedName), junk));
    m_rig.packed = junk;
    m_rig.base.sha256 = sha(junk);
    m_rig.base.bytes = junk.size();
    QVERIFY(m_rig.writeCatalogue());

    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    d.startFromManifest(m_rig.catalogueUrl(), 11);
    QVERIFY(w.waitSettled());
    QCOMPARE(w.finished,
             (QList<QPair<bool, QString>>{{false, "The album database could not be unpacked. The file is damaged."}}));
    QVERIFY(!test::exists(m_rig.targetPath()));
    QVERIFY(!test::exists(mb::plainPartPath()));
    QCOMPARE(QDir(mb::recordsDir()).entryList({QStringLiteral("records-*.db")}),
             QStringList{QFileInfo(current).fileName()});
    QCOMPARE(readAll(current), currentBytes);
    QCOMPARE(mb::findCurrentDatabase(), current);
}

void TestMbUpdatePrepare::verifyingAnAdoptedDatabase_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("passes its check") << "sound";
    QTest::newRow("damaged") << "damaged";
    QTest::newRow("records folder held elsewhere") << "held";
}

void TestMbUpdatePrepare::verifyingAnAdoptedDatabase()
{
    QFETCH(QString, how);
    test::LogCollector log;
    // Adopted from the old place: marked adopted, not yet checked.
    QVERIFY(QDir().mkpath(mb::recordsDir()));
    const QString path = mb::recordsDir() + QStringLiteral("/records-0a0b0c0d0e0f-v4.db");
    QVERIFY(test::makeAlbumDb(path, 2000, {"--id-epoch", "0a0b0c0d0e0f1111", "--data-version", "4"}));
    if (how == "damaged")
        QVERIFY(damageMiddlePage(path));
    mb::OkMark mark = mb::markOfStamps(mb::readDatabaseStamps(path));
    mark.adopted = true;
    QVERIFY(mb::writeOkMark(path, mark));
    QVERIFY(mb::isAwaitingCheck(path));
    const QByteArray markBytes = readAll(mb::okMarkPath(path));
    {
        Settings s;
        s.setValue(QStringLiteral("mb/damagedHere"), 1);
    }
    QProcess holder;
    if (how == "held") {
        holder.start(QStringLiteral("/usr/bin/flock"),
                     {"-n", "-o", mb::recordsDir() + "/.lock", "-c", "echo held; read line"});
        QVERIFY(holder.waitForStarted(10000) && holder.waitForReadyRead(10000));
    }

    MbDownload d;
    test::Watch w(d);
    d.verifyAdopted(path);
    QVERIFY(w.waitSettled());
    if (how == "sound") {
        QCOMPARE(w.finished, (QList<QPair<bool, QString>>{{true, QString()}}));
        QVERIFY(!mb::isAwaitingCheck(path));
        QVERIFY(mb::readOkMark(path, &mark));
        QVERIFY(mark.checked);
        QVERIFY(!Settings().contains(QStringLiteral("mb/damagedHere")));
        QCOMPARE(d.phase(), QString());
        QCOMPARE(w.steps, QStringList{"fixed 1"});
        return;
    }
    // Nothing on disk changes: the mark still waits and the file stays for Try again to judge.
    QVERIFY(w.finished.isEmpty());
    QCOMPARE(readAll(mb::okMarkPath(path)), markBytes);
    QVERIFY(test::exists(path));
    QCOMPARE(Settings().value(QStringLiteral("mb/damagedHere")).toInt(), 1);
    if (how == "damaged") {
        QCOMPARE(d.cannotOpen(), QStringLiteral("it did not pass its check"));
        QCOMPARE(d.phase(), QString());
        QCOMPARE(d.step(), 0);
        QCOMPARE(test::LogCollector::count("[mb] quick_check of the adopted " + path + " failed: "), 1);
        return;
    }
    QVERIFY(d.lockedElsewhere());
    QVERIFY(MbDownloadProbe::lockTimerRunning(d));
    QCOMPARE(d.cannotOpen(), QString());
    QVERIFY(!d.failed());
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
}

VELMORA_TEST_MAIN(TestMbUpdatePrepare)
#include "tst_mbupdateprepare.moc"
