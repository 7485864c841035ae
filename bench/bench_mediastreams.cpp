// How fast the media server sends a track's file over loopback TLS: one stream alone, and 16 at
// once, at two file sizes. The server is the program's own, on a TLS listener of the benchmark's;
// the clients are curl processes reading to nowhere.
#include "media/mediaserver.h"

#include "benchsupport.h"
#include "common/loc.h"
#include "library/library.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QUrl>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Each file size and stream count is run this many times and the best result kept, so one pass
// slowed by other work on the machine does not set the figure.
constexpr int rounds = 3;

// Every curl of a round started at once; the round's megabytes per second in all.
double round(int port, const QString &target, int streams, qint64 size)
{
    // A QProcess can be neither copied nor moved, so the vector holds pointers; returning from the
    // function frees them all.
    std::vector<std::unique_ptr<QProcess>> curls;
    QElapsedTimer clock;
    // Started before the first curl, so launching the processes and their TLS handshakes count as
    // time spent, which weighs more on the short file.
    clock.start();
    for (int i = 0; i < streams; ++i) {
        auto c = std::make_unique<QProcess>();
        // start() returns at once, so the streams overlap. The body goes to /dev/null, which
        // leaves only the -w byte count on standard output, and -k accepts the self-signed
        // certificate. The port is filled in before the target because the target holds percent
        // escapes that a later arg() could take for place markers.
        c->start(QStringLiteral("curl"), {QStringLiteral("-sk"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                          QStringLiteral("-w"), QStringLiteral("%{size_download}"), QStringLiteral("-H"),
                                          QStringLiteral("Authorization: Bearer bench"),
                                          QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(target)});
        curls.push_back(std::move(c));
    }
    qint64 got = 0;
    for (auto &c : curls) {
        // The listener's connections are taken on this same thread, so the wait has to keep the
        // event loop turning; a blocking wait would stall the transfers it waits for. While the
        // first curl is awaited the others move on too.
        while (c->state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // A curl that never started has no output, which reads as 0 and makes the total below fall
        // short.
        got += c->readAllStandardOutput().toLongLong();
    }
    const double spent = clock.nsecsElapsed() / 1e9;
    // Only an exact total counts, so a refused request or a cut transfer cannot pass for a fast
    // one. The 0 returned leaves main's best untouched.
    if (got != size * streams) {
        std::fprintf(stderr, "bench_mediastreams: %lld of %lld bytes arrived\n", got, size * streams);
        return 0;
    }
    // Megabytes are millions of bytes: 16 streams of a 10.6 MB file are about 169 MB, and in half
    // a second that gives some 339 MB/s.
    return double(got) / 1e6 / spent;
}

} // namespace

int main(int argc, char **argv)
{
    velmora::bench::BenchHome home;
    QCoreApplication app(argc, argv);
    Library::setFirstLookFallbackMs(-1);
    const QString music = home.path() + QStringLiteral("/Music");
    const QString album = music + QStringLiteral("/Artist/Album");
    QDir().mkpath(album);
    struct Size
    {
        const char *name;
        int seconds; // of 44.1 kHz 16-bit stereo WAV: 10.6 MB a minute
    };
    // The position here is also sent as the request's i, so the numbered names must sort the
    // tracks the same way; swapped, the byte counts in round() would not match.
    const Size sizes[] = {{"01 - short.wav", 60}, {"02 - long.wav", 600}};
    for (const Size &s : sizes)
        if (!velmora::bench::runTool(QStringLiteral("sox"),
                                     {"-n", "-r", "44100", "-b", "16", "-c", "2", album + QLatin1Char('/') + QLatin1String(s.name),
                                      "synth", QString::number(s.seconds), "whitenoise", "vol", "0.2"})) {
            std::fprintf(stderr, "bench_mediastreams: could not make the files (sox needed)\n");
            return 1;
        }
    const QString key = home.path() + QStringLiteral("/key.pem");
    const QString cert = home.path() + QStringLiteral("/cert.pem");
    // The key is an elliptic-curve one, as the QSslKey below is told, and -nodes leaves it without
    // a passphrase.
    if (!velmora::bench::runTool(QStringLiteral("openssl"),
                                 {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                  "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=bench"})) {
        std::fprintf(stderr, "bench_mediastreams: could not make a certificate (openssl needed)\n");
        return 1;
    }

    Library lib;
    lib.waitForTidy();
    lib.addFolder(music);
    velmora::bench::waitWhileBusy(lib);
    const QString dir = velmora::loc::key(album);
    if (lib.tracksFor(dir).size() != 2) {
        std::fprintf(stderr, "bench_mediastreams: the library did not find the album\n");
        return 1;
    }

    // The token must equal the one in curl's Authorization header; the two flags are ignored. The
    // library is declared earlier and so outlives the server that was given its address.
    velmora::media::MediaServer server(&lib, [](const QString &token, bool, bool) { return token == QLatin1String("bench"); });
    QSslServer tls;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    QFile c(cert), k(key);
    c.open(QIODevice::ReadOnly);
    k.open(QIODevice::ReadOnly);
    conf.setLocalCertificate(QSslCertificate(c.readAll(), QSsl::Pem));
    conf.setPrivateKey(QSslKey(k.readAll(), QSsl::Ec, QSsl::Pem));
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setSslConfiguration(conf);
    QObject::connect(&tls, &QTcpServer::pendingConnectionAvailable, &server, [&] {
        // Several connections may be waiting by the time this runs, so the queue is emptied each
        // time.
        while (tls.hasPendingConnections())
            if (auto *s = qobject_cast<QSslSocket *>(tls.nextPendingConnection())) {
                // The listener is the parent of the sockets it hands out and would delete them
                // with itself, so the tie is cut before the media server gets the socket.
                s->setParent(nullptr);
                server.adopt(s);
            }
    });
    // Port 0 lets the system choose a free one; serverPort() supplies it to the requests.
    if (!tls.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "bench_mediastreams: no listener\n");
        return 1;
    }

    std::printf("bench_mediastreams: a track's file over loopback TLS to curl, best of %d\n", rounds);
    bool failed = false;
    for (int index = 0; index < 2; ++index) {
        const qint64 size = QFileInfo(album + QLatin1Char('/') + QLatin1String(sizes[index].name)).size();
        // One pass: the encoded folder holds "%2F" itself.
        const QString target = QStringLiteral("/media?dir=%1&i=%2")
                                       .arg(QString::fromLatin1(QUrl::toPercentEncoding(dir)), QString::number(index));
        for (const int streams : {1, 16}) {
            double best = 0;
            for (int r = 0; r < rounds; ++r)
                best = std::max(best, round(int(tls.serverPort()), target, streams, size));
            const double goal = streams == 1 ? 150 : 300;
            std::printf("  %5.1f MB file, %2d stream%s: %6.0f MB/s in all (goal >= %.0f)%s\n", size / 1e6, streams,
                        streams == 1 ? " " : "s", best, goal, best >= goal ? "" : "  MISSED");
            // A missed goal is only printed. The exit code turns to 1 when no round of a case
            // delivered all its bytes.
            failed = failed || best <= 0;
        }
    }
    return failed ? 1 : 0;
}
