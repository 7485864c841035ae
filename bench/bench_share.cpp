// Lending on a generated library of 2,000 albums with a 500-album share and of 20,000 albums with a
// 5,000-album share, each size in a process of its own (--size N; without it both run as
// children): a guest's "albums" page of 50 asked of the query worker with the share's scope, as
// the server posts it, and timed from the hand-over to the answer's arrival; an album token
// decoded; an invitation claimed; a folder share of 2,000 albums brought in line by the share
// manager's reconciler while a timer on this (the GUI) thread notes its longest wait; and a lent
// track's file fetched by curl from "/guest" over loopback TLS, with the guests' shared pace out
// of the way and at its own 8 MiB a second.
#include "app/startup/mediastart.h"
#include "app/startup/sharestart.h"
#include "common/buildswitches.h"
#include "common/loc.h"
#include "library/library.h"
#include "media/mediaserver.h"
#include "remote/queries/remoteworker.h"
#include "remote/server/shareconnections.h"
#include "share/guestalbums.h"
#include "share/sharemanager.h"
#include "share/sharestore.h"
#include "share/sharetree.h"

#include "benchlibrary.h"
#include "benchsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using namespace velmora;

namespace {

constexpr int folderShareAlbums = 2000;
const QString guestToken = QStringLiteral("bench-guest");
const QString guestDevice = QString::fromLatin1(QByteArray(32, 'g').toBase64());

double percentile99(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(std::min<qsizetype>(v.size() - 1, qsizetype(v.size() * 0.99)));
}

// One question through the worker's thread, as the server posts it; ms until the answer arrived.
double ask(RemoteWorker *worker, const QJsonObject &m, QJsonArray *rows)
{
    QEventLoop loop;
    QJsonObject answer;
    const auto c = QObject::connect(worker, &RemoteWorker::reply, &loop, [&](quint64, const QJsonObject &msg) {
        answer = msg;
        loop.quit();
    });
    QElapsedTimer t;
    t.start();
    QMetaObject::invokeMethod(worker, [worker, m] { worker->query(1, m); }, Qt::QueuedConnection);
    loop.exec();
    const double ms = t.nsecsElapsed() / 1e6;
    QObject::disconnect(c);
    if (answer.value(QLatin1String("t")).toString() != QLatin1String("r"))
        std::printf("unexpected answer: %s\n", qPrintable(answer.value(QLatin1String("msg")).toString()));
    *rows = answer.value(QLatin1String("rows")).toArray();
    return ms;
}

// The first generated albums move under "Lent" in the music folder, beside the real album, so that
// the folder share of "Lent" holds folderShareAlbums.
bool moveUnderLent(const QString &rootKey, const QString &realDir)
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"));
    QSqlQuery q(db);
    const QString moved = QStringLiteral("(SELECT dir FROM albums WHERE dir<>:real ORDER BY id LIMIT %1)").arg(folderShareAlbums - 1);
    const QString renamed = QStringLiteral("dir = :root || '/Lent' || substr(dir, length(:root)+1)");
    bool ok = q.exec(QStringLiteral("BEGIN"));
    for (const char *table : {"album_genre", "albums"}) {
        ok = ok && q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE dir IN %3").arg(QLatin1String(table), renamed, moved));
        q.bindValue(QStringLiteral(":root"), rootKey);
        q.bindValue(QStringLiteral(":real"), realDir);
        ok = ok && q.exec();
    }
    return q.exec(QStringLiteral("COMMIT")) && ok;
}

