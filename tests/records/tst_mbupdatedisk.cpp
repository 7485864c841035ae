// The update run on a small disk: a tmpfs of its own as the data folder, in a mount namespace of
// this test's own, so nothing mounted outlives it. Too little room stops the run before it fetches;
// a disk that fills during the transfer or the unpack ends with a clear sentence, keeps what has
// arrived, leaves the database in use alone, adopts nothing partial, and carries on once there is
// room again.
#include "mbupdaterig.h"
#include "mountnamespace.h"
#include "testmain.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace velmora;
using test::readAll;

namespace {

bool ownMounts = false;
QByteArray mountError;

qint64 freeBytes(const QString &folder)
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

QString gb(qint64 bytes)
{
    return QString::number(double(bytes) / 1073741824.0, 'f', 1);
}

} // namespace

class TestMbUpdateDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tooLittleRoomStopsBeforeFetching_data();
    void tooLittleRoomStopsBeforeFetching();
    void diskFillsWhileFetching_data();
    void diskFillsWhileFetching();

private:
    bool mountSmallDisk(const QString &size);

    test::UpdateRig m_rig;
    QString m_mountPoint;
    bool m_mounted = false;
};

void TestMbUpdateDisk::initTestCase()
{
    if (!ownMounts)
        QSKIP(mountError.constData());
    QVERIFY(m_rig.setUp(3000));
    m_mountPoint = m_rig.dir.path() + QStringLiteral("/small");
    QVERIFY(QDir().mkpath(m_mountPoint));
}

void TestMbUpdateDisk::init()
{
    QVERIFY(!m_mounted);
}

void TestMbUpdateDisk::cleanup()
{
    test::StepHook::clear();
    if (m_mounted)
        QVERIFY(::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH) == 0);
    m_mounted = false;
}

bool TestMbUpdateDisk::mountSmallDisk(const QString &size)
{
    const QByteArray options = "size=" + size.toLatin1() + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(m_mountPoint).constData(), "tmpfs", 0, options.constData()) != 0) {
        qWarning() << "tmpfs:" << strerror(errno);
        return false;
    }
    m_mounted = true;
    m_rig.reset(m_mountPoint + QStringLiteral("/velmora"));
    return true;
}

void TestMbUpdateDisk::tooLittleRoomStopsBeforeFetching_data()
{
    QTest::addColumn<bool>("inUse");
    QTest::newRow("a database in use") << true;
    QTest::newRow("none in use") << false;
}

void TestMbUpdateDisk::tooLittleRoomStopsBeforeFetching()
{
    QFETCH(bool, inUse);
    QVERIFY(mountSmallDisk(QStringLiteral("64m")));
    QString current;
    QByteArray currentBytes;
    if (inUse) {
        current = m_rig.installCurrent();
        QVERIFY(!current.isEmpty());
        currentBytes = readAll(current);
    }
    QCOMPARE(mb::currentDatabasePath(), current);
    m_rig.noteTarget();

    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    d.resumePending(m_rig.catalogueUrl(), 11);
    QVERIFY(w.waitSettled());
    const qint64 need = MbDownload::roomNeeded(m_rig.base.bytes, m_rig.base.plain_bytes, false);
    const qint64 free = freeBytes(mb::recordsDir());
    QVERIFY(free > 0 && free < need);
    const QString text =
        inUse ? QStringLiteral("The update can't start: it needs about %1 GB free here and there are %2 GB. Make room "
                               "and try again.")
              : QStringLiteral("The album database needs about %1 GB free, and there are %2 GB here. Make room and "
                               "start again.");
    QCOMPARE(w.finished, (QList<QPair<bool, QString>>{{false, text.arg(gb(need), gb(free))}}));
    QCOMPARE(m_rig.publisher->requests(), QStringList());
    QCOMPARE(test::workFilesLeft(), QStringList());
    QVERIFY(!test::exists(m_rig.targetPath()));
    if (inUse) {
        QCOMPARE(readAll(current), currentBytes);
        QCOMPARE(mb::findCurrentDatabase(), current);
    }
}

