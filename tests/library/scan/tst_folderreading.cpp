// A reader's reading of one album folder when the walk's listing of it is handed over: the folder
// reads as a fresh listing would read it, whatever changed between the walk and the reading, and
// a file that goes or turns into a folder after the listing is read as nothing, without a hang.
#include "library/scan/lookreaders.h"
#include "audiofixtures.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;

namespace {

QStringList namesOf(const QFileInfoList &files)
{
    QStringList names;
    for (const QFileInfo &f : files)
        names << f.fileName();
    return names;
}

bool settled(const QString &folder)
{
    platform::FolderStamp stamp;
    return platform::folderStamp(folder, &stamp) && stamp.settled();
}

// "02 b.flac" gone, or a folder under its name.
bool replaceSecond(const QString &folder, bool withFolder)
{
    const QString path = folder + QStringLiteral("/02 b.flac");
    return QFile::remove(path) && (!withFolder || QDir().mkdir(path));
}

} // namespace

class TestFolderReading : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAsAFreshListing_data();
    void readsAsAFreshListing();
    void stampMovesWithEveryChange();

private:
    QTemporaryDir m_temp;
};

void TestFolderReading::readsAsAFreshListing_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("afterListing"); // made after the reading listed the folder
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("unread"); // audio files listed whose reading is empty

    const QStringList all{QStringLiteral("01 a.flac"), QStringLiteral("02 b.flac"), QStringLiteral("notes.txt")};
    const QStringList withoutSecond{QStringLiteral("01 a.flac"), QStringLiteral("notes.txt")};
    // Every case gets its folder now, named as its row, so that one wait lets them all settle.
    QVERIFY(m_temp.isValid());
    const auto newRow = [this](const char *tag) -> QTestData & {
        const QString folder = m_temp.filePath(QString::fromLatin1(tag));
        const bool made = QDir().mkpath(folder + QStringLiteral("/sub"))
                          && test::makeFlac(folder + QStringLiteral("/01 a.flac"), 1.0)
                          && test::makeFlac(folder + QStringLiteral("/02 b.flac"), 1.0)
                          && test::writeFile(folder + QStringLiteral("/notes.txt"), "notes");
        if (!made)
            qWarning("the folder of %s could not be made", tag);
        return QTest::newRow(tag);
    };
    newRow("unchanged") << QString() << false << all << QStringList();
    // The walk's listing is what the reading takes while the folder stands.
    newRow("walk's own listing") << QStringLiteral("listing without notes") << false
                                        << QStringList{QStringLiteral("01 a.flac"), QStringLiteral("02 b.flac")}
                                        << QStringList();
    newRow("file added") << QStringLiteral("add") << false
                                << QStringList{QStringLiteral("01 a.flac"), QStringLiteral("02 b.flac"),
                                               QStringLiteral("10 c.flac"), QStringLiteral("notes.txt")}
                                << QStringList();
    newRow("file gone") << QStringLiteral("remove") << false << withoutSecond << QStringList();
    newRow("file turned folder") << QStringLiteral("to folder") << false << withoutSecond << QStringList();
    newRow("folder turned file") << QStringLiteral("sub to file") << false
                                        << (QStringList(all) << QStringLiteral("sub")) << QStringList();
    newRow("file gone while read") << QStringLiteral("remove") << true << all
                                          << QStringList{QStringLiteral("02 b.flac")};
    newRow("file turned folder while read") << QStringLiteral("to folder") << true << all
                                                   << QStringList{QStringLiteral("02 b.flac")};

}

void TestFolderReading::readsAsAFreshListing()
{
    QFETCH(QString, change);
    QFETCH(bool, afterListing);
    QFETCH(QStringList, files);
    QFETCH(QStringList, unread);

    const QString folder = m_temp.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/02 b.flac")));
    // A folder changed within the file system's last tick cannot tell a later change by its stamp.
    QTRY_VERIFY_WITH_TIMEOUT(settled(folder), 15000);

    scan::WalkedListing walked;
    QStringList undecodable;
    QVERIFY(platform::listFolder(folder, &walked.entries, &undecodable, &walked.stamp));
    QVERIFY(walked.stamp.settled());

    const auto apply = [&]() {
        if (change == QLatin1String("add"))
            return test::makeFlac(folder + QStringLiteral("/10 c.flac"), 1.0);
        if (change == QLatin1String("remove"))
            return replaceSecond(folder, false);
        if (change == QLatin1String("to folder"))
            return replaceSecond(folder, true);
        if (change == QLatin1String("sub to file"))
            return QDir().rmdir(folder + QStringLiteral("/sub")) && test::writeFile(folder + QStringLiteral("/sub"), "x");
        if (change == QLatin1String("listing without notes")) {
            walked.entries.removeIf([](const platform::FolderEntry &e) { return e.name == QLatin1String("notes.txt"); });
            return true;
        }
        return change.isEmpty();
    };

    if (!afterListing)
        QVERIFY(apply());
    scan::FolderReading reading(folder, &walked);
    if (afterListing)
        QVERIFY(apply());
    QCOMPARE(namesOf(reading.files()), files);
    if (!afterListing && change != QLatin1String("listing without notes"))
        QCOMPARE(namesOf(scan::FolderReading(folder).files()), files);

    QVERIFY(reading.readAll([]() { return false; }, []() { return false; }));
    for (const QString &name : std::as_const(files)) {
        if (!name.endsWith(QLatin1String(".flac")))
            continue;
        const scan::FileRead *read = reading.readAlready(folder + QLatin1Char('/') + name);
        QVERIFY2(read, qPrintable(name));
        if (unread.contains(name)) {
            QCOMPARE(read->lengthMs, 0);
            QCOMPARE(read->pictures, -1);
        } else {
            QVERIFY2(read->lengthMs > 900, qPrintable(name));
        }
    }
}

void TestFolderReading::stampMovesWithEveryChange()
{
    QVERIFY(m_temp.isValid());
    const QString folder = m_temp.filePath(QStringLiteral("stamped"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(test::writeFile(folder + QStringLiteral("/a.txt"), "a"));
    QTRY_VERIFY_WITH_TIMEOUT(settled(folder), 15000);

    platform::FolderStamp listed;
    QList<platform::FolderEntry> entries;
    QStringList undecodable;
    QVERIFY(platform::listFolder(folder, &entries, &undecodable, &listed));
    platform::FolderStamp now;
    QVERIFY(platform::folderStamp(folder, &now));
    QVERIFY(now == listed);

    // Each change right after the listing, in the same tick as the stamp was asked.
    QVERIFY(QFile::rename(folder + QStringLiteral("/a.txt"), folder + QStringLiteral("/b.txt")));
    QVERIFY(platform::folderStamp(folder, &now));
    QVERIFY(now != listed);
    QVERIFY(!now.settled());

    QVERIFY(!platform::folderStamp(folder + QStringLiteral("/b.txt"), &now));
    QVERIFY(!platform::folderStamp(folder + QStringLiteral("/missing"), &now));
}

VELMORA_TEST_MAIN(TestFolderReading)
#include "tst_folderreading.moc"