// Tokens of random albums of the share decoded on a share connection of this thread, as the guest
// threads decode them; microseconds each.
QList<double> decodeTimes(const QString &share, const QStringList &dirs, std::mt19937 &random)
{
    QSqlDatabase reader = shareDbReadOnly();
    QStringList tokens;
    for (int i = 0; i < 2000; ++i)
        tokens << sharestore::albumToken(reader, share, dirs.at(int(random() % dirs.size())));
    QList<double> decodes;
    int undecoded = 0;
    for (const QString &token : std::as_const(tokens)) {
        QElapsedTimer t;
        t.start();
        const QString dir = sharestore::albumDirForToken(reader, share, token);
        decodes << t.nsecsElapsed() / 1e3;
        if (dir.isEmpty())
            ++undecoded;
    }
    if (undecoded)
        std::printf("%d tokens not decoded\n", undecoded);
    return decodes;
}

// Claims on the writable share connection, as the remote's share thread claims: a fresh invitation
// and device each time, the device taken out again so that the five places stay free; ms each.
QList<double> claimTimes(const QString &share)
{
    QSqlDatabase writer = shareDbWritable();
    QList<double> claims;
    int refused = 0;
    for (int i = 0; i < 200; ++i) {
        QByteArray secret;
        if (sharestore::createInvite(writer, share, &secret, 3600, QStringLiteral("bench"), 1).isEmpty()) {
            ++refused;
            continue;
        }
        QByteArray key(32, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(key.data()), 8);
        const QString deviceKey = QString::fromLatin1(key.toBase64());
        QString claimed;
        QString reason;
        QElapsedTimer t;
        t.start();
        const bool ok = sharestore::claimInvite(writer, secret, deviceKey, &claimed, &reason);
        claims << t.nsecsElapsed() / 1e6;
        if (!ok || claimed != share) {
            ++refused;
            std::printf("claim refused: %s\n", qPrintable(reason));
        }
        sharestore::revokeGuest(writer, share, deviceKey);
    }
    if (refused)
        std::printf("%d claims refused\n", refused);
    return claims;
}