void TestMbUpdateDisk::diskFillsWhileFetching_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("text");
    QTest::newRow("during the transfer") << "transfer"
                                         << "The disk would not take the rest of the file. It is probably full.";
    QTest::newRow("during the unpack") << "unpack" << "The disk filled up while unpacking.";
}

void TestMbUpdateDisk::diskFillsWhileFetching()
{
    QFETCH(QString, when);
    QFETCH(QString, text);
    // Room enough for the run to start; another program takes it as the transfer begins.
    QVERIFY(mountSmallDisk(QStringLiteral("600m")));
    const QString current = m_rig.installCurrent();
    QVERIFY(!current.isEmpty());
    const QByteArray currentBytes = readAll(current);
    QCOMPARE(mb::currentDatabasePath(), current);
    m_rig.noteTarget();
    const QString filler = m_mountPoint + QStringLiteral("/filler");
    const qint64 leave = when == "transfer" ? m_rig.packed.size() / 2 : m_rig.packed.size() + m_rig.plain.size() / 2;
    std::atomic<bool> filled{false};
    test::StepHook::set([&](const QByteArray &step) {
        if (step != "update-download" || filled)
            return;
        const qint64 free = freeBytes(m_mountPoint);
        const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        filled = fd >= 0 && ::posix_fallocate(fd, 0, off_t(free - leave)) == 0;
        if (fd >= 0)
            ::close(fd);
    });

    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    d.resumePending(m_rig.catalogueUrl(), 11);
    QVERIFY(w.waitSettled());
    test::StepHook::clear();
    QVERIFY(filled);
    QCOMPARE(w.finished, (QList<QPair<bool, QString>>{{false, text}}));
    // What arrived is kept for the next try; nothing half written is placed, and the database in
    // use is as it was.
    const QByteArray part = readAll(mb::compressedPartPath());
    QVERIFY(!part.isEmpty());
    QVERIFY(m_rig.packed.startsWith(part));
    if (when == "unpack")
        QCOMPARE(part, m_rig.packed);
    QVERIFY(!test::exists(mb::plainPartPath()));
    QVERIFY(!test::exists(m_rig.targetPath()));
    QCOMPARE(QDir(mb::recordsDir()).entryList({QStringLiteral("records-*")}),
             (QStringList{QFileInfo(current).fileName(), QFileInfo(mb::okMarkPath(current)).fileName()}));
    QCOMPARE(mb::targetDatabaseName(), QFileInfo(m_rig.targetPath()).fileName());
    QCOMPARE(readAll(current), currentBytes);
    QCOMPARE(mb::findCurrentDatabase(), current);

    // Room again: the next run carries on from what arrived and adopts the new database.
    QVERIFY(QFile::remove(filler));
    w.clear();
    d.update();
    QVERIFY(w.waitSettled());
    QVERIFY(!d.failed());
    QVERIFY(d.readyToRestart());
    const QStringList requests = m_rig.packedRequests();
    if (when == "unpack")
        QCOMPARE(requests, QStringList{"- 200"});
    else
        QCOMPARE(requests.last(), QStringLiteral("bytes=%1- 206").arg(part.size()));
    QVERIFY(mb::readOkMark(m_rig.targetPath()));
    QCOMPARE(mb::findCurrentDatabase(), m_rig.targetPath());
}

int main(int argc, char **argv)
{
    // Before any thread starts: a user namespace can only be entered by a process of one thread.
    ownMounts = velmora::test::enterOwnMountNamespace(&mountError);
    velmora::test::IsolatedHome home;
    if (!home.isValid())
        return 2;
    velmora::test::holdOwnLooks();
    QCoreApplication app(argc, argv);
    TestMbUpdateDisk tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_mbupdatedisk.moc"
