// "--markhash": the digest and byte count of what the DSD readers deliver, checked against the
// stream the test itself laid into DSF and DFF files, with refusals and short deliveries reported.
#include "app/startup/selftest.h"

#include "../../support/childprogram.h"
#include "../../support/discfixture.h"
#include "../../support/dsdfixture.h"
#include "../../support/testmain.h"
#include "logcollector.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QTemporaryDir>

using namespace velmora;
using namespace velmora::test;

namespace {

// Puts the two channels in the order the readers deliver them: one byte of the left, then one of
// the right. The right side must be at least as long as the left, whose length sets the number of
// pairs.
QByteArray interleave(const QByteArray &left, const QByteArray &right)
{
    QByteArray out;
    for (qsizetype i = 0; i < left.size(); ++i)
        out += QByteArray(1, left.at(i)) + QByteArray(1, right.at(i));
    return out;
}

// Works on its own copy, so the caller's bytes stay as they were.
QByteArray reversedBits(QByteArray bytes)
{
    for (char &c : bytes) {
        unsigned char b = static_cast<unsigned char>(c), r = 0;
        // The lowest bit is taken first and pushed up by the ones after it: 0x01 becomes 0x80, and
        // 0x06 becomes 0x60.
        for (int i = 0; i < 8; ++i)
            r = static_cast<unsigned char>((r << 1) | ((b >> i) & 1));
        c = char(r);
    }
    return bytes;
}

// Lower-case hex, as the mode prints its digests.
QString md5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The path, or an empty text if the file could not be written; initTestCase checks all six results
// at once.
QString writeTo(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    return writeFile(path, bytes) ? path : QString();
}

// Adds the switch itself, so callers pass only what follows it. An unrecognised switch gives -2
// and leaves *lines as it was.
int runMode(const QStringList &arguments, QStringList *lines)
{
    int status = -1;
    test::LogCollector log;
    if (!selftest::runGroup(selftest::thirdGroup(), QStringList{"velmora", "--markhash"} + arguments, nullptr, nullptr,
                            &status))
        return -2;
    *lines = test::LogCollector::lines(QString());
    return status;
}

} // namespace