// Every curl of a round started at once; the round's megabytes per second in all.
double downloadRound(int port, const QString &target, int streams, qint64 size)
{
    std::vector<std::unique_ptr<QProcess>> curls;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < streams; ++i) {
        auto c = std::make_unique<QProcess>();
        c->start(QStringLiteral("curl"), {QStringLiteral("-sk"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                          QStringLiteral("-w"), QStringLiteral("%{size_download}"), QStringLiteral("-H"),
                                          QStringLiteral("Authorization: Bearer ") + guestToken,
                                          QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(target)});
        curls.push_back(std::move(c));
    }
    qint64 got = 0;
    for (auto &c : curls) {
        while (c->state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        got += c->readAllStandardOutput().toLongLong();
    }
    const double spent = clock.nsecsElapsed() / 1e9;
    if (got != size * streams) {
        std::fprintf(stderr, "bench_share: %lld of %lld bytes arrived\n", got, size * streams);
        // What the server said instead, for the reader of the figures.
        QProcess c;
        c.start(QStringLiteral("curl"), {QStringLiteral("-sk"), QStringLiteral("-r"), QStringLiteral("0-199"),
                                         QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + guestToken,
                                         QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(target)});
        while (c.state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::fprintf(stderr, "bench_share: the answer began %s\n", c.readAllStandardOutput().left(200).constData());
        return 0;
    }
    return double(got) / 1e6 / spent;
}

// The longest wait of a 5 ms timer on this thread, from the call of start until the run is done.
struct ReconcileRun
{
    double wallMs = 0;
    qint64 runMs = -1;
    int added = 0;
    int removed = 0;
    double longestGapMs = 0;
};

template<typename Start>
ReconcileRun reconcileRun(ShareManager &shares, Start start)
{
    ReconcileRun r;
    QEventLoop loop;
    QElapsedTimer clock;
    double last = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        r.longestGapMs = std::max(r.longestGapMs, now - last);
        last = now;
    });
    const auto c = QObject::connect(&shares, &ShareManager::reconciled, &loop,
                                    [&](const QString &, int, int added, int removed, qint64 ms) {
                                        r.added = added;
                                        r.removed = removed;
                                        r.runMs = ms;
                                        loop.quit();
                                    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    tick.start();
    clock.start();
    start();
    loop.exec();
    r.wallMs = clock.nsecsElapsed() / 1e6;
    r.longestGapMs = std::max(r.longestGapMs, r.wallMs - last);
    QObject::disconnect(c);
    return r;
}

// Megabytes a second of a lent track fetched from "/guest" by curl over loopback TLS: the
// program's media server with the store's answers as start-up installs them; only the session
// table's look-up of the guest's token is the benchmark's. one is -1 when nothing could be set up.
struct Downloads
{
    qint64 fileSize = 0;
    double one = -1;   // best of 3, one download
    double three = 0;  // best of 3, three at once: one guest's most
    double paced = 0;  // one download at the guests' own shared pace
};

Downloads downloads(Library &lib, const QString &home, const QString &albumToken, const QString &realFile,
                    const QString &share)
{
    Downloads d;
    const QString key = home + QStringLiteral("/key.pem");
    const QString cert = home + QStringLiteral("/cert.pem");
    if (!bench::runTool(QStringLiteral("openssl"),
                        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                         key, "-out", cert, "-days", "1", "-subj", "/CN=bench"})) {
        std::fprintf(stderr, "bench_share: could not make a certificate (openssl needed)\n");
        return d;
    }
    auto media = std::make_unique<media::MediaServer>(&lib, [](const QString &token, bool, bool) {
        return token == guestToken;
    });
    media->guestShareOf = [share](const QString &token) { return token == guestToken ? share : QString(); };
    media->guestDeviceOf = [](const QString &token) { return token == guestToken ? guestDevice : QString(); };
    media->setGuestHooks(storeGuestHooks(std::make_shared<sharestore::PendingBytes>()));
    QSslServer tls;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    QFile c(cert), k(key);
    c.open(QIODevice::ReadOnly);
    k.open(QIODevice::ReadOnly);
    conf.setLocalCertificate(QSslCertificate(c.readAll(), QSsl::Pem));
    conf.setPrivateKey(QSslKey(k.readAll(), QSsl::Ec, QSsl::Pem));
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setSslConfiguration(conf);
    QObject::connect(&tls, &QTcpServer::pendingConnectionAvailable, media.get(), [&] {
        while (tls.hasPendingConnections())
            if (auto *s = qobject_cast<QSslSocket *>(tls.nextPendingConnection())) {
                s->setParent(nullptr);
                media->adopt(s);
            }
    });
    if (!tls.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "bench_share: no listener\n");
        return d;
    }
    const QString target = QStringLiteral("/guest?album=%1&i=0").arg(albumToken);
    d.fileSize = QFileInfo(realFile).size();
    const qint64 fileSize = d.fileSize;
    // The guests' shared pace out of the way: what the server itself can send.
    media->setGuestBandwidthRate(qint64(1) << 40);
    d.one = 0;
    for (int r = 0; r < 3; ++r) {
        d.one = std::max(d.one, downloadRound(int(tls.serverPort()), target, 1, fileSize));
        d.three = std::max(d.three, downloadRound(int(tls.serverPort()), target, 3, fileSize));
    }
    // At the guests' own shared pace, which starts with the second's worth saved at the old one.
    media->setGuestBandwidthRate(0);
    d.paced = downloadRound(int(tls.serverPort()), target, 1, fileSize);
    return d;
}

