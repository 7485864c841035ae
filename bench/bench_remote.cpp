// The phone remote's server on loopback, as phones meet it: a real RemoteServer in this process
// (on the main thread, its settings in a temporary home) and phones in C++ on a thread of their
// own, each a QWebSocket over TLS that pins the listener certificate, checks the computer's signed
// challenge and logs in by an Ed25519 signature.
//   --logins: 200 phones paired by code, logged in and held, then new logins (TLS handshake,
//             hello, challenge, auth) while the 200 are held: median and 99th percentile.
//   --size N: "albums" pages of 50 and searches on a generated library of N albums from 8
//             connections at once, from request to answer, and answers a second.
//   --art N:  "art" at 300 px of a stored N x N sleeve on the 20,000-album library, from one
//             connection and from 8 at once: request to the picture's last byte, pictures a second.
//   --state N: N logged-in phones on the 20,000-album library; the engine's change told as one
//             "state" to all of them: from the engine's signal to the last phone's receipt.
//   --viz N:  N phones watch the visualiser feed, 25 frames a second from the server's Spectrum
//             over a decoded track: the processor time of the server's thread (the analysis, the
//             frames, their encryption for every phone) in % of one core, from /proc's schedstat.
// Without any, runs the logins, 2,000 and 20,000 albums, sleeves of 1000 and 3000 px, the state
// to 10 and to 50 phones, and the feed to 1 and 10 phones, each in a process of its own.
#include "audio/audioengine.h"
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
#include <QtCore/QFileInfo>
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
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtWebSockets/QWebSocket>

