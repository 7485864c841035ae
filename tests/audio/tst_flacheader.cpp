/*
 * Checks checkFlacHeader against made-up FLAC files in which zero bytes may lie between the end of
 * the metadata blocks and the first frame. When such a gap can be skipped, the answer is a concat
 * address joining the header to the music, plus one warning; otherwise the answer is the path
 * itself. The helpers build a file and, from the same numbers, the address and warning expected
 * for it. Counting warnings shows whether an answer came from the cache, because a cached redirect
 * does not warn again. That cache outlives a single test, so the order of the tests and their
 * separate file names matter.
 */
#include "audio/flacheader.h"
#include "testmain.h"
#include "warningcollector.h"

#include <QtCore/QTemporaryDir>

#include <mutex>
#include <numeric>
#include <thread>

using namespace velmora;
using velmora::test::WarningCollector;
using velmora::test::collectedWarnings;

namespace {

// "fLaC", a STREAMINFO block and (blocks - 1) small padding blocks; the block at lastAt carries
// the last-block flag (none does when lastAt >= blocks).
QByteArray flacHeader(int blocks = 2, int lastAt = 1)
{
    QByteArray bytes("fLaC");
    for (int i = 0; i < blocks; ++i) {
        // Both lengths fit in one byte, so the upper two bytes of the three-byte, big-endian
        // length stay zero. The default header is 4 + (4 + 34) + (4 + 8) = 54 bytes.
        const int length = i == 0 ? 34 : 8;
        const uchar type = uchar(i == 0 ? 0 : 1) | (i == lastAt ? 0x80 : 0);
        bytes.append(char(type));
        bytes.append(char(0));
        bytes.append(char(0));
        bytes.append(char(length));
        bytes.append(QByteArray(length, i == 0 ? char(0x22) : '\0'));
    }
    return bytes;
}

// QByteArrayLiteral takes its size from the array, so the zero byte inside the literal does not
// cut it short: 6 + 200 = 206 bytes.
const QByteArray frameStart = QByteArrayLiteral("\xFF\xF8\xC9\x08\x00\x5A") + QByteArray(200, char(0x33));

// A file whose header says the music starts right after it, with zeroRun zero bytes in between.
// Long runs are left as a hole in the file, so they cost no disk space.
bool writeFlac(const QString &path, qint64 zeroRun, const QByteArray &header = flacHeader())
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(header) != header.size())
        return false;
    // Growing the file makes the gap read as zeros without writing them; the seek then puts the
    // frame after it. With a zeroRun of 0 both leave the position at the end of the header.
    if (!f.resize(header.size() + zeroRun) || !f.seek(header.size() + zeroRun))
        return false;
    return f.write(frameStart) == frameStart.size();
}

// The first range is the header and the second runs from the music to the end of the file. With
// stated 54 and zeroRun 4096 they are 0 to 54 and 4150 to 4356.
QString expectedUrl(const QString &path, qint64 stated, qint64 zeroRun)
{
    const qint64 size = stated + zeroRun + frameStart.size();
    // One arg call with all the values fills the places in a single pass, so a "%1" inside the
    // path is left as it is. Chained calls could replace it.
    return QStringLiteral("concat:subfile,,start,0,end,%1,,:%2|subfile,,start,%3,end,%4,,:%2")
        .arg(QString::number(stated), path, QString::number(stated + zeroRun), QString::number(size));
}

QString expectedWarning(const QString &path, qint64 zeroRun)
{
    return QStringLiteral("[audio] FLAC with a mis-stated padding: the music starts %1 bytes further on "
                          "— skipping them (the file is not changed) · %2")
        .arg(QString::number(zeroRun), path);
}

} // namespace

class TestFlacHeader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // First, while the process-wide cache is still empty.
    void cacheIsEmptiedAfter256Redirects();

    void answers_data();
    void answers();
    void redirectIsCachedUntilTheFileChanges();
    void pathWithConcatSeparator();
    void metadataBlockLimit_data();
    void metadataBlockLimit();
    void manyThreadsAtOnce();

private:
    // Shared by all the tests, which keep to their own subfolders or file names so that one test's
    // cached redirects don't answer for another's files.
    QTemporaryDir m_dir;
};

