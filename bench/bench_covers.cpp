// Sleeve figures: thumbnails of 1,000 folder sleeves (3000×3000 JPEG) through the "thumb"
// provider as the window asks for them, the first time (decoded from the source) and cached
// (read from the thumbs folder); and what the folder-picture step adds to a first look over
// 1,000 album folders that each hold a sleeve.
#include "art/coverstore.h"
#include "art/folderpicture.h"
#include "art/thumbprovider.h"
#include "common/settings.h"
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "library/scan/joindiscs.h"

#include "benchsupport.h"

#include <QtCore/QDateTime>
#include <QtCore/QEventLoop>
#include <QtCore/QProcess>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtQuick/QQuickImageResponse>
#include <QtQuick/private/qquickimageprovider_p.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>
#include <utime.h>

using namespace velmora;

namespace {

const int sleeveCount = qEnvironmentVariableIntValue("VELMORA_BENCH_ALBUMS") > 0 ? qEnvironmentVariableIntValue("VELMORA_BENCH_ALBUMS") : 1000;
const int albumCount = qEnvironmentVariableIntValue("VELMORA_BENCH_ALBUMS") > 0 ? qEnvironmentVariableIntValue("VELMORA_BENCH_ALBUMS") : 1000;

// A photograph-like 3000×3000 picture: gradients and shapes, so the JPEG is of a real size.
QImage sleeveImage()
{
    QImage image(3000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 7 + y) & 0xff, (y * 3) & 0xff, ((x ^ y) * 5) & 0xff);
    }
    QPainter painter(&image);
    for (int i = 0; i < 40; ++i)
        painter.fillRect(i * 70, i * 60, 300, 200, QColor::fromHsv(i * 9 % 360, 180, 200));
    return image;
}

// Asks the provider for every path and waits until all answered; returns the milliseconds.
double thumbnails(ThumbProvider &provider, const QStringList &paths, int *failed)
{
    std::vector<std::unique_ptr<QQuickImageResponse>> responses;
    QElapsedTimer timer;
    timer.start();
    for (const QString &path : paths)
        responses.emplace_back(provider.requestImageResponse(QString::fromUtf8(QUrl::toPercentEncoding(path)), QSize(256, 256)));
    // A response may finish before anyone listens: its own mark is read, as the engine does.
    const auto finished = [](const std::unique_ptr<QQuickImageResponse> &r) {
        return static_cast<QQuickImageResponsePrivate *>(QObjectPrivate::get(r.get()))->finished.loadAcquire();
    };
    for (const auto &r : responses) {
        while (!finished(r) && timer.elapsed() < 600000)
            QThread::usleep(200);
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    *failed = 0;
    for (const auto &r : responses)
        *failed += !r->errorString().isEmpty();
    return ms;
}

// The processor time of the whole process so far (every thread, user and system).
double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

bool makeAlbums(const QString &music, const QString &work)
{
    const QString templ = work + QStringLiteral("/template.flac");
    if (QProcess::execute(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3",
                                                     "-c:a", "flac", "-metadata", "album=Album", "-metadata", "artist=Band",
                                                     "-metadata", "title=Song", templ})
        != 0)
        return false;
    QImage cover(600, 600, QImage::Format_RGB32);
    cover.fill(Qt::darkCyan);
    const QString coverFile = work + QStringLiteral("/cover.jpg");
    if (!cover.save(coverFile))
        return false;
    const time_t old = time(nullptr) - 60 * 86400;
    const utimbuf times{old, old};
    for (int a = 0; a < albumCount; ++a) {
        const QString folder = bench::albumFolder(music, a);
        QDir().mkpath(folder);
        for (int t = 1; t <= 3; ++t) {
            const QString track = folder + QStringLiteral("/0%1 Song.flac").arg(t);
            if (!QFile::copy(templ, track))
                return false;
            utime(QFile::encodeName(track).constData(), &times);
        }
        QFile::copy(coverFile, folder + QStringLiteral("/cover.jpg"));
        utime(QFile::encodeName(folder + QStringLiteral("/cover.jpg")).constData(), &times);
        utime(QFile::encodeName(folder).constData(), &times);
    }
    for (int a = 0; a < albumCount / 10; ++a)
        utime(QFile::encodeName(music + QStringLiteral("/Artist %1").arg(a)).constData(), &times);
    return true;
}

