// Folder walk figures: walking a music folder of 3,000 album folders (12 files each) from the
// page cache, and the cost of one beat of the look's pace meters.
#include "library/library.h"
#include "library/scan/walked.h"
#include "library/scan/look.h"

#include "benchsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdio>

namespace {

// 300 artists with 10 albums each make the 3,000 album folders, and 12 files in each make 36,000
// files.
constexpr int artists = 300;
constexpr int albumsPerArtist = 10;
constexpr int filesPerAlbum = 12;
constexpr int beats = 1'000'000;

} // namespace

int main(int argc, char **argv)
{
    velmora::bench::BenchHome home;
    QCoreApplication app(argc, argv);
    const QString root = home.path() + "/music";
    for (int a = 0; a < artists; ++a) {
        for (int b = 0; b < albumsPerArtist; ++b) {
            const QString album = QStringLiteral("%1/Artist %2/Album %3").arg(root).arg(a).arg(b);
            QDir().mkpath(album);
            // Opening for writing is enough to create each file; they stay empty, as the walk is
            // the only thing measured on them.
            for (int f = 0; f < filesPerAlbum; ++f)
                QFile(QStringLiteral("%1/%2.flac").arg(album).arg(f, 2, 10, QLatin1Char('0'))).open(QIODevice::WriteOnly);
        }
    }

    Library lib;
    lib.waitForTidy();
    velmora::scan::Walked walked;
    velmora::scan::walkFolder(&lib, root, walked); // warm the page cache
    // Result and folder count start afresh, so that the figures belong to the timed walk and not
    // to the warming one.
    walked = {};
    lib.look().setWalkedFolderCount(0);
    QElapsedTimer t;
    t.start();
    velmora::scan::walkFolder(&lib, root, walked);
    const double walkMs = t.nsecsElapsed() / 1e6;
    // Divided by the folders the walk itself recorded, not by the constants: 30 ms over 3,000
    // folders would be 10 µs each.
    const double perFolderUs = walkMs * 1000.0 / walked.folders.size();
    std::printf("%-44s %9.1f ms   (%d folders, %.1f µs a folder; goal: one listing per folder, no file opened)\n",
                "walk of 3,000 albums", walkMs, int(walked.folders.size()), perFolderUs);

    lib.look().resetPacing();
    // A default-constructed handle has no connection behind it; the pass is begun only so that
    // beats can be noted.
    QSqlDatabase none;
    lib.look().beginRootPass(none, root, 0, 1, true);
    t.restart();
    for (int i = 0; i < beats; ++i)
        lib.look().noteBeat(false);
    // The loop's own cost is included. A million beats in 50 ms would be 50 ns each.
    const double beatNs = double(t.nsecsElapsed()) / beats;
    std::printf("%-44s %9.1f ns   goal well under 1 µs (atomic adds and one clock read)\n", "one read beat, nothing playing", beatNs);
    return 0;
}