class TestSelfTestDsdHash : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Filled in initTestCase, which Qt Test runs before the data functions, so the rows can use
    // these paths.
    QString dsf64, dff128, dsfLsb, shortRight, cut, notDsd;
    // What the readers should deliver, with the earliest sample in each byte's top bit. The
    // expected digests are taken from these bytes and not from the files.
    QByteArray left, right, dffSound;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The channels get different patterns, so swapping them would change the digest.
        left = soundPattern(10000, 1);
        right = soundPattern(10000, 2);
        // Eight bits per sample: the earliest sample is already in each byte's top bit.
        dsf64 = writeTo(dir, "sixty-four.dsf",
                        dsfHeader() + dsfFmt(2, 2822400, 8, 10000 * 8, 4096) + dsfChunk("data", dsfBlocks(left, right, 4096)));
        // One bit per sample: the bytes are stored with the earliest sample at the bottom.
        dsfLsb = writeTo(dir, "lsb first.dsf",
                         dsfHeader() + dsfFmt(2, 2822400, 1, 10000 * 8, 4096)
                             + dsfChunk("data", dsfBlocks(reversedBits(left), reversedBits(right), 4096)));
        // DFF keeps the channels interleaved byte by byte, so this one stream is both what goes
        // into the file and what is expected back.
        dffSound = soundPattern(30000, 3);
        dff128 = writeTo(dir, "one-twenty-eight.dff",
                         dffForm(dffChunk("FVER", be32(0x01050000))
                                 + dffProp(dffFs(5644800) + dffChnl(2) + dffCmpr("DSD ")) + dffChunk("DSD ", dffSound)));
        // The data chunk holds the left block whole and only 100 bytes of the right one, and the
        // sample count is more than it holds: the reader delivers the pairs it has.
        shortRight = writeTo(dir, "short right.dsf",
                             dsfHeader() + dsfFmt(2, 2822400, 8, 4096 * 8, 4096)
                                 + dsfChunk("data", left.left(4096) + right.left(100)));
        const QByteArray whole = dsfHeader() + dsfFmt(2, 2822400, 8, 10000 * 8, 4096)
                                 + dsfChunk("data", dsfBlocks(left, right, 4096));
        // The header is left whole while the data chunk still claims its full size, more than the
        // half file holds.
        cut = writeTo(dir, "cut.dsf", whole.left(whole.size() / 2));
        // Two hundred equal letters: there is no DSF or DFF signature to find.
        notDsd = writeTo(dir, "words.dsf", QByteArray(200, 'w'));
        QVERIFY(!dsf64.isEmpty() && !dsfLsb.isEmpty() && !dff128.isEmpty() && !shortRight.isEmpty() && !cut.isEmpty()
                && !notDsd.isEmpty());
    }

    void reportsEachFile_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("expected"); // the report lines, in order

        const QByteArray stereo = interleave(left, right);
        // 20000 bytes are the 10000 of each channel. In the file a channel fills three blocks of
        // 4096, 12288 bytes; the filling after the last sample must be neither counted nor hashed.
        const QString dsfLine = QStringLiteral("%1  sixty-four.dsf  DSD64 2ch  20000 bytes  (all)").arg(md5(stereo));
        QTest::newRow("DSF at DSD64") << QStringList{dsf64} << 0 << QStringList{dsfLine};
        // The digest is the same as for the file above: the reader turns the bits round, so the
        // way a file stores them does not show in what it delivers.
        QTest::newRow("DSF with its bits stored the other way round")
            << QStringList{dsfLsb} << 0
            << QStringList{QStringLiteral("%1  lsb first.dsf  DSD64 2ch  20000 bytes  (all)").arg(md5(stereo))};
        // 5644800 is twice the 2822400 of DSD64, hence DSD128.
        QTest::newRow("DFF at DSD128")
            << QStringList{dff128} << 0
            << QStringList{QStringLiteral("%1  one-twenty-eight.dff  DSD128 2ch  30000 bytes  (all)").arg(md5(dffSound))};
        // The data chunk holds 4196 bytes, 4096 of the left and 100 of the right. Only 100 bytes
        // have a partner, so 200 are delivered and hashed; the rest of the left block is dropped.
        // The status stays 0.
        QTest::newRow("a stream shorter than its header promises is shown, not failed")
            << QStringList{shortRight} << 0
            << QStringList{QStringLiteral("%1  short right.dsf  DSD64 2ch  200 bytes  (of 4196 promised)")
                               .arg(md5(interleave(left.left(100), right.left(100))))};
        // One refusal makes the status 1 but does not stop the run: the next file still gets its
        // digest, and the lines keep the order of the files.
        QTest::newRow("a file that is no DSD is refused with its reason, and the next one is read")
            << QStringList{notDsd, dsf64} << 1
            << QStringList{QStringLiteral("REFUSED  words.dsf  — not a DSF or DFF file"), dsfLine};
        QTest::newRow("a DSF cut inside its data is refused")
            << QStringList{cut} << 1 << QStringList{QStringLiteral("REFUSED  cut.dsf  — a chunk runs past the end of the file")};
        QTest::newRow("a missing file is refused")
            << QStringList{dir.filePath("gone.dff")} << 1
            << QStringList{QStringLiteral("REFUSED  gone.dff  — the file could not be opened")};
        // The DFF after --device gets no line, although it is a good file.
        QTest::newRow("the files end at the next switch")
            << QStringList{dsf64, "--device", dff128} << 0 << QStringList{dsfLine};
    }
    void reportsEachFile()
    {
        QFETCH(QStringList, files);
        QFETCH(int, status);
        QFETCH(QStringList, expected);
        QStringList lines;
        QCOMPARE(runMode(files, &lines), status);
        // The whole output is compared, so an extra line fails the test as a missing one does.
        QCOMPARE(lines, expected);
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing after the switch") << QStringList{};
        // "null" follows a switch and is not taken for a file, so this row is as empty as the
        // first.
        QTest::newRow("another switch after it") << QStringList{"--device", "null"};
    }
    void usage()
    {
        QFETCH(QStringList, arguments);
        QStringList lines;
        // Having no files is cannotRun, a different status from the 1 of a refused file.
        QCOMPARE(runMode(arguments, &lines), int(selftest::cannotRun));
        QCOMPARE(lines, QStringList{"--markhash <file.dsf|.dff>..."});
    }

    void programRunsIt()
    {
        test::ChildProgram child;
        // A good file and a refused one in a single run: both reports have to appear, and the
        // refusal alone decides the exit code.
        child.start({"--markhash", dff128, notDsd});
        QVERIFY(child.finish(60000));
        const QString err = child.standardError();
        // On a failure only the last 3000 characters are shown, to keep the message readable.
        QVERIFY2(err.contains(QStringLiteral("%1  one-twenty-eight.dff  DSD128 2ch  30000 bytes  (all)").arg(md5(dffSound))),
                 qPrintable(err.right(3000)));
        QVERIFY2(err.contains("REFUSED  words.dsf  — not a DSF or DFF file"), qPrintable(err.right(3000)));
        QCOMPARE(child.exitCode(), 1);
    }
};

VELMORA_TEST_MAIN(TestSelfTestDsdHash)
#include "tst_selftestdsdhash.moc"
