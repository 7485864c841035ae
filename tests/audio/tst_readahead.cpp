#include "audio/readahead.h"
#include "dsdfixture.h"
#include "testmain.h"

#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace ra = velmora::readahead;

namespace {

QByteArray pattern(int size, quint32 seed)
{
    QByteArray b(size, '\0');
    QRandomGenerator rng(seed);
    for (int i = 0; i < size; ++i)
        b[i] = char(rng.bounded(256));
    return b;
}

QByteArray readBytes(ra::Reader &r, int count, int step = 10000)
{
    QByteArray out;
    QByteArray buf(step, '\0');
    while (out.size() < count) {
        const int n = r.read(buf.data(), std::min<int>(step, count - int(out.size())));
        if (n <= 0)
            break;
        out.append(buf.constData(), n);
    }
    return out;
}

uint32_t generationOf(ra::Reader &r)
{
    std::lock_guard<std::mutex> lock(r.shared()->mutex);
    return r.shared()->generation;
}

// A FIFO with a writer held open, so the reader's thread waits for data that the test sends.
struct Fifo
{
    QString path;
    int fd = -1;
    explicit Fifo(const QString &p) : path(p)
    {
        if (::mkfifo(p.toUtf8().constData(), 0600) == 0)
            fd = ::open(p.toUtf8().constData(), O_RDWR);
    }
    ~Fifo()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool send(const QByteArray &b) { return ::write(fd, b.constData(), size_t(b.size())) == b.size(); }
};

} // namespace

class TestReadAhead : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString put(const char *name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        return velmora::test::writeFile(path, content) ? path : QString();
    }

private slots:
    void ringSizes_data();
    void ringSizes();
    void readsASmallFileToItsEnd();
    void startsAtTheOffset();
    void seeksInsideAndOutsideTheWindow();
    void seekBeyondTheEnd();
    void missingFile();
    void stopWhileWaiting();
    void starvingWhileLittleIsBuffered();
    void ffmpegInput();
    void ffmpegInputOfMissingFile();
    void closeInputLeavesForeignContexts();
    void plainLocalFile_data();
    void plainLocalFile();
};

void TestReadAhead::ringSizes_data()
{
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<qint64>("capacity");
    QTest::addColumn<qint64>("behind");
    QTest::newRow("unknown size") << qint64(0) << qint64(50331648) << qint64(2097152);
    QTest::newRow("100 KiB") << qint64(102400) << qint64(524288) << qint64(65536);
    QTest::newRow("10 MiB") << qint64(10485760) << qint64(10485760 + 262144)
                            << qint64((10485760 + 262144) / 8);
    QTest::newRow("16 MiB with spare") << qint64(16777216 - 262144) << qint64(16777216)
                                       << qint64(2097152);
    QTest::newRow("just below 48 MiB") << qint64(50331648 - 262144 - 1)
                                       << qint64(50331648 - 1) << qint64(2097152);
    QTest::newRow("2 GiB image") << qint64(2147483648LL) << qint64(50331648) << qint64(2097152);
}

void TestReadAhead::ringSizes()
{
    QFETCH(qint64, fileSize);
    const ra::RingSize s = ra::ringSizeFor(fileSize);
    QTEST(qint64(s.capacity), "capacity");
    QTEST(qint64(s.behind), "behind");
}

void TestReadAhead::readsASmallFileToItsEnd()
{
    const QByteArray content = pattern(700000, 1);
    auto r = ra::open(put("small.bin", content), nullptr, 0);
    QVERIFY(r);
    QCOMPARE(r->shared()->capacity, qint64(700000 + 262144));
    QCOMPARE(readBytes(*r, 1 << 22, 9999), content);
    char c;
    QCOMPARE(r->read(&c, 1), 0);
    QCOMPARE(r->read(&c, 0), 0);
    r->close();
    QCOMPARE(r->read(&c, 1), 0);
}

