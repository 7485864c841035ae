// The phone remote's server on loopback, as phones meet it: a real RemoteServer in this process
// (on the main thread, its settings in a temporary home) and phones in C++ on a thread of their
// own, each a QWebSocket over TLS that pins the listener certificate, checks the computer's signed
// challenge and logs in by an Ed25519 signature.
//   --logins: 200 phones paired by code, logged in and held, then new logins (TLS handshake,
//             hello, challenge, auth) while the 200 are held: median and 99th percentile.
//   --size N: "albums" pages of 50 and searches on a generated library of N albums from 8
//             connections at once, from request to answer, and answers a second.
//   --viz N:  N phones watch the visualiser feed, 25 frames a second from the server's Spectrum
//             over a decoded track: the processor time of the server's thread (the analysis, the
//             frames, their encryption for every phone) in % of one core, from /proc's schedstat.
// Without any, runs the logins, 2,000 and 20,000 albums, and the feed to 1 and 10 phones, each in
// a process of its own.
#include "audio/spectrum.h"
#include "common/constants.h"
#include "common/settings.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "remote/identity.h"
#include "remote/server/remoteserver.h"

#include "benchlibrary.h"
#include "benchsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtWebSockets/QWebSocket>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>

#include <unistd.h>

using namespace velmora;

namespace {

constexpr int heldPhones = 200;
constexpr int newLogins = 300;
constexpr int queryConnections = 8;
// Under the 200-message burst each connection is allowed, so the flood limit never closes one.
constexpr int albumsPerConnection = 180;
constexpr int searchesPerConnection = 60;

double percentile99(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(std::min<qsizetype>(v.size() - 1, qsizetype(v.size() * 0.99)));
}

QString b64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray randomBytes(int n)
{
    QByteArray bytes(n, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

// Only warnings and worse: the server's info lines (pairings, logins) would drown the figures.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

// What a phone keeps between logins.
struct PhoneKeys
{
    QByteArray privateKey = randomBytes(32); // any 32 bytes are a raw Ed25519 private key
    QByteArray publicKey = ed25519PublicKey(privateKey);
    QByteArray token;
};

// What the phone trusts: the listener certificate's SHA-256 and the computer's device key, both
// from the pairing link.
struct Trust
{
    QByteArray certDigest;
    QByteArray deviceKey;
};

// One phone connection: opened, logged in (by code or by its token and key), then asked queries.
// Lives on the phones' thread; every member is touched only there.
class PhoneConnection
{
public:
    using Done = std::function<void(bool ok, double ms)>;

    PhoneConnection(PhoneKeys *keys, const Trust &trust)
        : m_keys(keys), m_trust(trust)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // The certificate is self-signed: it is pinned by its digest below, not checked by a CA.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_socket.setSslConfiguration(tls);
        QObject::connect(&m_socket, &QWebSocket::connected, &m_socket, [this] { onConnected(); });
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket,
                         [this](const QString &text) { onMessage(text); });
        QObject::connect(&m_socket, &QWebSocket::disconnected, &m_socket, [this] { finishLogin(false, "disconnected"); });
    }

    // pin empty: log in with the kept token; otherwise pair with the six digits.
    void logIn(int port, const QString &pin, Done done)
    {
        m_pin = pin;
        m_loginDone = std::move(done);
        m_clock.start();
        m_socket.open(QUrl(QStringLiteral("wss://127.0.0.1:%1/").arg(port)));
    }

    // Sends one query; answered(ms) when its "r" or "err" arrives.
    void ask(QJsonObject query, std::function<void(bool ok, double ms)> answered)
    {
        const int id = ++m_lastId;
        query.insert(QStringLiteral("t"), QStringLiteral("q"));
        query.insert(QStringLiteral("id"), id);
        QElapsedTimer t;
        t.start();
        m_asked.insert(id, {t, std::move(answered)});
        m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(query).toJson(QJsonDocument::Compact)));
    }

    void close() { m_socket.close(); }

    // Watches the visualiser; the frames received so far.
    void watchViz() { send(QJsonObject{{"t", "viz-sub"}, {"id", ++m_lastId}}); }
    int vizFrames() const { return m_vizFrames; }

