// Sources open only as the containers of the library's music from local files: a crafted file or
// an address never makes the decoder reach out.
#include "audio/transcoder.h"
#include "testfiles.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using velmora::Transcoder;

namespace {

// A loopback port that counts the connections made to it without ever answering one.
struct Listener
{
    int fd = -1;
    int port = 0;
    Listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && ::listen(fd, 8) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
    }
    ~Listener()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Connections that have arrived by now (the kernel completes them without an accept).
    int arrived()
    {
        int n = 0;
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 100) > 0) {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0)
                break;
            ::close(c);
            ++n;
        }
        return n;
    }
};

} // namespace

class TestTranscoderSources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void sourcesDoNotReachOut_data();
    void sourcesDoNotReachOut();

private:
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestTranscoderSources::sourcesDoNotReachOut_data()
{
    QTest::addColumn<QString>("source"); // a file name in the test's folder, or an address
    QTest::addColumn<QByteArray>("text"); // what the file holds; %1: the listening port
    const QByteArray hls = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:0\n"
                           "#EXTINF:4.0,\nhttp://127.0.0.1:%1/part0.ts\n#EXTINF:4.0,\nhttp://127.0.0.1:%1/part1.ts\n"
                           "#EXT-X-ENDLIST\n";
    QTest::newRow("an http address") << "http://127.0.0.1:%1/track.flac" << QByteArray();
    QTest::newRow("a tcp address") << "tcp://127.0.0.1:%1" << QByteArray();
    QTest::newRow("a live playlist named .flac") << "list.flac" << hls;
    QTest::newRow("a live playlist named .mka") << "list.mka" << hls;
    QTest::newRow("a variant playlist") << "variants.m4a"
                                        << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000\n"
                                                      "http://127.0.0.1:%1/audio.m3u8\n");
    QTest::newRow("a concat list") << "joined.flac"
                                   << QByteArray("ffconcat version 1.0\nfile 'http://127.0.0.1:%1/one.flac'\n"
                                                 "file 'http://127.0.0.1:%1/two.flac'\n");
}

void TestTranscoderSources::sourcesDoNotReachOut()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, text);
    Listener listener;
    QVERIFY(listener.port > 0);
    const QString path = text.isEmpty() ? source.arg(listener.port) : file(source);
    if (!text.isEmpty())
        QVERIFY(velmora::test::writeFile(path, QString::fromLatin1(text).arg(listener.port).toLatin1()));

    // A short limit, so that a source that did reach out would come back rather than wait.
    Transcoder::Job job;
    job.path = path;
    job.openTimeoutUs = 3000000;
    int calls = 0;
    const QString decoded = Transcoder::decode(job, [&calls](const float *, int) { return ++calls, true; });
    QCOMPARE(decoded, QStringLiteral("could not open the file"));
    QCOMPARE(calls, 0);
    QCOMPARE(Transcoder::probeJob(job), QStringLiteral("could not open the file"));
    QCOMPARE(Transcoder::exactness(job), QStringLiteral("could not open the file"));

    const Transcoder::JobOutcome got =
        Transcoder::jobFor(path, {{QStringLiteral("startMs"), 0}}, 0, false, 3000000, nullptr, 0, nullptr);
    QCOMPARE(got.status, 422);
    QCOMPARE(got.message, QStringLiteral("this file cannot be read: could not open the file"));
    QCOMPARE(listener.arrived(), 0);
}

VELMORA_TEST_MAIN(TestTranscoderSources)
#include "tst_transcodersources.moc"
