// Files checked and opened relative to a folder the thread holds open: the same answers as by
// their whole paths (a device or FIFO refused, a link followed), only for the folder's own entries,
// and for the holding thread alone.
#include "common/openfolder.h"
#include "common/platform.h"
#include "testfiles.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <thread>

using namespace velmora;

// The files are made once, in initTestCase(), and the tests only read them. An OpenFolder works as
// a scope: while it lives, holding() answers with its descriptor for paths directly inside that
// folder, and with -1 for others.
class TestOpenFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void opensAsByPath_data();
    void opensAsByPath();
    void onlyTheFolderOwnEntries_data();
    void onlyTheFolderOwnEntries();
    void heldByThisThreadOnly();

private:
    QTemporaryDir m_temp;
    QString m_folder;
};

// Each regular file has its own length (5, 3, 7 and 2 bytes), so a size alone tells which one was
// opened.
void TestOpenFolder::initTestCase()
{
    QVERIFY(m_temp.isValid());
    m_folder = m_temp.filePath(QStringLiteral("album"));
    QVERIFY(QDir().mkpath(m_folder + QStringLiteral("/sub")));
    // Starts with the same letters as "album", to catch a comparison of paths that forgets the
    // slash after the folder's name.
    QVERIFY(QDir().mkpath(m_temp.filePath(QStringLiteral("album2"))));
    QVERIFY(QDir().mkpath(m_temp.filePath(QStringLiteral("inner"))));
    QVERIFY(test::writeFile(m_folder + QStringLiteral("/track.flac"), "12345"));
    QVERIFY(test::writeFile(m_folder + QStringLiteral("/sub/deeper.flac"), "123"));
    QVERIFY(test::writeFile(m_temp.filePath(QStringLiteral("album2/other.flac")), "1234567"));
    QVERIFY(test::writeFile(m_temp.filePath(QStringLiteral("elsewhere.flac")), "12"));
    // A relative target counts from the folder holding the link, so this leads out of "album" to
    // elsewhere.flac beside it.
    QCOMPARE(::symlink("../elsewhere.flac", QFile::encodeName(m_folder + QStringLiteral("/linked.flac")).constData()), 0);
    QCOMPARE(::symlink("missing.flac", QFile::encodeName(m_folder + QStringLiteral("/broken.flac")).constData()), 0);
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The code
    // under test has to refuse it without getting stuck.
    QCOMPARE(::mkfifo(QFile::encodeName(m_folder + QStringLiteral("/pipe.flac")).constData(), 0600), 0);
}

void TestOpenFolder::opensAsByPath_data()
{
    QTest::addColumn<QString>("name"); // below the temporary folder
    QTest::addColumn<qint64>("size");  // -1: refused
    QTest::newRow("regular") << QStringLiteral("album/track.flac") << qint64(5);
    QTest::newRow("link to a file") << QStringLiteral("album/linked.flac") << qint64(2);
    QTest::newRow("broken link") << QStringLiteral("album/broken.flac") << qint64(-1);
    QTest::newRow("fifo") << QStringLiteral("album/pipe.flac") << qint64(-1);
    QTest::newRow("folder") << QStringLiteral("album/sub") << qint64(-1);
    QTest::newRow("missing") << QStringLiteral("album/none.flac") << qint64(-1);
    QTest::newRow("deeper") << QStringLiteral("album/sub/deeper.flac") << qint64(3);
    QTest::newRow("other folder, same start") << QStringLiteral("album2/other.flac") << qint64(7);
}

void TestOpenFolder::opensAsByPath()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    const QString path = m_temp.filePath(name);
    // The same row runs twice, first by the whole path and then with the folder held, and both
    // have to give the same answer.
    for (const bool held : {false, true}) {
        // The optional lets the scope begin only on the second round. It ends with that round, so
        // the next row starts without a held folder.
        std::optional<platform::OpenFolder> open;
        if (held)
            open.emplace(m_folder);
        qint64 got = -1;
        const int fd = platform::openRegularFile(path, &got);
        if (fd >= 0)
            ::close(fd);
        // The reported size is looked at only when a descriptor came back, so what a refusal
        // leaves in it makes no difference.
        QCOMPARE(fd >= 0 ? got : qint64(-1), size);
        QCOMPARE(platform::isRegularFile(path), size >= 0);
    }
}

void TestOpenFolder::onlyTheFolderOwnEntries_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name"); // empty: not one of the folder's own entries
    QTest::newRow("entry") << QStringLiteral("album/track.flac") << QStringLiteral("track.flac");
    QTest::newRow("deeper") << QStringLiteral("album/sub/deeper.flac") << QString();
    QTest::newRow("folder itself") << QStringLiteral("album") << QString();
    QTest::newRow("same start") << QStringLiteral("album2/other.flac") << QString();
    // Written like an entry of the folder, but ".." leads out of it and so must not count as one.
    QTest::newRow("parent") << QStringLiteral("album/..") << QString();
    // After "album/" there is still "/track.flac", which contains a slash and is therefore no
    // plain name.
    QTest::newRow("doubled slash") << QStringLiteral("album//track.flac") << QString();
}

void TestOpenFolder::onlyTheFolderOwnEntries()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    // Joined as plain text, so that ".." and the doubled slash reach holding() just as they are
    // written in the table.
    const QString full = m_temp.path() + QLatin1Char('/') + path;
    QByteArray entry;
    // Before any scope begins, the answer is -1 for each row, even for a real entry.
    QCOMPARE(platform::OpenFolder::holding(full, &entry), -1);
    const platform::OpenFolder open(m_folder);
    const int fd = platform::OpenFolder::holding(full, &entry);
    QCOMPARE(fd >= 0, !name.isEmpty());
    if (fd >= 0)
        QCOMPARE(QString::fromUtf8(entry), name);
    // The innermost scope counts; leaving it gives the outer one back.
    {
        // Hides the outer folder for as long as it lives: even "album/track.flac" gets -1,
        // although "album" is still open.
        const platform::OpenFolder inner(m_temp.filePath(QStringLiteral("inner")));
        QCOMPARE(platform::OpenFolder::holding(full, &entry), -1);
    }
    // The inner scope has ended at the brace above, so the answer has to be the same as before it.
    QCOMPARE(platform::OpenFolder::holding(full, &entry) >= 0, !name.isEmpty());
}

void TestOpenFolder::heldByThisThreadOnly()
{
    const QString path = m_folder + QStringLiteral("/track.flac");
    const platform::OpenFolder open(m_folder);
    QByteArray entry;
    QVERIFY(platform::OpenFolder::holding(path, &entry) >= 0);
    // Starts as 0, which would count as a descriptor, so the -1 checked below can only have come
    // from the thread.
    int elsewhere = 0;
    // Joined at once: the result is ready before it is read, and the two threads never use the
    // entry at the same time.
    std::thread([&]() { elsewhere = platform::OpenFolder::holding(path, &entry); }).join();
    QCOMPARE(elsewhere, -1);
    // A folder that cannot be opened holds nothing.
    const platform::OpenFolder missing(m_temp.filePath(QStringLiteral("gone")));
    // The scope for "gone" is now the innermost one. Its failed opening has to show as -1 here and
    // not as a descriptor.
    QCOMPARE(platform::OpenFolder::holding(m_temp.filePath(QStringLiteral("gone/x.flac")), &entry), -1);
}

VELMORA_TEST_MAIN(TestOpenFolder)
#include "tst_openfolder.moc"