private:
    struct Asked
    {
        QElapsedTimer since;
        std::function<void(bool, double)> answered;
    };

    void onConnected()
    {
        const QByteArray digest = QCryptographicHash::hash(m_socket.sslConfiguration().peerCertificate().toDer(),
                                                           QCryptographicHash::Sha256);
        if (digest != m_trust.certDigest) {
            finishLogin(false, "the listener certificate is not the pinned one");
            return;
        }
        m_phoneNonce = randomBytes(16);
        send(QJsonObject{{"t", "hello"}, {"v", 1},
                         {"client", QJsonObject{{"name", "Bench phone"}, {"platform", "bench"}}},
                         {"nonce", b64(m_phoneNonce)}});
    }

    void onMessage(const QString &text)
    {
        if (text.startsWith(QLatin1String("{\"t\":\"viz\","))) {
            ++m_vizFrames;
            return;
        }
        const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString t = m.value(QLatin1String("t")).toString();
        if (t == QLatin1String("challenge")) {
            const QByteArray k = QByteArray::fromBase64(m.value(QLatin1String("k")).toString().toLatin1());
            const QByteArray sig = QByteArray::fromBase64(m.value(QLatin1String("sig")).toString().toLatin1());
            const QByteArray nonce = QByteArray::fromBase64(m.value(QLatin1String("nonce")).toString().toLatin1());
            if (k != m_trust.deviceKey
                || !verifyEd25519(k, serverAuthLabel + m_phoneNonce + m_trust.certDigest + k, sig)) {
                finishLogin(false, "the challenge is not signed by the paired computer");
                return;
            }
            const QByteArray mine =
                    signEd25519(m_keys->privateKey, clientAuthLabel + nonce + m_trust.certDigest + m_keys->publicKey);
            QJsonObject proof{{"pub", b64(m_keys->publicKey)}, {"sig", b64(mine)}};
            if (m_pin.isEmpty()) {
                proof.insert("t", "auth");
                proof.insert("token", QString::fromLatin1(m_keys->token.toBase64(QByteArray::Base64UrlEncoding
                                                                                | QByteArray::OmitTrailingEquals)));
            } else {
                proof.insert("t", "pair");
                proof.insert("pin", m_pin);
            }
            send(proof);
        } else if (t == QLatin1String("paired") || t == QLatin1String("welcome")) {
            if (t == QLatin1String("paired"))
                m_keys->token = QByteArray::fromBase64(m.value(QLatin1String("token")).toString().toLatin1(),
                                                       QByteArray::Base64UrlEncoding);
            finishLogin(true, nullptr);
        } else if (t == QLatin1String("r") || t == QLatin1String("err")) {
            if (!m_loginDone && m.contains(QLatin1String("id"))) {
                const Asked asked = m_asked.take(m.value(QLatin1String("id")).toInt());
                if (asked.answered) {
                    if (t == QLatin1String("err"))
                        std::fprintf(stderr, "query refused: %s\n", qPrintable(text));
                    asked.answered(t == QLatin1String("r"), asked.since.nsecsElapsed() / 1e6);
                }
                return;
            }
            finishLogin(false, qPrintable(text));
        }
    }

    void finishLogin(bool ok, const char *why)
    {
        if (!m_loginDone)
            return;
        if (!ok)
            std::fprintf(stderr, "login failed: %s\n", why);
        const Done done = std::move(m_loginDone);
        m_loginDone = nullptr;
        done(ok, m_clock.nsecsElapsed() / 1e6);
    }

    void send(const QJsonObject &m)
    {
        m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)));
    }

    PhoneKeys *m_keys;
    Trust m_trust;
    QWebSocket m_socket;
    QString m_pin;
    QByteArray m_phoneNonce;
    QElapsedTimer m_clock;
    Done m_loginDone;
    int m_lastId = 0;
    int m_vizFrames = 0;
    QHash<int, Asked> m_asked;
};

// The phones' thread and the way the main thread, where the server runs, waits for it.
class Phones
{
public:
    Phones()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    ~Phones()
    {
        run([this](const std::function<void()> &finish) {
            m_connections.clear();
            finish();
        });
        m_thread.quit();
        m_thread.wait();
    }

