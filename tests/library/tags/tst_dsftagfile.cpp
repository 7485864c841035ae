// The program's own DSF file type for TagLib: a whole file is read, a file whose chunk sizes or
// stream facts are absurd is refused cleanly (no tag, no properties) and never taken for valid.
#include "dsdfixture.h"
#include "library/tags/dsftagfile.h"
#include "library/scan/filetags.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <taglib/fileref.h>

#include <cstdint>

using namespace velmora;
using namespace velmora::test;

namespace {

QByteArray le64(uint64_t value)
{
    QByteArray b(8, '\0');
    qToLittleEndian<quint64>(value, b.data());
    return b;
}

constexpr int samplesBytes = 8192; // per channel

// A stereo DSD64 file of two blocks per channel; the data chunk's size and the DSD chunk's
// metadata offset as given (0: the true ones), rate and channels as given.
QByteArray dsf(uint64_t dataSize = 0, uint64_t metadata = 0, uint32_t rate = 2822400, uint32_t channels = 2,
               uint64_t sampleCount = uint64_t(samplesBytes) * 8)
{
    const QByteArray samples(2 * samplesBytes, '\x69');
    const uint64_t trueSize = uint64_t(samples.size()) + 12;
    QByteArray bytes = QByteArray("DSD ", 4) + le64(28) + le64(0) + le64(metadata);
    bytes += dsfFmt(channels, rate, 1, sampleCount, 4096);
    bytes += QByteArray("data", 4) + le64(dataSize ? dataSize : trueSize) + samples;
    qToLittleEndian<quint64>(quint64(bytes.size()), bytes.data() + 12);
    return bytes;
}

} // namespace

class TestDsfTagFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { registerTagLibFileTypes(); }
    void read_data();
    void read();
};

void TestDsfTagFile::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");

    QTest::newRow("whole file") << dsf() << true;
    QTest::newRow("metadata offset past the end: no tag, still valid") << dsf(0, UINT64_MAX) << true;
    QTest::newRow("metadata offset near 2^63: no tag, still valid") << dsf(0, uint64_t(INT64_MAX) - 10) << true;
    QTest::newRow("data size near 2^63") << dsf(uint64_t(INT64_MAX) - 40) << false;
    QTest::newRow("data size 2^63") << dsf(uint64_t(1) << 63) << false;
    QTest::newRow("data size 2^64-1") << dsf(UINT64_MAX) << false;
    QTest::newRow("data size past the end of the file") << dsf(2 * samplesBytes + 13) << false;
    QTest::newRow("data size below its own header") << dsf(4) << false;
    QTest::newRow("sampling rate 0xFFFFFFFF") << dsf(0, 0, 0xFFFFFFFFu) << false;
    QTest::newRow("sampling rate 0") << dsf(0, 0, 0) << false;
    QTest::newRow("channels 0xFFFFFFFF") << dsf(0, 0, 2822400, 0xFFFFFFFFu) << false;
    QTest::newRow("no channels") << dsf(0, 0, 2822400, 0) << false;
    QTest::newRow("truncated in the fmt chunk") << dsf().left(60) << false;
}

void TestDsfTagFile::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("track.dsf"));
    QVERIFY(writeFile(path, bytes));

    const TagLib::FileRef ref(QFile::encodeName(path).constData(), true, TagLib::AudioProperties::Average);
    QCOMPARE(!ref.isNull(), valid);
    const scan::FileTags tags = scan::FileTags::read(path);
    QCOMPARE(tags.sampleRate, valid ? 2822400 : 0);
    if (valid) {
        QVERIFY(ref.audioProperties());
        QCOMPARE(ref.audioProperties()->channels(), 2);
        QVERIFY(ref.audioProperties()->bitrate() > 0);
        QVERIFY(ref.tag());
        QVERIFY(ref.tag()->isEmpty());
    }
}

VELMORA_TEST_MAIN(TestDsfTagFile)
#include "tst_dsftagfile.moc"