#include <algorithm>
#include <atomic>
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
        QObject::connect(&m_socket, &QWebSocket::binaryMessageReceived, &m_socket,
                         [this](const QByteArray &bytes) { onPicture(bytes); });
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
        // A picture request names its own type; every other is a query.
        if (!query.contains(QLatin1String("t")))
            query.insert(QStringLiteral("t"), QStringLiteral("q"));
        query.insert(QStringLiteral("id"), id);
        QElapsedTimer t;
        t.start();
        m_asked.insert(id, {t, std::move(answered)});
        m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(query).toJson(QJsonDocument::Compact)));
    }

    void close() { m_socket.close(); }

    // Runs on each "state" that arrives after the login (on the phones' thread).
    std::function<void()> onState;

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
        } else if (t == QLatin1String("art-meta")) {
            // The picture's frame follows its header on the same socket.
            m_pictureIds.append(m.value(QLatin1String("id")).toInt());
        } else if (t == QLatin1String("state")) {
            if (onState)
                onState();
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

    void onPicture(const QByteArray &bytes)
    {
        if (m_pictureIds.isEmpty())
            return;
        const Asked asked = m_asked.take(m_pictureIds.takeFirst());
        if (asked.answered)
            asked.answered(!bytes.isEmpty(), asked.since.nsecsElapsed() / 1e6);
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
    QList<int> m_pictureIds; // headers whose frame has not come yet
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

    // Every held connection runs seen on each "state" it receives from now on.
    void watchStates(const std::function<void()> &seen)
    {
        run([&](const std::function<void()> &finish) {
            for (const auto &c : m_connections)
                c->onState = seen;
            finish();
        });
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
std::unique_ptr<RemoteServer> startServer(Library *library, const QString &home, int *port,
                                          AudioEngine *engine = nullptr)
{
    *port = 20000 + int(QRandomGenerator::global()->bounded(20000));
    Settings settings;
    settings.setValue(QStringLiteral("remote/port"), *port);
    settings.sync();
    auto server = std::make_unique<RemoteServer>(library, engine, nullptr, home);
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

// A part's start: the temporary home, the application and quiet messages (the library's too
// when asked).
template <class Application>
struct Part
{
    explicit Part(bool quietLibrary)
    {
        if (quietLibrary)
            bench::quietLibrary();
        qInstallMessageHandler(quietMessages);
    }
    bench::BenchHome home;
    int argc = 1;
    char name[13] = "bench_remote";
    char *argv[2] = {name, nullptr};
    Application app{argc, argv};
};

// The server over the library on the home's port with its phones paired, on the thread that
// made it; the phones' connections live on their own thread.
struct Rig
{
    std::unique_ptr<RemoteServer> server;
    int port = 0;
    Phones phones;
    Trust trust;
    std::vector<PhoneKeys> keys;

    // Logs in the first count phones and holds them; false when one failed.
    bool logIn(int count)
    {
        for (int i = 0; i < count; ++i)
            if (phones.logIn(port, &keys[size_t(i)], trust, QString(), true) < 0)
                return false;
        return true;
    }
    // The same on fresh connections, so each starts with its whole allowance of messages.
    bool reconnect(int count)
    {
        phones.dropAll();
        return logIn(count);
    }
};

// The server and count phones paired with it; null when it does not listen or a pairing failed.
std::unique_ptr<Rig> startRig(Library *library, const QString &home, int count, AudioEngine *engine = nullptr)
{
    auto rig = std::make_unique<Rig>();
    rig->server = startServer(library, home, &rig->port, engine);
    if (!rig->server)
        return nullptr;
    rig->keys.resize(static_cast<size_t>(count));
    if (!pairPhones(*rig->server, rig->phones, rig->port, rig->keys, &rig->trust))
        return nullptr;
    return rig;
}

int runLogins()
{
    Part<QCoreApplication> part(false);
    bench::BenchHome &home = part.home;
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
    Part<QCoreApplication> part(true);
    const std::unique_ptr<Library> filled = bench::openFilledLibrary(part.home.path(), size);
    Library &lib = *filled;
    std::printf("library: %d albums\n", lib.albumCount());
    const std::unique_ptr<Rig> rig = startRig(&lib, part.home.path(), queryConnections);
    if (!rig)
        return 1;
    Phones &phones = rig->phones;
    auto connectAll = [&](int count = queryConnections) { return rig->reconnect(count); };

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

constexpr int artAlbums = 20000;
constexpr int picturesPerConnection = 150;

int runArt(int side)
{
    Part<QGuiApplication> part(true);
    bench::BenchHome &home = part.home;
    const std::unique_ptr<Library> filled = bench::openFilledLibrary(home.path(), artAlbums);
    Library &lib = *filled;
    // Every album's sleeve a stored picture of side x side, patterned so its JPEG is of a real size.
    QImage sleeve(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            sleeve.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, ((x ^ y) * 3) & 255));
    const QString sleevePath = home.path() + QStringLiteral("/sleeve.jpg");
    if (!sleeve.save(sleevePath, "JPG", 90))
        return 1;
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"));
    QSqlQuery q(db);
    QStringList dirs;
    if (!q.exec(QStringLiteral("UPDATE albums SET cover='%1'").arg(sleevePath))
        || !q.exec(QStringLiteral("SELECT dir FROM albums ORDER BY id LIMIT 2000")))
        return 1;
    while (q.next())
        dirs << q.value(0).toString();
    std::printf("library: %d albums, sleeves %dx%d (%lld bytes)\n", lib.albumCount(), side, side,
                qint64(QFileInfo(sleevePath).size()));
    if (dirs.isEmpty())
        return 1;
    const std::unique_ptr<Rig> rig = startRig(&lib, home.path(), queryConnections);
    if (!rig)
        return 1;
    Phones &phones = rig->phones;
    auto connectAll = [&](int count) { return rig->reconnect(count); };
    auto picture = [&dirs](int c, int i) {
        return QJsonObject{{"t", "art"}, {"dir", dirs.at((c * picturesPerConnection + i) % dirs.size())}, {"size", 300}};
    };
    double wall = 0;
    if (!connectAll(1))
        return 1;
    phones.askAll(5, 1, picture, &wall);
    const QList<double> alone = phones.askAll(picturesPerConnection, 1, picture, &wall);
    if (!connectAll(queryConnections))
        return 1;
    const QList<double> eight = phones.askAll(picturesPerConnection, 1, picture, &wall);
    const double rate = eight.size() / (wall / 1e3);
    if (!connectAll(queryConnections))
        return 1;
    const QList<double> flooded = phones.askAll(picturesPerConnection, 4, picture, &wall);
    const double floodedRate = flooded.size() / (wall / 1e3);
    phones.dropAll();

    std::printf("%d px sleeves: %lld alone, %lld from 8, %lld from 8 with 4 in flight\n", side, qint64(alone.size()),
                qint64(eight.size()), qint64(flooded.size()));
    // Newest first across phones: a connection's oldest picture can wait behind the others' newer
    // ones past the stack's 12 s and be answered "busy"; those count in no figure.
    if (alone.size() != picturesPerConnection)
        return 1;
    bench::figure("art 300 px, one connection: median", bench::median(alone), "ms", "< 25 ms");
    bench::figure("art 300 px, 8 connections: median", bench::median(eight), "ms", "(queued)");
    bench::figure("art 300 px, 8 connections one at a time: pictures/s", rate, "/s", ">= 100/s");
    bench::figure("art 300 px, 8 connections 4 in flight each: pictures/s", floodedRate, "/s", ">= 100/s");
    return 0;
}

int runState(int count)
{
    Part<QCoreApplication> part(true);
    bench::BenchHome &home = part.home;
    const std::unique_ptr<Library> lib = bench::openFilledLibrary(home.path(), 20000);
    std::printf("library: %d albums\n", lib->albumCount());
    // Nothing plays: its change signals are what the server follows, and they are emitted here.
    AudioEngine engine;
    const std::unique_ptr<Rig> rig = startRig(lib.get(), home.path(), count, &engine);
    if (!rig)
        return 1;
    RemoteServer *server = rig->server.get();
    Phones &phones = rig->phones;
    // What the window said plays, so that each state carries a full now-playing map.
    server->setNowPlaying({{"dir", "/music/a/b"}, {"title", "A record of some length"}, {"artist", "Someone"},
                           {"genre", "Jazz"}, {"trackIndex", 3}, {"trackTitle", "A track"}, {"queue", ""},
                           {"radio", "off"}, {"upNext", QVariantList()}});
    if (!rig->logIn(count))
        return 1;
    QElapsedTimer settle;
    settle.start();
    while (server->clientCount() != count && settle.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (server->clientCount() != count)
        return 1;

    // One clock for both threads; the phones note when the last of them has the state.
    QElapsedTimer clock;
    clock.start();
    std::atomic<int> seen{0};
    std::atomic<qint64> lastAt{0};
    phones.watchStates([&] {
        if (seen.fetch_add(1) + 1 == count)
            lastAt.store(clock.nsecsElapsed());
    });
    QList<double> reach;
    for (int change = 0; change < 40; ++change) {
        seen.store(0);
        lastAt.store(0);
        const qint64 at = clock.nsecsElapsed();
        emit engine.statusChanged();
        QElapsedTimer wait;
        wait.start();
        while (lastAt.load() == 0 && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (lastAt.load() == 0) {
            std::printf("change %d: only %d of %d phones had the state after 5 s\n", change, seen.load(), count);
            return 1;
        }
        reach << (lastAt.load() - at) / 1e6;
        // The next change once every phone has read this one.
        QThread::msleep(20);
        QCoreApplication::processEvents();
    }
    phones.watchStates({});
    phones.dropAll();
    std::printf("%d phones, %lld changes, states built: %d\n", count, qint64(reach.size()),
                server->statesBuiltForTest());
    const QByteArray label = QStringLiteral("state to %1 phones, engine's change to the last receipt").arg(count).toUtf8();
    bench::figure((label + ": median").constData(), bench::median(reach), "ms", count >= 50 ? "< 50 ms" : "(none)");
    bench::figure((label + ": 99th percentile").constData(), percentile99(reach), "ms", "(none)");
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
    Part<QCoreApplication> part(false);
    bench::BenchHome &home = part.home;
    Library lib;
    lib.waitForTidy();
    const QString track = home.path() + QStringLiteral("/bursts.wav");
    if (!writeBurstsWave(track))
        return 1;
    const std::unique_ptr<Rig> rig = startRig(&lib, home.path(), watchers);
    if (!rig)
        return 1;
    RemoteServer *server = rig->server.get();
    Phones &phones = rig->phones;
    // The window's Spectrum: without one a phone gets no visualiser at all. Nothing plays on the
    // computer, so it stays idle.
    Spectrum desktop(nullptr);
    server->setDesktopSpectrum(&desktop);
    if (!rig->logIn(watchers))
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
    const int art = int(args.indexOf(QStringLiteral("--art")));
    if (art > 0 && art + 1 < args.size())
        return runArt(args.at(art + 1).toInt());
    const int state = int(args.indexOf(QStringLiteral("--state")));
    if (state > 0 && state + 1 < args.size())
        return runState(args.at(state + 1).toInt());
    // Each part in a process of its own, so none starts with anything of another in memory.
    int failed = 0;
    for (const QStringList &part : {QStringList{QStringLiteral("--logins")},
                                    QStringList{QStringLiteral("--size"), QStringLiteral("2000")},
                                    QStringList{QStringLiteral("--size"), QStringLiteral("20000")},
                                    QStringList{QStringLiteral("--art"), QStringLiteral("1000")},
                                    QStringList{QStringLiteral("--art"), QStringLiteral("3000")},
                                    QStringList{QStringLiteral("--state"), QStringLiteral("10")},
                                    QStringList{QStringLiteral("--state"), QStringLiteral("50")},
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
