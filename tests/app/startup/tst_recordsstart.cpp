// The built program puts the records folder in order at start while it holds the library: it
// adopts the old album database, keeps the file the settings say is being fetched, removes the rest
// and logs what it did; without the library lock it only says which database is current.
#include "albumdbfixture.h"
#include "common/platform.h"
#include "childprogram.h"
#include "common/settings.h"
#include "records/recordsfiles.h"
#include "records/recordsfolder.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

#include <csignal>

using namespace velmora;
using velmora::test::ChildProgram;

namespace {

const QString epoch = QStringLiteral("00aa11bb22cc");

bool makeDb(const QString &path, qint64 version)
{
    return QDir().mkpath(QFileInfo(path).absolutePath())
           && test::makeAlbumDb(path, 0, {"--distill", "2024-06-01", "--data-version", QString::number(version),
                                          "--id-epoch", epoch});
}

// Starts the program, lets it come up and closes it; its standard error.
QString runOnce()
{
    ChildProgram child;
    child.start({});
    const bool up = child.waitUntilRunning();
    child.sendSignal(SIGTERM);
    const bool ended = child.finish();
    const QString err = child.standardError();
    if (!up || !ended)
        qWarning().noquote() << err;
    return up && ended ? err : QString();
}

} // namespace

class TestRecordsStart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void startTidiesTheRecordsFolder();
    void withoutTheLibraryLockNothingIsTouched();
};

void TestRecordsStart::init()
{
    QDir(test::childSettingsDir()).removeRecursively();
    QDir(mb::dataDir()).removeRecursively();
}

void TestRecordsStart::startTidiesTheRecordsFolder()
{
    QVERIFY(makeDb(mb::oldDatabasePath(), 7));
    const QString fetching = mb::recordsDir() + "/records-00aa11bb22cc-v12.db";
    const QString stray = mb::recordsDir() + "/records-00aa11bb22cc-v11.db";
    QVERIFY(makeDb(fetching, 12));
    QVERIFY(makeDb(stray, 11));
    {
        Settings settings;
        settings.setValue("mb/target", QString::fromUtf8(QJsonDocument(QJsonObject{{"epoch", epoch}, {"version", 12}})
                                                             .toJson(QJsonDocument::Compact)));
    }

    const QString err = runOnce();
    QVERIFY(!err.isEmpty());
    const QString adopted = mb::recordsDir() + "/records-00aa11bb22cc-v7.db";
    QVERIFY2(err.contains("[records] adopted the old album database → records-00aa11bb22cc-v7.db"), qPrintable(err));
    QVERIFY2(err.contains("[records] removed records-00aa11bb22cc-v11.db (not the current album database)"),
             qPrintable(err));
    QVERIFY2(err.contains("[records] current: " + adopted), qPrintable(err));
    QVERIFY(mb::isAwaitingCheck(adopted));
    QVERIFY(QFileInfo::exists(fetching));
    QVERIFY(!QFileInfo::exists(stray));
    QVERIFY(!QFileInfo::exists(mb::oldDatabasePath()));

    // The next start has nothing to do but name the database.
    const QString second = runOnce();
    QVERIFY2(second.contains("[records] current: " + adopted), qPrintable(second));
    QVERIFY(!second.contains("[records] adopted"));
    QVERIFY(!second.contains("[records] removed"));
    Settings().remove("mb/target");
}

void TestRecordsStart::withoutTheLibraryLockNothingIsTouched()
{
    QVERIFY(makeDb(mb::oldDatabasePath(), 7));
    const QString stray = mb::recordsDir() + "/records-00aa11bb22cc-v11.db";
    QVERIFY(makeDb(stray, 11));
    // A folder where the library's lock file goes: the program starts without the lock.
    QVERIFY(QDir().mkpath(test::childSettingsDir() + "/.lock"));

    const QString err = runOnce();
    QVERIFY(!err.isEmpty());
    QVERIFY2(err.contains("[records] current (no adoption or cleaning without the library lock): "
                          + mb::oldDatabasePath()),
             qPrintable(err));
    QVERIFY(!err.contains("[records] adopted"));
    QVERIFY(QFileInfo::exists(mb::oldDatabasePath()));
    QVERIFY(QFileInfo::exists(stray));
}

VELMORA_TEST_MAIN(TestRecordsStart)
#include "tst_recordsstart.moc"
