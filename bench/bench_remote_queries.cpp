// The phone's library questions on a generated library of 2,000 and of 20,000 albums, each size in
// a process of its own (--size N; without it both run as children): "albums" pages of 50 in the
// three orders at offsets across the whole list, ranked searches of one and two words, and one
// album's "tracks" (12 of them, with the files that are not all here looked up), each
// asked of the query worker on its own thread and timed from the hand-over to the answer's
// arrival on the asking thread. Median and 99th percentile.
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "remote/queries/remoteworker.h"

#include "benchlibrary.h"
#include "benchsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace velmora;

namespace {

double percentile99(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(std::min<qsizetype>(v.size() - 1, qsizetype(v.size() * 0.99)));
}

// One question through the worker's thread, as the server posts it; ms until the answer arrived.
double ask(RemoteWorker *worker, const QJsonObject &m, int *rows)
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
    *rows += int(answer.value(QLatin1String("rows")).toArray().size());
    return ms;
}

int runSize(int size)
{
    bench::BenchHome home;
    int argc = 1;
    char name[] = "bench_remote_queries";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    bench::quietLibrary();
    const std::unique_ptr<Library> filled = bench::openFilledLibrary(home.path(), size);
    Library &lib = *filled;
    std::printf("library: %d albums\n", lib.albumCount());

    QThread thread;
    auto *worker = new RemoteWorker(&lib, QSqlDatabase::database(QStringLiteral("velmora")).databaseName(),
                                    QStringLiteral("velmora_remote"));
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();

    std::mt19937 random(size);
    int rows = 0;
    QList<double> albums;
    QList<double> bySort[3];
    const char *const sorts[] = {"newest", "name", "year"};
    // One warm-up question, as a phone's first look pays for the first page of the file.
    ask(worker, QJsonObject{{"q", "albums"}}, &rows);
    for (int i = 0; i < 300; ++i) {
        const int offset = int(random() % std::max(1, size - 50));
        albums << ask(worker,
                      QJsonObject{{"q", "albums"}, {"id", i}, {"sort", QString::fromLatin1(sorts[i % 3])}, {"offset", offset},
                                  {"limit", 50}},
                      &rows);
        bySort[i % 3] << albums.last();
    }
    QList<double> searches;
    for (int i = 0; i < 120; ++i) {
        const QString text = i % 2 ? bench::word(i) : bench::word(i) + QLatin1Char(' ') + bench::word(i * 7 + 3);
        searches << ask(worker, QJsonObject{{"q", "search"}, {"id", i}, {"search", text}, {"limit", 50}}, &rows);
    }
    QStringList dirs;
    QSqlQuery pick(QSqlDatabase::database(QStringLiteral("velmora")));
    pick.exec(QStringLiteral("SELECT dir FROM albums ORDER BY random() LIMIT 300"));
    while (pick.next())
        dirs << pick.value(0).toString();
    QList<double> tracks;
    for (int i = 0; i < dirs.size(); ++i)
        tracks << ask(worker, QJsonObject{{"q", "tracks"}, {"id", i}, {"dir", dirs.at(i)}}, &rows);
    thread.quit();
    thread.wait();

    std::printf("%d albums, %d rows answered\n", size, rows);
    bench::figure("albums, page of 50: median", bench::median(albums), "ms", "< 20 ms");
    bench::figure("albums, page of 50: 99th percentile", percentile99(albums), "ms", "< 60 ms");
    for (int s = 0; s < 3; ++s) {
        const QByteArray what = QByteArray("albums, page of 50, ") + sorts[s] + ": median";
        bench::figure(what.constData(), bench::median(bySort[s]), "ms", "< 20 ms");
    }
    bench::figure("search: median", bench::median(searches), "ms", "< 30 ms");
    bench::figure("search: 99th percentile", percentile99(searches), "ms", "(none)");
    bench::figure("tracks of an album: median", bench::median(tracks), "ms", "< 10 ms");
    bench::figure("tracks of an album: 99th percentile", percentile99(tracks), "ms", "(none)");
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