void TestReadAhead::startsAtTheOffset()
{
    const QByteArray content = pattern(300000, 2);
    auto r = ra::open(put("offset.bin", content), nullptr, 123457);
    QVERIFY(r);
    QCOMPARE(readBytes(*r, 1 << 20), content.mid(123457));
    auto negative = ra::open(put("offset.bin", content), nullptr, -5);
    QVERIFY(negative);
    QCOMPARE(readBytes(*negative, 1 << 20), content);
}

void TestReadAhead::seeksInsideAndOutsideTheWindow()
{
    const int size = 3 * 1048576;
    const QByteArray content = pattern(size, 3);
    auto r = ra::open(put("seek.bin", content), nullptr, 0);
    QVERIFY(r);
    const int64_t behind = r->shared()->behind;
    QCOMPARE(behind, int64_t((size + 262144) / 8));

    QCOMPARE(readBytes(*r, 2 * 1048576), content.left(2 * 1048576));
    // Wait until the filling thread has let go of what lies more than `behind` back.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            std::lock_guard<std::mutex> lock(r->shared()->mutex);
            return r->shared()->windowStart == r->shared()->readPosition - behind;
        }(),
        10000);
    const uint32_t before = generationOf(*r);

    const int near = 2 * 1048576 - 100000;
    QVERIFY(r->seek(near));
    QCOMPARE(generationOf(*r), before);
    QCOMPARE(readBytes(*r, 50000), content.mid(near, 50000));

    const int far = 100000;
    QVERIFY(r->seek(far));
    QCOMPARE(generationOf(*r), before + 1);
    QCOMPARE(readBytes(*r, 1 << 22), content.mid(far));
    QVERIFY(!r->seek(-1));
}

void TestReadAhead::seekBeyondTheEnd()
{
    auto r = ra::open(put("short.bin", pattern(5000, 4)), nullptr, 0);
    QVERIFY(r);
    QVERIFY(r->seek(1 << 20));
    char buf[16];
    QCOMPARE(r->read(buf, 16), 0);
    QVERIFY(r->seek(4990));
    QCOMPARE(r->read(buf, 16), 10);
}

void TestReadAhead::missingFile()
{
    auto r = ra::open(m_dir.filePath(QStringLiteral("nothing.bin")), nullptr, 0);
    QVERIFY(r);
    QCOMPARE(r->shared()->capacity, qint64(50331648));
    char buf[16];
    QCOMPARE(r->read(buf, 16), -1);
}

void TestReadAhead::stopWhileWaiting()
{
    Fifo fifo(m_dir.filePath(QStringLiteral("slow.fifo")));
    QVERIFY(fifo.fd >= 0);
    int asked = 0;
    auto r = ra::open(fifo.path, [&asked] { return ++asked >= 3; }, 0);
    QVERIFY(r);
    char buf[16];
    QCOMPARE(r->read(buf, 16), -2);
    QCOMPARE(asked, 3);
    // Data that arrives is delivered before any stop is asked.
    QVERIFY(fifo.send(pattern(65536, 5)));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            std::lock_guard<std::mutex> lock(r->shared()->mutex);
            return r->shared()->windowEnd >= 65536;
        }(),
        10000);
    QCOMPARE(r->read(buf, 16), 16);
    r->close();
}

void TestReadAhead::starvingWhileLittleIsBuffered()
{
    QVERIFY(!ra::anyStarving());
    Fifo fifo(m_dir.filePath(QStringLiteral("starve.fifo")));
    QVERIFY(fifo.fd >= 0);
    auto r = ra::open(fifo.path, nullptr, 0);
    QVERIFY(r);
    QVERIFY(ra::anyStarving());
    QVERIFY(fifo.send(pattern(5 * 1048576, 6)));
    QTRY_VERIFY_WITH_TIMEOUT(!ra::anyStarving(), 10000);
    QByteArray buf(2 * 1048576, '\0');
    QCOMPARE(readBytes(*r, buf.size(), 65536).size(), buf.size());
    QVERIFY(ra::anyStarving());
    r->close();
    QVERIFY(!ra::anyStarving());

    // A small file read to its end never starves.
    auto small = ra::open(put("whole.bin", pattern(1000, 7)), nullptr, 0);
    QCOMPARE(readBytes(*small, 1000).size(), 1000);
    QTRY_VERIFY_WITH_TIMEOUT(!ra::anyStarving(), 10000);
}