int runSize(int size)
{
    const int shareSize = size / 4;
    bench::BenchHome home;
    int argc = 1;
    char name[] = "bench_share";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    bench::quietLibrary();

    // One real album, found by the library's first look, for the downloads; the rest generated.
    const QString music = home.path() + QStringLiteral("/Music");
    const QString realAlbum = music + QStringLiteral("/Lent/Real Artist/Real Album");
    QDir().mkpath(realAlbum);
    const QString realFile = realAlbum + QStringLiteral("/01 - long.flac");
    if (!bench::runTool(QStringLiteral("sox"), {"-n", "-r", "44100", "-b", "16", "-c", "2", realFile, "synth", "600",
                                                "whitenoise", "vol", "0.2"})) {
        std::fprintf(stderr, "bench_share: could not make the file (sox needed)\n");
        return 1;
    }
    QString realDir;
    bool moved = false;
    bench::makeLibrary(home.path(), [&](Library &lib) {
        // Location keys name folders by the music folder they lie in.
        realDir = loc::key(realAlbum);
        moved = moveUnderLent(lib.folderKeys().value(0), realDir);
        return moved;
    }, size - 1);
    auto filled = std::make_unique<Library>();
    filled->waitForTidy();
    flags::albumSearchReady = true;
    flags::trackSearchReady = true;
    Library &lib = *filled;
    if (!moved || lib.tracksFor(realDir).size() != 1) {
        std::fprintf(stderr, "bench_share: the library was not made as planned (moved %d, %d tracks of the real album)\n",
                     int(moved), int(lib.tracksFor(realDir).size()));
        return 1;
    }
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"));
    const QString dbPath = db.databaseName();
    setShareDbPath(dbPath);
    installShareStore();
    std::printf("library: %d albums\n", lib.albumCount());

    // The album share: every fourth album, and the real one.
    QStringList dirs{realDir};
    QSqlQuery pick(db);
    pick.prepare(QStringLiteral("SELECT dir FROM albums WHERE dir<>? ORDER BY id"));
    pick.addBindValue(realDir);
    pick.exec();
    for (int i = 0; pick.next(); ++i)
        if (i % 4 == 0 && dirs.size() < shareSize)
            dirs << pick.value(0).toString();
    pick.finish();
    const QString share = sharestore::createAlbumShare(db, QStringLiteral("Bench"), QStringLiteral("albums"), false);
    if (share.isEmpty() || !sharestore::setAlbums(db, share, dirs)
        || sharestore::shareSummary(db, share).albumCount != shareSize) {
        std::fprintf(stderr, "bench_share: the album share was not made\n");
        return 1;
    }
    std::printf("album share: %d albums\n", sharestore::shareSummary(db, share).albumCount);

    // A guest's pages, asked as the server asks them for a guest's session.
    QThread thread;
    auto *worker = new RemoteWorker(&lib, dbPath, QStringLiteral("velmora_remote"));
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();
    std::mt19937 random(size);
    const char *const sorts[] = {"newest", "name", "year"};
    const QRegularExpression tokenShape(QStringLiteral("^[0-9a-f]{32}$"));
    QJsonArray rows;
    const QJsonObject guest{{"_guest", true}, {"_share", share}};
    QJsonObject first = guest;
    first.insert("q", "albums");
    ask(worker, first, &rows);
    QList<double> pages;
    QList<double> bySort[3];
    QList<double> ownerPages;
    int badRows = 0;
    for (int i = 0; i < 300; ++i) {
        QJsonObject m{{"q", "albums"}, {"id", i}, {"sort", QString::fromLatin1(sorts[i % 3])},
                      {"offset", int(random() % (shareSize - 50))}, {"limit", 50}};
        // The owner's page at the same place, for what the scope costs.
        ownerPages << ask(worker, m, &rows);
        m.insert("_guest", true);
        m.insert("_share", share);
        pages << ask(worker, m, &rows);
        bySort[i % 3] << pages.last();
        if (rows.size() != 50)
            ++badRows;
        for (const QJsonValue &row : std::as_const(rows))
            if (!tokenShape.match(row.toObject().value(QLatin1String("dir")).toString()).hasMatch())
                ++badRows;
    }
    thread.quit();
    thread.wait();
    if (badRows)
        std::printf("%d rows or pages not as a guest's should be\n", badRows);

    const QList<double> decodes = decodeTimes(share, dirs, random);
    const QList<double> claims = claimTimes(share);

    // The folder share through the manager, as the lending screen makes one: its first run adds
    // every album, the next finds it in line, and a run over every share follows a scan.
    ShareManager shares(nullptr, dbPath);
    shares.setLibrary(&lib);
    QString folderShare;
    const ReconcileRun made = reconcileRun(shares, [&] {
        folderShare = shares.createFolders(QStringLiteral("Folder"), {music + QStringLiteral("/Lent")});
    });
    const ReconcileRun inLine = reconcileRun(shares, [&] { shares.reconcileLater(folderShare); });
    const ReconcileRun all = reconcileRun(shares, [&] { shares.onScanSettled(true, false); });
    if (folderShare.isEmpty() || made.added != folderShareAlbums)
        std::printf("the folder share was not made as planned: %s (%d added)\n", qPrintable(shares.lastError()), made.added);

    // Without lending built in the media server sends a guest nothing.
    Downloads fetched;
    if (sharingEnabled)
        fetched = downloads(lib, home.path(), sharestore::albumToken(db, share, realDir), realFile, share);
    closeShareConnections();
    if (sharingEnabled && fetched.one < 0)
        return 1;

    std::printf("%d albums, album share of %d\n", size, shareSize);
    bench::figure("guest albums, page of 50: median", bench::median(pages), "ms", "< 25 ms");
    bench::figure("guest albums, page of 50: 99th percentile", percentile99(pages), "ms", "(none)");
    for (int s = 0; s < 3; ++s) {
        const QByteArray what = QByteArray("guest albums, page of 50, ") + sorts[s] + ": median";
        bench::figure(what.constData(), bench::median(bySort[s]), "ms", "< 25 ms");
    }
    bench::figure("owner albums, same pages: median", bench::median(ownerPages), "ms", "(none)");
    bench::figure("token decoded: median", bench::median(decodes), "µs", "< 20 µs");
    bench::figure("token decoded: 99th percentile", percentile99(decodes), "µs", "(none)");
    bench::figure("claim: median", bench::median(claims), "ms", "< 20 ms");
    bench::figure("claim: 99th percentile", percentile99(claims), "ms", "(none)");
    const std::pair<const char *, const ReconcileRun *> runs[] = {
            {"new", &made}, {"in line", &inLine}, {"every share", &all}};
    for (const auto &[what, run] : runs) {
        std::printf("reconcile, folder share of %d, %s: run %lld ms, %d added, %d removed\n", folderShareAlbums, what,
                    static_cast<long long>(run->runMs), run->added, run->removed);
        bench::figure(qPrintable(QStringLiteral("  asked to done (%1)").arg(QLatin1String(what))), run->wallMs, "ms",
                      "< 2000 ms");
        bench::figure(qPrintable(QStringLiteral("  longest GUI-thread wait (%1)").arg(QLatin1String(what))),
                      run->longestGapMs, "ms", "< 500 ms");
    }
    if (!sharingEnabled) {
        std::printf("guest download: not measured, lending is not built in (VELMORA_SHARING off)\n");
        return 0;
    }
    std::printf("guest download, %.1f MB file, best of 3\n", fetched.fileSize / 1e6);
    bench::figure("  one download", fetched.one, "MB/s", ">= 100 MB/s");
    bench::figure("  three at once (a guest's most)", fetched.three, "MB/s", "(none)");
    bench::figure("  one download at the guests' 8 MiB/s pace", fetched.paced, "MB/s", "(the pace)");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList args = bench::argumentList(argc, argv);
    const int at = int(args.indexOf(QStringLiteral("--size")));
    if (at > 0 && at + 1 < args.size())
        return runSize(args.at(at + 1).toInt());
    // Each size in a process of its own, so the second starts with nothing of the first in memory.
    int failed = 0;
    for (const char *size : {"2000", "20000"}) {
        std::printf("== %s albums\n", size);
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--size"), QString::fromLatin1(size)});
        if (!child.waitForFinished(1800000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            ++failed;
    }
    return failed;
}