// A first look over the music folder in a new library; the milliseconds until it settled.
double firstLook(const QString &music, bool withPictures, int *covered)
{
    // A new library each time: no music folder remembered, no database.
    Settings().clear();
    QFile::remove(libraryDbPath());
    QFile::remove(libraryDbPath() + QStringLiteral("-wal"));
    QFile::remove(libraryDbPath() + QStringLiteral("-shm"));
    scan::DiscJoinHelpers helpers;
    if (withPictures) {
        helpers.folderPicture = &folderPicture;
        helpers.folderPictureOf = &folderPictureOf;
    }
    scan::setDiscJoinHelpers(helpers);
    Library lib;
    lib.waitForTidy();
    lib.scanOnceAfterFirstFrame();
    bench::waitWhileBusy(lib);
    QEventLoop loop;
    QObject::connect(&lib, &Library::scanSettled, &loop, [&loop] { loop.quit(); });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    lib.addFolder(music);
    loop.exec();
    const double ms = timer.nsecsElapsed() / 1e6;
    bench::waitWhileBusy(lib);
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("velmora")));
    *covered = q.exec(QStringLiteral("SELECT COUNT(*) FROM albums WHERE cover<>''")) && q.next() ? q.value(0).toInt() : -1;
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    bench::BenchHome home;
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("VELMORA_BENCH_VERBOSE"))
        qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}"));

    // 1,000 sleeves: one picture under 1,000 names (hard links), so each has its own thumbnail.
    const QString sleeves = home.path() + QStringLiteral("/sleeves");
    QDir().mkpath(sleeves);
    const QString first = sleeves + QStringLiteral("/0000.jpg");
    if (!sleeveImage().save(first, "JPG", 90))
        return 1;
    QStringList paths{first};
    for (int i = 1; i < sleeveCount; ++i) {
        const QString path = sleeves + QStringLiteral("/%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        if (::link(QFile::encodeName(first).constData(), QFile::encodeName(path).constData()) != 0)
            return 1;
        paths << path;
    }
    std::printf("%d sleeves of 3000x3000 (%.1f MB JPEG)\n", sleeveCount, QFileInfo(first).size() / 1e6);

    ThumbProvider provider(thumbsFolder());
    const int threads = std::clamp(QThread::idealThreadCount() - 1, 1, 4);
    int failed = 0;
    const double cpuBefore = processCpuMs();
    const double cold = thumbnails(provider, paths, &failed);
    const double cpu = processCpuMs() - cpuBefore;
    const double perThread = sleeveCount / (cold / 1000.0) / threads;
    std::printf("thumbnails on the provider's pool of %d threads (%d cores here)%s\n", threads, QThread::idealThreadCount(),
                failed ? " — SOME FAILED" : "");
    bench::figure("first time, thumbnails per second per thread (wall time)", perThread, "/s", ">= 50 /s per core");
    // On a shared machine the threads do not get whole cores; the processor time they used does
    // not depend on that.
    bench::figure("first time, thumbnails per second of processor time", sleeveCount / (cpu / 1000.0), "/s",
                  ">= 50 /s per core");
    const double warm = thumbnails(provider, paths, &failed);
    bench::figure("cached, per thumbnail (wall time / count)", warm / sleeveCount, "ms", "< 1 ms");

    const QString music = home.path() + QStringLiteral("/Music");
    if (!makeAlbums(music, home.path()))
        return 1;
    int covered = 0;
    firstLook(music, false, &covered); // warms the page cache
    double without = 1e12;
    double with = 1e12;
    int coveredWith = 0;
    for (int round = 0; round < 3; ++round) {
        without = std::min(without, firstLook(music, false, &covered));
        with = std::min(with, firstLook(music, true, &coveredWith));
    }
    std::printf("first look over %d album folders of 3 tracks and a sleeve each (best of 3): %.0f ms without the "
                "folder-picture step, %.0f ms with it (%d albums got their sleeve)\n",
                albumCount, without, with, coveredWith);
    bench::figure("the folder-picture step's share of a first look", (with / without - 1) * 100, "%", "< 5 %");
    return 0;
}