    // Runs job on the phones' thread; the main loop (the server's) turns until it calls finish.
    void run(const std::function<void(const std::function<void()> &finish)> &job)
    {
        QEventLoop loop;
        QMetaObject::invokeMethod(&m_context, [&job, &loop] {
            job([&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
        }, Qt::QueuedConnection);
        loop.exec();
    }

    // One login on a new connection, kept open when hold; ms, or -1 when it failed.
    double logIn(int port, PhoneKeys *keys, const Trust &trust, const QString &pin, bool hold)
    {
        double result = -1;
        run([&](const std::function<void()> &finish) {
            auto connection = std::make_shared<PhoneConnection>(keys, trust);
            connection->logIn(port, pin, [&, connection, finish](bool ok, double ms) {
                result = ok ? ms : -1;
                if (hold && ok) {
                    m_connections.push_back(connection);
                } else {
                    connection->close();
                    // Dropped once this call back has returned.
                    QMetaObject::invokeMethod(&m_context, [connection] {}, Qt::QueuedConnection);
                }
                finish();
            });
        });
        return result;
    }

    // Every held connection closed.
    void dropAll()
    {
        run([this](const std::function<void()> &finish) {
            for (const auto &c : m_connections)
                c->close();
            QMetaObject::invokeMethod(&m_context, [held = std::move(m_connections)] {}, Qt::QueuedConnection);
            m_connections.clear();
            finish();
        });
    }

    // Each held connection asks count queries made by make(connection, i), at most window at a
    // time; the latencies, and the wall time from the first question to the last answer.
    QList<double> askAll(int count, int window, const std::function<QJsonObject(int, int)> &make, double *wallMs)
    {
        QList<double> latencies;
        std::vector<std::shared_ptr<std::function<void()>>> askers; // one a connection, freed on return
        run([&](const std::function<void()> &finish) {
            auto left = std::make_shared<int>(int(m_connections.size()) * count);
            auto wall = std::make_shared<QElapsedTimer>();
            wall->start();
            for (int c = 0; c < int(m_connections.size()); ++c) {
                PhoneConnection *connection = m_connections.at(c).get();
                auto next = std::make_shared<int>(0);
                askers.push_back(std::make_shared<std::function<void()>>());
                std::function<void()> *askNext = askers.back().get();
                *askNext = [=, &latencies, &make]() {
                    if (*next >= count)
                        return;
                    const int i = (*next)++;
                    connection->ask(make(c, i), [=, &latencies](bool ok, double ms) {
                        if (ok)
                            latencies << ms;
                        if (--*left == 0) {
                            *wallMs = wall->nsecsElapsed() / 1e6;
                            finish();
                            return;
                        }
                        (*askNext)();
                    });
                };
                for (int w = 0; w < window; ++w)
                    (*askNext)();
            }
        });
        return latencies;
    }

    // Every held connection watches the visualiser.
    void watchVizAll()
    {
        run([this](const std::function<void()> &finish) {
            for (const auto &c : m_connections)
                c->watchViz();
            finish();
        });
    }

    // The frames every held connection received so far, summed.
    int vizFramesAll()
    {
        int n = 0;
        run([this, &n](const std::function<void()> &finish) {
            for (const auto &c : m_connections)
                n += c->vizFrames();
            finish();
        });
        return n;
    }

    // The kernel's id of the phones' thread.
    long threadId()
    {
        long tid = 0;
        run([&tid](const std::function<void()> &finish) {
            tid = long(::gettid());
            finish();
        });
        return tid;
    }

private:
    QThread m_thread;
    QObject m_context; // the phones' thread's own object, for posting jobs to it
    std::vector<std::shared_ptr<PhoneConnection>> m_connections;
};

// The server on its temporary home's port; false when it does not listen.
std::unique_ptr<RemoteServer> startServer(Library *library, const QString &home, int *port)
{
    *port = 20000 + int(QRandomGenerator::global()->bounded(20000));
    Settings settings;
    settings.setValue(QStringLiteral("remote/port"), *port);
    settings.sync();
    auto server = std::make_unique<RemoteServer>(library, nullptr, nullptr, home);
    server->setEnabled(true);
    if (!server->listening()) {
        std::printf("the remote did not listen on %d: %s\n", *port, qPrintable(server->lastError()));
        return nullptr;
    }
    return server;
}

// Pairs phones by code, one pairing window each; false when one failed.
bool pairPhones(RemoteServer &server, Phones &phones, int port, std::vector<PhoneKeys> &keys, Trust *trust)
{
    for (PhoneKeys &phone : keys) {
        server.beginPairing();
        const QUrlQuery link(QUrl(server.pairPayload()).query());
        trust->deviceKey = QByteArray::fromBase64(link.queryItemValue(QStringLiteral("k")).toLatin1(),
                                                  QByteArray::Base64UrlEncoding);
        trust->certDigest = QByteArray::fromBase64(link.queryItemValue(QStringLiteral("c")).toLatin1(),
                                                   QByteArray::Base64UrlEncoding);
        if (phones.logIn(port, &phone, *trust, server.pin(), false) < 0)
            return false;
    }
    return true;
}

int runLogins()
{
    bench::BenchHome home;
    int argc = 1;
    char name[] = "bench_remote";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    Library lib;
    lib.waitForTidy();
    int port = 0;
    const std::unique_ptr<RemoteServer> server = startServer(&lib, home.path(), &port);
    if (!server)
        return 1;

    Phones phones;
    Trust trust;
    // The held phones, then a few more that log in and out while those are held.
    std::vector<PhoneKeys> held(heldPhones);
    std::vector<PhoneKeys> others(20);
    QElapsedTimer pairing;
    pairing.start();
    if (!pairPhones(*server, phones, port, held, &trust) || !pairPhones(*server, phones, port, others, &trust))
        return 1;
    std::printf("%d phones paired in %.1f s\n", server->pairedCount(), pairing.elapsed() / 1e3);

    QList<double> holding;
    for (PhoneKeys &phone : held) {
        const double ms = phones.logIn(port, &phone, trust, QString(), true);
        if (ms < 0)
            return 1;
        holding << ms;
    }
    QElapsedTimer settle;
    settle.start();
    while (server->clientCount() != heldPhones && settle.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("logged in and held: %d\n", server->clientCount());

    QList<double> fresh;
    for (int i = 0; i < newLogins; ++i) {
        const double ms = phones.logIn(port, &others[size_t(i) % others.size()], trust, QString(), false);
        if (ms < 0)
            return 1;
        fresh << ms;
    }
    std::printf("sessions after the new logins: %d\n", server->clientCount());
    phones.dropAll();

    bench::figure("login while filling to 200 held: median", bench::median(holding), "ms", "(none)");
    bench::figure("new login, 200 held: median", bench::median(fresh), "ms", "< 30 ms");
    bench::figure("new login, 200 held: 99th percentile", percentile99(fresh), "ms", "< 100 ms");
    return 0;
}

int runQueries(int size)
{
    bench::BenchHome home;
    int argc = 1;
    char name[] = "bench_remote";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    bench::quietLibrary();
    qInstallMessageHandler(quietMessages);
    const std::unique_ptr<Library> filled = bench::openFilledLibrary(home.path(), size);
    Library &lib = *filled;
    std::printf("library: %d albums\n", lib.albumCount());
    int port = 0;
    const std::unique_ptr<RemoteServer> server = startServer(&lib, home.path(), &port);
    if (!server)
        return 1;

    Phones phones;
    Trust trust;
    std::vector<PhoneKeys> keys(queryConnections);
    if (!pairPhones(*server, phones, port, keys, &trust))
        return 1;
    // Each round on fresh connections, so each starts with its whole allowance of messages.
    auto connectAll = [&](int count = queryConnections) {
        phones.dropAll();
        for (int i = 0; i < count; ++i) {
            if (phones.logIn(port, &keys[size_t(i)], trust, QString(), true) < 0)
                return false;
        }
        return true;
    };

    const char *const sorts[] = {"newest", "name", "year"};
    std::mt19937 random(size);
    auto albumsPage = [&](int, int i) {
        const int offset = int(random() % std::max(1, size - 50));
        return QJsonObject{{"q", "albums"}, {"sort", QString::fromLatin1(sorts[i % 3])}, {"offset", offset}, {"limit", 50}};
    };
    double wall = 0;
    if (!connectAll())
        return 1;
    phones.askAll(1, 1, albumsPage, &wall); // a first look pays for the first pages of the file
    // One phone alone: the time of a page without waiting behind the other connections' pages.
    if (!connectAll(1))
        return 1;
    const QList<double> alone = phones.askAll(albumsPerConnection, 1, albumsPage, &wall);
    if (!connectAll())
        return 1;
    const QList<double> albums = phones.askAll(albumsPerConnection, 1, albumsPage, &wall);
    const double albumsRate = albums.size() / (wall / 1e3);
    if (!connectAll())
        return 1;
    const QList<double> flooded = phones.askAll(albumsPerConnection, 8, albumsPage, &wall);
    const double floodedRate = flooded.size() / (wall / 1e3);
    if (!connectAll())
        return 1;
    const QList<double> searches = phones.askAll(searchesPerConnection, 1, [](int c, int i) {
        const int n = c * searchesPerConnection + i;
        const QString text = n % 2 ? bench::word(n) : bench::word(n) + QLatin1Char(' ') + bench::word(n * 7 + 3);
        return QJsonObject{{"q", "search"}, {"search", text}, {"limit", 50}};
    }, &wall);
    phones.dropAll();

    std::printf("%d albums: %lld albums answers, %lld with 8 in flight, %lld searches\n", size,
                qint64(albums.size()), qint64(flooded.size()), qint64(searches.size()));
    bench::figure("albums, page of 50, one connection: median", bench::median(alone), "ms", "(none)");
    bench::figure("albums, page of 50, 8 connections: median", bench::median(albums), "ms", "< 20 ms");
    bench::figure("albums, page of 50, 8 connections: 99th percentile", percentile99(albums), "ms", "< 60 ms");
    bench::figure("albums, 8 connections one at a time: answers/s", albumsRate, "/s", ">= 500/s");
    bench::figure("albums, 8 connections 8 in flight each: answers/s", floodedRate, "/s", ">= 500/s");
    bench::figure("albums, 8 in flight each: median", bench::median(flooded), "ms", "(queued)");
    bench::figure("search, 8 connections: median", bench::median(searches), "ms", "< 30 ms");
    bench::figure("search, 8 connections: 99th percentile", percentile99(searches), "ms", "(none)");
    return 0;
}

} // namespace

// Processor time of one thread of this process so far, in seconds, from /proc's schedstat.
double threadCpuSeconds(long tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() / 1e9 : 0;
}

// Every thread of this process but the given ones, in seconds.
double otherThreadsCpuSeconds(const QList<long> &skip)
{
    double s = 0;
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!skip.contains(tid.toLong()))
            s += threadCpuSeconds(tid.toLong());
    return s;
}

// Thirty seconds of 60 Hz bursts at 120 beats a minute, 16-bit stereo at 48 kHz, as a WAVE file.
bool writeBurstsWave(const QString &path)
{
    const int rate = 48000;
    const int frames = 30 * rate;
    QByteArray data(frames * 4, '\0');
    auto *samples = reinterpret_cast<qint16 *>(data.data());
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double inBeat = std::fmod(t, 0.5);
        const double x = inBeat < 0.12 ? 0.8 * std::sin(2 * M_PI * 60 * t) * (1 - inBeat / 0.12) : 0.0;
        samples[2 * i] = samples[2 * i + 1] = qint16(std::lround(x * 32767));
    }
    QByteArray head;
    const auto u32 = [&head](quint32 v) { head.append(reinterpret_cast<const char *>(&v), 4); };
    const auto u16 = [&head](quint16 v) { head.append(reinterpret_cast<const char *>(&v), 2); };
    head += "RIFF";
    u32(quint32(36 + data.size()));
    head += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    head += "data";
    u32(quint32(data.size()));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(head + data) == head.size() + data.size();
}