void TestFlacHeader::cacheIsEmptiedAfter256Redirects()
{
    const qint64 stated = flacHeader().size();
    QStringList paths;
    for (int i = 0; i < 257; ++i) {
        paths.append(m_dir.filePath(QStringLiteral("cache/%1.flac").arg(i)));
        // QFile does not create missing folders, so this has to come before writeFlac; mkpath also
        // succeeds when the folder is already there.
        QDir().mkpath(m_dir.filePath(QStringLiteral("cache")));
        QVERIFY(writeFlac(paths.last(), 512));
    }
    WarningCollector collect;
    // These 256 redirects fill the cache exactly. Entries left by an earlier test would make it
    // empty sooner, and the check of paths[0] below would then warn again.
    for (int i = 0; i < 256; ++i)
        QCOMPARE(checkFlacHeader(paths[i]), expectedUrl(paths[i], stated, 512));
    QCOMPARE(collectedWarnings().size(), 256);

    QCOMPARE(checkFlacHeader(paths[0]), expectedUrl(paths[0], stated, 512));
    QCOMPARE(collectedWarnings().size(), 256); // still cached

    QCOMPARE(checkFlacHeader(paths[256]), expectedUrl(paths[256], stated, 512));
    QCOMPARE(collectedWarnings().size(), 257);
    QCOMPARE(checkFlacHeader(paths[0]), expectedUrl(paths[0], stated, 512));
    QCOMPARE(collectedWarnings().size(), 258); // the 257th redirect emptied the cache
    // Still cached, so the emptying came before the 257th redirect was stored, not after;
    // otherwise this call would bring a 259th warning.
    QCOMPARE(checkFlacHeader(paths[256]), expectedUrl(paths[256], stated, 512));
    QCOMPARE(collectedWarnings().size(), 258);
}

void TestFlacHeader::answers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // empty: a file with a header and a zero run
    QTest::addColumn<qint64>("zeroRun");
    QTest::addColumn<bool>("redirected");

    QTest::newRow("well formed") << "good.flac" << QByteArray() << qint64(0) << false;
    QTest::newRow("4096 zeros after the padding") << "gap.flac" << QByteArray() << qint64(4096) << true;
    QTest::newRow("upper-case suffix") << "GAP.FLAC" << QByteArray() << qint64(4096) << true;
    QTest::newRow("other suffix is not read") << "gap.flc" << QByteArray() << qint64(4096) << false;
    QTest::newRow("no suffix") << "gap" << QByteArray() << qint64(4096) << false;
    QTest::newRow("one zero byte") << "one.flac" << QByteArray() << qint64(1) << true;
    // 3145745 bytes: three whole MiB and 17 bytes more, so the run does not end on a MiB boundary.
    QTest::newRow("zeros across read chunks") << "chunks.flac" << QByteArray() << qint64(3 * 1048576 + 17) << true;
    // One byte short of 64 MiB. With the next row this pins the limit as exclusive: 67108863 zeros
    // are skipped, 67108864 are not.
    QTest::newRow("longest zero run skipped") << "longest.flac" << QByteArray() << qint64(67108863) << true;
    QTest::newRow("64 MiB of zeros") << "huge.flac" << QByteArray() << qint64(67108864) << false;
    QTest::newRow("not fLaC") << "other.flac" << (QByteArrayLiteral("RIFF") + QByteArray(100, '\0') + frameStart)
                              << qint64(0) << false;
    QTest::newRow("non-zero byte in the zero run")
        << "dirty.flac" << (flacHeader() + QByteArray(100, '\0') + "\x01" + QByteArray(100, '\0') + frameStart)
        << qint64(0) << false;
    QTest::newRow("zeros, then no frame sync") << "nosync.flac"
                                               << (flacHeader() + QByteArray(100, '\0') + "\xFF\x00\x00")
                                               << qint64(0) << false;
    QTest::newRow("file ends in the zero run") << "ends.flac" << (flacHeader() + QByteArray(4096, '\0'))
                                               << qint64(0) << false;
    // The cut falls inside the first block: 30 bytes hold the 4-byte mark, the block's 4-byte
    // header and only 22 of its 34 bytes.
    QTest::newRow("file ends in the header") << "cut.flac" << flacHeader().left(30) << qint64(0) << false;
    QTest::newRow("missing file") << "missing.flac" << QByteArray("-") << qint64(0) << false;
}

void TestFlacHeader::answers()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(qint64, zeroRun);
    QFETCH(bool, redirected);

    const QString path = m_dir.filePath(QStringLiteral("answers/") + name);
    QDir().mkpath(m_dir.filePath(QStringLiteral("answers")));
    // Empty content builds the file from zeroRun, "-" leaves it unwritten so that the path does
    // not exist, and anything else is written as it stands.
    if (content.isEmpty()) {
        QVERIFY(writeFlac(path, zeroRun));
    } else if (content != "-") {
        // The file is closed, and its buffer flushed, when f leaves this block, before
        // checkFlacHeader reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    WarningCollector collect;
    const QString answer = checkFlacHeader(path);
    if (redirected) {
        QCOMPARE(answer, expectedUrl(path, flacHeader().size(), zeroRun));
        QCOMPARE(collectedWarnings(), QStringList{expectedWarning(path, zeroRun)});
    } else {
        QCOMPARE(answer, path);
        QCOMPARE(collectedWarnings(), QStringList());
    }
}

