// The wall on a library of 10,000 albums: the time from a keystroke in the search box to the first
// frame that draws the grouped results. A child process builds the window as the program does.
// Run it under Xvfb with Mesa's OpenGL, as scripts/bench.sh does.
#include "wallsearch.h"

#include "app/startup/startup.h"

#include <QtGui/QGuiApplication>

using namespace velmora;

int main(int argc, char **argv)
{
    const QStringList args = bench::argumentList(argc, argv);
    if (args.value(1) == QLatin1String("--child")) {
        velmora::prepareProcess();
        QGuiApplication app(argc, argv);
        if (args.value(2) == QLatin1String("search"))
            return bench::runSearchChild();
        return 1;
    }

    bench::BenchHome home;
    QCoreApplication app(argc, argv);
    bench::quietLibrary();
    if (!bench::useAlsaNull(home.path()))
        return 1;
    const bool made = bench::makeLibrary(home.path(), [](Library &lib) {
        lib.recountAlbums();
        std::printf("library: %d albums\n", lib.albumCount());
        return true;
    });
    if (!made)
        return 1;
    return bench::reportSearch(args.value(0)) ? 0 : 1;
}