void TestReadAhead::ffmpegInput()
{
    const QString wav = m_dir.filePath(QStringLiteral("tone.wav"));
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"),
                                      QStringLiteral("44100"), QStringLiteral("-b"),
                                      QStringLiteral("16"), QStringLiteral("-c"),
                                      QStringLiteral("2"), wav, QStringLiteral("synth"),
                                      QStringLiteral("2"), QStringLiteral("sine"),
                                      QStringLiteral("440")});
    QVERIFY(sox.waitForFinished(30000) && sox.exitCode() == 0);

    auto packets = [](AVFormatContext *fmt) {
        QByteArray all;
        AVPacket *pkt = av_packet_alloc();
        while (av_read_frame(fmt, pkt) >= 0) {
            all.append(reinterpret_cast<const char *>(pkt->data), pkt->size);
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        return all;
    };

    AVFormatContext *direct = nullptr;
    QCOMPARE(avformat_open_input(&direct, wav.toUtf8().constData(), nullptr, nullptr), 0);
    const QByteArray expected = packets(direct);
    avformat_close_input(&direct);
    QCOMPARE(expected.size(), 2 * 44100 * 4);

    AVFormatContext *fmt = nullptr;
    QCOMPARE(ra::openInput(&fmt, wav, nullptr, nullptr, nullptr), 0);
    QVERIFY(fmt && fmt->pb);
    QVERIFY(avformat_find_stream_info(fmt, nullptr) >= 0);
    QCOMPARE(fmt->streams[0]->codecpar->sample_rate, 44100);
    QCOMPARE(packets(fmt), expected);
    // Seeking back through the custom I/O reads the same bytes again.
    QVERIFY(av_seek_frame(fmt, 0, 0, AVSEEK_FLAG_BACKWARD) >= 0);
    QCOMPARE(packets(fmt), expected);
    AVIOContext *io = fmt->pb;
    avformat_close_input(&fmt);
    QVERIFY(ra::closeInput(io));
}

void TestReadAhead::ffmpegInputOfMissingFile()
{
    AVFormatContext *fmt = nullptr;
    const int rc =
        ra::openInput(&fmt, m_dir.filePath(QStringLiteral("none.wav")), nullptr, nullptr, nullptr);
    QCOMPARE(rc, AVERROR(EIO));
    QVERIFY(fmt == nullptr);
}

void TestReadAhead::closeInputLeavesForeignContexts()
{
    QVERIFY(!ra::closeInput(nullptr));
    const QString path = put("plain.bin", pattern(100, 8));
    AVIOContext *io = nullptr;
    QVERIFY(avio_open(&io, path.toUtf8().constData(), AVIO_FLAG_READ) >= 0);
    QVERIFY(!ra::closeInput(io));
    unsigned char buf[100];
    QCOMPARE(avio_read(io, buf, 100), 100); // still usable: nothing was freed
    avio_closep(&io);
}

void TestReadAhead::plainLocalFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("plain");
    const QString file = m_dir.filePath(QStringLiteral("plain.bin"));
    QTest::newRow("regular file") << file << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("folder") << m_dir.path() << false;
    QTest::newRow("missing") << m_dir.filePath(QStringLiteral("gone")) << false;
    QTest::newRow("url") << (QStringLiteral("file://") + file) << false;
    QTest::newRow("subfile") << (QStringLiteral("subfile,,start,0,end,10,,:") + file) << false;
    QTest::newRow("SUBFILE in capitals") << (QStringLiteral("SUBFILE,,start,0,end,10,,:") + file)
                                         << false;
    QTest::newRow("concat") << (QStringLiteral("concat:") + file + QLatin1Char('|') + file)
                            << false;
}

void TestReadAhead::plainLocalFile()
{
    QVERIFY(velmora::test::writeFile(m_dir.filePath(QStringLiteral("plain.bin")), "x"));
    QFETCH(QString, path);
    QTEST(ra::isPlainLocalFile(path), "plain");
}

VELMORA_TEST_MAIN(TestReadAhead)
#include "tst_readahead.moc"