void TestFlacHeader::redirectIsCachedUntilTheFileChanges()
{
    // The "%1" in the name is deliberate: it would spoil an address or warning put together by
    // chained arg calls that insert the path too early.
    const QString path = m_dir.filePath(QStringLiteral("cached 100%1.flac"));
    QVERIFY(writeFlac(path, 4096));
    const qint64 stated = flacHeader().size();
    WarningCollector collect;
    QCOMPARE(checkFlacHeader(path), expectedUrl(path, stated, 4096));
    QCOMPARE(checkFlacHeader(path), expectedUrl(path, stated, 4096));
    QCOMPARE(collectedWarnings(), QStringList{expectedWarning(path, 4096)});

    // A file that grew is a new file to the cache: looked at again, with its new end.
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write("tail");
    }
    const QString grown = checkFlacHeader(path);
    // The new end is 54 + 4096 + 206 + 4 = 4360. The path goes in last here, so its own "%1" is
    // not filled in.
    QVERIFY2(grown.endsWith(QStringLiteral(",end,%1,,:%2").arg(stated + 4096 + frameStart.size() + 4).arg(path)),
             qPrintable(grown));
    QCOMPARE(collectedWarnings().size(), 2);
}

void TestFlacHeader::pathWithConcatSeparator()
{
    // In a concat address '|' separates the parts, so this path would be split in two. The plain
    // path comes back instead, with a warning of its own.
    const QString path = m_dir.filePath(QStringLiteral("a|b.flac"));
    QVERIFY(writeFlac(path, 4096));
    WarningCollector collect;
    QCOMPARE(checkFlacHeader(path), path);
    QCOMPARE(collectedWarnings(), QStringList{QStringLiteral("[audio] FLAC with a mis-stated padding, but its path has '|': ") + path});
    // Nothing was cached: the same warning comes again.
    QCOMPARE(checkFlacHeader(path), path);
    QCOMPARE(collectedWarnings().size(), 2);
}

void TestFlacHeader::metadataBlockLimit_data()
{
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("lastAt");
    QTest::addColumn<bool>("redirected");
    // lastAt counts from 0, so 1023 is the 1024th block. That header is 42 + 1023 * 12 = 12318
    // bytes long.
    QTest::newRow("1024th block is the last") << 1024 << 1023 << true;
    QTest::newRow("1024th block is not the last") << 1025 << 1024 << false;
    QTest::newRow("no block marked last") << 40 << 40 << false;
}

void TestFlacHeader::metadataBlockLimit()
{
    QFETCH(int, blocks);
    QFETCH(int, lastAt);
    QFETCH(bool, redirected);
    const QByteArray header = flacHeader(blocks, lastAt);
    const QString path = m_dir.filePath(QStringLiteral("blocks-%1-%2.flac").arg(blocks).arg(lastAt));
    QVERIFY(writeFlac(path, 4096, header));
    WarningCollector collect;
    QCOMPARE(checkFlacHeader(path), redirected ? expectedUrl(path, header.size(), 4096) : path);
}

void TestFlacHeader::manyThreadsAtOnce()
{
    QDir().mkpath(m_dir.filePath(QStringLiteral("threads")));
    QStringList paths;
    for (int i = 0; i < 40; ++i) {
        paths.append(m_dir.filePath(QStringLiteral("threads/%1.flac").arg(i)));
        // Each file gets a different gap, 100 to 139 bytes, so an answer mixed up between files
        // would not match the expected address.
        QVERIFY(writeFlac(paths.last(), 100 + i));
    }
    WarningCollector collect;
    std::vector<std::thread> threads;
    // One counter per thread, so no lock is needed; they are summed only after the joins. QCOMPARE
    // would not do inside the lambda, since on failure it returns from the lambda and not from the
    // test.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                for (int i = 0; i < paths.size(); ++i) {
                    // Threads start five files apart, thread 0 at file 0 and thread 7 at file 35,
                    // and wrap round, so they meet both fresh and cached files.
                    const int k = (i + t * 5) % int(paths.size());
                    if (checkFlacHeader(paths[k]) != expectedUrl(paths[k], flacHeader().size(), 100 + k))
                        ++wrong[size_t(t)];
                }
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    QCOMPARE(std::accumulate(wrong.begin(), wrong.end(), 0), 0);
    // Each file is examined at least once and, once cached, never again; two threads may both
    // examine a file before either has stored it.
    QVERIFY(collectedWarnings().size() >= paths.size());
    // At most 8 * 40 = 320: a thread that has examined a file finds it cached in later rounds.
    // This needs the cache not to be emptied meanwhile; the 40 files and the few redirects left by
    // earlier tests stay well below 256.
    QVERIFY(collectedWarnings().size() <= paths.size() * 8);
}

VELMORA_TEST_MAIN(TestFlacHeader)
#include "tst_flacheader.moc"