int runViz(int watchers)
{
    bench::BenchHome home;
    int argc = 1;
    char name[] = "bench_remote";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    Library lib;
    lib.waitForTidy();
    const QString track = home.path() + QStringLiteral("/bursts.wav");
    if (!writeBurstsWave(track))
        return 1;
    int port = 0;
    const std::unique_ptr<RemoteServer> server = startServer(&lib, home.path(), &port);
    if (!server)
        return 1;
    // The window's Spectrum: without one a phone gets no visualiser at all. Nothing plays on the
    // computer, so it stays idle.
    Spectrum desktop(nullptr);
    server->setDesktopSpectrum(&desktop);
    Phones phones;
    Trust trust;
    std::vector<PhoneKeys> keys(static_cast<size_t>(watchers));
    if (!pairPhones(*server, phones, port, keys, &trust))
        return 1;
    for (PhoneKeys &phone : keys)
        if (phones.logIn(port, &phone, trust, QString(), true) < 0)
            return 1;
    const long mainTid = long(::gettid());
    const long phonesTid = phones.threadId();
    // The event loop waits for its timers and sockets, as the program's does: a busy loop would
    // be all the thread measured.
    const auto spin = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    // What the server's thread spends with the phones logged in and nobody watching: the library's
    // and the server's own timers, taken off the feed's figure.
    spin(1000);
    const double idleBefore = threadCpuSeconds(mainTid);
    QElapsedTimer idleWall;
    idleWall.start();
    spin(5000);
    const double idlePercent = 100 * (threadCpuSeconds(mainTid) - idleBefore) / (idleWall.nsecsElapsed() / 1e9);
    phones.watchVizAll();
    QElapsedTimer settle;
    settle.start();
    while (server->vizSubscriberCount() != watchers && settle.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The first phone plays the track itself: the server's shadow decodes it in step and its own
    // Spectrum analyses it, the source of every frame (no sound card needed).
    server->resolvePhoneTrack = [&track](const QString &, const QString &, int, QString *file, QVariantMap *) {
        *file = track;
        return QString();
    };
    server->setPhoneStateForTest(server->sidForTest(0),
                                 {{"active", true}, {"playing", true}, {"srcDir", "@bench"}, {"srcIndex", 0}, {"posMs", 0}},
                                 true);
    if (server->vizSubscriberCount() != watchers || !server->vizFeedRunning()) {
        std::printf("the visualiser feed did not start (%d watching)\n", server->vizSubscriberCount());
        return 1;
    }
    spin(2000);
    const int framesBefore = phones.vizFramesAll();
    const double mainBefore = threadCpuSeconds(mainTid);
    const double othersBefore = otherThreadsCpuSeconds({mainTid, phonesTid});
    QElapsedTimer wall;
    wall.start();
    spin(10000);
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double mainPercent = 100 * (threadCpuSeconds(mainTid) - mainBefore) / seconds;
    const double othersPercent = 100 * (otherThreadsCpuSeconds({mainTid, phonesTid}) - othersBefore) / seconds;
    const double framesPerPhone = (phones.vizFramesAll() - framesBefore) / seconds / watchers;
    server->setPhoneStateForTest(server->sidForTest(0), {}, false);
    phones.dropAll();
    server->setDesktopSpectrum(nullptr);
    std::printf("frames a second to each phone: %.1f\n", framesPerPhone);
    std::printf("the server's thread: %.2f %% of one core while feeding, %.2f %% with nobody watching\n", mainPercent,
                idlePercent);
    const QByteArray what = QByteArray("visualiser feed to ") + QByteArray::number(watchers)
                            + (watchers == 1 ? " phone" : " phones") + ": the server's thread";
    bench::figure(what.constData(), mainPercent - idlePercent, "%", watchers >= 10 ? "< 2 %" : "(none)");
    bench::figure("  the shadow decoder and the other threads of the server", othersPercent, "%",
                  "(none)");
    return framesPerPhone > 20 ? 0 : 1;
}

int main(int argc, char **argv)
{
    const QStringList args = bench::argumentList(argc, argv);
    if (args.contains(QStringLiteral("--logins")))
        return runLogins();
    const int viz = int(args.indexOf(QStringLiteral("--viz")));
    if (viz >= 0 && viz + 1 < args.size())
        return runViz(args.at(viz + 1).toInt());
    const int at = int(args.indexOf(QStringLiteral("--size")));
    if (at > 0 && at + 1 < args.size())
        return runQueries(args.at(at + 1).toInt());
    // Each part in a process of its own, so none starts with anything of another in memory.
    int failed = 0;
    for (const QStringList &part : {QStringList{QStringLiteral("--logins")},
                                    QStringList{QStringLiteral("--size"), QStringLiteral("2000")},
                                    QStringList{QStringLiteral("--size"), QStringLiteral("20000")},
                                    QStringList{QStringLiteral("--viz"), QStringLiteral("1")},
                                    QStringList{QStringLiteral("--viz"), QStringLiteral("10")}}) {
        std::printf("== %s\n", qPrintable(part.join(QLatin1Char(' '))));
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QString::fromLocal8Bit(argv[0]), part);
        if (!child.waitForFinished(1800000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            ++failed;
    }
    return failed;
}
